/*
 * Keeps what has changed on each level (items, objects, monsters) along with portals and quests,
 * and passes it to a joining player. Game events go into the store through the Delta methods;
 * DeltaExportData turns the store into packed messages and sends them in chunks. On the other side
 * ReceiveLevelData gathers the chunks in a LevelDataReceive and hands each finished message to
 * DeltaImportData, which checks it before replacing stored state. LevelPayload and
 * PortalAndQuestPayload write the byte layout that DeltaImportData reads, so the two sides have to
 * change together.
 */
#include "multiplayer/level_delta.hpp"

#include <algorithm>
#include <cstring>

#include "archives/implode.hpp"
#include "multiplayer/archive_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/player_packets.hpp"
#include "network/network.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

uint16_t Read16(const uint8_t *bytes)
{
	return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Packs a tile into one key, x in the low byte and y in the high byte: x 5, y 2 gives 5 + 2 * 256
// = 517. LevelPayload splits the key again in the same order.
uint16_t TileKey(uint8_t x, uint8_t y)
{
	return static_cast<uint16_t>(x | (y << 8));
}

template <typename T>
void AppendRaw(std::vector<uint8_t> &out, const T &value)
{
	const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
	out.insert(out.end(), bytes, bytes + sizeof(T));
}

/// Reads the payload of a received message front to back; every read fails once the bytes run out.
class PayloadReader {
public:
	explicit PayloadReader(std::span<const uint8_t> bytes)
	    : bytes_(bytes)
	{
	}
	// The subtraction cannot wrap as long as position_ stays within the bytes. Take and Peek do no
	// check of their own, so callers ask Has first.
	[[nodiscard]] bool Has(std::size_t n) const { return bytes_.size() - position_ >= n; }
	[[nodiscard]] uint8_t Peek() const { return bytes_[position_]; }
	std::span<const uint8_t> Take(std::size_t n)
	{
		const std::span<const uint8_t> taken = bytes_.subspan(position_, n);
		position_ += n;
		return taken;
	}
	template <typename T>
	T TakeRaw()
	{
		// The record may start at any byte of the payload, so it is copied out instead of being
		// read through a cast pointer.
		T value;
		std::memcpy(&value, Take(sizeof(T)).data(), sizeof(T));
		return value;
	}
	/// An entry that is the single byte 0xff (empty) or `size` bytes; false when the bytes run out.
	template <typename T>
	bool TakeEntry(T &entry)
	{
		if (!Has(1))
			return false;
		// The marker is told apart by the first byte alone, so a filled record must not begin with
		// 0xff.
		if (Peek() == 0xff) {
			Take(1);
			entry = T {};
			return true;
		}
		if (!Has(sizeof(T)))
			return false;
		entry = TakeRaw<T>();
		return true;
	}

private:
	std::span<const uint8_t> bytes_;
	std::size_t position_ = 0;
};

/// The flag byte (1: imploded) and the payload, imploded when that makes it smaller.
std::vector<uint8_t> PackPayload(const std::vector<uint8_t> &payload)
{
	std::vector<uint8_t> message(1 + payload.size());
	std::copy(payload.begin(), payload.end(), message.begin() + 1);
	const auto length = static_cast<uint32_t>(payload.size());
	// The payload is packed in place behind the flag byte. If 1000 bytes shrink to 400, the
	// message becomes 401 bytes with flag 1; without a gain the flag stays 0. An empty payload
	// skips the call and leaves just the flag byte.
	const uint32_t packed = length == 0 ? 0 : PkwareCompress(message.data() + 1, length);
	message[0] = packed < length ? 1 : 0;
	message.resize(1 + packed);
	return message;
}

} // namespace

NetItem DeltaItem::item() const
{
	NetItem item;
	std::copy(bytes.begin() + 3, bytes.end(), item.begin());
	return item;
}

bool DeltaItem::SameItem(const NetItem &item) const
{
	// Only the item's first 8 bytes decide identity; two items that differ in later bytes still
	// count as the same one.
	return std::equal(item.begin(), item.begin() + 8, bytes.begin() + 3);
}

void DeltaItem::Set(uint8_t state, uint8_t x, uint8_t y, const NetItem &item)
{
	bytes[0] = state;
	bytes[1] = x;
	bytes[2] = y;
	std::copy(item.begin(), item.end(), bytes.begin() + 3);
}

bool IsDeltaItemValid(const DeltaItem &item, LevelDeltaGame &game)
{
	if (item.state() > DeltaItemPut || item.x() >= DeltaMapSize || item.y() >= DeltaMapSize)
		return false;
	return game.IsItemPlausible(item);
}

