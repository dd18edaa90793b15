// Feeds arbitrary bytes as a received world snapshot, compressed (the envelope) or raw (the serialised
// fields), by the first byte. An accepted snapshot written again reads back and writes the same bytes once
// more, its lists stay within their limits, and the client's check of it against fixed tables runs to its
// end without reading outside the snapshot.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "world_snapshot/world_snapshot.hpp"
#include "world_snapshot/world_validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  if (size == 0) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  std::optional<std::vector<uint8_t>> serialised;
  if ((data[0] & 1) != 0) {
    serialised = DecompressWorldSnapshot(input);
    // The client's decode accepts only what decodes to its end.
    if (DecodeAuthoritativeWorld(input) && (!serialised || !ReadWorldSnapshot(*serialised))) __builtin_trap();
    if (serialised && (serialised->empty() || serialised->size() > WorldSnapshotMaxSerialised)) __builtin_trap();
  } else {
    serialised.emplace(input.begin(), input.end());
  }
  if (!serialised) return 0;
  const std::optional<WorldSnapshot> snapshot = ReadWorldSnapshot(*serialised);
  if (!snapshot) return 0;
  if (snapshot->monsters.size() > WorldSnapshotMonsterLimit || snapshot->missiles.size() > WorldSnapshotMissileLimit ||
      snapshot->levelMaps.size() > WorldSnapshotLevelMapsLimit ||
      snapshot->hirelings.size() > WorldSnapshotHirelingLimit)
    __builtin_trap();
  const WorldValidationTables tables{.playerClasses = 6,
                                     .levelMonsterTypes = 5,
                                     .uniqueMonsters = 10,
                                     .objectTypes = 20,
                                     .missileGraphics = 10,
                                     .pieces = 1379,
                                     .expansion = (data[0] & 2) != 0};
  (void)RejectedWorldField(*snapshot, tables);
  const std::vector<uint8_t> again = SerializeWorldSnapshot(*snapshot);
  const std::optional<WorldSnapshot> reread = ReadWorldSnapshot(again);
  if (!reread || SerializeWorldSnapshot(*reread) != again) __builtin_trap();
  return 0;
}
