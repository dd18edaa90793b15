// A test host program: skarvendel_host with a test core that injects window events into the host's
// window (SDL's event queue, with the window's id) on chosen frames and prints every input event the
// host hands back through the host interface, one "core input: ..." line each, so that a run can be
// checked from the outside (the pointer the window system gives the new window comes before the first
// injected event). The core ends after 40 presented frames.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "host_interface/host_interface.hpp"
#include "sound/effects.hpp"
#include "app/host/program/runner.hpp"
#include "sound/effects.hpp"

namespace {

Uint32 host_window_id() {
  for (Uint32 id = 1; id < 32; ++id)
    if (SDL_GetWindowFromID(id) != nullptr) return id;
  return 0;
}

void push(SDL_Event event) {
  if (SDL_PushEvent(&event) < 0) std::printf("core input: cannot push an event: %s\n", SDL_GetError());
}

void push_key(Uint32 window, SDL_Scancode scancode, bool down, const char* text = nullptr) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  push(e);
  if (text == nullptr) return;
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = window;
  std::strncpy(t.text.text, text, sizeof t.text.text - 1);
  push(t);
}

void push_button(Uint32 window, Uint8 button, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = window;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  push(e);
}

// What the host's window gets, frame by frame: a click with a typed "a" and a wheel step at (100, 50);
// then Control held across frames with an M pressed under it, which the host keeps to itself.
void inject(int frame, Uint32 window) {
  switch (frame) {
    case 5: {
      SDL_Event motion{};
      motion.type = SDL_MOUSEMOTION;
      motion.motion.windowID = window;
      motion.motion.x = 100;
      motion.motion.y = 50;
      push(motion);
      break;
    }
    case 8: {
      push_button(window, SDL_BUTTON_LEFT, true, 100, 50);
      push_key(window, SDL_SCANCODE_A, true, "a");
      push_key(window, SDL_SCANCODE_A, false);
      push_button(window, SDL_BUTTON_LEFT, false, 100, 50);
      SDL_Event wheel{};
      wheel.type = SDL_MOUSEWHEEL;
      wheel.wheel.windowID = window;
      wheel.wheel.y = 1;
      wheel.wheel.preciseY = 1.0f;
      wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      push(wheel);
      break;
    }
    case 14: push_key(window, SDL_SCANCODE_LCTRL, true); break;
    case 17:
      push_key(window, SDL_SCANCODE_M, true, "m");
      push_key(window, SDL_SCANCODE_M, false);
      break;
    case 20: push_key(window, SDL_SCANCODE_LCTRL, false); break;
    default: break;
  }
}

void print(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION: std::printf("core input: motion %d %d\n", e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      std::printf("core input: button %s %d at %d %d\n", e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up", e.button.button,
                  e.button.x, e.button.y);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      std::printf("core input: key %s %d\n", e.type == SDL_KEYDOWN ? "down" : "up", static_cast<int>(e.key.keysym.sym));
      break;
    case SDL_TEXTINPUT: std::printf("core input: text %s\n", e.text.text); break;
    case SDL_MOUSEWHEEL: std::printf("core input: wheel %d %d\n", e.wheel.x, e.wheel.y); break;
    default: break;
  }
  std::fflush(stdout);
}

int run_input_core(int, char**) {
  morvellian::InitEmbeddedDisplay();
  // The core plays no effects of its own: one plain record keeps the effect file unread.
  morvellian::SoundEffectTable().assign(1, morvellian::SoundEffectRecord{});
  // The host opens its window after the core's start, before its first frame.
  Uint32 window = 0;
  for (int frame = 0; frame < 40; ++frame) {
    SDL_Event event;
    while (morvellian::PollHostEvent(&event)) {
      if (event.type == SDL_QUIT) return 0;
      print(event);
    }
    if (window == 0 && (window = host_window_id()) != 0) std::printf("core input: host window %u\n", window);
    if (window != 0) inject(frame, window);
    morvellian::CountGameFrame();
    morvellian::PresentFrame();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  test_host::SetCoreScript(&run_input_core);
  return skarvendel_host::host_main(argc, argv);
}
