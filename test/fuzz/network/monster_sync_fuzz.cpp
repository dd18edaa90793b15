// Feeds arbitrary bytes to the monster sync of a player packet as one record. A refused record changes no
// level delta; an accepted one holds only entries inside the monster table and the map, written again
// they parse to the same entries, and taking it into a store touches no level but its own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "multiplayer/level_delta.hpp"
#include "multiplayer/monster_sync.hpp"

namespace {

using namespace morvellian;

LevelDeltaStore PreparedStore() {
  LevelDeltaStore store;
  store.DeltaKillMonster(3, 5, 20, 21);
  store.DeltaSyncMonster(4, 6, 30, 31, 2, 640, 1);
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> record(data, size);
  MonsterSyncRecord parsed;
  const bool accepted = ParseMonsterSync(record, parsed);
  LevelDeltaStore store = PreparedStore();
  const LevelDeltaStore before = PreparedStore();
  const std::size_t taken = ApplyMonsterSync(record, 2, 1, false, store);
  if (!accepted) {
    if (taken != 0 || store.levels() != before.levels()) __builtin_trap();
    return 0;
  }
  if (taken != parsed.entries.size()) __builtin_trap();
  if (parsed.entries.size() > (size - MonsterSyncHeaderSize) / MonsterSyncEntrySize) __builtin_trap();
  for (const MonsterSyncEntry& entry : parsed.entries) {
    if (entry.monster >= DeltaMonsterCount || entry.x >= DeltaMapSize || entry.y >= DeltaMapSize) __builtin_trap();
  }
  if (store.GetDeltaLevel(3).monsters[5].hitPoints != 0) __builtin_trap();
  for (const auto& [level, delta] : store.levels()) {
    if (level != parsed.level && before.FindDeltaLevel(level) != nullptr && *before.FindDeltaLevel(level) != delta)
      __builtin_trap();
  }
  if (!parsed.entries.empty()) {
    std::vector<uint8_t> again;
    MonsterSyncWriter writer;
    (void)writer.Write(again, MonsterSyncHeaderSize + parsed.entries.size() * MonsterSyncEntrySize, parsed.level,
                       parsed.entries);
    MonsterSyncRecord reparsed;
    if (!ParseMonsterSync(again, reparsed) || reparsed.entries != parsed.entries) __builtin_trap();
  }
  return 0;
}
