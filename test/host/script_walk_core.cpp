// A test host program: skarvendel_host with a test core in which a hero stands in a running game at tile
// (10, 20) and, after a left press, walks one tile per game frame toward the tile the host's pointer
// hovered, as the game's walking does; each tile it reaches is printed as "core: hero at X,Y". The pattern
// is drawn as the interface layer. The core ends on the host's quit event.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "engine/back_buffer.hpp"
#include "engine/core_events.hpp"
#include "engine/host_events.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/host_interface.hpp"
#include "players/player.hpp"
#include "app/host/program/runner.hpp"
#include "test_hero.hpp"
#include "sound/effects.hpp"

namespace {

int step_toward(int from, int to) { return from + (to > from) - (to < from); }

int run_walking_hero(int, char**) {
  using namespace morvellian;
  Player& hero = test_hero::start_test_hero();
  GameLoop.runGame = true;
  std::printf("core: hero at %d,%d\n", hero.position.tile.x, hero.position.tile.y);
  std::fflush(stdout);
  Point target{hero.position.tile.x, hero.position.tile.y};
  for (int frame = 0;; ++frame) {
    SDL_Event event;
    while (PollHostEvent(&event)) {
      if (event.type == SDL_QUIT) {
        GameLoop.runGame = false;
        return 0;
      }
      // Each record's pointer comes first, as its own event, which the game's handlers apply.
      if (IsHostPointerEventType(event.type)) ApplyHostPointerEvent(event);
      Point hover;
      if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT && HostHoverTile(hover)) {
        target = hover;
        std::printf("core: walking to %d,%d\n", target.x, target.y);
      }
    }
    auto& tile = hero.position.tile;
    if (tile.x != target.x || tile.y != target.y) {
      tile.x = static_cast<std::uint8_t>(step_toward(tile.x, target.x));
      tile.y = static_cast<std::uint8_t>(step_toward(tile.y, target.y));
      std::printf("core: hero at %d,%d\n", tile.x, tile.y);
    }
    std::fflush(stdout);
    test_host::DrawPattern(0);
    CountGameFrame();
    PresentFrame();
  }
}

}  // namespace

int main(int argc, char** argv) {
  test_host::SetCoreScript(&run_walking_hero);
  return skarvendel_host::host_main(argc, argv);
}
