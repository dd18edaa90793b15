// The world view's own services: with no world installed by a test, the corpse table and the monster
// drawer read the game's monster tables, monster map and player map; objects come from the object table
// and map, missiles from the missile list and the missile tables, and the missile render map hands each
// missile's drawing place back to its record.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "view/animation.hpp"
#include "world_view/corpses.hpp"
#include "world_view/world_sprites.hpp"
#include "world_view/world_view_services.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "objects/object.hpp"
#include "players/player_map.hpp"

namespace morvellian::test {
namespace {

/// Two level monster types with one-frame death animations of their own, and a unique monster of the
/// second type at monster index 3; everything is put back afterwards.
class OwnWorldServicesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		for (int slot = 0; slot < 2; ++slot) {
			const clx_fixture::Image image { 8, 4, std::vector<uint8_t>(32, static_cast<uint8_t>(slot + 1)) };
			const std::vector<std::vector<uint8_t>> frames { clx_fixture::EncodeFrame(image, uint8_t { 0 }), clx_fixture::EncodeFrame(image, uint8_t { 0 }) };
			deaths_[slot] = clx_fixture::MakeList(frames);
			LevelMonsterType &type = LevelMonsterTypes[slot];
			type.typeId = static_cast<int16_t>(40 + slot);
			type.anims[static_cast<size_t>(MonsterGraphic::Death)] = { deaths_[slot].data(), 0, 8, 2, 1 };
		}
		LevelMonsterTypeCount = 2;
		Monster &unique = Monsters[3];
		unique.typeSlot = 1;
		unique.uniqueId = 0;
		unique.facing = 6;
		unique.mode = MonsterMode::Petrified;
		unique.uniqueTrn.assign(256, 7);
		unique.anim.sprites = ClxSpriteList(deaths_[1].data());
		unique.anim.frameCount = 2;
		unique.anim.frame = 1;
		ActiveMonsters[0] = 3;
		ActiveMonsterCount = 1;
	}
	void TearDown() override
	{
		for (LevelMonsterType &type : LevelMonsterTypes)
			type = LevelMonsterType {};
		LevelMonsterTypeCount = 0;
		Monsters[3] = Monster {};
		ActiveMonsterCount = 0;
		ClearMonsterMap();
		ClearPlayerMap();
		BuildCorpseTable();
	}

	std::vector<uint8_t> deaths_[2];
};

TEST_F(OwnWorldServicesTest, TheCorpseTableIsBuiltFromTheLevelsMonsterTypesAndMonsters)
{
	BuildCorpseTable();
	EXPECT_EQ(LevelMonsterTypes[0].corpseKind, 1);
	EXPECT_EQ(LevelMonsterTypes[1].corpseKind, 2);
	// Ids 1 and 2 for the types, 3 unused, 4 the petrified remains, 5 the unique.
	EXPECT_EQ(PetrifiedCorpseId, 4);
	EXPECT_EQ(Monsters[3].corpseKind, 5);
	const std::span<const CorpseRecord> table = CorpseTable();
	ASSERT_EQ(table.size(), 5U);
	EXPECT_EQ(table[0].sprites, deaths_[0].data());
	EXPECT_EQ(table[4].sprites, deaths_[1].data());
	EXPECT_EQ(table[4].translation, 4);
}

TEST_F(OwnWorldServicesTest, TheMonsterDrawerReadsTheMonsterAndTheMaps)
{
	WorldViewServices &world = GetWorldViewServices();
	MonsterMap[20][30] = 4;
	PlayerMap[21][30] = -2;
	EXPECT_EQ(world.MonsterMapCell({ 20, 30 }), 4);
	EXPECT_EQ(world.PlayerMapCell({ 21, 30 }), -2);
	EXPECT_EQ(world.MonsterMapCell({ -1, 30 }), 0);
	EXPECT_EQ(world.PlayerMapCell({ 21, 112 }), 0);

	std::optional<MonsterSprite> drawn = world.MonsterForDrawing(3);
	ASSERT_TRUE(drawn.has_value());
	ASSERT_TRUE(drawn->sprite.has_value());
	EXPECT_EQ(drawn->sprite->width(), 8);
	EXPECT_EQ(drawn->mode, 15);
	EXPECT_EQ(drawn->direction, 6);
	EXPECT_FALSE(drawn->hidden);
	EXPECT_EQ(drawn->uniqueTrn, Monsters[3].uniqueTrn.data());
	// Neither the unique nor the type table is loaded here: the log name is empty, not read out of range.
	EXPECT_TRUE(drawn->name.empty());

	Monsters[3].flags |= MFLAG_HIDDEN;
	Monsters[3].uniqueTrn.clear();
	drawn = world.MonsterForDrawing(3);
	ASSERT_TRUE(drawn.has_value());
	EXPECT_TRUE(drawn->hidden);
	EXPECT_EQ(drawn->uniqueTrn, nullptr);

	// A monster of a type slot the level does not have, and an index past the table, are not drawn.
	Monsters[3].typeSlot = 2;
	EXPECT_FALSE(world.MonsterForDrawing(3).has_value());
	EXPECT_FALSE(world.MonsterForDrawing(MaxMonsters).has_value());
}

