// A window's picture read straight from the X server: no tool is started
// for it, so a test that watches for an effect sees it within a few
// milliseconds, however busy the machine.
#include "tests/window_picture.hpp"

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvo::e2e {

namespace {

// The shift that brings a colour mask's lowest bit to bit 0.
int shiftOf(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    s++;
  }
  return s;
}

// The 32-bit values of a window's property (of type CARDINAL or WINDOW);
// empty when it has none.
std::vector<long> longsOf(Display* d, Window w, const char* name, Atom type) {
  std::vector<long> out;
  Atom got = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 16, False, type, &got, &format, &n, &after, &data) ==
          Success &&
      data && got == type && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);
    out.assign(v, v + n);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

std::optional<windowPlace> windowPlaceOf(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  std::optional<windowPlace> out;
  const auto was = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes a{};
  Window child = None;
  int x = 0, y = 0;
  // The corner translated to the root: right whether a window manager has
  // put the window inside a frame of its own or not.
  if (XGetWindowAttributes(d, window, &a) != 0 && XTranslateCoordinates(d, window, a.root, 0, 0, &x, &y, &child) != 0) {
    windowPlace p{.x = x, .y = y, .w = a.width, .h = a.height};
    if (const auto e = longsOf(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); e.size() == 4)
      p.left = int(e[0]), p.right = int(e[1]), p.top = int(e[2]), p.bottom = int(e[3]);
    out = p;
  }
  XSync(d, False);
  XSetErrorHandler(was);
  XCloseDisplay(d);
  return out;
}

bool windowManaged(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const bool managed = !longsOf(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
  XCloseDisplay(d);
  return managed;
}

std::optional<picture> windowPicture(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  std::optional<picture> out;
  XWindowAttributes a{};
  // A window that is gone, or not shown, has no picture: its errors are
  // answers here, not faults.
  const auto was = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (XGetWindowAttributes(d, window, &a) != 0 && a.map_state == IsViewable) {
    if (XImage* im = XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
      const int rs = shiftOf(im->red_mask), gs = shiftOf(im->green_mask), bs = shiftOf(im->blue_mask);
      picture p;
      p.w = a.width;
      p.h = a.height;
      p.rgb.resize(std::size_t(p.w) * std::size_t(p.h) * 3);
      std::size_t i = 0;
      for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
          const unsigned long px = XGetPixel(im, x, y);
          p.rgb[i++] = u8((px & im->red_mask) >> rs);
          p.rgb[i++] = u8((px & im->green_mask) >> gs);
          p.rgb[i++] = u8((px & im->blue_mask) >> bs);
        }
      XDestroyImage(im);
      out = std::move(p);
    }
  }
  XSync(d, False);
  XSetErrorHandler(was);
  XCloseDisplay(d);
  return out;
}

}  // namespace tarvo::e2e
