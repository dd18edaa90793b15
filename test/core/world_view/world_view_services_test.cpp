// The world view's own services: with no world installed by a test, the corpse table and the monster
// drawer read the game's monster tables, monster map and player map.
#include <vector>

#include <gtest/gtest.h>

#include "engine/world_view/corpses.hpp"
#include "engine/world_view/world_view_services.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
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
	EXPECT_EQ(PetrifiedRemainsCorpseId, 4);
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

} // namespace
} // namespace morvellian::test