TEST_F(OwnWorldServicesTest, AMonsterWhoseGraphicHasNoFramesIsDrawnStanding)
{
	// The monster shows a graphic its type has no frames for (an empty list, as a rally of a kind without a
	// special animation of its own): it is drawn with the standing frame of its facing, not left out.
	const clx_fixture::Image image { 12, 4, std::vector<uint8_t>(48, uint8_t { 9 }) };
	const std::vector<std::vector<uint8_t>> standFrames { clx_fixture::EncodeFrame(image, uint8_t { 0 }) };
	const std::vector<uint8_t> stand = clx_fixture::MakeList(standFrames);
	const std::vector<uint8_t> empty = clx_fixture::MakeList(std::vector<std::vector<uint8_t>> {});
	LevelMonsterTypes[1].anims[static_cast<size_t>(MonsterGraphic::Stand)] = { stand.data(), 0, 12, 1, 1 };
	Monster &monster = Monsters[3];
	monster.anim.sprites = ClxSpriteList(empty.data());
	monster.anim.frameCount = 0;
	monster.anim.frame = 0;

	std::optional<MonsterSprite> drawn = GetWorldViewServices().MonsterForDrawing(3);
	ASSERT_TRUE(drawn.has_value());
	ASSERT_TRUE(drawn->sprite.has_value());
	EXPECT_EQ(drawn->sprite->width(), 12);

	// Without standing frames either, the monster has no sprite (and nothing is read past a list).
	LevelMonsterTypes[1].anims[static_cast<size_t>(MonsterGraphic::Stand)] = {};
	drawn = GetWorldViewServices().MonsterForDrawing(3);
	ASSERT_TRUE(drawn.has_value());
	EXPECT_FALSE(drawn->sprite.has_value());
}

/// Two sprites of widths 8 and 12 in one list.
std::vector<uint8_t> TwoFrameList()
{
	const clx_fixture::Image narrow { 8, 4, std::vector<uint8_t>(32, 1) };
	const clx_fixture::Image wide { 12, 4, std::vector<uint8_t>(48, 2) };
	const std::vector<std::vector<uint8_t>> frames { clx_fixture::EncodeFrame(narrow, uint8_t { 0 }), clx_fixture::EncodeFrame(wide, uint8_t { 0 }) };
	return clx_fixture::MakeList(frames);
}

/// A 2 x 2 fountain-like object in slot 5 whose own tile is (31, 41), and piece 7 (missile-blocking) on
/// tile (20, 20); everything is put back afterwards.
class OwnObjectServicesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ClearObjects();
		DungeonObject &object = Objects[5];
		object.type = OBJ_PURIFYINGFTN;
		object.position = { 31, 41 };
		object.sprites = ClxSpriteList(frames_.data());
		object.frame = 2;
		object.lit = true;
		object.drawFirst = true;
		object.missilesPass = false;
		ObjectMap[31][41] = 6;
		ObjectMap[30][41] = -6;
		ObjectMap[31][40] = -6;
		ObjectMap[30][40] = -6;
		savedFlags_ = PieceFlags[7];
		PieceFlags[7] = PieceBlocksMissiles;
		PieceMap[20][20] = 7;
	}
	void TearDown() override
	{
		ClearObjects();
		for (const Point tile : { Point { 31, 41 }, Point { 30, 41 }, Point { 31, 40 }, Point { 30, 40 } })
			ObjectMap[tile.x][tile.y] = 0;
		PieceFlags[7] = savedFlags_;
		PieceMap[20][20] = 0;
	}

	std::vector<uint8_t> frames_ = TwoFrameList();
	uint8_t savedFlags_ = 0;
};

