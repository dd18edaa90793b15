// Player sheets: the path of every graphic by class, armour and weapon in the town and the dungeon, the
// sheets a level loads (through a recording loader), and the frame counts by class, weapon and armour.
#include "players/player_graphics.hpp"

#include <set>

#include <gtest/gtest.h>

#include "fixtures/players/hero_fixtures.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {
namespace {

std::set<std::string> presentAssets;

bool ProbePresent(std::string_view path)
{
	return presentAssets.contains(std::string(path));
}

class PlayerGraphicsTest : public ::testing::Test {
protected:
	void SetUp() override { previousProbe = SetPlayerAssetProbe(ProbePresent); }
	void TearDown() override
	{
		SetPlayerAssetProbe(previousProbe);
		presentAssets.clear();
	}
	static Player Hero(uint8_t heroClass, uint8_t gfxNum, uint8_t level)
	{
		Player player;
		player._pClass = heroClass;
		player._pGfxNum = gfxNum;
		player.plrlevel = level;
		player._pHitPoints = player._pMaxHP = 50 * 64;
		return player;
	}

	test::HeroTables tables;
	PlayerAssetProbe previousProbe = nullptr;
};

TEST_F(PlayerGraphicsTest, SheetPathsFollowClassArmourWeaponAndLevel)
{
	struct Case {
		uint8_t heroClass;
		uint8_t gfxNum; ///< armour weight x 16 + weapon kind
		uint8_t level;
		player_graphic graphic;
		bool canBlock;
		const char *path; ///< nullptr: the level does not load it
	};
	const Case cases[] = {
		{ 0, 0x03, 1, player_graphic::Stand, false, "plrgfx\\warrior\\wld\\wldas" },
		{ 0, 0x23, 1, player_graphic::Walk, false, "plrgfx\\warrior\\whd\\whdaw" },
		{ 0, 0x23, 1, player_graphic::Death, false, "plrgfx\\warrior\\whn\\whndt" }, // death is always unarmed
		{ 0, 0x14, 1, player_graphic::Attack, false, "plrgfx\\warrior\\wmb\\wmbat" },
		{ 0, 0x03, 1, player_graphic::Block, true, "plrgfx\\warrior\\wld\\wldbl" },
		{ 0, 0x03, 1, player_graphic::Block, false, nullptr },
		{ 0, 0x03, 0, player_graphic::Stand, false, "plrgfx\\warrior\\wld\\wldst" },
		{ 0, 0x03, 0, player_graphic::Walk, false, "plrgfx\\warrior\\wld\\wldwl" },
		{ 0, 0x03, 0, player_graphic::Attack, false, nullptr },
		{ 0, 0x03, 0, player_graphic::Hit, false, nullptr },
		{ 0, 0x03, 0, player_graphic::Block, true, nullptr },
		// Casting in the town shows a sword or mace as bare hands, keeping the shield.
		{ 2, 0x03, 0, player_graphic::Fire, false, "plrgfx\\sorcerer\\slu\\slufm" },
		{ 2, 0x06, 0, player_graphic::Magic, false, "plrgfx\\sorcerer\\sln\\slnqm" },
		{ 2, 0x03, 3, player_graphic::Lightning, false, "plrgfx\\sorcerer\\sld\\sldlm" },
		{ 2, 0x08, 3, player_graphic::Hit, false, "plrgfx\\sorcerer\\slt\\sltht" },
		// Without their reference sheets bards wear rogue sprites and barbarians warrior sprites.
		{ 4, 0x25, 1, player_graphic::Stand, false, "plrgfx\\rogue\\rha\\rhaas" },
		{ 5, 0x01, 1, player_graphic::Stand, false, "plrgfx\\warrior\\wlu\\wluas" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "class " << int(c.heroClass) << " gfx " << int(c.gfxNum) << " level " << int(c.level) << " graphic "
		                                << int(c.graphic));
		Player player = Hero(c.heroClass, c.gfxNum, c.level);
		player._pCanBlock = c.canBlock;
		const std::optional<std::string> path = PlayerGraphicPath(player, c.graphic);
		if (c.path == nullptr)
			EXPECT_FALSE(path.has_value()) << *path;
		else
			EXPECT_EQ(path, std::optional<std::string>(c.path));
	}

	presentAssets = { "plrgfx\\bard\\bha\\bhaas.clx", "plrgfx\\barbarian\\cha\\chaas.clx" };
	EXPECT_EQ(PlayerGraphicPath(Hero(4, 0x25, 1), player_graphic::Stand), std::optional<std::string>("plrgfx\\bard\\bha\\bhaas"));
	EXPECT_EQ(PlayerGraphicPath(Hero(5, 0x01, 1), player_graphic::Stand), std::optional<std::string>("plrgfx\\barbarian\\clu\\cluas"));
}

TEST_F(PlayerGraphicsTest, ALevelLoadsTheSheetsItNeedsWithTheClassWidths)
{
	test::RecordingSheetLoader loader;
	auto loaded = [&] {
		std::vector<std::pair<std::string, uint16_t>> loads;
		for (const test::SheetLoad &load : loader.Loads())
			loads.emplace_back(load.path, load.width);
		loader.Clear();
		return loads;
	};
	using Loads = std::vector<std::pair<std::string, uint16_t>>;

	Player dungeon = Hero(0, 0x03, 2);
	dungeon._pCanBlock = true;
	LoadAllPlayerGraphics(dungeon);
	EXPECT_EQ(loaded(), (Loads {
	                        { "plrgfx\\warrior\\wld\\wldas", 96 },
	                        { "plrgfx\\warrior\\wld\\wldaw", 96 },
	                        { "plrgfx\\warrior\\wld\\wldat", 128 },
	                        { "plrgfx\\warrior\\wld\\wldht", 96 },
	                        { "plrgfx\\warrior\\wld\\wldlm", 96 },
	                        { "plrgfx\\warrior\\wld\\wldfm", 96 },
	                        { "plrgfx\\warrior\\wld\\wldqm", 96 },
	                        { "plrgfx\\warrior\\wld\\wldbl", 96 },
	                    }));
	// Loaded sheets are not read again.
	LoadPlayerGraphic(dungeon, player_graphic::Stand);
	EXPECT_TRUE(loaded().empty());

	Player town = Hero(0, 0x03, 0);
	LoadAllPlayerGraphics(town);
	EXPECT_EQ(loaded(), (Loads {
	                        { "plrgfx\\warrior\\wld\\wldst", 96 },
	                        { "plrgfx\\warrior\\wld\\wldwl", 96 },
	                        { "plrgfx\\warrior\\wlu\\wlulm", 96 },
	                        { "plrgfx\\warrior\\wlu\\wlufm", 96 },
	                        { "plrgfx\\warrior\\wlu\\wluqm", 96 },
	                    }));

	// A dead-looking hero in the dungeon loads its death sheet alone, unarmed.
	Player dead = Hero(0, 0x23, 4);
	dead._pHitPoints = 63;
	LoadAllPlayerGraphics(dead);
	EXPECT_EQ(loaded(), (Loads { { "plrgfx\\warrior\\whn\\whndt", 128 } }));
	EXPECT_EQ(dead._pGfxNum, 0x20);

	// A bow widens the attack sheet to the bow's width.
	Player archer = Hero(1, 0x04, 1);
	LoadPlayerGraphic(archer, player_graphic::Attack);
	EXPECT_EQ(loaded(), (Loads { { "plrgfx\\rogue\\rlb\\rlbat", 96 } }));
	StartPlayerAnimation(archer, player_graphic::Attack, Direction::East, AnimationFlags::None, 0, 0);
	ASSERT_TRUE(archer._pAnimInfo.sprites.has_value());
	EXPECT_EQ(archer._pAnimInfo.sprites->numSprites(), 20u) << "the sheet's list of the facing";
}

TEST_F(PlayerGraphicsTest, FrameCountsComeFromTheOwnClassWithTheWarriorRules)
{
	struct Case {
		uint8_t heroClass;
		uint8_t gfxNum;
		uint8_t level;
		int idle, walking, death, attack, attackAction;
	};
	const Case cases[] = {
		{ 0, 0x02, 1, 10, 8, 20, 16, 9 },
		{ 0, 0x22, 1, 10, 8, 15, 16, 9 }, // heavy armour: 15 death frames whatever the table says
		{ 0, 0x04, 1, 8, 8, 20, 8, 8 },   // a bow in the dungeon: 8 idle frames
		{ 0, 0x04, 0, 20, 8, 20, 0, 0 },  // in the town: the town counts, no bow rule
		{ 5, 0x02, 1, 12, 8, 20, 18, 9 }, // warrior sprites, own counts
		{ 5, 0x12, 1, 12, 8, 15, 18, 9 },
		{ 1, 0x22, 1, 8, 8, 20, 18, 10 }, // the rule is the warrior's and barbarian's only
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "class " << int(c.heroClass) << " gfx " << int(c.gfxNum) << " level " << int(c.level));
		Player player = Hero(c.heroClass, c.gfxNum, c.level);
		SetPlayerAnimationFrames(player);
		EXPECT_EQ(player._pIdleFrames, c.idle);
		EXPECT_EQ(player._pWalkingFrames, c.walking);
		EXPECT_EQ(player._pDeathFrames, c.death);
		EXPECT_EQ(player._pAttackFrames, c.attack);
		EXPECT_EQ(player._pAttackActionFrame, c.attackAction);
	}
}

} // namespace
} // namespace morvellian
