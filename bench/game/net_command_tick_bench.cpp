// One tick of four players on the sample monster level: each player's commands of the tick (a walk, an
// attack on a monster, a strike of a tile and a cast at a tile, in turn) carried out from their wire
// records through the game's command dispatch, against the same commands handed to the player code
// directly as the local player's own are. Both run the same game tick after the commands.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/local_commands.hpp"
#include "game/remote_commands.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "world/spell_data.hpp"

namespace {

using namespace morvellian;

constexpr int Heroes = 4;

/// The sample level with four heroes side by side and a row of monsters before them.
struct Level {
  Level() : arena(0, 5, Heroes) {
    MultiplayerFlag = true;
    const Player& first = arena.Hero();
    for (int slot = 1; slot < Heroes; ++slot) {
      Player& hero = PlayerTable[static_cast<std::size_t>(slot)];
      CreatePlayer(hero, 0);
      std::snprintf(hero._pName, sizeof(hero._pName), "Peer %d", slot);
      hero._pActive = true;
      hero.plrlevel = first.plrlevel;
      hero.position.tile = hero.position.future =
          hero.position.old = {static_cast<uint8_t>(first.position.tile.x + 2 * slot), first.position.tile.y};
      SetPlayerMapCell(hero, {hero.position.tile.x, hero.position.tile.y}, false);
    }
    for (int i = 0; i < 4; ++i) (void)arena.AddMonster({first.position.tile.x + 2 * i, first.position.tile.y + 4});
    SpellDataTable.resize(std::max<std::size_t>(SpellDataTable.size(), 2));
  }
  ~Level() { MultiplayerFlag = false; }

  /// The command of player `slot` on the tick: the four kinds in turn.
  NetCommand CommandOf(int slot, int tick) const {
    const Player& hero = PlayerTable[static_cast<std::size_t>(slot)];
    const int x = hero.position.tile.x + (tick % 3) - 1;
    const int y = hero.position.tile.y + 1;
    switch ((tick + slot) % 4) {
      case 0: return {CmdWalk, true, x, y, {0, 0, 0, 0}};
      case 1:
        return {
            CmdAttackMonster, true, 0, 0, {static_cast<int32_t>(ActiveMonsters[slot % ActiveMonsterCount]), 0, 0, 0}};
      case 2: return {CmdAttackTile, true, x, y, {0, 0, 0, 0}};
      default: return {CmdSpellAtTile, true, x, y, {1, 1, 0, 0}};
    }
  }

  test::Arena arena;
};

void BM_TickFromWireRecords(benchmark::State& state) {
  Level level;
  int tick = 0;
  for (auto _ : state) {
    for (int slot = 0; slot < Heroes; ++slot) {
      const NetCommand command = level.CommandOf(slot, tick);
      const std::vector<uint8_t> record =
          EncodeCommandRecord(command.id, command.x, command.y,
                              {command.params[0], command.params[1], command.params[2], command.params[3]});
      benchmark::DoNotOptimize(ParseNetCommand(static_cast<uint8_t>(slot), record));
    }
    level.arena.HealHeroAndStrikeEast();
    level.arena.Tick();
    ++tick;
    benchmark::ClobberMemory();
  }
}

void BM_TickFromLocalCommands(benchmark::State& state) {
  Level level;
  int tick = 0;
  for (auto _ : state) {
    for (int slot = 0; slot < Heroes; ++slot) {
      const NetCommand command = level.CommandOf(slot, tick);
      // The wire side's record is built here too, so that both sides pay for the same command values.
      benchmark::DoNotOptimize(
          EncodeCommandRecord(command.id, command.x, command.y,
                              {command.params[0], command.params[1], command.params[2], command.params[3]}));
      ApplyPlayerCommand(PlayerTable[static_cast<std::size_t>(slot)], command);
    }
    level.arena.HealHeroAndStrikeEast();
    level.arena.Tick();
    ++tick;
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_TickFromWireRecords);
BENCHMARK(BM_TickFromLocalCommands);

}  // namespace

BENCHMARK_MAIN();
