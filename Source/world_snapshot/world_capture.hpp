#pragma once
// The authority's side of the world snapshot: the live world taken into a `WorldSnapshot` (level identity,
// the four player slots, stocks and buyback lists, monsters outside town, missiles, objects, floor items,
// quests, portals, the level's maps) and encoded in its compressed envelope for the clients.
#include <array>
#include <cstdint>
#include <vector>

#include "world_snapshot/world_snapshot.hpp"

namespace morvellian {

/// The six 112 x 112 maps of the live level, each cell as one four-byte field, rows first: the piece map,
/// the dungeon flags, the light map, the level's static light map, the special piece codes and the
/// transparency regions. Always `WorldSnapshotLevelMapsSize` bytes.
[[nodiscard]] std::vector<uint8_t> EncodeLevelMaps();

/// The live world as the authority sends it; `interactions` are the authority's records of the four slots.
[[nodiscard]] WorldSnapshot CaptureWorldSnapshot(const std::array<AuthorityInteraction, WorldSnapshotPlayerCount> &interactions);

/// The captured world in its compressed envelope, with the mode's interaction records; empty when the
/// serialised world is larger than 1 MiB or compression failed.
[[nodiscard]] std::vector<uint8_t> EncodeWorldSnapshot();

} // namespace morvellian
