// The source side of the X drag-and-drop protocol: the drop is offered,
// positioned, dropped, its files handed over on request, and its end awaited.
#include "tests/xdnd.hpp"

#include <algorithm>
#include <cctype>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace tarvo::e2e {

namespace {

// "file://" and the path with every byte outside the unreserved set and "/"
// written as %XX.
std::string fileURI(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // The unsigned type keeps bytes above 127 positive, as isalnum requires and as the index c >> 4
  // needs to stay within 0 to 15. A space (0x20) becomes %20, and a two-byte UTF-8 letter becomes
  // two escapes.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Returns an empty string once the window reports the drop finished, otherwise the reason it
// failed. The limit covers the whole exchange after the position is sent, not each step.
std::string dropFiles(const std::string& display, unsigned long window, const std::vector<std::string>& paths, int x,
                      int y, std::chrono::milliseconds limit) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "cannot open display " + display;
  const Window target = window;
  // Never mapped: it only gives the source an identity, to own the selection and to receive the
  // window's replies.
  const Window src = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");
  std::string why;
  // The window must say which protocol version it speaks.
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* prop = nullptr;
  long version = 0;
  // Xlib hands back 32-bit property items as an array of long, even where long has 64 bits, hence
  // the cast below. A missing property yields no items and leaves the version at 0.
  if (XGetWindowProperty(d, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &prop) ==
          Success &&
      prop && n == 1)
    version = *reinterpret_cast<long*>(prop);
  if (prop) XFree(prop);
  if (version < 2) {
    XDestroyWindow(d, src);
    XCloseDisplay(d);
    return "the window takes no drops (XdndAware " + std::to_string(version) + ")";
  }
  if (version > 5) version = 5;

  std::string list;
  for (const auto& p : paths) list += fileURI(p) + "\r\n";
  // Ownership comes before the first message, so a request for the files can reach this window as
  // soon as the target knows of the drag.
  XSetSelectionOwner(d, selection, src, CurrentTime);
  auto send = [&](Atom message, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = message;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(src);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
  };
  // The version sits in the top byte, so 5 gives 0x05000000. The clear lowest bit says that the
  // types offered are all in this message.
  send(enter, version << 24, long(uriList), None, None);
  // x fills the high 16 bits and y the low ones: 10, 20 gives 0x000A0014. Without the mask a
  // negative y would overwrite x.
  send(position, 0, long(x) << 16 | long(y & 0xFFFF), CurrentTime, long(copy));

  // The window answers the position with its status, asks for the files
  // after the drop, and says when it has finished.
  enum class stage { position, drop, done } at = stage::position;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (at != stage::done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      why = at == stage::position ? "no status for the position" : "the drop was not finished";
      break;
    }
    // Poll only when Xlib's own queue is empty, since events it has already read no longer wake
    // the socket. XPending also flushes pending output.
    if (!XPending(d)) {
      pollfd pfd{ConnectionNumber(d), POLLIN, 0};
      (void)poll(&pfd, 1, int(std::min<long>(left.count(), 100)));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // The stage check makes later status messages harmless, so the drop is sent once.
    if (e.type == ClientMessage && e.xclient.message_type == status && at == stage::position) {
      if (!(e.xclient.data.l[1] & 1)) {
        why = "the window refuses the files";
        break;
      }
      send(drop, 0, CurrentTime, 0, 0);
      at = stage::drop;
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      at = stage::done;
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // None tells the requestor that the conversion was refused. It is replaced only after the
      // list has been written to the requested property.
      reply.xselection.property = None;
      if (r.target == uriList && r.property != None) {
        XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    }
  }
  // Success, refusal and timeout all end here; closing the connection also gives up the selection.
  XDestroyWindow(d, src);
  XCloseDisplay(d);
  return why;
}

}  // namespace tarvo::e2e