TEST_F(OwnObjectServicesTest, ALargeObjectIsFoundFromEachOfItsTilesWithItsFrame)
{
	WorldViewServices &world = GetWorldViewServices();
	for (const Point tile : { Point { 31, 41 }, Point { 30, 40 } }) {
		SCOPED_TRACE(testing::Message() << tile.x << "," << tile.y);
		const std::optional<ObjectSprite> object = world.ObjectAtTile(tile);
		ASSERT_TRUE(object.has_value());
		EXPECT_EQ(object->id, 5);
		EXPECT_EQ(object->tile, (Point { 31, 41 }));
		ASSERT_TRUE(object->sprite.has_value());
		EXPECT_EQ(object->sprite->width(), 12); // frame 2 is the list's second sprite
		EXPECT_TRUE(object->lit);
		EXPECT_TRUE(object->preDraw);
	}
	EXPECT_FALSE(world.ObjectAtTile({ 32, 41 }).has_value());
	EXPECT_FALSE(world.ObjectAtTile({ -1, 41 }).has_value());

	// A frame the list does not hold, and an object without sprites (headless), draw nothing.
	for (const uint32_t frame : { 0U, 3U }) {
		Objects[5].frame = frame;
		EXPECT_FALSE(world.ObjectAtTile({ 31, 41 })->sprite.has_value()) << frame;
	}
	Objects[5].frame = 1;
	Objects[5].sprites.reset();
	EXPECT_FALSE(world.ObjectAtTile({ 31, 41 })->sprite.has_value());
}

TEST_F(OwnObjectServicesTest, WhatStopsAMissile)
{
	struct Case {
		const char *what;
		Point tile;
		bool missilesPass;
		bool blocked;
	};
	const Case cases[] = {
		{ "open floor", { 10, 10 }, false, false },
		{ "a missile-blocking piece", { 20, 20 }, true, true },
		{ "beyond the left edge", { -1, 0 }, true, true },
		{ "beyond the right edge", { 112, 5 }, true, true },
		{ "the own tile of an object missiles cannot pass", { 31, 41 }, false, true },
		{ "another tile of it", { 30, 40 }, false, true },
		{ "an object that missiles pass", { 30, 40 }, true, false },
	};
	for (const Case &c : cases) {
		Objects[5].missilesPass = c.missilesPass;
		EXPECT_EQ(GetWorldViewServices().IsMissileBlockedByTile(c.tile), c.blocked) << c.what;
	}
}

/// Missile kinds 0 (not stopped by actors) and 1 (stopped by them), a missile sheet for graphic 2 and an
/// unloaded graphic 1, and a unique monster in slot 4; everything is put back afterwards.
class OwnMissileServicesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		savedData_ = std::move(MissileDataTable);
		MissileDataTable.assign(2, MissileData {});
		MissileDataTable[1].movementDistribution = MissileMovementDistribution::Blockable;
		savedSprites_ = std::move(MissileSpriteTable);
		MissileSpriteTable.clear();
		MissileSpriteTable.resize(3);
		const std::vector<std::vector<uint8_t>> lists { frames_, frames_ };
		const std::vector<uint8_t> sheet = clx_fixture::MakeSheet(lists);
		auto owned = std::make_unique<uint8_t[]>(sheet.size());
		std::copy(sheet.begin(), sheet.end(), owned.get());
		MissileSpriteTable[2].sprite = OwnedClxSpriteSet(std::move(owned), 2);
		MissileSpriteTable[2].width2 = 16;
		// Slot 4 holds a monster of the level's one type, as a unique that fires missiles does.
		savedTypes_ = std::move(MonsterTypeTable);
		MonsterTypeTable.assign(1, MonsterTypeRecord {});
		savedTypeCount_ = LevelMonsterTypeCount;
		LevelMonsterTypeCount = 1;
		savedTypeId_ = LevelMonsterTypes[0].typeId;
		LevelMonsterTypes[0].typeId = 0;
		Monsters[4].typeSlot = 0;
		Monsters[4].uniqueTrn.assign(256, 9);
		Missiles.clear();
	}
	void TearDown() override
	{
		Missiles.clear();
		MissilePreDrawPresent = false;
		Monsters[4] = Monster {};
		LevelMonsterTypes[0].typeId = savedTypeId_;
		LevelMonsterTypeCount = savedTypeCount_;
		MonsterTypeTable = std::move(savedTypes_);
		MissileDataTable = std::move(savedData_);
		MissileSpriteTable = std::move(savedSprites_);
		BuildMissileRenderMap();
	}

	std::vector<uint8_t> frames_ = TwoFrameList();
	std::vector<MissileData> savedData_;
	std::vector<MissileSpriteData> savedSprites_;
	std::vector<MonsterTypeRecord> savedTypes_;
	size_t savedTypeCount_ = 0;
	int16_t savedTypeId_ = MT_INVALID;
};

