// A test host program: skarvendel_host with the test core, whose script draws the pattern core's first
// frame on every frame (so a screenshot shows the same pattern whenever it is taken) and ends the game
// after "--pattern-frames N" presented frames (default 60), or on the host's quit event.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "host_interface/host_interface.hpp"
#include "sound/effects.hpp"
#include "app/host/program/runner.hpp"
#include "sound/effects.hpp"

namespace {

int frames_from(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--pattern-frames") == 0) return std::atoi(argv[i + 1]);
  return 60;
}

int run_still_pattern(int argc, char** argv) {
  const int frames = frames_from(argc, argv);
  morvellian::InitEmbeddedDisplay();
  // The pattern plays no effects of its own: one plain record keeps the effect file unread.
  morvellian::SoundEffectTable().assign(1, morvellian::SoundEffectRecord{});
  for (int frame = 0; frame < frames; ++frame) {
    SDL_Event event;
    while (morvellian::PollHostEvent(&event))
      if (event.type == SDL_QUIT) return 0;
    test_host::DrawPattern(0);
    morvellian::CountGameFrame();
    morvellian::PresentFrame();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  test_host::SetCoreScript(&run_still_pattern);
  return skarvendel_host::host_main(argc, argv);
}
