// The running game's event handling of one tick with 64 queued events, as the game loop polls them from
// the host's queue: pointer motion, panel keys pressed and released, wheel steps and clicks on the floor
// that send the hero's walk. Time per tick (all 64 events fetched and handled).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/game_events.hpp"
#include "game/key_actions.hpp"
#include "game/local_commands.hpp"
#include "game/pad_actions.hpp"
#include "engine/gameplay_services.hpp"
#include "items/item_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"

namespace {

using namespace morvellian;

SDL_Event Motion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  return event;
}

SDL_Event Key(SDL_Keycode key, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.keysym.sym = key;
  return event;
}

SDL_Event Button(bool down, int x, int y) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.x = x;
  event.button.y = y;
  return event;
}

SDL_Event Wheel(int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = y;
  return event;
}

void BM_EventHandlingOfATickWith64Events(benchmark::State& state) {
  test::Arena arena(0);
  // The pointer positions used below, from (100, 100) to (115, 115) and the clicks at (120, 120),
  // all lie inside this size.
  SetScreenSize(640, 480);
  InitKeymapActions();
  InitPadmapActions();
  for (OptionEntryBase* entry : OptionsInstance().Keymapper.GetEntries()) entry->LoadFromIni("Keymapping");
  // The handler in place before is kept, as the one for events is below, so that both can be put
  // back at the end.
  const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
  InstallGameInput();
  GameplayServices& gameplay = GetGameplayServices();
  const EventHandler previousHandler = gameplay.SetEventHandler(GameEventHandler);
  EmbeddedFlag = true;
  CursorTargets& targets = GetItemServices().targets;
  const int heroX = arena.Hero().position.tile.x;

  // Built once outside the timed loop, so an iteration pays for queueing the events but not for
  // making them.
  std::vector<SDL_Event> events;
  for (int i = 0; i < 16; ++i) {
    events.push_back(Motion(100 + i, 100 + i));
    events.push_back(Key(i % 2 == 0 ? SDLK_i : SDLK_c, true));
    events.push_back(Key(i % 2 == 0 ? SDLK_i : SDLK_c, false));
    // The fourth event of each round goes by i % 4: 0 presses the button, 1 releases it, 2 turns
    // the wheel by 1 and 3 by -1. Over 16 rounds that makes four of each, so every press has its
    // release and the wheel steps cancel out.
    events.push_back(i % 4 == 0 ? Button(true, 120, 120)
                                : (i % 4 == 1 ? Button(false, 120, 120) : Wheel(i % 2 == 0 ? 1 : -1)));
  }
  int64_t handled = 0;
  for (auto _ : state) {
    // Set anew for each iteration, so that every batch starts with the cursor's target three tiles
    // along x from the hero's starting tile, whatever the last batch left there.
    targets.tileX = heroX + 3;
    targets.tileY = arena.Hero().position.tile.y;
    for (const SDL_Event& event : events) PushHostEvent(event);
    SDL_Event event;
    uint16_t mod;
    // Runs until the queue yields nothing more, so no event spills into the next iteration.
    while (gameplay.FetchMessage(&event, &mod)) {
      gameplay.CallEventHandler(event, mod);
      ++handled;
    }
    // Commands left queued would otherwise pile up from one iteration to the next.
    GetMultiplayerServices().queuedCommands.clear();
  }
  // The mean number fetched per iteration: 64 when each pushed event comes back exactly once.
  state.counters["events/tick"] =
      benchmark::Counter(static_cast<double>(handled) / static_cast<double>(state.iterations()));
  EmbeddedFlag = false;
  // The key events may have left panels open.
  OpenPanels = {};
  gameplay.SetEventHandler(previousHandler);
  SetLocalCommandHandler(previous);
}
BENCHMARK(BM_EventHandlingOfATickWith64Events)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