DeltaLevel &LevelDeltaStore::GetDeltaLevel(uint8_t level)
{
	// Asking for a level creates its entry, and ExportMessages sends a message for every entry.
	// Methods that take a monster index therefore check it before coming here, and pure lookups
	// use FindDeltaLevel.
	return levels_[level];
}

const DeltaLevel *LevelDeltaStore::FindDeltaLevel(uint8_t level) const
{
	const auto found = levels_.find(level);
	return found == levels_.end() ? nullptr : &found->second;
}

void LevelDeltaStore::DeltaAddItem(uint8_t level, uint8_t x, uint8_t y, const NetItem &item)
{
	auto &items = GetDeltaLevel(level).items;
	for (const DeltaItem &entry : items) {
		// An item already known as taken also blocks the addition, so a level that reports its
		// floor items again does not bring back one that was picked up.
		if (!entry.empty() && (entry.state() == DeltaItemOnFloor || entry.state() == DeltaItemTaken) && entry.SameItem(item))
			return;
	}
	// With every entry in use the item goes unrecorded.
	const auto free = std::ranges::find_if(items, [](const DeltaItem &entry) { return entry.empty(); });
	if (free != items.end())
		free->Set(DeltaItemOnFloor, x, y, item);
}

bool LevelDeltaStore::DeltaGetItem(uint8_t level, uint8_t x, uint8_t y, const NetItem &item)
{
	auto &items = GetDeltaLevel(level).items;
	for (DeltaItem &entry : items) {
		if (entry.empty() || !entry.SameItem(item))
			continue;
		// A floor item's entry is kept and marked as taken, because DeltaAddItem needs it to
		// refuse the same item later. A put item has its entry freed.
		if (entry.state() == DeltaItemOnFloor)
			entry.bytes[0] = DeltaItemTaken;
		else if (entry.state() == DeltaItemPut)
			entry = DeltaItem {};
		return true;
	}
	// The flags are the 16-bit value in item bytes 2 and 3. An item without an entry is refused
	// when bit 15 is clear; when it is set, the item is noted as taken, so a later DeltaAddItem
	// does not list it.
	const uint16_t creationFlags = Read16(&item[2]);
	if ((creationFlags & 0x8000) == 0)
		return false;
	const auto free = std::ranges::find_if(items, [](const DeltaItem &entry) { return entry.empty(); });
	if (free != items.end())
		free->Set(DeltaItemTaken, x, y, item);
	return true;
}

void LevelDeltaStore::DeltaPutItem(uint8_t level, uint8_t x, uint8_t y, const NetItem &item, uint8_t sender, LevelDeltaGame &game)
{
	auto &items = GetDeltaLevel(level).items;
	for (const DeltaItem &entry : items) {
		// Entries marked as taken are passed over, so an item that was picked up can be put down
		// again.
		if (entry.state() != DeltaItemOnFloor && entry.state() != DeltaItemPut)
			continue;
		if (!entry.SameItem(item))
			continue;
		// The same item put twice is treated as a repeat and ignored, whereas putting an item that
		// still lies on the floor gets the sender dropped.
		if (entry.state() == DeltaItemPut)
			return;
		LogError("Suspicious floor item duplication, dropping player {}", sender);
		game.DropPlayer(sender, NetDropReason);
		return;
	}
	const auto free = std::ranges::find_if(items, [](const DeltaItem &entry) { return entry.empty(); });
	if (free != items.end())
		free->Set(DeltaItemPut, x, y, item);
}

void LevelDeltaStore::DeltaSetObjectState(uint8_t level, uint8_t x, uint8_t y, uint8_t command)
{
	GetDeltaLevel(level).objects[TileKey(x, y)] = command;
}

void LevelDeltaStore::DeltaKillMonster(uint8_t level, std::size_t monster, uint8_t x, uint8_t y)
{
	if (monster >= DeltaMonsterCount)
		return;
	// The kill alone makes the entry: what syncs brought before it (enemy, activity, who hit) depends on when
	// they arrived, which differs between machines, and a dead monster's entry is sent to every joiner.
	DeltaMonster &entry = GetDeltaLevel(level).monsters[monster];
	entry = DeltaMonster {};
	entry.x = x;
	entry.y = y;
	// Zero hit points is the mark of a dead monster that DeltaSyncMonster tests, so a sync
	// arriving after the kill cannot revive it.
	entry.hitPoints = 0;
	entry.whoHit = 0;
}