TEST_F(OwnMissileServicesTest, TheListIsReadInOrderWithEachMissilesDrawingFields)
{
	Missile &first = Missiles.emplace_back();
	first.missileId = static_cast<MissileID>(1);
	first.position.tile = { 40, 41 };
	first.position.start = { 39, 41 };
	first.position.offset = { 3, -4 };
	first.position.velocity = { 5 << 16, 0 };
	first.position.traveled = { 7 << 16, 0 };
	first.spriteFrames = ClxSpriteList(frames_.data());
	first.animFrame = 2;
	first.animWidth2 = 16;
	first.drawFlag = true;
	first.lightFlag = true;
	first.preFlag = true;
	// Fired by the unique in slot 4, and by a monster without colours of its own.
	Missile &second = Missiles.emplace_back();
	second.missileId = static_cast<MissileID>(0);
	second.targetKind = TargetKind::Players;
	second.source = 4;
	second.uniqueTrn = 1;
	second.spriteFrames = ClxSpriteList(frames_.data());
	second.animFrame = 3;
	MissilePreDrawPresent = true;

	WorldViewServices &world = GetWorldViewServices();
	std::span<const MissileSprite> missiles = world.ActiveMissiles();
	ASSERT_EQ(missiles.size(), 2U);
	const MissileSprite &a = missiles[0];
	EXPECT_EQ(a.movementKind, 1);
	EXPECT_EQ(a.tile, (Point { 40, 41 }));
	EXPECT_EQ(a.startTile, (Point { 39, 41 }));
	EXPECT_EQ(a.offset, (Displacement { 3, -4 }));
	EXPECT_EQ(a.velocity, (Displacement { 5 << 16, 0 }));
	EXPECT_EQ(a.travelled, (Displacement { 7 << 16, 0 }));
	ASSERT_TRUE(a.sprite.has_value());
	EXPECT_EQ(a.sprite->width(), 12);
	EXPECT_EQ(a.xOffset, 16);
	EXPECT_TRUE(a.draw && a.lit && a.pre);
	EXPECT_FALSE(a.uniqueColours);
	const MissileSprite &b = missiles[1];
	EXPECT_EQ(b.movementKind, 0);
	EXPECT_FALSE(b.sprite.has_value()); // frame 3 of a two-frame list
	EXPECT_TRUE(b.uniqueColours);
	EXPECT_EQ(b.casterTrn, Monsters[4].uniqueTrn.data());
	EXPECT_TRUE(world.MissilePreDrawFlag());

	Monsters[4].uniqueTrn.clear();
	missiles = world.ActiveMissiles();
	EXPECT_TRUE(missiles[1].uniqueColours);
	EXPECT_EQ(missiles[1].casterTrn, nullptr);

	Missiles.clear();
	EXPECT_TRUE(world.ActiveMissiles().empty());
}

TEST_F(OwnMissileServicesTest, MissileGraphicsComeFromTheLoadedSpriteTable)
{
	WorldViewServices &world = GetWorldViewServices();
	const std::optional<MissileGraphicSprites> loaded = world.MissileGraphic(2);
	ASSERT_TRUE(loaded.has_value());
	EXPECT_EQ(loaded->data, MissileSpriteTable[2].sprite.data());
	EXPECT_EQ(loaded->listCount, 2);
	EXPECT_EQ(loaded->xOffset, 16);
	for (const int graphic : { 1, 3, -1, 255 })
		EXPECT_FALSE(world.MissileGraphic(graphic).has_value()) << graphic;
}

TEST_F(OwnMissileServicesTest, TheRenderMapHandsEachMissileItsDrawingPlace)
{
	// Still on its tile, and moving from tile (50, 50) toward (51, 50) at tick progress 64.
	Missile &still = Missiles.emplace_back();
	still.position.tile = { 30, 30 };
	still.position.offset = { 2, -6 };
	Missile &moving = Missiles.emplace_back();
	moving.missileId = static_cast<MissileID>(1);
	moving.position.tile = { 50, 50 };
	moving.position.start = { 50, 50 };
	moving.position.offset = { 5, 7 };
	moving.position.velocity = { 32 << 16, 16 << 16 };
	moving.position.traveled = { 16 << 16, 8 << 16 };
	TickFraction = 64;

	BuildMissileRenderMap();
	EXPECT_EQ(still.position.renderTile, (WorldTilePosition { 30, 30 }));
	EXPECT_EQ(still.position.renderOffset, (Displacement { 2, -6 }));
	// px = 16 + 16 = 32, py = 8 + 8 = 16: one step along x, drawn on tile (51, 50) at (0, 0).
	EXPECT_EQ(moving.position.renderTile, (WorldTilePosition { 51, 50 }));
	EXPECT_EQ(moving.position.renderOffset, (Displacement { 0, 0 }));

	// Blocked there by a monster at every progress, it is drawn on its own tile at its own offset.
	MonsterMap[51][50] = 1;
	BuildMissileRenderMap();
	EXPECT_EQ(moving.position.renderTile, (WorldTilePosition { 50, 50 }));
	EXPECT_EQ(moving.position.renderOffset, (Displacement { 5, 7 }));
	MonsterMap[51][50] = 0;
}

} // namespace
} // namespace morvellian::test
