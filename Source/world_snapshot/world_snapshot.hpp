#pragma once
// The authoritative world snapshot: the record of everything a client mirrors from the authority (level
// identity, the four player slots, stocks and buyback lists, monsters, missiles, objects, floor items,
// quests, portals, the level's maps and the hireling table), the one routine that writes or reads it field
// by field with `WorldSnapshotArchive`, and the compressed envelope it travels in: the serialised length
// (32-bit little-endian) followed by the zlib stream of those bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "missiles/missile.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "packing/packed_item.hpp"
#include "view/animation.hpp"
#include "world/quest_data.hpp"
#include "world_snapshot/snapshot_archive.hpp"

namespace morvellian {

inline constexpr int32_t WorldSnapshotVersion = 6;
inline constexpr std::size_t WorldSnapshotPlayerCount = 4;
inline constexpr std::size_t WorldSnapshotStockLists = 5;
inline constexpr std::size_t WorldSnapshotQuestCount = 24;
inline constexpr std::size_t WorldSnapshotPortalCount = 4;
inline constexpr uint32_t WorldSnapshotStockLimit = 100;
inline constexpr uint32_t WorldSnapshotBuybackLimit = 40;
inline constexpr uint32_t WorldSnapshotMonsterLimit = 200;
inline constexpr uint32_t WorldSnapshotMissileLimit = 2048;
inline constexpr uint32_t WorldSnapshotObjectLimit = 127;
inline constexpr uint32_t WorldSnapshotGroundItemLimit = 127;
inline constexpr uint32_t WorldSnapshotLevelMapsLimit = 409600;
inline constexpr uint32_t WorldSnapshotHirelingLimit = 8;
/// The largest serialised snapshot that is compressed.
inline constexpr std::size_t WorldSnapshotMaxSerialised = 1048576;
inline constexpr std::size_t WorldSnapshotPackedPlayerSize = 1692;

struct SnapshotStoreItem {
	PackedItem item {};
	int32_t price = 0;
};

/// The authority's record of a player's open targeted spell or interaction.
struct AuthorityInteraction {
	uint8_t kind = 0;
	uint32_t counter = 0;
	bool active = false;
};

/// The carried values of a player's or monster's animation.
struct SnapshotAnimation {
	int8_t ticksPerFrame = 0;
	int8_t tickInFrame = 0;
	int8_t frameCount = 0;
	int8_t frame = 0;
	bool frozen = false;
};

struct SnapshotPlayer {
	std::array<uint8_t, WorldSnapshotPackedPlayerSize> packed {};
	PackedItem held {};
	ActorPosition position;
	SnapshotAnimation animation;
	uint8_t mode = 0;
	int32_t gold = 0;
	/// -1 (or 255) for none.
	int32_t queuedAction = -1;
	std::array<int32_t, 3> actionParams {};
	bool active = false;
	bool dead = false;
	uint8_t graphic = 0;
	bool levelChangePending = false;
	/// In wire order: the resistance the player record stores second, then the third, then the first.
	std::array<int8_t, 3> resistances {};
	AuthorityInteraction interaction;
	uint64_t checkpoint = 0;
};

struct SnapshotMonster {
	int32_t slot = 0;
	/// Only the carried members are meaningful; the rest keep their defaults.
	Monster monster;
};

struct SnapshotObject {
	int32_t slot = 0;
	DungeonObject object;
};

struct SnapshotGroundItem {
	int32_t slot = 0;
	PackedItem item {};
	int32_t x = 0;
	int32_t y = 0;
	int32_t frame = 0;
	bool animating = false;
};

struct SnapshotHireling {
	int32_t id = 0;
	/// The second byte is the player slot the hireling occupies (255 none).
	std::array<uint8_t, 4> bytes {};
	std::array<int32_t, 2> values {};
	std::array<uint8_t, 2> tail {};
};

struct WorldSnapshot {
	int32_t version = WorldSnapshotVersion;
	int32_t level = 0;
	int32_t enteredEpoch = 0;
	uint32_t randomState = 0;
	bool setLevel = false;
	int32_t setLevelNumber = 0;
	int8_t levelType = 0;
	bool hasSectorMap = false;
	uint64_t sectorGeneration = 0;
	int64_t sectorX = 0;
	int64_t sectorY = 0;
	std::array<SnapshotPlayer, WorldSnapshotPlayerCount> players {};
	/// 0 smith, 1 smith premium, 2 witch, 3 healer, 4 the boy's single item.
	std::array<std::vector<SnapshotStoreItem>, WorldSnapshotStockLists> stocks;
	std::array<std::vector<SnapshotStoreItem>, WorldSnapshotPlayerCount> buyback;
	std::vector<SnapshotMonster> monsters;
	std::vector<Missile> missiles;
	std::vector<SnapshotObject> objects;
	std::vector<SnapshotGroundItem> groundItems;
	std::array<Quest, WorldSnapshotQuestCount> quests {};
	std::array<Portal, WorldSnapshotPortalCount> portals {};
	std::vector<uint8_t> levelMaps;
	std::vector<SnapshotHireling> hirelings;
};

/// Writes or reads every field of the snapshot in wire order. While reading, a list longer than its limit
/// or a missile whose direction or graphic cannot be drawn invalidates the archive and ends the decode.
void SerializeWorldSnapshot(WorldSnapshotArchive &archive, WorldSnapshot &snapshot);
/// The 17 values of a position block.
void CodeSnapshotPosition(WorldSnapshotArchive &archive, ActorPosition &position);

/// The entry of a monster as a client reads it: written with the monster coder and read back, so it holds
/// only the members the snapshot carries.
[[nodiscard]] SnapshotMonster CarriedMonster(int32_t slot, const Monster &monster);

/// The serialised bytes of a snapshot.
[[nodiscard]] std::vector<uint8_t> SerializeWorldSnapshot(const WorldSnapshot &snapshot);
/// The envelope of serialised bytes: their length, then the zlib stream at level 1; empty when the bytes
/// are more than 1 MiB or zlib fails.
[[nodiscard]] std::vector<uint8_t> CompressWorldSnapshot(std::span<const uint8_t> serialised);
/// The serialised bytes of an envelope; none for a length of 0 or above 1 MiB, a stream that does not
/// inflate to exactly that length, or an envelope shorter than its length field.
[[nodiscard]] std::optional<std::vector<uint8_t>> DecompressWorldSnapshot(std::span<const uint8_t> envelope);
/// The snapshot of serialised bytes; none when a field is missing, a check fails or bytes are left over.
[[nodiscard]] std::optional<WorldSnapshot> ReadWorldSnapshot(std::span<const uint8_t> serialised);

/// The snapshot a client received in its envelope, when it may be applied: none for an envelope that does
/// not inflate (silently), or for fields that do not decode to their end, another version, a level above 24
/// or a set level outside 1..8 or of a level type outside 1..6 (the first of these is logged once per
/// process).
[[nodiscard]] std::optional<WorldSnapshot> DecodeAuthoritativeWorld(std::span<const uint8_t> envelope);

/// The local ticks a client re-simulates after applying a snapshot that is behind its prediction: the
/// difference, at most 16.
[[nodiscard]] uint32_t CatchUpTicks(uint32_t snapshotTick, uint32_t predictedTick);

} // namespace morvellian
