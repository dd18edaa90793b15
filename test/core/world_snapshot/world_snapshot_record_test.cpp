/*
 * Checks the snapshot's byte format, its compressed envelope and the rules for refusing bad input,
 * without a live game world. A seeded generator supplies snapshots, which are serialised,
 * compressed, inflated and read back, and the bytes before and after are compared. Other tests
 * damage one thing at a time, in the serialised stream, the envelope or the snapshot's values, and
 * expect the matching stage to return nothing. The last test covers the limit on replayed ticks.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/net_test_support.hpp"

#include "utils/endian.hpp"
#include "world/missile_data.hpp"
#include "world_snapshot/world_snapshot.hpp"

namespace morvellian {
namespace {

using Bytes = std::vector<uint8_t>;

/// A snapshot with every carried field drawn from the seed and lists of random lengths within their limits.
WorldSnapshot RandomSnapshot(uint32_t seed)
{
	// The engine is seeded only from the argument, so equal seeds give equal snapshots. The
	// refusal test relies on this when it builds seed 5 several times.
	std::mt19937 random(seed);
	// The draw is cut down to the field's own type, so narrow fields receive their full range,
	// negative values included.
	const auto any = [&](auto &field) { field = static_cast<std::remove_reference_t<decltype(field)>>(random()); };
	// Booleans use the lowest bit for an even split; converting the whole draw would give true for
	// nearly all values.
	const auto flag = [&](bool &field) { field = (random() & 1) != 0; };
	const auto bytes = [&](void *to, std::size_t size) {
		auto *out = static_cast<uint8_t *>(to);
		for (std::size_t i = 0; i < size; ++i)
			out[i] = static_cast<uint8_t>(random());
	};
	const auto position = [&](ActorPosition &p) {
		for (WorldTilePosition *tile : { &p.tile, &p.future, &p.last, &p.old, &p.temp })
			any(tile->x), any(tile->y);
		any(p.walkStartX), any(p.walkStartY), any(p.walkEndX), any(p.walkEndY), any(p.offsetX), any(p.offsetY);
		flag(p.walkTrackActive);
	};
	// The version is not drawn and keeps its default, since the reading side refuses a snapshot
	// with a different one.
	WorldSnapshot s;
	any(s.level), any(s.enteredEpoch), any(s.randomState), any(s.setLevelNumber), any(s.levelType), any(s.sectorGeneration);
	any(s.sectorX), any(s.sectorY);
	flag(s.setLevel), flag(s.hasSectorMap);
	for (SnapshotPlayer &p : s.players) {
		bytes(p.packed.data(), p.packed.size());
		bytes(&p.held, sizeof(p.held));
		position(p.position);
		any(p.animation.ticksPerFrame), any(p.animation.tickInFrame), any(p.animation.frameCount), any(p.animation.frame);
		flag(p.animation.frozen);
		any(p.mode), any(p.gold), any(p.queuedAction), any(p.actionParams[0]), any(p.actionParams[1]), any(p.actionParams[2]);
		flag(p.active), flag(p.dead), flag(p.levelChangePending);
		any(p.graphic), any(p.resistances[0]), any(p.resistances[1]), any(p.resistances[2]);
		any(p.interaction.kind), any(p.interaction.counter), any(p.checkpoint);
		flag(p.interaction.active);
	}
	const auto storeList = [&](std::vector<SnapshotStoreItem> &list, uint32_t limit) {
		// The + 1 makes the limit itself a possible length, so full lists are tested as well as
		// empty ones.
		list.resize(random() % (limit + 1));
		for (SnapshotStoreItem &entry : list) {
			bytes(&entry.item, sizeof(entry.item));
			any(entry.price);
		}
	};
	for (std::vector<SnapshotStoreItem> &list : s.stocks)
		storeList(list, WorldSnapshotStockLimit);
	for (std::vector<SnapshotStoreItem> &list : s.buyback)
		storeList(list, WorldSnapshotBuybackLimit);
	// Gives 0 to 29 entries, well below the count of 201 that the refusal test expects to fail.
	s.monsters.resize(random() % 30);
	for (SnapshotMonster &entry : s.monsters) {
		Monster &m = entry.monster;
		// Slots stay within 0 to 199 and, further down, modes within 0 to 7, instead of taking the
		// full range of their types.
		entry.slot = static_cast<int32_t>(random() % 200);
		position(m.position);
		any(m.enemyTile.x), any(m.enemyTile.y), any(m.anim.ticksPerFrame), any(m.anim.tickInFrame), any(m.anim.frameCount), any(m.anim.frame);
		m.anim.frozen = (random() & 1) != 0;
		any(m.maxLife), any(m.life), any(m.flags), any(m.dropSeed), any(m.thinkSeed), any(m.resistances), any(m.talkText), any(m.typeSlot);
		any(m.enemy), any(m.lightId), any(m.leader), any(m.uniqueId), any(m.modeData3);
		m.mode = static_cast<MonsterMode>(random() % 8);
	}
	s.missiles.resize(random() % 30);
	for (Missile &m : s.missiles) {
		any(m.position.tile.x), any(m.position.start.y), any(m.position.renderTile.x), any(m.position.offset.x), any(m.position.velocity.y);
		any(m.position.traveled.x), any(m.position.renderOffset.y);
		// A direction from 0 to 7 and no graphic keep the missile readable. Unrestricted draws
		// could name a sprite list that does not exist, and the reader would then refuse the whole
		// snapshot.
		m.direction = static_cast<int32_t>(random() % 8);
		m.graphic = MissileGraphicNone;
		any(m.spellLevel), any(m.animDelay), any(m.source), any(m.aux7), any(m.lastCollisionTarget), any(m.damage);
		flag(m.limitReached);
	}
	s.objects.resize(random() % 20);
	for (SnapshotObject &entry : s.objects) {
		DungeonObject &o = entry.object;
		entry.slot = static_cast<int32_t>(random() % 127);
		any(o.position.x), any(o.position.y), any(o.type), any(o.animDelay), any(o.animCounter), any(o.animLen), any(o.frame), any(o.animWidth);
		any(o.breakState), any(o.selectionRegion), any(o.lightId), any(o.seed), any(o.param1), any(o.param7), any(o.param8);
		flag(o.lit), flag(o.trapped), flag(o.isDoor), flag(o.animated), flag(o.deleteFlag), flag(o.solid), flag(o.missilesPass), flag(o.drawFirst);
	}
	s.groundItems.resize(random() % 20);
	for (SnapshotGroundItem &entry : s.groundItems) {
		any(entry.slot), any(entry.x), any(entry.y), any(entry.frame);
		bytes(&entry.item, sizeof(entry.item));
		flag(entry.animating);
	}
	for (Quest &q : s.quests) {
		any(q.id), any(q.state), any(q.level), any(q.tile.x), any(q.tile.y), any(q.setLevelType), any(q.setLevel), any(q.message);
		any(q.progress1), any(q.progress2);
		flag(q.logged);
	}
	for (Portal &p : s.portals) {
		any(p.tile.x), any(p.tile.y), any(p.level), any(p.levelType);
		flag(p.open), flag(p.setLevel);
	}
	// The map bytes are opaque to this format: lengths from 0 to 1999 must survive, although a
	// real capture holds 301056 bytes.
	s.levelMaps.resize(random() % 2000);
	bytes(s.levelMaps.data(), s.levelMaps.size());
	s.hirelings.resize(random() % 9);
	for (SnapshotHireling &h : s.hirelings) {
		any(h.id), any(h.values[0]), any(h.values[1]);
		bytes(h.bytes.data(), h.bytes.size());
		bytes(h.tail.data(), h.tail.size());
	}
	return s;
}

TEST(WorldSnapshotRecord, WriteThenReadGivesTheSameSnapshotForOneHundredSeeds)
{
	for (uint32_t seed = 1; seed <= 100; ++seed) {
		SCOPED_TRACE(seed);
		const WorldSnapshot snapshot = RandomSnapshot(seed);
		const Bytes serialised = SerializeWorldSnapshot(snapshot);
		const Bytes envelope = CompressWorldSnapshot(serialised);
		ASSERT_FALSE(envelope.empty());
		// The envelope opens with the uncompressed length as a little-endian 32-bit number, which
		// later tests overwrite to forge bad envelopes.
		EXPECT_EQ(ReadLE32(envelope.data()), serialised.size());
		const std::optional<Bytes> inflated = DecompressWorldSnapshot(envelope);
		ASSERT_TRUE(inflated.has_value());
		ASSERT_EQ(*inflated, serialised);
		const std::optional<WorldSnapshot> back = ReadWorldSnapshot(*inflated);
		ASSERT_TRUE(back.has_value());
		// Written again, the decoded snapshot gives the same bytes: every carried field survived.
		EXPECT_EQ(SerializeWorldSnapshot(*back), serialised);
		// These three compare with the source snapshot itself. Equal bytes alone would not reveal
		// a value that the writer leaves out, because both serialisations would lack it.
		EXPECT_EQ(back->monsters.size(), snapshot.monsters.size());
		EXPECT_EQ(back->levelMaps, snapshot.levelMaps);
		EXPECT_EQ(std::memcmp(back->players[3].packed.data(), snapshot.players[3].packed.data(), WorldSnapshotPackedPlayerSize), 0);
		// Stops at the first failing seed, so one defect is not reported up to a hundred times.
		if (HasFailure())
			return;
	}
}

TEST(WorldSnapshotRecord, AFreshSnapshotHasVersionSixAndNoQueuedActions)
{
	WorldSnapshot snapshot;
	// Six four-byte values come before the level type, so it occupies bytes 24 to 27.
	snapshot.levelType = -1;
	const Bytes serialised = SerializeWorldSnapshot(snapshot);
	EXPECT_EQ(Bytes(serialised.begin(), serialised.begin() + 4), (Bytes { 6, 0, 0, 0 }));
	// The level type is the seventh value: -1 is written FF FF FF FF and reads back as -1.
	EXPECT_EQ(Bytes(serialised.begin() + 24, serialised.begin() + 28), (Bytes { 0xFF, 0xFF, 0xFF, 0xFF }));
	const std::optional<WorldSnapshot> back = ReadWorldSnapshot(serialised);
	ASSERT_TRUE(back.has_value());
	EXPECT_EQ(back->levelType, -1);
	for (const SnapshotPlayer &player : back->players)
		EXPECT_EQ(player.queuedAction, -1);
}

TEST(WorldSnapshotRecord, BadStreamsAreRefused)
{
	const Bytes good = SerializeWorldSnapshot(RandomSnapshot(5));
	// The offset of the monster count: the header, the players and the store lists before it.
	WorldSnapshot probe = RandomSnapshot(5);
	// Only the monster list and what follows it are emptied, so everything before the monster
	// count keeps the same length as in the intact stream. The tail then has a fixed size of 16 +
	// 1056 + 96 + 8 = 1176 bytes, and the count starts that far from the end.
	probe.monsters.clear(), probe.missiles.clear(), probe.objects.clear(), probe.groundItems.clear(), probe.levelMaps.clear(), probe.hirelings.clear();
	// Behind it: four empty list counts, 24 quests of 11 values, 4 portals of 6, two more empty counts.
	const std::size_t monsterCount = SerializeWorldSnapshot(probe).size() - 4 * 4 - 24 * 11 * 4 - 4 * 6 * 4 - 2 * 4;
	// Guards the offset arithmetic: if the layout changes, this fails here, before the 201 is
	// written over some unrelated value.
	ASSERT_EQ(ReadLE32(good.data() + monsterCount), RandomSnapshot(5).monsters.size());

	struct Row {
		std::string name;
		Bytes bytes;
	};
	// Works on a copy, so the intact stream stays available for the other rows.
	const auto withWord = [&](std::size_t at, uint32_t value) {
		Bytes bytes = good;
		WriteLE32(bytes.data() + at, value);
		return bytes;
	};
	// The reader must consume the stream exactly; even one surplus zero byte makes it refuse.
	Bytes extra = good;
	extra.push_back(0);
	const std::vector<Row> rows {
		{ "cut inside a value", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2 + 1)) },
		{ "a byte left over", extra },
		{ "201 monsters", withWord(monsterCount, 201) },
		{ "empty", {} },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_FALSE(ReadWorldSnapshot(row.bytes).has_value());
	}

	// Missiles whose sprite list cannot exist.
	struct MissileRow {
		int8_t id;
		int32_t direction;
		uint8_t graphic;
		bool accepted;
	};
	// The table's size is the first index past its end. Should that number equal
	// MissileGraphicNone, it would mean no graphic and be accepted, so the last row moves on by
	// one.
	const auto graphics = static_cast<uint8_t>(MissileSpriteTable.size());
	// The permitted directions depend on the missile id: id 0 takes 0 to 15, while id 20 takes 0
	// to 7. The rows test both sides of each upper bound, and -1 below the lower one.
	const MissileRow missileRows[] {
		{ 0, 15, MissileGraphicNone, true },
		{ 0, 16, MissileGraphicNone, false },
		{ 0, -1, MissileGraphicNone, false },
		{ 20, 7, MissileGraphicNone, true },
		{ 20, 8, MissileGraphicNone, false },
		{ 0, 0, static_cast<uint8_t>(graphics == MissileGraphicNone ? graphics + 1 : graphics), false },
	};
	for (const MissileRow &row : missileRows) {
		// The rest of the snapshot keeps its defaults, so the single missile decides whether the
		// reader accepts it.
		WorldSnapshot snapshot;
		Missile missile;
		missile.missileId = static_cast<MissileID>(row.id);
		missile.direction = row.direction;
		missile.graphic = row.graphic;
		snapshot.missiles.push_back(missile);
		EXPECT_EQ(ReadWorldSnapshot(SerializeWorldSnapshot(snapshot)).has_value(), row.accepted)
		    << int(row.id) << " " << row.direction << " " << int(row.graphic);
	}
}

TEST(WorldSnapshotRecord, TheEnvelopeHoldsAtMostOneMebibyte)
{
	// Exactly at the limit, so it must pass; the one byte appended later takes it over and
	// compression must return an empty result.
	Bytes largest(WorldSnapshotMaxSerialised);
	for (std::size_t i = 0; i < largest.size(); ++i)
		largest[i] = static_cast<uint8_t>(i * 7 / 5);
	const Bytes envelope = CompressWorldSnapshot(largest);
	ASSERT_FALSE(envelope.empty());
	EXPECT_EQ(DecompressWorldSnapshot(envelope), largest);
	largest.push_back(1);
	EXPECT_TRUE(CompressWorldSnapshot(largest).empty());

	struct Row {
		std::string name;
		Bytes envelope;
	};
	// One hundred equal bytes, so the true length is 100, and the forged lengths 99 and 101 miss
	// it by one on either side.
	const Bytes small = CompressWorldSnapshot(Bytes(100, 3));
	// Changes the length field alone; the compressed data behind it stays valid.
	const auto withLength = [&](uint32_t length) {
		Bytes bytes = small;
		WriteLE32(bytes.data(), length);
		return bytes;
	};
	Bytes flipped = small;
	flipped[flipped.size() / 2] ^= 0x40;
	const std::vector<Row> rows {
		{ "N of 0", withLength(0) },
		{ "N of 1048577", withLength(1048577) },
		{ "N longer than the stream", withLength(101) },
		{ "N shorter than the stream", withLength(99) },
		{ "three bytes", Bytes { 1, 0, 0 } },
		{ "cut stream", Bytes(small.begin(), small.end() - 3) },
		{ "flipped byte", flipped },
	};
	for (const Row &row : rows)
		EXPECT_FALSE(DecompressWorldSnapshot(row.envelope).has_value()) << row.name;
	// The untouched envelope still opens, so the refusals above come from the alterations and not
	// from a bad starting point.
	EXPECT_EQ(DecompressWorldSnapshot(small), Bytes(100, 3));
}

TEST(WorldSnapshotRecord, AClientDecodesOnlySnapshotsItMayApply)
{
	struct Row {
		std::string name;
		std::function<void(WorldSnapshot &)> change;
		bool accepted;
	};
	const std::vector<Row> rows {
		{ "as written", [](WorldSnapshot &) {}, true },
		{ "version 5", [](WorldSnapshot &s) { s.version = 5; }, false },
		{ "level 24", [](WorldSnapshot &s) { s.level = 24; }, true },
		{ "level 25", [](WorldSnapshot &s) { s.level = 25; }, false },
		{ "set level 8 of type 6", [](WorldSnapshot &s) { s.setLevel = true, s.setLevelNumber = 8, s.levelType = 6; }, true },
		{ "set level 9", [](WorldSnapshot &s) { s.setLevel = true, s.setLevelNumber = 9, s.levelType = 1; }, false },
		{ "set level of type 0", [](WorldSnapshot &s) { s.setLevel = true, s.setLevelNumber = 1, s.levelType = 0; }, false },
	};
	// Has to exist before the rows run, because the expected line comes from the first refused
	// row.
	test::NetLogCapture log;
	for (const Row &row : rows) {
		WorldSnapshot snapshot = RandomSnapshot(9);
		// The generator draws these two at random, so they are fixed before each change. The level
		// type stays random and the unchanged row still passes, so it is not restricted outside
		// set levels.
		snapshot.level = 3, snapshot.setLevel = false;
		row.change(snapshot);
		EXPECT_EQ(DecodeAuthoritativeWorld(CompressWorldSnapshot(SerializeWorldSnapshot(snapshot))).has_value(), row.accepted) << row.name;
	}
	// Envelopes that do not inflate are dropped without a line; the first refused decoding is logged once.
	EXPECT_FALSE(DecodeAuthoritativeWorld(Bytes { 0, 0, 0, 0, 1 }).has_value());
	Bytes oversized(8, 0);
	WriteLE32(oversized.data(), 1048577);
	EXPECT_FALSE(DecodeAuthoritativeWorld(oversized).has_value());
	// Four rows are refused, yet only one line may appear. The first of them is the version 5 row,
	// whose snapshot has level 3.
	const std::string line = "Rejected authoritative world decoding: level 3, offset ";
	const std::size_t first = log.text.find(line);
	EXPECT_NE(first, std::string::npos) << log.text;
	EXPECT_EQ(log.text.find("Rejected authoritative world decoding", first + 1), std::string::npos) << log.text;
}

TEST(WorldSnapshotRecord, ASnapshotBehindThePredictionReplaysAtMostSixteenTicks)
{
	// The snapshot's tick comes first and the predicted tick second. A gap of 20 is capped at 16,
	// and a gap of 10 is replayed in full.
	EXPECT_EQ(CatchUpTicks(100, 120), 16U);
	EXPECT_EQ(CatchUpTicks(100, 110), 10U);
	EXPECT_EQ(CatchUpTicks(100, 100), 0U);
	// A snapshot ahead of the prediction gives 0; a plain unsigned subtraction would wrap to a
	// huge number and end up at the cap.
	EXPECT_EQ(CatchUpTicks(120, 100), 0U);
}

} // namespace
} // namespace morvellian
