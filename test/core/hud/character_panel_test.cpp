// The character panel's layout table: its 28 rows with their positions, widths and labels, and the text
// and colour every row shows for a fixture hero, edge cases of the colours and of the values included.
#include "hud/character_panel.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/fonts/font_folder.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "hud/hud_drawing.hpp"
#include "items/item.hpp"
#include "options/language_code_entry.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "render/paletted_surface.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {
namespace {

TEST(CharacterPanelTest, TheLayoutHasItsTwentyEightRows)
{
	const struct {
		const char *label;
		int x, y, boxWidth, labelWidth;
		bool value;
	} rows[] = {
		{ "", 9, 14, 150, 0, true },
		{ "", 161, 14, 149, 0, true },
		{ "Level", 57, 52, 57, 45, true },
		{ "Experience", 211, 52, 99, 91, true },
		{ "Next level", 211, 80, 99, 198, true },
		{ "Base", 88, 114, 0, 44, false },
		{ "Now", 135, 114, 0, 44, false },
		{ "Strength", 88, 135, 45, 76, true },
		{ "", 135, 135, 45, 0, true },
		{ "Magic", 88, 163, 45, 76, true },
		{ "", 135, 163, 45, 0, true },
		{ "Dexterity", 88, 191, 45, 76, true },
		{ "", 135, 191, 45, 0, true },
		{ "Vitality", 88, 219, 45, 76, true },
		{ "", 135, 219, 45, 0, true },
		{ "Points to distribute", 88, 248, 45, 76, true },
		{ "Gold", 211, 106, 0, 98, false },
		{ "", 211, 127, 99, 0, true },
		{ "Armor class", 253, 163, 57, 68, true },
		{ "Chance To Hit", 253, 191, 57, 68, true },
		{ "Damage", 253, 219, 57, 68, true },
		{ "Life", 88, 284, 45, 76, true },
		{ "", 135, 284, 45, 0, true },
		{ "Mana", 88, 312, 45, 76, true },
		{ "", 135, 312, 45, 0, true },
		{ "Resist magic", 253, 256, 57, 68, true },
		{ "Resist fire", 253, 284, 57, 68, true },
		{ "Resist lightning", 253, 313, 57, 68, true },
	};
	ASSERT_EQ(CharacterPanelLayout.size(), std::size(rows));
	for (size_t i = 0; i < std::size(rows); ++i) {
		SCOPED_TRACE(i);
		const CharacterPanelField &field = CharacterPanelLayout[i];
		EXPECT_EQ(field.label, rows[i].label);
		EXPECT_EQ(field.position, (Point { rows[i].x, rows[i].y }));
		EXPECT_EQ(field.boxWidth, rows[i].boxWidth);
		EXPECT_EQ(field.labelWidth, rows[i].labelWidth);
		EXPECT_EQ(static_cast<bool>(field.value), rows[i].value);
	}
}

constexpr uint8_t PanelColour = 20;

/// The panel art and the test font pages, in the folder searched first.
class CharacterPanelArtTest : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		test::FontFolder::Write("character-panel");
		const std::filesystem::path data = test::FontFolder::Folder() / "data";
		std::filesystem::create_directories(data);
		const auto write = [&](const char *name, unsigned width, unsigned height, uint8_t colour) {
			const std::vector<uint8_t> bytes = clx_fixture::BlockList(width, height, 1, colour, std::nullopt);
			std::ofstream(data / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		};
		write("charbg.clx", 320, 352, PanelColour);
		write("boxleftend.clx", 4, 24, 30);
		write("boxmiddle.clx", 4, 24, 31);
		write("boxrightend.clx", 4, 24, 32);
	}
	static void TearDownTestSuite() { test::FontFolder::Remove(); }
	void SetUp() override { fonts_.Use(); }
	void TearDown() override
	{
		SetForcedLanguageCode("");
		FreeCharacterPanel();
		fonts_.Restore();
	}

	test::FontFolder fonts_;
};

/// The first row of the built background, within the columns [left, right) and the rows [top, bottom), that
/// holds anything but the plain panel; -1 when none does.
int FirstDrawnRow(const Surface &art, int left, int right, int top, int bottom)
{
	for (int y = top; y < bottom; ++y)
		for (int x = left; x < right; ++x)
			if (*art.at(x, y) != PanelColour)
				return y;
	return -1;
}

