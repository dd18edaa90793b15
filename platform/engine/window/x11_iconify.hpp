#pragma once
// Iconify requests on an X server without a window manager. A client or a tool asks for a window to be
// iconified by sending WM_CHANGE_STATE (IconicState) to the root window, and the window manager carries it
// out by unmapping the window. On a bare server (a virtual one, say) nobody answers, the window stays
// mapped, and it never reports itself minimised. For its own windows the window layer then answers as a
// window manager would: it unmaps the window, which SDL reports as hidden and minimised; mapping the
// window again restores it. With a window manager running nothing here acts.
//   watch_iconify_requests(sdl)        after a window is created; does nothing off X11
//   answer_iconify_request(msg, sdls)  on each SDL_SYSWMEVENT; true when it unmapped one of the windows
// Only SDL.h here: the X headers' macros (None, Bool, Status ...) stay inside the source file.
#include <SDL.h>

#include <span>

namespace engine::inline window::detail {

void watch_iconify_requests(SDL_Window* window);
bool answer_iconify_request(const SDL_SysWMmsg& msg, std::span<SDL_Window* const> windows);

}  // namespace engine::inline window::detail
