// The level's object graphics: which graphics a level needs, their loading from the level's assets (ids
// beyond the classic count included), the lookup that object creation makes, and their release.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/clx_loading.hpp"
#include "render/clx_sprite.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "fixtures/objects/object_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/themes.hpp"
#include "objects/object.hpp"
#include "objects/object_graphics.hpp"
#include "survivors/survivors_services.hpp"
#include "world/object_data.hpp"

namespace morvellian {
namespace {

struct DrawingEngine : EngineServices {
	bool IsHeadless() override { return false; }
};

/// Classic art files of the tests are CLX already.
/// A CEL file of one 2 x 2 frame of colour 9.
std::string OneFrameList()
{
	const std::vector<std::vector<uint8_t>> frames { test::gamedata::EncodeCelFrame(test::gamedata::Picture::Filled(2, 2, 9), false) };
	return test::gamedata::FrameList(frames);
}

struct QuestHere : LevelServices {
	bool QuestAvailableHere(int quest) override { return quest == Q_BLOOD; }
};

struct SectorLayout : SurvivorsServices {
	bool UsesSurvivorsSectorLayout() override { return true; }
};

class ObjectGraphicsTest : public ::testing::Test {
protected:
	void TearDown() override { FreeObjectGraphics(); }
	static bool Needed(const std::vector<uint16_t> &table, int type) { return table[ObjectDataTable[type].graphicId] != 0; }
};

TEST_F(ObjectGraphicsTest, TheLevelNeedsItsRangesThemesQuestsAndSectors)
{
	test::SampleObjectLevel cathedral(4);
	ObjectDataTable[OBJ_BLOODFTN].theme = THEME_BLOODFOUNTAIN;
	ObjectDataTable[OBJ_PEDESTAL].quest = Q_BLOOD;
	ObjectDataTable[OBJ_BLINDBOOK].quest = Q_BLIND;
	ThemeList[0].type = THEME_BLOODFOUNTAIN;
	ThemeCount = 1;
	QuestHere quests;
	SetLevelServices(&quests);
	std::vector<uint16_t> needed = SelectLevelObjectGraphics();
	ASSERT_EQ(needed.size(), ObjectGraphicNames.size());
	EXPECT_TRUE(Needed(needed, OBJ_STORYBOOK));
	EXPECT_TRUE(Needed(needed, OBJ_STORYCANDLE));
	EXPECT_TRUE(Needed(needed, OBJ_TRAPL));
	EXPECT_TRUE(Needed(needed, OBJ_BLOODFTN));
	EXPECT_TRUE(Needed(needed, OBJ_PEDESTAL));
	EXPECT_FALSE(Needed(needed, OBJ_BLINDBOOK));
	EXPECT_FALSE(Needed(needed, OBJ_CHEST1));
	EXPECT_EQ(needed[ObjectDataTable[OBJ_TRAPL].graphicId], ObjectDataTable[OBJ_TRAPL].animWidth);
	SetLevelServices(nullptr);

	// Hell keeps its traps' graphics out although its levels lie in their range; level 16 has no story book.
	test::SampleObjectLevel hell(16);
	needed = SelectLevelObjectGraphics();
	EXPECT_FALSE(Needed(needed, OBJ_TRAPL));
	EXPECT_FALSE(Needed(needed, OBJ_TRAPR));
	EXPECT_FALSE(Needed(needed, OBJ_STORYBOOK));

	SectorLayout sectors;
	SetSurvivorsServices(&sectors);
	needed = SelectLevelObjectGraphics();
	SetSurvivorsServices(nullptr);
	for (const int type : { OBJ_CHEST1, OBJ_SHRINER, OBJ_CAULDRON, OBJ_NUDEW2R })
		EXPECT_TRUE(Needed(needed, type)) << type;
	EXPECT_FALSE(Needed(needed, OBJ_LEVER));
}

TEST_F(ObjectGraphicsTest, GraphicsLoadByTheirIdsBeyondTheClassicCount)
{
	test::SampleObjectLevel level(22);
	DrawingEngine engine;
	EngineServices *previousEngine = SetEngineServices(&engine);
	level_fixture::LevelAssets assets;
	for (const int type : { OBJ_L5SARC, OBJ_URN, OBJ_L1LIGHT })
		assets.AddOverride("objects\\obj" + std::to_string(type) + ".cel", OneFrameList());
	assets.Install();
	// The crypt's own types come with the level type; the rest by the table.
	ObjectDataTable[OBJ_L5SARC].levelType = DTYPE_CRYPT;
	ObjectDataTable[OBJ_URN].levelType = DTYPE_CRYPT;
	std::vector<uint16_t> needed(ObjectGraphicNames.size(), 0);
	MarkObjectGraphic(needed, OBJ_L1LIGHT);
	ASSERT_TRUE(LoadObjectGraphicSet(needed).has_value());
	EXPECT_EQ(LoadedObjectGraphicIds, (std::vector<uint8_t> { OBJ_L1LIGHT, OBJ_URN, OBJ_L5SARC }));
	ASSERT_EQ(LoadedObjectSprites.size(), 3U);
	const DungeonObject *urn = SpawnObject(OBJ_URN, { 30, 30 });
	ASSERT_TRUE(urn->sprites.has_value());
	EXPECT_EQ(urn->sprites->numSprites(), 1U);
	// A graphic the level did not load leaves the object without sprites.
	const DungeonObject *lever = SpawnObject(OBJ_L5LEVER, { 31, 30 });
	EXPECT_FALSE(lever->sprites.has_value());
	EXPECT_EQ(lever->type, OBJ_L5LEVER);

	// A file that cannot be read stops the load with the reader's text, and no id stays without its sprites.
	FreeObjectGraphics();
	MarkObjectGraphic(needed, OBJ_L5LEVER);
	const auto failed = LoadObjectGraphicSet(needed);
	ASSERT_FALSE(failed.has_value());
	EXPECT_NE(failed.error().find("obj107.cel"), std::string::npos) << failed.error();
	EXPECT_EQ(LoadedObjectGraphicIds.size(), LoadedObjectSprites.size());

	FreeObjectGraphics();
	FreeObjectGraphics();
	EXPECT_TRUE(LoadedObjectGraphicIds.empty());
	EXPECT_TRUE(LoadedObjectSprites.empty());
	SetEngineServices(previousEngine);
}

TEST_F(ObjectGraphicsTest, WithoutGraphicsNothingIsLoadedAndObjectsHaveNoSprites)
{
	test::SampleObjectLevel level(2);
	ASSERT_TRUE(LoadLevelObjectGraphics().has_value());
	EXPECT_TRUE(LoadedObjectGraphicIds.empty());
	const DungeonObject *chest = SpawnObject(OBJ_CHEST1, { 30, 30 });
	ASSERT_NE(chest, nullptr);
	EXPECT_FALSE(chest->sprites.has_value());
	EXPECT_TRUE(chest->solid);
}

} // namespace
} // namespace morvellian