TEST_F(CharacterPanelArtTest, TheColumnHeadersMoveWithAChineseJapaneseOrKoreanLanguage)
{
	// Rows 5 and 6 ("Base", "Now") and 16 ("Gold") are set each time the background is built, so a change
	// of language between two builds moves them, and their labels in the art with them.
	const struct {
		const char *language;
		int headers, gold;
	} cases[] = {
		{ "", 114, 106 },
		{ "ja", 112, 105 },
		{ "en", 114, 106 },
		{ "zh_CN", 112, 105 },
		{ "de", 114, 106 },
		{ "ko", 112, 105 },
		{ "z", 114, 106 },
	};
	int baseTextRow = -1;
	int goldTextRow = -1;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.language);
		SetForcedLanguageCode(c.language);
		ASSERT_EQ(IsCjkLanguage(), c.headers == 112);
		ASSERT_TRUE(BuildCharacterPanelArt().has_value());
		EXPECT_EQ(CharacterPanelLayout[5].position.y, c.headers);
		EXPECT_EQ(CharacterPanelLayout[6].position.y, c.headers);
		EXPECT_EQ(CharacterPanelLayout[16].position.y, c.gold);

		ASSERT_FALSE(CharacterPanelArt.empty());
		SdlSurfaceUniquePtr surface = CreatePalettedSurface(320, 352);
		const Surface art(surface.get());
		DrawSpriteTopLeft(art, { 0, 0 }, CharacterPanelArt[0]);
		// The labels' text starts where their row does, the same distance below it in every language.
		const int base = FirstDrawnRow(art, 88, 88 + 44, 100, 135);
		const int gold = FirstDrawnRow(art, 211, 211 + 98, 105, 127);
		ASSERT_NE(base, -1) << "the \"Base\" label is drawn";
		ASSERT_NE(gold, -1) << "the \"Gold\" label is drawn";
		if (baseTextRow == -1) {
			baseTextRow = base - c.headers;
			goldTextRow = gold - c.gold;
		}
		EXPECT_EQ(base - c.headers, baseTextRow);
		EXPECT_EQ(gold - c.gold, goldTextRow);
	}
}

class CharacterPanelValuesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		Player &hero = arena_.Hero();
		SetInspectedPlayer(nullptr);
		std::snprintf(hero._pName, sizeof(hero._pName), "Aria");
		hero._pLevel = 5;
		hero._pExperience = 1234567;
		hero._pBaseStr = 30;
		hero._pStrength = 35;
		hero._pBaseMag = 10;
		hero._pMagic = 8;
		hero._pBaseDex = 60; // the class's maximum
		hero._pDexterity = 60;
		hero._pBaseVit = 25;
		hero._pVitality = 25;
		hero._pStatPts = 3;
		hero._pGold = 12345;
		hero._pIAC = 10;
		hero._pIBonusAC = -2;
		hero._pIBonusToHit = 5;
		hero._pIMinDam = 2;
		hero._pIMaxDam = 6;
		hero._pIBonusDam = 50;
		hero._pIBonusDamMod = 1;
		hero._pDamageMod = 3;
		hero._pMaxHPBase = 40 << 6;
		hero._pMaxHP = 50 << 6;
		hero._pHitPoints = 30 << 6;
		hero._pMaxManaBase = 10 << 6;
		hero._pMaxMana = 10 << 6;
		hero._pMana = 63;
		hero._pIFlags = ItemSpecialEffect::None;
		hero._pMagicResist = 75;
		hero._pFireResist = 74;
		hero._pLightningResist = -5;
		for (Item &item : hero._pEquipment)
			item.clear();
	}

	static std::pair<std::string, UiFlags> Row(size_t index)
	{
		const ColouredText text = CharacterPanelLayout[index].value();
		return { text.text, text.colour };
	}

	test::Arena arena_ { 0, 5, 2 };
};

TEST_F(CharacterPanelValuesTest, EveryRowShowsItsValueInItsColour)
{
	constexpr UiFlags White = UiFlags::ColorWhite;
	constexpr UiFlags Whitegold = UiFlags::ColorWhitegold;
	constexpr UiFlags Red = UiFlags::ColorRed;
	constexpr UiFlags Blue = UiFlags::ColorBlue;
	const struct {
		size_t row;
		std::string text;
		UiFlags colour;
	} rows[] = {
		{ 0, "Aria", White },
		{ 2, "5", White },
		{ 3, "1,234,567", White },
		{ 7, "30", White },
		{ 8, "35", Blue },
		{ 9, "10", White },
		{ 10, "8", Red },
		{ 11, "60", Whitegold },
		{ 12, "60", White },
		{ 13, "25", White },
		{ 14, "25", White },
		{ 15, "3", Red },
		{ 17, "12,345", White },
		// 60 / 5 + 2 x 5 + 10 - 2
		{ 18, "30", Red },
		// 60 / 2 + 5 + 70 + 5
		{ 19, "110%", Blue },
		// 2 + 2 x 50 / 100 + 1 + 3 and 6 + 50 x 6 / 100 + 1 + 3
		{ 20, "7-13", Blue },
		{ 21, "50", Blue },
		{ 22, "30", Red },
		{ 23, "10", White },
		{ 24, "0", Red },
		{ 25, "75%", Whitegold },
		{ 26, "74%", Blue },
		{ 27, "-5%", Red },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.row);
		EXPECT_EQ(Row(row.row), std::pair(row.text, row.colour));
	}
	EXPECT_EQ(Row(1).second, White);
	EXPECT_FALSE(Row(1).first.empty()) << "the class's name";
	EXPECT_EQ(Row(4).second, White);
	EXPECT_NE(Row(4).first.find(','), std::string::npos) << "the next threshold, grouped: " << Row(4).first;
}

