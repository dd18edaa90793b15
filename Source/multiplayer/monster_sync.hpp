#pragma once
// Monster synchronisation: every player packet carries, in the room its commands leave, the places and
// states of some of the sender's level's live monsters (in turn, so that each is sent every few packets).
// A receiver notes them in that level's delta, so the delta it sends a joining player holds where the
// monsters of a running level stand and how hurt they are, not only where they stood when a player last
// left the level.
//
// Record (id 30): the id, the level index, the payload length (u16), header bytes up to 36, then one
// 10-byte entry per monster: index, x, y, encoded enemy, distance to the enemy, hit points (i32, 1/64
// points), who-hit player bit set.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvellian {

class LevelDeltaStore;

inline constexpr std::size_t MonsterSyncHeaderSize = 36;
inline constexpr std::size_t MonsterSyncEntrySize = 10;
/// A packet's room must exceed this for a monster sync to be written.
inline constexpr std::size_t MonsterSyncLeastRoom = 45;

#pragma pack(push, 1)
struct MonsterSyncEntry {
	uint8_t monster = 0;
	uint8_t x = 0;
	uint8_t y = 0;
	uint8_t enemy = 0;
	uint8_t enemyDistance = 0;
	int32_t hitPoints = 0;
	uint8_t whoHit = 0;
	bool operator==(const MonsterSyncEntry &) const = default;
};
static_assert(sizeof(MonsterSyncEntry) == MonsterSyncEntrySize);
#pragma pack(pop)

/// The writing side: which monster of the level comes first in the next record.
class MonsterSyncWriter {
public:
	/// At game start every monster is due again from the first.
	void Reset() { next_ = 0; }
	/// Appends a record of `level` to `out` when more than `MonsterSyncLeastRoom` bytes of `room` are free
	/// and `monsters` (the level's live ones, by index) is not empty: as many entries as fit, starting with
	/// the first monster at or after the one due; returns the room left.
	std::size_t Write(std::vector<uint8_t> &out, std::size_t room, uint8_t level, std::span<const MonsterSyncEntry> monsters);

private:
	std::size_t next_ = 0;
};

/// The entries of a monster sync record, or none when its length is not the header's announced one, its
/// level index is invalid or the payload is no whole number of entries. Entries of a monster index of 200
/// or more, or of a tile outside the map, are left out.
struct MonsterSyncRecord {
	uint8_t level = 0;
	std::vector<MonsterSyncEntry> entries;
};
[[nodiscard]] bool ParseMonsterSync(std::span<const uint8_t> record, MonsterSyncRecord &parsed);

/// Takes a monster sync of `sender` into the level's delta (`DeltaSyncMonster`): nothing while the local
/// player awaits the level data of a running game, from the local player itself, or for a malformed
/// record. Returns how many entries were taken.
std::size_t ApplyMonsterSync(std::span<const uint8_t> record, uint8_t sender, uint8_t ownSlot, bool awaitingLevelData, LevelDeltaStore &store);

} // namespace morvellian
