// A window's picture read straight from the X server: no tool is started
// for it, so a test that watches for an effect sees it within a few
// milliseconds, however busy the machine.
#include "tests/window_picture.hpp"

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

}  // namespace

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
