// Save files and packed records come from disk and from other players: any bytes must be refused or read
// within the tables, never read out of bounds or crash. The first byte chooses what reads the rest: the
// game file's and a level file's layout checks, a whole saved game loaded from an archive, the records
// read one after another, the save codec, a packed hero from another player and a saved hero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "loadsave/save_services.hpp"
#include "missiles/missile.hpp"
#include "archives/save_codec.hpp"
#include "packing/packed_player.hpp"
#include "packing/saved_player_pack.hpp"
#include "saves/game_file.hpp"
#include "saves/item_record.hpp"
#include "saves/level_files.hpp"
#include "saves/monster_record.hpp"
#include "saves/player_record.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_games.hpp"
#include "saves/world_records.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/town_stock.hpp"
#include "saves/world_state.hpp"
#include "utils/file_util.hpp"

namespace {

using namespace morvellian;

struct World {
  test::ScratchPrefPath prefPath;
  test::SampleItemWorld items;
  World() {
    test::InstallSampleMissileTables();
    InstallSaveGames({[] { Missiles.clear(); }, [](bool) -> SaveResult { return {}; }, nullptr});
  }
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  World& world = TheWorld();
  const uint8_t choice = data[0];
  ++data;
  --size;
  switch (choice % 7) {
    case 0: (void)CheckGameFileLayout(data, size); break;
    case 1: (void)CheckLevelFileLayout(data, size, (choice & 0x80) != 0); break;
    case 2: {
      // A whole saved game from an archive holding the bytes as its "game" file.
      {
        MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), false);
        WriteEncodedFile(writer, "game", data, size);
        writer.CloseMpqWriter();
      }
      CurrentSaveNumber = 0;
      (void)GetSaveServices().LoadSavedGame(false);
      Missiles.clear();
      ClearFloorItems();
      break;
    }
    case 3: {
      SaveFileReader reader(data, size);
      Item item;
      for (int i = 0; i < 3; ++i) LoadItemRecordChecked(reader, item);
      auto player = std::make_unique<Player>();
      ReadPlayerRecord(reader, *player);
      Monster monster;
      (void)LoadMonsterRecord(reader, monster, nullptr);
      DungeonObject object;
      LoadObjectRecord(reader, object);
      LoadQuestRecord(reader, 0);
      LoadTownPortal(reader, 0);
      Light light;
      LoadLightRecord(reader, light);
      LoadMissileRecord(reader);
      Missiles.clear();
      break;
    }
    case 4: {
      std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
      if (size != 0) std::memcpy(copy.get(), data, size);
      (void)DecodeSaveData(copy.get(), size, "abcdefg1");
      break;
    }
    case 5: {
      PackedPlayer packed{};
      std::memcpy(&packed, data, std::min(size, sizeof(packed)));
      auto player = std::make_unique<Player>();
      (void)ValidateRemotePlayer(packed, *player);
      break;
    }
    case 6: {
      SavedPlayerPack packed{};
      std::memcpy(&packed, data, std::min(size, sizeof(packed)));
      auto player = std::make_unique<Player>();
      UnpackSavedPlayer(packed, *player);
      break;
    }
  }
  (void)world;
  return 0;
}
