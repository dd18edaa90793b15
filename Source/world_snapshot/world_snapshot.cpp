/*
 * Defines the snapshot's wire format once, for both directions: each coder writes a field from its
 * reference or reads into it, depending on the archive's mode. SerializeWorldSnapshot runs the
 * coders in a fixed order, and the order of the calls is the layout. Errors collect in the
 * archive, so callers look at its validity and position after the run instead of at return values.
 * Sending goes through serialising and compressing; receiving goes through inflating, decoding and
 * the range checks of DecodeAuthoritativeWorld. A change to any coder changes both ends and calls
 * for a new version number.
 */
#include "world_snapshot/world_snapshot.hpp"

#include <algorithm>

#include <zlib.h>

#include "utils/endian.hpp"
#include "utils/log.hpp"
#include "world/missile_data.hpp"
#include "world_snapshot/snapshot_fields.hpp"

namespace morvellian {

namespace {

constexpr uint32_t MaxCatchUpTicks = 16;
bool DecodingRejectionLogged = false;

/// The missile kind whose sprites have eight directions only.
constexpr int8_t EightDirectionMissileId = 20;

void CodeTile(WorldSnapshotArchive &archive, WorldTilePosition &tile)
{
	CodeSnapshotUInt8(archive, tile.x);
	CodeSnapshotUInt8(archive, tile.y);
}

void CodeDisplacement(WorldSnapshotArchive &archive, Displacement &displacement)
{
	CodeSnapshotInt32(archive, displacement.x);
	CodeSnapshotInt32(archive, displacement.y);
}

// Travels as two 32-bit fields, low half first: 0x0000000100000002 is sent as 2, then 1. The value
// is put together again only while reading.
void CodeUInt64(WorldSnapshotArchive &archive, uint64_t &value)
{
	auto low = static_cast<uint32_t>(value);
	auto high = static_cast<uint32_t>(value >> 32);
	CodeSnapshotInt32(archive, low);
	CodeSnapshotInt32(archive, high);
	if (archive.reading())
		value = (static_cast<uint64_t>(high) << 32) | low;
}

// The sign survives as a bit pattern: -1 travels as two halves of 0xFFFFFFFF. The assignment back
// also runs while writing, where it restores the same number.
void CodeInt64(WorldSnapshotArchive &archive, int64_t &value)
{
	auto bits = static_cast<uint64_t>(value);
	CodeUInt64(archive, bits);
	value = static_cast<int64_t>(bits);
}

void CodeAnimation(WorldSnapshotArchive &archive, SnapshotAnimation &animation)
{
	CodeSnapshotInt8(archive, animation.ticksPerFrame);
	CodeSnapshotInt8(archive, animation.tickInFrame);
	CodeSnapshotInt8(archive, animation.frameCount);
	CodeSnapshotInt8(archive, animation.frame);
	CodeSnapshotBool(archive, animation.frozen);
}

// The struct's bytes travel as one block, not field by field, so its memory layout is part of the
// wire format.
void CodePackedItem(WorldSnapshotArchive &archive, PackedItem &item)
{
	(void)archive.CodeBytes(&item, sizeof(item));
}

/// A list: its count, then each element; a count above the limit while reading invalidates the archive.
template <typename Element, typename Coder>
bool CodeList(WorldSnapshotArchive &archive, std::vector<Element> &list, uint32_t limit, Coder coder)
{
	// While writing this is the real length; while reading it is a placeholder that the next call
	// overwrites. The limit is not applied to a writer, so whoever fills the list must keep within
	// it or the reader will refuse the snapshot.
	auto count = static_cast<uint32_t>(list.size());
	CodeSnapshotInt32(archive, count);
	if (!archive.valid())
		return false;
	if (archive.reading()) {
		// Checked before the list is sized, so a corrupt count cannot cause a huge allocation.
		if (count > limit) {
			archive.Invalidate();
			return false;
		}
		// Fresh default elements, so members a coder does not carry hold their defaults rather
		// than leftovers.
		list.assign(count, Element {});
	}
	for (Element &element : list) {
		// Stops at the first bad element instead of running through the rest of the count on
		// exhausted input. A coder that returns false has to invalidate the archive first, because
		// the callers of the whole decode look only at the archive.
		if (!coder(archive, element) || !archive.valid())
			return false;
	}
	return true;
}

bool CodeStoreItem(WorldSnapshotArchive &archive, SnapshotStoreItem &entry)
{
	CodePackedItem(archive, entry.item);
	CodeSnapshotInt32(archive, entry.price);
	return true;
}

// Player slots are fixed in number, so no count precedes them and an inactive slot takes as many
// bytes as an active one.
void CodePlayer(WorldSnapshotArchive &archive, SnapshotPlayer &player)
{
	(void)archive.CodeBytes(player.packed.data(), player.packed.size());
	CodePackedItem(archive, player.held);
	CodeSnapshotPosition(archive, player.position);
	CodeAnimation(archive, player.animation);
	CodeSnapshotUInt8(archive, player.mode);
	CodeSnapshotInt32(archive, player.gold);
	CodeSnapshotInt32(archive, player.queuedAction);
	for (int32_t &param : player.actionParams)
		CodeSnapshotInt32(archive, param);
	CodeSnapshotBool(archive, player.active);
	CodeSnapshotBool(archive, player.dead);
	CodeSnapshotUInt8(archive, player.graphic);
	CodeSnapshotBool(archive, player.levelChangePending);
	for (int8_t &resistance : player.resistances)
		CodeSnapshotInt8(archive, resistance);
	CodeSnapshotUInt8(archive, player.interaction.kind);
	CodeSnapshotInt32(archive, player.interaction.counter);
	CodeSnapshotBool(archive, player.interaction.active);
	CodeUInt64(archive, player.checkpoint);
}

bool CodeMonster(WorldSnapshotArchive &archive, SnapshotMonster &entry)
{
	Monster &monster = entry.monster;
	CodeSnapshotInt32(archive, entry.slot);
	CodeSnapshotPosition(archive, monster.position);
	CodeTile(archive, monster.enemyTile);
	// The monster keeps its animation in a type of its own, so the five carried values go through
	// a temporary that the shared animation coder accepts. They are copied back only while
	// reading.
	SnapshotAnimation animation { monster.anim.ticksPerFrame, monster.anim.tickInFrame, monster.anim.frameCount, monster.anim.frame, monster.anim.frozen };
	CodeAnimation(archive, animation);
	if (archive.reading()) {
		monster.anim.ticksPerFrame = animation.ticksPerFrame;
		monster.anim.tickInFrame = animation.tickInFrame;
		monster.anim.frameCount = animation.frameCount;
		monster.anim.frame = animation.frame;
		monster.anim.frozen = animation.frozen;
	}
	CodeMonsterSnapshotFields(archive, monster);
	return true;
}

/// A missile's direction and graphic must name a sprite list that exists.
bool MissileDrawable(const Missile &missile, int32_t direction)
{
	// Directions run from 0 to 15, or from 0 to 7 for the eight-direction kind, so direction 9
	// passes for most missiles and fails for that one.
	if (direction < 0 || direction > 15 || (static_cast<int8_t>(missile.missileId) == EightDirectionMissileId && direction > 7))
		return false;
	// With no graphic there is no sprite list to look up, and the range check above is enough.
	if (missile.graphic == MissileGraphicNone)
		return true;
	// Has to come before the lookup below, which uses the graphic as an index.
	if (missile.graphic >= MissileSpriteTable.size())
		return false;
	// A graphic with 8 lists accepts directions 0 to 7 and refuses 8, even though 8 passed the
	// general range.
	return direction < MissileSpriteTable[missile.graphic].numFrames;
}

bool CodeMissile(WorldSnapshotArchive &archive, Missile &missile)
{
	MissilePosition &position = missile.position;
	CodeTile(archive, position.tile);
	CodeTile(archive, position.start);
	CodeTile(archive, position.renderTile);
	CodeDisplacement(archive, position.offset);
	CodeDisplacement(archive, position.velocity);
	CodeDisplacement(archive, position.traveled);
	CodeDisplacement(archive, position.renderOffset);
	// Held in a local so that a value just read is checked together with the graphic before it is
	// assigned to the missile.
	int32_t direction = missile.direction;
	CodeMissileSnapshotFields(archive, missile, direction);
	if (archive.reading()) {
		if (!archive.valid() || !MissileDrawable(missile, direction)) {
			// Returning false only ends the list; invalidating is what makes the callers reject
			// the whole snapshot.
			archive.Invalidate();
			return false;
		}
		missile.direction = direction;
	}
	return true;
}

bool CodeObject(WorldSnapshotArchive &archive, SnapshotObject &entry)
{
	DungeonObject &object = entry.object;
	CodeSnapshotInt32(archive, entry.slot);
	CodeSnapshotInt32(archive, object.position.x);
	CodeSnapshotInt32(archive, object.position.y);
	CodeSnapshotInt8(archive, object.type);
	CodeSnapshotBool(archive, object.lit);
	CodeSnapshotBool(archive, object.trapped);
	CodeSnapshotBool(archive, object.isDoor);
	CodeSnapshotBool(archive, object.animated);
	CodeSnapshotInt32(archive, object.animDelay);
	CodeSnapshotInt32(archive, object.animCounter);
	CodeSnapshotInt32(archive, object.animLen);
	CodeSnapshotInt32(archive, object.frame);
	CodeSnapshotUInt16(archive, object.animWidth);
	CodeSnapshotBool(archive, object.deleteFlag);
	CodeSnapshotInt8(archive, object.breakState);
	CodeSnapshotBool(archive, object.solid);
	CodeSnapshotBool(archive, object.missilesPass);
	CodeSnapshotUInt8(archive, object.selectionRegion);
	CodeSnapshotBool(archive, object.drawFirst);
	CodeSnapshotInt32(archive, object.lightId);
	CodeSnapshotInt32(archive, object.seed);
	// The braces set the wire order of the seven 32-bit parameters; the eighth follows through the
	// 16-bit coder.
	for (int32_t *param : { &object.param1, &object.param2, &object.param3, &object.param4, &object.param5, &object.param6, &object.param7 })
		CodeSnapshotInt32(archive, *param);
	CodeSnapshotInt16(archive, object.param8);
	return true;
}

bool CodeGroundItem(WorldSnapshotArchive &archive, SnapshotGroundItem &entry)
{
	CodeSnapshotInt32(archive, entry.slot);
	CodePackedItem(archive, entry.item);
	CodeSnapshotInt32(archive, entry.x);
	CodeSnapshotInt32(archive, entry.y);
	CodeSnapshotInt32(archive, entry.frame);
	CodeSnapshotBool(archive, entry.animating);
	return true;
}

void CodeQuest(WorldSnapshotArchive &archive, Quest &quest)
{
	CodeSnapshotInt32(archive, quest.tile.x);
	CodeSnapshotInt32(archive, quest.tile.y);
	// The record holds this unsigned and the wire signed: 255 goes out as -1 and comes back as
	// 255. The assignment below also runs while writing, which is one reason the quest cannot be
	// const.
	int8_t id = static_cast<int8_t>(quest.id);
	CodeSnapshotInt8(archive, id);
	quest.id = static_cast<uint8_t>(id);
	CodeSnapshotUInt8(archive, quest.state);
	CodeSnapshotUInt8(archive, quest.level);
	int8_t levelType = static_cast<int8_t>(quest.setLevelType);
	CodeSnapshotInt8(archive, levelType);
	quest.setLevelType = static_cast<uint8_t>(levelType);
	CodeSnapshotInt8(archive, quest.setLevel);
	CodeSnapshotBool(archive, quest.logged);
	CodeSnapshotInt16(archive, quest.message);
	CodeSnapshotUInt8(archive, quest.progress1);
	CodeSnapshotUInt8(archive, quest.progress2);
}

void CodePortal(WorldSnapshotArchive &archive, Portal &portal)
{
	CodeSnapshotInt32(archive, portal.tile.x);
	CodeSnapshotInt32(archive, portal.tile.y);
	CodeSnapshotBool(archive, portal.open);
	CodeSnapshotInt32(archive, portal.level);
	// Takes the same signed detour as a quest's level type.
	int8_t levelType = static_cast<int8_t>(portal.levelType);
	CodeSnapshotInt8(archive, levelType);
	portal.levelType = static_cast<uint8_t>(levelType);
	CodeSnapshotBool(archive, portal.setLevel);
}

bool CodeHireling(WorldSnapshotArchive &archive, SnapshotHireling &hireling)
{
	CodeSnapshotInt32(archive, hireling.id);
	for (uint8_t &byte : hireling.bytes)
		CodeSnapshotUInt8(archive, byte);
	for (int32_t &value : hireling.values)
		CodeSnapshotInt32(archive, value);
	for (uint8_t &byte : hireling.tail)
		CodeSnapshotUInt8(archive, byte);
	return true;
}

// Carries the maps as an opaque block behind its length. Only the upper bound is checked here, so
// a blob shorter than a full set of maps also decodes.
bool CodeLevelMaps(WorldSnapshotArchive &archive, std::vector<uint8_t> &blob)
{
	auto count = static_cast<uint32_t>(blob.size());
	CodeSnapshotInt32(archive, count);
	if (!archive.valid())
		return false;
	if (archive.reading()) {
		if (count > WorldSnapshotLevelMapsLimit) {
			archive.Invalidate();
			return false;
		}
		// Read into a separate buffer, so a block that ends early leaves the destination
		// untouched.
		std::vector<uint8_t> read(count);
		if (!archive.CodeBytes(read.data(), read.size()))
			return false;
		blob = std::move(read);
		return true;
	}
	return archive.CodeBytes(blob.data(), blob.size());
}

} // namespace

void CodeSnapshotPosition(WorldSnapshotArchive &archive, ActorPosition &position)
{
	// Five tiles give ten values and the seven fields after them complete the block. Players and
	// monsters share this routine, so a change here moves both.
	for (WorldTilePosition *tile : { &position.tile, &position.future, &position.last, &position.old, &position.temp })
		CodeTile(archive, *tile);
	CodeSnapshotInt32(archive, position.walkStartX);
	CodeSnapshotInt32(archive, position.walkStartY);
	CodeSnapshotInt32(archive, position.walkEndX);
	CodeSnapshotInt32(archive, position.walkEndY);
	CodeSnapshotBool(archive, position.walkTrackActive);
	CodeSnapshotInt32(archive, position.offsetX);
	CodeSnapshotInt32(archive, position.offsetY);
}

void SerializeWorldSnapshot(WorldSnapshotArchive &archive, WorldSnapshot &snapshot)
{
	// The version is read but not acted on: a snapshot of another version is still decoded with
	// this layout, and DecodeAuthoritativeWorld refuses it afterwards.
	CodeSnapshotInt32(archive, snapshot.version);
	CodeSnapshotInt32(archive, snapshot.level);
	CodeSnapshotInt32(archive, snapshot.enteredEpoch);
	CodeSnapshotInt32(archive, snapshot.randomState);
	CodeSnapshotBool(archive, snapshot.setLevel);
	CodeSnapshotInt32(archive, snapshot.setLevelNumber);
	CodeSnapshotInt8(archive, snapshot.levelType);
	CodeSnapshotBool(archive, snapshot.hasSectorMap);
	CodeUInt64(archive, snapshot.sectorGeneration);
	CodeInt64(archive, snapshot.sectorX);
	CodeInt64(archive, snapshot.sectorY);
	for (SnapshotPlayer &player : snapshot.players)
		CodePlayer(archive, player);
	// The number of stock lists is fixed and only their lengths travel. An archive that failed
	// among the players is caught by the first list, which ends the routine here.
	for (std::vector<SnapshotStoreItem> &stock : snapshot.stocks) {
		if (!CodeList(archive, stock, WorldSnapshotStockLimit, CodeStoreItem))
			return;
	}
	for (std::vector<SnapshotStoreItem> &list : snapshot.buyback) {
		if (!CodeList(archive, list, WorldSnapshotBuybackLimit, CodeStoreItem))
			return;
	}
	// The short-circuit keeps the wire order and skips everything after the first list that fails.
	if (!CodeList(archive, snapshot.monsters, WorldSnapshotMonsterLimit, CodeMonster)
	    || !CodeList(archive, snapshot.missiles, WorldSnapshotMissileLimit, CodeMissile)
	    || !CodeList(archive, snapshot.objects, WorldSnapshotObjectLimit, CodeObject)
	    || !CodeList(archive, snapshot.groundItems, WorldSnapshotGroundItemLimit, CodeGroundItem))
		return;
	for (Quest &quest : snapshot.quests)
		CodeQuest(archive, quest);
	for (Portal &portal : snapshot.portals)
		CodePortal(archive, portal);
	if (!CodeLevelMaps(archive, snapshot.levelMaps))
		return;
	(void)CodeList(archive, snapshot.hirelings, WorldSnapshotHirelingLimit, CodeHireling);
}

// Writes the monster to a temporary archive and decodes it into a default one. A plain copy would
// keep members that never reach a client, and the captured snapshot would then differ from the
// decoded one.
SnapshotMonster CarriedMonster(int32_t slot, const Monster &monster)
{
	SnapshotMonster source { slot, monster };
	WorldSnapshotArchive writer = WorldSnapshotArchive::ForWriting();
	(void)CodeMonster(writer, source);
	WorldSnapshotArchive reader = WorldSnapshotArchive::ForReading(writer.written());
	SnapshotMonster carried;
	(void)CodeMonster(reader, carried);
	return carried;
}

std::vector<uint8_t> SerializeWorldSnapshot(const WorldSnapshot &snapshot)
{
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForWriting();
	// The coder takes a non-const reference because it also reads, so a const snapshot has to be
	// copied, maps included.
	WorldSnapshot copy = snapshot;
	SerializeWorldSnapshot(archive, copy);
	return archive.written();
}

std::optional<WorldSnapshot> ReadWorldSnapshot(std::span<const uint8_t> serialised)
{
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForReading(serialised);
	WorldSnapshot snapshot;
	SerializeWorldSnapshot(archive, snapshot);
	// Bytes left over mean the data was laid out differently, even if every field decoded. Version
	// and level are not judged here, unlike in DecodeAuthoritativeWorld.
	if (!archive.valid() || archive.position() != serialised.size())
		return std::nullopt;
	return snapshot;
}

std::optional<WorldSnapshot> DecodeAuthoritativeWorld(std::span<const uint8_t> envelope)
{
	const std::optional<std::vector<uint8_t>> serialised = DecompressWorldSnapshot(envelope);
	if (!serialised)
		return std::nullopt;
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForReading(*serialised);
	WorldSnapshot snapshot;
	SerializeWorldSnapshot(archive, snapshot);
	// The set level's number and type matter only when the flag is on; an ordinary level passes
	// whatever they hold.
	const bool setLevelOk = !snapshot.setLevel
	    || (snapshot.setLevelNumber >= 1 && snapshot.setLevelNumber <= 8 && snapshot.levelType >= 1 && snapshot.levelType <= 6);
	// The unsigned cast covers both ends of the level range in one comparison: -1 becomes
	// 4294967295 and fails, while 0 to 24 pass.
	if (archive.valid() && archive.position() == serialised->size() && snapshot.version == WorldSnapshotVersion
	    && static_cast<uint32_t>(snapshot.level) <= 24 && setLevelOk)
		return snapshot;
	// The flag is not cleared here, so later refusals stay silent. In the logged line, a valid
	// archive whose offset equals its size points to the version or level checks rather than to
	// damaged data.
	if (!DecodingRejectionLogged) {
		DecodingRejectionLogged = true;
		LogInfo("Rejected authoritative world decoding: level {}, offset {} of {}, valid {}", static_cast<uint32_t>(snapshot.level),
		    archive.position(), serialised->size(), archive.valid());
	}
	return std::nullopt;
}

uint32_t CatchUpTicks(uint32_t snapshotTick, uint32_t predictedTick)
{
	// With the snapshot at tick 100, a prediction at 105 gives 5 and one at 130 gives 16. The
	// comparison comes first because the unsigned subtraction would wrap if the snapshot were
	// ahead.
	return snapshotTick < predictedTick ? std::min(predictedTick - snapshotTick, MaxCatchUpTicks) : 0;
}

std::vector<uint8_t> CompressWorldSnapshot(std::span<const uint8_t> serialised)
{
	// The same bound is applied when inflating, so a larger envelope would be refused on arrival.
	if (serialised.size() > WorldSnapshotMaxSerialised)
		return {};
	// The worst-case size zlib may need. The call below replaces it with the size really used, and
	// the final resize cuts the envelope to that.
	uLongf compressedSize = compressBound(static_cast<uLong>(serialised.size()));
	std::vector<uint8_t> envelope(4 + compressedSize);
	// A length of 300000 is stored as the bytes E0 93 04 00.
	WriteLE32(envelope.data(), static_cast<uint32_t>(serialised.size()));
	if (compress2(envelope.data() + 4, &compressedSize, serialised.data(), static_cast<uLong>(serialised.size()), 1) != Z_OK)
		return {};
	envelope.resize(4 + compressedSize);
	return envelope;
}

std::optional<std::vector<uint8_t>> DecompressWorldSnapshot(std::span<const uint8_t> envelope)
{
	if (envelope.size() < 4)
		return std::nullopt;
	const uint32_t length = ReadLE32(envelope.data());
	// Tested before allocating, so the length field of a damaged envelope cannot claim more than 1
	// MiB of memory.
	if (length == 0 || length > WorldSnapshotMaxSerialised)
		return std::nullopt;
	std::vector<uint8_t> serialised(length);
	uLongf inflated = length;
	// The size goes in as the room available and comes out as the bytes produced. A stream that is
	// too long makes zlib report an error, but a short one succeeds, so the length is compared as
	// well.
	if (uncompress(serialised.data(), &inflated, envelope.data() + 4, static_cast<uLong>(envelope.size() - 4)) != Z_OK || inflated != length)
		return std::nullopt;
	return serialised;
}

} // namespace morvellian
