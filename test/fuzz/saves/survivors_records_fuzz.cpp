// Survivors and co-op files come from disk, from a shared folder and from other players: any bytes must
// be refused or read within their limits, never read out of bounds or crash. The first byte chooses what
// reads the rest: the profile text, the four Survivors records in an archive, the checkpoint journal, a
// ledger received from a peer, and a Steam library list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "coop/coop_checkpoint.hpp"
#include "coop/coop_ledger.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "fuzz/saves/save_fuzz_world.hpp"
#include "saves/save_archives.hpp"
#include "saves/survivors_gear.hpp"
#include "soundpacks/sequel_install.hpp"
#include "soundpacks/sound_maps.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"

namespace {

using namespace morvellian;

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb"); file != nullptr) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  test::SaveFuzzWorld& world = test::TheSaveFuzzWorld();
  const uint8_t choice = data[0];
  ++data;
  --size;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  switch (choice % 6) {
    case 0: (void)ParseSurvivorsProfile(text); break;
    case 1: {
      // The bytes as each Survivors record of a gear archive.
      const std::string path = (world.prefPath.Folder() / "records.sv").string();
      {
        MpqArchiveWriter writer(path.c_str(), false);
        for (const char* name : {"survivors-buyback", "survivors-ground", "survivors-held", "survivors-ledger", "hero"})
          WriteEncodedFile(writer, name, data, size);
        writer.CloseMpqWriter();
      }
      std::vector<Item> items;
      std::vector<int32_t> prices;
      Item held;
      uint64_t revision = 0;
      (void)LoadSurvivorsBuyback(path, items, prices);
      (void)LoadSurvivorsGround(path, items);
      (void)LoadSurvivorsHeld(path, held);
      (void)ReadLedgerRecord(path, CoopSecret{1}, revision);
      SavedPlayerPack packed;
      (void)ValidateHeroArchive(path, world.items.player(), packed);
      break;
    }
    case 2: {
      WriteBytes(CheckpointJournalPath(), data, size);
      std::vector<CheckpointEntry> entries;
      (void)ReadCheckpointJournal(entries);
      (void)RecoverCheckpointJournal();
      std::remove(CheckpointJournalPath().c_str());
      break;
    }
    case 3: {
      // A ledger received from another player.
      SurvivorsModeActive = true;
      MultiplayerFlag = true;
      (void)IsPlausibleMpqImage({data, size});
      (void)AcceptIncomingCoopLedger(world.items.player(), CoopSecret{2}, {data, size}, choice & 0x80 ? 3 : 0);
      SurvivorsModeActive = false;
      MultiplayerFlag = false;
      break;
    }
    case 4: (void)ParseLibraryFoldersVdf(text); break;
    case 5: (void)ParseSoundMap(text); break;
  }
  return 0;
}
