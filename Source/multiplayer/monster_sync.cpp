/*
 * Writes some of a level's live monsters into the free room of a packet and takes such records
 * from other players into the level's delta. MonsterSyncWriter remembers where the last record
 * stopped, so successive packets work through the whole list. On receipt ApplyMonsterSync has
 * ParseMonsterSync check the record and passes the remaining entries to the store.
 */
#include "multiplayer/monster_sync.hpp"

#include <algorithm>
#include <cstring>

#include "multiplayer/level_delta.hpp"

namespace morvellian {

std::size_t MonsterSyncWriter::Write(std::vector<uint8_t> &out, std::size_t room, uint8_t level, std::span<const MonsterSyncEntry> monsters)
{
	if (room <= MonsterSyncLeastRoom || monsters.empty())
		return room;
	// The room check above guarantees at least one entry: 46 bytes hold the 36-byte header and 10
	// more. A room of 100 fits 6 entries and leaves 4 bytes.
	const std::size_t fit = std::min((room - MonsterSyncHeaderSize) / MonsterSyncEntrySize, monsters.size());
	// The first live monster at or after the one due; past the last one the turn starts again.
	std::size_t first = 0;
	// Relies on the monsters being sorted by index.
	while (first < monsters.size() && monsters[first].monster < next_)
		++first;
	if (first == monsters.size())
		first = 0;
	const std::size_t length = fit * MonsterSyncEntrySize;
	const std::size_t start = out.size();
	out.resize(start + MonsterSyncHeaderSize + length, 0);
	out[start] = 30;
	out[start + 1] = level;
	out[start + 2] = static_cast<uint8_t>(length);
	out[start + 3] = static_cast<uint8_t>(length >> 8);
	for (std::size_t i = 0; i < fit; ++i) {
		// With monsters 3, 7 and 9, next_ at 8 and room for two, 9 and then 3 are written and
		// next_ becomes 4. No monster appears twice, as fit never exceeds the list.
		const MonsterSyncEntry &entry = monsters[(first + i) % monsters.size()];
		std::memcpy(out.data() + start + MonsterSyncHeaderSize + i * MonsterSyncEntrySize, &entry, MonsterSyncEntrySize);
		next_ = static_cast<std::size_t>(entry.monster) + 1;
	}
	return room - MonsterSyncHeaderSize - length;
}

bool ParseMonsterSync(std::span<const uint8_t> record, MonsterSyncRecord &parsed)
{
	if (record.size() < MonsterSyncHeaderSize || record[0] != 30)
		return false;
	const std::size_t length = static_cast<std::size_t>(record[2]) | (static_cast<std::size_t>(record[3]) << 8);
	if (record.size() != MonsterSyncHeaderSize + length || length % MonsterSyncEntrySize != 0 || !IsValidMultiplayerLevelIndex(record[1]))
		return false;
	parsed.level = record[1];
	parsed.entries.clear();
	for (std::size_t at = MonsterSyncHeaderSize; at < record.size(); at += MonsterSyncEntrySize) {
		MonsterSyncEntry entry;
		std::memcpy(&entry, record.data() + at, MonsterSyncEntrySize);
		if (entry.monster >= DeltaMonsterCount || entry.x >= DeltaMapSize || entry.y >= DeltaMapSize)
			continue;
		parsed.entries.push_back(entry);
	}
	return true;
}

std::size_t ApplyMonsterSync(std::span<const uint8_t> record, uint8_t sender, uint8_t ownSlot, bool awaitingLevelData, LevelDeltaStore &store)
{
	MonsterSyncRecord parsed;
	if (awaitingLevelData || sender == ownSlot || !ParseMonsterSync(record, parsed))
		return 0;
	for (const MonsterSyncEntry &entry : parsed.entries)
		store.DeltaSyncMonster(parsed.level, entry.monster, entry.x, entry.y, entry.enemy, entry.hitPoints, entry.whoHit);
	// Includes entries the store ignored because their monster is already dead.
	return parsed.entries.size();
}

} // namespace morvellian