void LevelDeltaStore::DeltaMonsterHitPoints(uint8_t level, std::size_t monster, int32_t hitPoints)
{
	if (monster >= DeltaMonsterCount)
		return;
	DeltaMonster &entry = GetDeltaLevel(level).monsters[monster];
	// The record is packed: read the field by value, std::min would bind a misaligned reference.
	const int32_t stored = entry.hitPoints;
	// Hit points only go down here, whatever order the reports arrive in: with 640 stored, a
	// report of 512 lowers it, and a later one of 600 leaves 512.
	entry.hitPoints = std::min(stored, hitPoints);
}

void LevelDeltaStore::DeltaSyncMonster(uint8_t level, std::size_t monster, uint8_t x, uint8_t y, uint8_t enemy, int32_t hitPoints, uint8_t whoHit)
{
	if (monster >= DeltaMonsterCount)
		return;
	DeltaMonster &entry = GetDeltaLevel(level).monsters[monster];
	if (entry.hitPoints == 0)
		return;
	entry.x = x;
	entry.y = y;
	entry.enemy = enemy;
	entry.whoHit = whoHit;
	// Unlike DeltaMonsterHitPoints, a sync replaces the value outright, so it can also raise it.
	entry.hitPoints = hitPoints;
	entry.activeTicks = 0xff;
}

void LevelDeltaStore::AddSpawnedMonster(uint8_t level, uint16_t monster, const DeltaSpawnedMonster &record)
{
	if (monster >= DeltaMonsterCount)
		return;
	// The first record for an index stays; a repeated spawn does not overwrite it.
	GetDeltaLevel(level).spawnedMonsters.try_emplace(monster, record);
}

void LevelDeltaStore::SetLocalLevel(uint8_t level, const std::array<uint8_t, DeltaAutomapSize> &explored)
{
	localLevels_[level] = explored;
}

const std::array<uint8_t, DeltaAutomapSize> *LevelDeltaStore::FindLocalLevel(uint8_t level) const
{
	const auto found = localLevels_.find(level);
	return found == localLevels_.end() ? nullptr : &found->second;
}

void LevelDeltaStore::DeltaClosePortal(uint8_t player)
{
	if (player < portals.size())
		portals[player].x = 0xff;
}

void LevelDeltaStore::Clear()
{
	portals.fill(DeltaPortal {});
	quests.fill(DeltaQuest {});
	// Every quest counts as taking part until told otherwise, which decides which quests the
	// payload carries.
	questTakesPart.fill(true);
	levels_.clear();
	localLevels_.clear();
}

// Layout: the level, the item entries, an object count with three bytes per object, the monster
// entries, then a 16-bit spawn count with an index and a record for each. Empty items and monsters
// shrink to a single 0xff byte but keep their place, since their position is their index.
std::vector<uint8_t> LevelDeltaStore::LevelPayload(uint8_t level, const DeltaLevel &delta)
{
	std::vector<uint8_t> out;
	out.reserve(LevelDeltaPayloadLimit);
	out.push_back(level);
	for (const DeltaItem &item : delta.items) {
		if (item.empty())
			out.push_back(0xff);
		else
			out.insert(out.end(), item.bytes.begin(), item.bytes.end());
	}
	const std::size_t objects = std::min(delta.objects.size(), DeltaObjectLimit);
	out.push_back(static_cast<uint8_t>(objects));
	std::size_t written = 0;
	for (const auto &[tile, command] : delta.objects) {
		// Stops once the announced number is written, so the count byte and the entries that
		// follow agree even when the level holds more objects than the limit.
		if (written++ == objects)
			break;
		out.push_back(static_cast<uint8_t>(tile & 0xff));
		out.push_back(static_cast<uint8_t>(tile >> 8));
		out.push_back(command);
	}
	for (const DeltaMonster &monster : delta.monsters) {
		if (monster.empty())
			out.push_back(0xff);
		else
			AppendRaw(out, monster);
	}
	const auto spawned = static_cast<uint16_t>(delta.spawnedMonsters.size());
	AppendRaw(out, spawned);
	for (const auto &[monster, record] : delta.spawnedMonsters) {
		AppendRaw(out, monster);
		AppendRaw(out, record);
	}
	return out;
}

std::vector<uint8_t> LevelDeltaStore::PortalAndQuestPayload() const
{
	std::vector<uint8_t> out;
	for (const DeltaPortal &portal : portals) {
		if (portal.empty())
			out.push_back(0xff);
		else
			AppendRaw(out, portal);
	}
	for (std::size_t quest = 0; quest < DeltaQuestCount; ++quest) {
		// A quest that takes no part is left out without a marker. The receiver skips by its own
		// questTakesPart, so both sides need the same flags or all later quests are read from the
		// wrong place.
		if (questTakesPart[quest])
			AppendRaw(out, quests[quest]);
	}
	return out;
}

