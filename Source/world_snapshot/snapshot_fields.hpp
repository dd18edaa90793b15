#pragma once
// The monster and missile fields of the authoritative world snapshot, after the caller has coded the
// record's position (and for a monster its enemy tile and animation state). Decoded indexes (`typeSlot`,
// `ai`, `uniqueId`, `missileId`, `enemy`, `leader`) are only stored here; the snapshot's reader validates
// them before anything looks them up.
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "world_snapshot/snapshot_archive.hpp"

namespace morvellian {

/// The 44 fields of a monster, in the snapshot's order.
void CodeMonsterSnapshotFields(WorldSnapshotArchive &archive, Monster &monster);
/// The 34 fields of a missile, in the snapshot's order: the direction first (passed separately, so that the
/// reader can check it before applying it), then 33 fields of the record.
void CodeMissileSnapshotFields(WorldSnapshotArchive &archive, Missile &missile, int32_t &direction);

} // namespace morvellian
