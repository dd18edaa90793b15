// A test host program: skarvendel_host with a test core in which a hero stands in a running game whose
// game menu opens on Escape ("core: menu opened") and closes when the host asks it to resume ("core:
// menu closed"); while the menu is closed the game ticks and every tenth tick is printed as "core: game
// tick N". The pattern is drawn as the interface layer. The core ends on the host's quit event.
#include <SDL.h>

#include <cstdio>

#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/host_interface.hpp"
#include "players/player.hpp"
#include "app/host/program/runner.hpp"
#include "test_hero.hpp"
#include "sound/effects.hpp"

namespace {

bool menu_open = false;

int run_game_with_menu(int, char**) {
  using namespace morvellian;
  test_hero::start_test_hero();
  HostGameHooks hooks;
  hooks.isGameMenuOpen = [] { return menu_open; };
  hooks.runGameMenuAction = [](GameMenuAction action) {
    if (action == GameMenuAction::Close && menu_open) {
      menu_open = false;
      std::printf("core: menu closed\n");
    }
  };
  SetHostGameHooks(hooks);
  GameLoop.runGame = true;
  for (int game_tick = 0;;) {
    SDL_Event event;
    while (PollHostEvent(&event)) {
      if (event.type == SDL_QUIT) {
        GameLoop.runGame = false;
        return 0;
      }
      if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE && !menu_open) {
        menu_open = true;
        std::printf("core: menu opened\n");
      }
    }
    if (!menu_open && ++game_tick % 10 == 0) std::printf("core: game tick %d\n", game_tick);
    std::fflush(stdout);
    test_host::DrawPattern(0);
    CountGameFrame();
    PresentFrame();
  }
}

}  // namespace

int main(int argc, char** argv) {
  test_host::SetCoreScript(&run_game_with_menu);
  return skarvendel_host::host_main(argc, argv);
}