std::vector<std::pair<uint8_t, std::vector<uint8_t>>> LevelDeltaStore::ExportMessages() const
{
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> messages;
	for (const auto &[level, delta] : levels_)
		messages.emplace_back(CmdLevelData, PackPayload(LevelPayload(level, delta)));
	messages.emplace_back(CmdPortalAndQuestData, PackPayload(PortalAndQuestPayload()));
	// The receiver completes a message when the next one begins, so this closing message is also
	// what gets the portal and quest data imported.
	messages.emplace_back(CmdLevelDataEnd, std::vector<uint8_t> { 0 });
	return messages;
}

LevelDeltaGame &NetLevelDeltaGame()
{
	// Only the dropping of players is tied to the network here; the plausibility checks are the
	// ones LevelDeltaGame brings itself.
	struct NetworkDeltaGame final : LevelDeltaGame {
		void DropPlayer(uint8_t player, uint32_t reason) override { (void)SNetDropPlayer(player, reason); }
	};
	static NetworkDeltaGame game;
	return game;
}

LevelDeltaStore &NetLevelDeltas()
{
	static LevelDeltaStore store;
	return store;
}

bool DeltaExportData(const LevelDeltaStore &store, uint8_t player)
{
	for (const auto &[command, message] : store.ExportMessages()) {
		// The first failed send ends the export, and the messages after it are not sent.
		if (!SendChunked(player, command, message))
			return false;
	}
	return true;
}

void LevelDeltaStore::ReceiveLevelData(uint8_t sender, std::span<const uint8_t> chunk, LevelDataReceive &receive, LevelDeltaGame &game)
{
	// A chunk starts with five bytes: the command, a 16-bit offset and a 16-bit length. Bytes
	// beyond the announced length are ignored.
	if (chunk.size() < 5)
		return;
	const uint8_t command = chunk[0];
	const uint16_t offset = Read16(&chunk[1]);
	const uint16_t length = Read16(&chunk[3]);
	if (chunk.size() < 5u + length)
		return;
	if (command != CmdLevelData && command != CmdPortalAndQuestData && command != CmdLevelDataEnd)
		return;

	// A new sender is accepted only at a beginning, either the first chunk of a level message or
	// the end message. Anything else from another slot is ignored and leaves the current
	// collection intact; accepting one discards what was half collected.
	if (sender != receive.sender) {
		if (command != CmdLevelDataEnd && !(command == CmdLevelData && offset == 0))
			return;
		receive.sender = sender;
		receive.collecting = CmdLevelDataEnd;
	}

	// CmdLevelDataEnd as the collecting value means that nothing is being collected, and only a
	// level message at offset 0 starts a collection.
	if (receive.collecting == CmdLevelDataEnd) {
		if (command == CmdLevelDataEnd) {
			receive.chunkCounter = LevelDataEndSeen;
			return;
		}
		if (command != CmdLevelData || offset != 0)
			return;
		receive.collecting = CmdLevelData;
		receive.collected = 0;
	} else if (command != receive.collecting || offset == 0) {
		// Another message starts: the collected one is complete.
		if (!DeltaImportData(receive.collecting, std::span(receive.buffer).first(receive.collected), sender, receive, game)) {
			// After a refusal the collection is idle again, and the chunk that triggered the
			// import is discarded with it.
			receive.collecting = CmdLevelDataEnd;
			receive.collected = 0;
			return;
		}
		if (command == CmdLevelDataEnd) {
			receive.chunkCounter = LevelDataEndSeen;
			receive.collecting = CmdLevelDataEnd;
			return;
		}
		receive.collecting = command;
		receive.collected = 0;
	}

	// Checked before the copy, which would otherwise run past the fixed buffer.
	if (receive.collected + length > receive.buffer.size()) {
		LogError("Received too many deltas, dropping player {}", sender);
		game.DropPlayer(sender, NetDropReason);
		return;
	}
	// Chunks are appended in order of arrival; the offset only tells whether a message begins. A
	// chunk of 500 bytes at offset 0 and one of 300 at offset 500 make 800 collected bytes.
	std::copy_n(chunk.begin() + 5, length, receive.buffer.begin() + static_cast<std::ptrdiff_t>(receive.collected));
	receive.collected += length;
}

