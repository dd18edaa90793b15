// The corpse table: the order of its entries, shared types, the 31 ids the map holds, the drawing of a
// corpse, and the lights of unique monsters moved onto their corpses.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/world_view/frame_test_support.hpp"
#include "view/lighting.hpp"
#include "world_view/corpses.hpp"
#include "world_view/hd_view_services.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "levels/level_grids.hpp"

namespace morvellian::test {
namespace {

/// A level's monster types and monsters as the corpse table reads them.
struct CorpseWorld : WorldViewServices {
	std::vector<int16_t> typeIds;
	std::vector<uint8_t> typeCorpseIds;
	/// Slot s's death animation: a one-frame list per slot, distinct per slot.
	std::vector<std::vector<uint8_t>> deaths;
	std::vector<uint32_t> active;
	std::vector<CorpseMonster> monsters = std::vector<CorpseMonster>(200);
	/// 0: every death animation is one list; else a sheet of that many directions.
	uint16_t listCount = 0;

	void SetTypes(const std::vector<int16_t> &ids)
	{
		typeIds = ids;
		typeCorpseIds.assign(ids.size(), 0);
		deaths.clear();
		for (size_t i = 0; i < ids.size(); ++i) {
			const clx_fixture::Image image { 8, 4, std::vector<uint8_t>(32, static_cast<uint8_t>(i + 1)) };
			const std::vector<std::vector<uint8_t>> frames { clx_fixture::EncodeFrame(image, uint8_t { 0 }), clx_fixture::EncodeFrame(image, uint8_t { 0 }) };
			deaths.push_back(clx_fixture::MakeList(frames));
		}
	}
	void AddUnique(uint32_t index, size_t typeSlot, int lightId = -1)
	{
		active.push_back(index);
		monsters[index] = { true, typeSlot, 0, lightId };
	}

