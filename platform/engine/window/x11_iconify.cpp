#include "engine/window/x11_iconify.hpp"

#include <spdlog/spdlog.h>

#include <string>

// The X headers come last: their macros (None, Bool, Status ...) would clash with names above.
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace engine::inline window::detail {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

bool x11_window_of(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr && xwindow != 0;
}

// A window manager announces itself by owning the screen's WM_Sn selection (ICCCM) or by the root's
// _NET_SUPPORTING_WM_CHECK property (EWMH); either one means it handles iconify requests itself.
bool window_manager_runs(Display* display, ::Window root, int screen) {
  const std::string selection = "WM_S" + std::to_string(screen);
  if (XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0) return true;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                        &data) == Success &&
                     count > 0;
  if (data) XFree(data);
  return found;
}

bool window_manager_runs_for(Display* display, ::Window xwindow, ::Window* root_out = nullptr) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes)) return true;  // unknown: leave it to the server
  if (root_out) *root_out = attributes.root;
  return window_manager_runs(display, attributes.root, XScreenNumberOfScreen(attributes.screen));
}

}  // namespace

void watch_iconify_requests(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0, root = 0;
  if (!x11_window_of(window, display, xwindow) || window_manager_runs_for(display, xwindow, &root)) return;
  // Requests to the window manager go to the root as substructure events; any client may listen for them.
  // The mask SDL may have chosen on the root for this connection is kept.
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes)) return;
  XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
  XFlush(display);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  spdlog::debug("engine::window: no window manager on the X server; the window layer answers iconify requests");
}

bool answer_iconify_request(const SDL_SysWMmsg& msg, std::span<SDL_Window* const> windows) {
  if (msg.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& event = msg.msg.x11.event;
  if (event.type != ClientMessage || event.xclient.format != 32 || event.xclient.data.l[0] != IconicState) return false;
  Display* display = event.xclient.display;
  const Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", True);
  if (change_state == 0 || event.xclient.message_type != change_state) return false;
  for (SDL_Window* window : windows) {
    Display* own_display = nullptr;
    ::Window xwindow = 0;
    if (!x11_window_of(window, own_display, xwindow) || xwindow != event.xclient.window) continue;
    // A window manager that started after the window answers the request itself.
    if (window_manager_runs_for(own_display, xwindow)) return false;
    XUnmapWindow(own_display, xwindow);
    XFlush(own_display);
    return true;
  }
  return false;
}

#else

void watch_iconify_requests(SDL_Window*) {}
bool answer_iconify_request(const SDL_SysWMmsg&, std::span<SDL_Window* const>) { return false; }

#endif

}  // namespace engine::inline window::detail
