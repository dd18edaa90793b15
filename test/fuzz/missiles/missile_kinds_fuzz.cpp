// Missiles of random kinds at random tiles: the input builds walls on an open level, then spawns missiles
// (kind, from a player or a trap, start, target, direction, spell level) and runs the level's missiles for
// up to 200 ticks. Nothing may be read or written outside the missile list, the tables or the maps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/missiles/game_missile_tables.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "menus/engine_services.hpp"
#include "view/lighting.hpp"

namespace {

struct Headless : morvellian::EngineServices {
  bool IsHeadless() override { return true; }
};

constexpr uint16_t FloorPiece = 0;
constexpr uint16_t WallPiece = 1;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool Empty() const { return at_ >= size_; }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void BuildLevel(Input& input) {
  using namespace morvellian;
  std::memset(PieceFlags, 0, sizeof(PieceFlags));
  PieceFlags[WallPiece] = PieceSolid | PieceBlocksLight | PieceBlocksMissiles;
  std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
  std::memset(TransparencyMap, 0, sizeof(TransparencyMap));
  for (auto& column : PieceMap)
    for (uint16_t& piece : column) piece = FloorPiece;
  // Up to eight wall segments, each a row or a column of up to 32 tiles.
  const int segments = input.Next() % 9;
  for (int i = 0; i < segments; ++i) {
    const int x = input.Next() % MapSize;
    const int y = input.Next() % MapSize;
    const uint8_t shape = input.Next();
    const int length = shape % 32;
    for (int step = 0; step <= length; ++step) {
      const int wx = (shape & 0x80) != 0 ? x + step : x;
      const int wy = (shape & 0x80) != 0 ? y : y + step;
      if (wx < MapSize && wy < MapSize) PieceMap[wx][wy] = WallPiece;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvellian;
  static Headless headless;
  static const bool installed = [] {
    SetEngineServices(&headless);
    test::InstallGameMissileTables();
    // The hero's class tables: the handlers read the caster's class.
    test::InMemoryDataFiles files;
    files.SetAll(test::ClassTableMembers({test::MinimalClassFiles()}, "Level\tExperience\n1\t2000\n"));
    LoadClassData();
    return true;
  }();
  (void)installed;
  if (size < 4) return 0;
  Input input(data, size);
  SetGameRandomSeed(input.Next() | input.Next() << 8);
  CurrentLevel = 1 + input.Next() % 24;
  CurrentLevelType = DTYPE_CATHEDRAL;
  BuildLevel(input);
  ClearMissiles();
  InitLevelMonsters();
  ClearMonsterMap();
  ResetLighting();
  ResetPlayerTable(1);
  Player& hero = PlayerTable[0];
  hero._pActive = true;
  hero.plrlevel = static_cast<uint8_t>(CurrentLevel);
  hero._pLevel = 1 + input.Next() % 50;
  hero._pMagic = input.Next();
  hero._pHitPoints = hero._pMaxHP = hero._pHPBase = hero._pMaxHPBase = 200 * 64;
  hero._pMana = hero._pMaxMana = hero._pManaBase = hero._pMaxManaBase = 200 * 64;
  const Point heroTile{input.Next() % MapSize, input.Next() % MapSize};
  hero.position.tile = hero.position.future = hero.position.old = ToTile(heroTile);
  SetLocalPlayer(&hero);
  ClearPlayerMap();
  SetPlayerMapCell(hero, heroTile, false);

  // Spawns of six bytes each: kind, source, start x, start y (target = start + signed offsets in the
  // source byte's high bits), direction and spell level.
  for (int spawn = 0; spawn < 24 && !input.Empty(); ++spawn) {
    const auto kind = static_cast<MissileID>(input.Next() % MissileIdCount);
    const uint8_t source = input.Next();
    const Point from{input.Next() % MapSize, input.Next() % MapSize};
    const uint8_t aim = input.Next();
    const Point to{std::clamp(from.x + (aim & 0x0F) - 8, 0, MapSize - 1),
                   std::clamp(from.y + (aim >> 4) - 8, 0, MapSize - 1)};
    const bool fromTrap = (source & 1) != 0;
    SpawnMissile(from, to, source >> 5, kind, fromTrap ? TargetKind::Players : TargetKind::Monsters, fromTrap ? -1 : 0,
                 0, (source >> 1) % 16);
  }
  for (int tick = 0; tick < 200 && !Missiles.empty(); ++tick) {
    hero._pHitPoints = 200 * 64;
    ProcessMissiles();
  }
  ClearMissiles();
  ClearPlayerMap();
  SetLocalPlayer(nullptr);
  ResetPlayerTable(0);
  return 0;
}