	size_t LevelMonsterTypeCount() override { return typeIds.size(); }
	int16_t LevelMonsterTypeId(size_t slot) override { return typeIds[slot]; }
	DeathAnimation LevelMonsterTypeDeath(size_t slot) override { return { deaths[slot].data(), listCount, 2, 8 }; }
	void SetLevelMonsterTypeCorpseId(size_t slot, uint8_t id) override { typeCorpseIds[slot] = id; }
	std::span<const uint32_t> ActiveMonsters() override { return active; }
	CorpseMonster MonsterForCorpse(size_t index) override { return monsters[index]; }
	void SetMonsterCorpseId(size_t index, uint8_t id) override { monsters[index].corpseId = id; }
};

class CorpseTest : public ::testing::Test {
protected:
	void SetUp() override { previous_ = SetWorldViewServices(&world); }
	void TearDown() override { SetWorldViewServices(previous_); }
	CorpseWorld world;

private:
	WorldViewServices *previous_ = nullptr;
};

TEST_F(CorpseTest, TypesThenAGapThenThePetrifiedRemainsThenUniques)
{
	world.SetTypes({ 7, 12, 7 });
	world.AddUnique(20, 1);
	world.AddUnique(21, 0);
	BuildCorpseTable();

	// Two types of the same id share one entry.
	EXPECT_EQ(world.typeCorpseIds, (std::vector<uint8_t> { 1, 2, 1 }));
	const std::span<const CorpseRecord> table = CorpseTable();
	ASSERT_EQ(table.size(), 6U);
	EXPECT_EQ(table[0].sprites, world.deaths[0].data());
	EXPECT_EQ(table[0].frame, 1);
	EXPECT_EQ(table[1].sprites, world.deaths[1].data());
	EXPECT_EQ(table[2].sprites, nullptr); // id 3: no entry
	EXPECT_EQ(PetrifiedCorpseId, 4);      // n + 2
	EXPECT_EQ(table[3].frame, 11);
	EXPECT_EQ(table[3].width, 128);
	EXPECT_EQ(world.monsters[20].corpseId, 5);
	EXPECT_EQ(table[4].sprites, world.deaths[1].data());
	EXPECT_EQ(table[4].translation, 21);
	EXPECT_EQ(world.monsters[21].corpseId, 6);
	EXPECT_EQ(table[5].translation, 22);
}

TEST_F(CorpseTest, MoreEntriesThanTheMapHoldsNeverWrapOntoAnotherCorpse)
{
	std::vector<int16_t> types;
	for (int16_t id = 0; id < 24; ++id)
		types.push_back(static_cast<int16_t>(id + 100));
	world.SetTypes(types);
	// Uniques of types 3 ... 9: ids 27 ... 31 have room for five of them.
	for (uint32_t i = 0; i < 7; ++i)
		world.AddUnique(50 + i, 3 + i);
	BuildCorpseTable();

	EXPECT_EQ(CorpseTable().size(), static_cast<size_t>(MaxCorpseId));
	EXPECT_EQ(PetrifiedCorpseId, 26);
	for (uint32_t i = 0; i < 7; ++i) {
		SCOPED_TRACE(i);
		const CorpseMonster &unique = world.monsters[50 + i];
		ASSERT_GE(unique.corpseId, 1);
		ASSERT_LE(unique.corpseId, MaxCorpseId);
		// Placed and read back, the corpse shows the unique's own type.
		PlaceCorpse({ 10, 10 }, unique.corpseId, 5);
		const uint8_t byte = CorpseMap[10][10];
		EXPECT_EQ(byte >> 5, 5);
		const CorpseRecord &entry = CorpseTable()[(byte & 0x1F) - 1];
		EXPECT_EQ(entry.sprites, world.deaths[3 + i].data());
		// The first five have their own colours; the others share their type's entry.
		EXPECT_EQ(entry.translation, i < 5 ? 51 + i : 0);
		if (i >= 5) {
			EXPECT_EQ(unique.corpseId, world.typeCorpseIds[3 + i]);
		}
	}
	std::memset(CorpseMap, 0, sizeof(CorpseMap));
}

TEST_F(CorpseTest, UniqueLightsFollowTheirCorpsesOrGoOut)
{
	ResetLighting();
	const int withCorpse = AddLight({ 30, 30 }, 5);
	const int without = AddLight({ 40, 40 }, 5);
	world.SetTypes({ 7 });
	world.AddUnique(10, 0, withCorpse);
	world.AddUnique(11, 0, without);
	world.monsters[12] = { false, 0, 0, -1 };
	world.active.push_back(12);
	BuildCorpseTable();
	std::memset(CorpseMap, 0, sizeof(CorpseMap));
	// Another id first in the map, then the unique's corpse twice: the search runs column by column, so
	// (20, 60) comes before (33, 44).
	PlaceCorpse({ 5, 5 }, 1, 2);
	PlaceCorpse({ 33, 44 }, world.monsters[10].corpseId, 2);
	PlaceCorpse({ 20, 60 }, world.monsters[10].corpseId, 4);

	MoveUniqueLightsToCorpses();
	EXPECT_EQ(Lights[withCorpse].tile, (WorldTilePosition { 20, 60 }));
	EXPECT_FALSE(Lights[withCorpse].removalPending);
	EXPECT_TRUE(Lights[without].removalPending);
	std::memset(CorpseMap, 0, sizeof(CorpseMap));
	ResetLighting();
}

struct CorpseOffers : HdViewServices {
	std::vector<Point> offered;
	bool DrawHdCorpse(const CorpseRecord &, int, Point position, int) override
	{
		offered.push_back(position);
		return false;
	}
};

TEST(CorpseDrawing, ACorpseDrawsCentredOnItsTileButNotInTheDark)
{
	for (const uint8_t light : { uint8_t { 3 }, uint8_t { 15 } }) {
		SCOPED_TRACE(int { light });
		WorldFrame frame(640, 480, 4);
		CorpseOffers hd;
		HdViewServices *previous = SetHdViewServices(&hd);
		LightMap[54][54] = light;
		RenderGameFrame();
		if (light == 15) {
			EXPECT_TRUE(hd.offered.empty());
		} else {
			ASSERT_EQ(hd.offered.size(), 1U);
			const Point tile = GetScreenPositionOfTile({ 54, 54 });
			EXPECT_EQ(hd.offered[0], (Point { tile.x - (80 - 64) / 2, tile.y }));
		}
		SetHdViewServices(previous);
	}
}

// A corpse byte holds the id in its low 5 bits and the direction in its top 3: on a sheet of two
// directions, directions 0 and 1 draw, 2, 3 and 7 (past the sheet) draw nothing, and neither does an id
// past the table.
TEST(CorpseDrawing, DirectionsPastTheSheetAndUnknownIdsDrawNothing)
{
	WorldFrame frame(640, 480, 4);
	CorpseWorld world;
	WorldViewServices *previousWorld = SetWorldViewServices(&world);
	world.SetTypes({ 7 });
	const clx_fixture::Image image { 8, 4, std::vector<uint8_t>(32, 9) };
	const std::vector<std::vector<uint8_t>> frames { clx_fixture::EncodeFrame(image, uint8_t { 0 }), clx_fixture::EncodeFrame(image, uint8_t { 0 }) };
	const std::vector<std::vector<uint8_t>> lists { clx_fixture::MakeList(frames), clx_fixture::MakeList(frames) };
	world.deaths[0] = clx_fixture::MakeSheet(lists);
	world.listCount = 2;
	BuildCorpseTable();
	CorpseOffers hd;
	HdViewServices *previousHd = SetHdViewServices(&hd);
	const struct {
		uint8_t byte;
		bool draws;
	} cases[] = { { 1 | 0 << 5, true }, { 1 | 1 << 5, true }, { 1 | 2 << 5, false }, { 1 | 3 << 5, false }, { 1 | 7 << 5, false },
		{ 30, false }, { 0, false } };
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "corpse byte " << int { c.byte });
		hd.offered.clear();
		CorpseMap[54][54] = c.byte;
		DrawCorpse(GetBackBufferSurface(), { 54, 54 }, { 320, 240 }, 0);
		EXPECT_EQ(hd.offered.size(), c.draws ? 1U : 0U);
	}
	CorpseMap[54][54] = 0;
	SetHdViewServices(previousHd);
	SetWorldViewServices(previousWorld);
}

} // namespace
} // namespace morvellian::test