TEST_F(CharacterPanelValuesTest, EdgesOfTheValues)
{
	Player &hero = arena_.Hero();

	// With a bow in the first hand the ranged chance counts, and the damage modifier is halved.
	hero._pEquipment[4].type = ItemType::Bow;
	EXPECT_EQ(Row(19).first, "130%") << "60 + 5 + 60 + 5";
	EXPECT_EQ(Row(20).first, "5-11") << "the modifier 3 counts 1";
	hero._pEquipment[4].clear();

	// Mana: one whole point shows, less or negative shows 0; no mana shows 0 in red.
	hero._pMana = 64;
	EXPECT_EQ(Row(24).first, "1");
	hero._pMana = -200;
	EXPECT_EQ(Row(24).first, "0");
	hero._pMana = hero._pMaxMana;
	EXPECT_EQ(Row(24), std::pair(std::string("10"), UiFlags::ColorWhite));
	hero._pIFlags = ItemSpecialEffect::NoMana;
	EXPECT_EQ(Row(23), std::pair(std::string("0"), UiFlags::ColorRed));
	EXPECT_EQ(Row(24), std::pair(std::string("0"), UiFlags::ColorRed));
	hero._pIFlags = ItemSpecialEffect::None;

	// Whole life is shown in the maximum's colour; a resistance of 0 in white.
	hero._pHitPoints = hero._pMaxHP;
	EXPECT_EQ(Row(22), std::pair(std::string("50"), UiFlags::ColorBlue));
	hero._pFireResist = 0;
	EXPECT_EQ(Row(26), std::pair(std::string("0%"), UiFlags::ColorWhite));

	// Unspent points beyond what the attributes can take are cut in the record itself.
	hero._pStatPts = 100000;
	const std::string shown = Row(15).first;
	EXPECT_LT(hero._pStatPts, 100000);
	EXPECT_EQ(shown, std::to_string(hero._pStatPts));
	hero._pStatPts = 0;
	EXPECT_EQ(Row(15), std::pair(std::string(), UiFlags::ColorRed));

	// At the highest level there is no next one.
	hero._pLevel = 50;
	EXPECT_EQ(Row(4), std::pair(std::string("None"), UiFlags::ColorWhitegold));

	// Another player inspected is the one shown.
	Player &other = PlayerTable[1];
	std::snprintf(other._pName, sizeof(other._pName), "Bren");
	SetInspectedPlayer(&other);
	EXPECT_EQ(Row(0).first, "Bren");
	SetInspectedPlayer(nullptr);
}

TEST_F(CharacterPanelValuesTest, TheCasesOfTheValueRulesAndTheAttributeButtons)
{
	Player &hero = arena_.Hero();
	const auto maximum = [&](CharacterAttribute a) { return GetMaximumAttributeValue(hero, a); };
	hero._pBaseStr = maximum(CharacterAttribute::Strength);
	hero._pBaseMag = maximum(CharacterAttribute::Magic) - 1;
	hero._pBaseDex = maximum(CharacterAttribute::Dexterity) - 2;
	hero._pBaseVit = maximum(CharacterAttribute::Vitality);
	hero._pStatPts = 5;
	hero._pDexterity = 57;
	hero._pLevel = 10;
	hero._pIBonusAC = 0;
	hero._pIAC = 30;
	hero._pFireResist = -10;
	hero._pMagicResist = 75;
	hero._pMana = 40;
	hero._pMaxMana = 64 << 6;
	const struct {
		const char *label;
		size_t row;
		std::string text;
		UiFlags colour;
	} cases[] = {
		{ "class maximum", 7, std::to_string(maximum(CharacterAttribute::Strength)), UiFlags::ColorWhitegold },
		{ "5 points that can only rise 3", 15, "3", UiFlags::ColorRed },
		{ "armour 57 / 5 + 10 x 2 + 30", 18, "61", UiFlags::ColorWhite },
		{ "resistance -10", 26, "-10%", UiFlags::ColorRed },
		{ "resistance 75", 25, "75%", UiFlags::ColorWhitegold },
		{ "mana 40 of 64ths", 24, "0", UiFlags::ColorRed },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		EXPECT_EQ(Row(c.row), std::pair(c.text, c.colour));
	}
	EXPECT_EQ(hero._pStatPts, 3) << "the points are kept to what can be spent";

	// Buttons: none beside the maxima, held ones one frame later, none for another player or without points.
	Player *const local = LocalPlayer();
	SetLocalPlayer(&hero);
	EXPECT_EQ(AttributeButtonFrames(hero, {}), (std::array<int, 4> { 0, 3, 5, 0 }));
	EXPECT_EQ(AttributeButtonFrames(hero, { false, true, false, false }), (std::array<int, 4> { 0, 4, 5, 0 }));
	EXPECT_EQ(AttributeButtonFrames(PlayerTable[1], {}), (std::array<int, 4> {}));
	hero._pStatPts = 0;
	EXPECT_EQ(AttributeButtonFrames(hero, {}), (std::array<int, 4> {}));
	SetLocalPlayer(local);
}

} // namespace
} // namespace morvellian