bool LevelDeltaStore::DeltaImportData(uint8_t command, std::span<const uint8_t> message, uint8_t sender, LevelDataReceive &receive, LevelDeltaGame &game)
{
	const auto invalid = [&]() {
		LogError("Received invalid deltas, dropping player {}", sender);
		game.DropPlayer(sender, NetDropReason);
		return false;
	};
	if (message.empty())
		return invalid();

	std::vector<uint8_t> payload(message.begin() + 1, message.end());
	if (message[0] != 0) {
		// Unpacking happens in place, so the buffer needs room for the largest allowed result as
		// well as for the packed input. A result of zero bytes counts as failure.
		std::vector<uint8_t> restored(std::max(payload.size(), LevelDeltaPayloadLimit));
		std::copy(payload.begin(), payload.end(), restored.begin());
		const uint32_t length = payload.empty() ? 0 : PkwareDecompress(restored.data(), static_cast<uint32_t>(payload.size()), LevelDeltaPayloadLimit);
		if (length == 0) {
			LogError("PKWare decompression failure, dropping player {}", sender);
			game.DropPlayer(sender, NetDropReason);
			return false;
		}
		restored.resize(length);
		payload = std::move(restored);
	}

	PayloadReader reader(payload);
	if (command == CmdPortalAndQuestData) {
		// Portals and quests are read into copies and stored together at the end, so a message
		// refused halfway changes neither.
		std::array<DeltaPortal, DeltaPortalCount> newPortals;
		for (DeltaPortal &portal : newPortals) {
			if (!reader.TakeEntry(portal))
				return invalid();
			// An implausible portal is emptied and the message goes on; only missing bytes refuse
			// it as a whole.
			if (!portal.empty() && !game.IsPortalDeltaValid(portal))
				portal = DeltaPortal {};
		}
		// Starts from the present quests so that those taking no part, which the message omits,
		// keep their state.
		std::array<DeltaQuest, DeltaQuestCount> newQuests = quests;
		for (uint8_t quest = 0; quest < DeltaQuestCount; ++quest) {
			if (!questTakesPart[quest])
				continue;
			if (!reader.Has(DeltaQuestSize))
				return invalid();
			DeltaQuest &delta = newQuests[quest];
			delta = reader.TakeRaw<DeltaQuest>();
			if (!game.IsQuestDeltaValid(quest, delta))
				delta.state = 0xff;
		}
		portals = newPortals;
		quests = newQuests;
	} else if (command == CmdLevelData) {
		if (!reader.Has(1))
			return invalid();
		// The message is read into a copy: a refused one changes no level.
		const uint8_t level = reader.Take(1)[0];
		const DeltaLevel *existing = FindDeltaLevel(level);
		// Starting from the known level keeps its spawned monsters, to which the message only adds
		// indexes not yet present. Items, objects and monsters are all replaced.
		DeltaLevel delta = existing != nullptr ? *existing : DeltaLevel {};
		for (DeltaItem &item : delta.items) {
			if (!reader.Has(1))
				return invalid();
			if (reader.Peek() == 0xff) {
				reader.Take(1);
				item = DeltaItem {};
				continue;
			}
			if (!reader.Has(DeltaItemSize))
				return invalid();
			const std::span<const uint8_t> bytes = reader.Take(DeltaItemSize);
			std::copy(bytes.begin(), bytes.end(), item.bytes.begin());
			if (!IsDeltaItemValid(item, game))
				item = DeltaItem {};
		}
		delta.objects.clear();
		if (!reader.Has(1))
			return invalid();
		const uint8_t objects = reader.Take(1)[0];
		if (objects > DeltaObjectLimit || !reader.Has(3u * objects))
			return invalid();
		for (uint8_t i = 0; i < objects; ++i) {
			const std::span<const uint8_t> entry = reader.Take(3);
			delta.objects[TileKey(entry[0], entry[1])] = entry[2];
		}
		for (DeltaMonster &monster : delta.monsters) {
			if (!reader.TakeEntry(monster))
				return invalid();
		}
		if (!reader.Has(2))
			return invalid();
		const uint16_t spawned = Read16(reader.Take(2).data());
		// The whole table is checked at once, so the reads in the loop below need no check of
		// their own.
		if (spawned > DeltaMonsterCount || !reader.Has((2 + DeltaSpawnedMonsterSize) * spawned))
			return invalid();
		for (uint16_t i = 0; i < spawned; ++i) {
			const uint16_t monster = Read16(reader.Take(2).data());
			const auto record = reader.TakeRaw<DeltaSpawnedMonster>();
			// The monster table has 200 slots: a record for an index beyond it is skipped.
			if (monster < DeltaMonsterCount)
				delta.spawnedMonsters.try_emplace(monster, record);
		}
		levels_[level] = std::move(delta);
	} else {
		return invalid();
	}
	// Counts only messages that were accepted and stored.
	++receive.chunkCounter;
	return true;
}

} // namespace morvellian
