// Item names and info texts: the composed names in a pseudo-locale (every translated text is bracketed,
// so each line shows that it went through the catalogue), the detail lines of the rules' cases, the
// 253-pixel rule with a measurer the test sets, and the magic names replayed from the seed.
#include <cstring>
#include <functional>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_info.hpp"
#include "item_generation/item_names.hpp"
#include "items/item_data.hpp"
#include "levels/level_services.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_talk.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"
#include "render/ui_canvas.hpp"
#include "text/translate.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleItem;

/// Every message translates to itself in brackets; a plural to its form in brackets.
class PseudoLocale final : public TranslationCatalogue {
public:
	std::optional<std::string_view> Find(std::string_view context, std::string_view message) const override
	{
		(void)context;
		// Brackets nest when a translated text is put into a translated pattern, as in "[1
		// [Firebolt] charge]", so a part that skipped the catalogue shows up in the expected
		// string.
		return Keep("[" + std::string(message) + "]");
	}
	std::optional<std::string_view> FindPlural(std::string_view singular, std::string_view plural, long long count) const override
	{
		return Keep("[" + std::string(count == 1 ? singular : plural) + "]");
	}

private:
	// The callers receive views, so the text must outlive the call. A `std::set` never moves its
	// elements, which keeps earlier views valid as more texts are added, and a repeated text
	// returns the stored one.
	std::string_view Keep(std::string text) const { return *texts_.insert(std::move(text)).first; }
	mutable std::set<std::string> texts_;
};

/// Every text measures the same number of pixels.
struct FixedWidthMeasurer : MenuServices {
	int MeasureTextWidth(std::string_view text, int fontSize, int spacing) override
	{
		(void)text, (void)fontSize, (void)spacing;
		return width;
	}
	// Zero fits every width limit, so names stay in their long form until a test sets another
	// width.
	int width = 0;
};

// Reports a gamepad as the device in use, which must suppress the mouse hints.
struct GamepadLevel : LevelServices {
	uint8_t ActiveInputDevice() override { return 2; }
};

class ItemInfoTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The earlier services are kept and put back in `TearDown`, since the catalogue and the
		// measurer are members of the fixture and end with it, while the global pointers live on.
		previousCatalogue_ = SetTranslationCatalogue(&locale_);
		previousMenus_ = SetMenuServices(&measurer_);
		HoverInfoText = {};
	}
	void TearDown() override
	{
		SetTranslationCatalogue(previousCatalogue_);
		SetMenuServices(previousMenus_);
		HoverInfoText = {};
		ShowUniqueItemInfo = false;
		OptionsInstance().Gameplay.floatingInfoBox.SetValue(false);
	}

	// Makes the plain item of a base without any random draw, so the tests can set exactly the
	// fields that a line of text depends on.
	static Item Base(int16_t base)
	{
		Item item;
		SetItemBaseAttributes(item, base);
		item.createInfo = 1;
		return item;
	}

	test::SampleItemWorld world_;
	PseudoLocale locale_;
	FixedWidthMeasurer measurer_;

private:
	const TranslationCatalogue *previousCatalogue_ = nullptr;
	MenuServices *previousMenus_ = nullptr;
};

TEST_F(ItemInfoTest, DetailLinesAsTheRulesTableGives)
{
	struct Row {
		const char *name;
		std::function<Item()> make;
		bool identified;
		std::string lines;
	};
	// Equal damage bounds are shown as one number, and a strength of 0 leaves out the requirement
	// line. What remains is one known line, to which the rows add theirs. A maximum durability of
	// 255 reads as indestructible.
	auto sword = [](int dur, int maxDur) {
		Item item = Base(Sample::Sabre);
		item.minDam = item.maxDam = 2;
		item.durability = dur;
		item.maxDur = maxDur;
		item.minStr = 0;
		return item;
	};
	// The power chooses which line is shown and `set` fills the field that the line prints.
	// Setting the power alone is enough for the row whose value lies outside the known powers.
	auto withPower = [&](item_effect_type power, auto set) {
		Item item = sword(20, 32);
		item.prePower = power;
		set(item);
		return item;
	};
	// Life is stored in 64ths and rounded down: 640 gives 10, and -65 gives -2, where a plain
	// division would give -1. Fire resistance of 80 is shown as the cap of 75 with MAX, and 74 as
	// it is. An unidentified item must not reveal its powers, but does show its requirements.
	const std::vector<Row> rows = {
		{ "a 2-2 sword at 20 of 32", [&] { return sword(20, 32); }, true, "[damage: 2  Dur: 20/32]" },
		{ "an indestructible sword", [&] { return sword(255, 255); }, true, "[damage: 2  Indestructible]" },
		{ "an unidentified magic ring: only Not Identified and its requirement",
		    [&] {
		        Item ring = Base(Sample::Ring);
		        ring.magical = item_quality::Magic;
		        ring.minMag = 25;
		        return ring;
		    },
		    false, "[Not Identified]\n[Required:][ 25 Mag]" },
		{ "an unidentified magic sword: its damage, then Not Identified",
		    [&] {
		        Item item = sword(20, 32);
		        item.magical = item_quality::Magic;
		        return item;
		    },
		    false, "[damage: 2  Dur: 20/32]\n[Not Identified]" },
		{ "fire resistance 80 shows the cap", [&] { return withPower(item_effect_type::FireResist, [](Item &i) { i.PLFR = 80; }); }, true,
		    "[damage: 2  Dur: 20/32]\n[Resist Fire: +75% MAX]" },
		{ "fire resistance 74", [&] { return withPower(item_effect_type::FireResist, [](Item &i) { i.PLFR = 74; }); }, true,
		    "[damage: 2  Dur: 20/32]\n[Resist Fire: +74%]" },
		{ "a life bonus of 640 shows +10", [&] { return withPower(item_effect_type::Life, [](Item &i) { i.PLHP = 640; }); }, true,
		    "[damage: 2  Dur: 20/32]\n[Hit Points: +10]" },
		{ "a life bonus of -65 shows -2", [&] { return withPower(item_effect_type::LifeCurse, [](Item &i) { i.PLHP = -65; }); }, true,
		    "[damage: 2  Dur: 20/32]\n[Hit Points: -2]" },
		{ "one charge is singular",
		    [&] {
		        return withPower(item_effect_type::Spell, [](Item &i) {
			        // The maximum number of charges selects the singular or plural form, and the
			        // rows leave the current charges untouched.
			        i.maxCharges = 1;
			        i.spell = SpellID::Firebolt;
		        });
		    },
		    true, "[damage: 2  Dur: 20/32]\n[1 [Firebolt] charge]" },
		{ "two charges are plural",
		    [&] {
		        return withPower(item_effect_type::Spell, [](Item &i) {
			        i.maxCharges = 2;
			        i.spell = SpellID::Firebolt;
		        });
		    },
		    true, "[damage: 2  Dur: 20/32]\n[2 [Firebolt] charges]" },
		{ "a power outside the table", [&] { return withPower(static_cast<item_effect_type>(94), [](Item &) {}); }, true,
		    "[damage: 2  Dur: 20/32]\n[Another ability (NW)]" },
		{ "a healing potion's effect and the hint",
		    [&] {
		        Item potion = Base(Sample::Heal);
		        return potion;
		    },
		    true, "[restore some life]\n[Right-click to use]" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// The result is compared as a whole, so text left over from the row before would make the
		// next one fail.
		HoverInfoText = {};
		const Item item = row.make();
		if (row.identified)
			AddIdentifiedItemInfo(item);
		else
			AddUnidentifiedItemInfo(item);
		EXPECT_EQ(HoverInfoText.text, row.lines);
		EXPECT_TRUE(HoverInfoText.floating.empty());
	}
}

// The option sends the detail lines to the floating text and leaves the main text alone, which the
// word "kept" shows. With the option off and a gamepad in use, the same potion shows its effect
// without the hint.
TEST_F(ItemInfoTest, TheFloatingBoxTakesTheDetailLinesAndAGamepadGetsNoRightClickHints)
{
	HoverInfoText.text = "kept";
	OptionsInstance().Gameplay.floatingInfoBox.SetValue(true);
	Item potion = Base(Sample::Heal);
	AddIdentifiedItemInfo(potion);
	EXPECT_EQ(HoverInfoText.text, "kept");
	EXPECT_EQ(HoverInfoText.floating, "[restore some life]\n[Right-click to use]");

	OptionsInstance().Gameplay.floatingInfoBox.SetValue(false);
	HoverInfoText = {};
	GamepadLevel gamepad;
	LevelServices *previous = SetLevelServices(&gamepad);
	AddIdentifiedItemInfo(potion);
	// Put back before the check, because `gamepad` is a local and no global pointer may refer to
	// it after the test.
	SetLevelServices(previous);
	EXPECT_EQ(HoverInfoText.text, "[restore some life]");
}

// The text is replaced and not added to: the second gold amount is checked without clearing the
// first. The count selects the plural form, and the separator is looked up as a text of its own,
// which explains the inner brackets in "12[,]345".
TEST_F(ItemInfoTest, TheInfoTextNamesTheItemInItsColourAndGoldByItsCoins)
{
	Item gold = Base(Sample::Gold);
	gold.value = 12345;
	SetItemInfoText(gold);
	EXPECT_EQ(HoverInfoText.text, "[12[,]345 gold pieces]") << "the coins grouped with the translated separator";
	gold.value = 1;
	SetItemInfoText(gold);
	EXPECT_EQ(HoverInfoText.text, "[1 gold piece]");

	Item sabre = Base(Sample::Sabre);
	SetItemInfoText(sabre);
	EXPECT_EQ(HoverInfoText.text, "[Sabre]");
	EXPECT_EQ(HoverInfoText.colour, UiFlags::ColorWhite);
	Item ear = Base(Sample::Ear);
	// An ear keeps its former owner's name in `iName`, and the full name is put together when it
	// is asked for.
	SetItemName(ear.iName, "Aria");
	EXPECT_EQ(ear.getName(), "[Ear of Aria]");
}

TEST_F(ItemInfoTest, TheInfoColourFollowsTheQualityAndTheMonster)
{
	Item magic = Base(Sample::Ring);
	magic.magical = item_quality::Magic;
	Item unique = Base(Sample::Ring);
	unique.magical = item_quality::Unique;
	Item gold = Base(Sample::Gold);
	gold.value = 50;
	Monster ordinary;
	// The value 255 marks a monster that is not unique; the 3 below counts as a unique one.
	ordinary.uniqueId = 255;
	Monster named;
	named.uniqueId = 3;
	const struct Row {
		const char *what;
		std::function<void()> write;
		UiFlags colour;
	} rows[] = {
		{ "a normal item", [&] { SetItemInfoText(Base(Sample::Sabre)); }, UiFlags::ColorWhite },
		{ "a magic item", [&] { SetItemInfoText(magic); }, UiFlags::ColorBlue },
		{ "a unique item", [&] { SetItemInfoText(unique); }, UiFlags::ColorWhitegold },
		{ "gold after a unique item", [&] { SetItemInfoText(gold); }, UiFlags::ColorWhite },
		{ "a unique monster", [&] { SetMonsterInfoColour(named); }, UiFlags::ColorWhitegold },
		{ "an ordinary monster after it", [&] { SetMonsterInfoColour(ordinary); }, UiFlags::ColorWhite },
	};
	// No row expects red, so a writer that leaves the colour alone cannot pass by luck.
	HoverInfoText.colour = UiFlags::ColorRed;
	for (const Row &row : rows) {
		if (row.colour == UiFlags::ColorWhite)
			HoverInfoText.colour = UiFlags::ColorWhitegold; // a colour left from before must not stay
		row.write();
		EXPECT_EQ(HoverInfoText.colour, row.colour) << row.what;
	}
}

TEST_F(ItemInfoTest, AnIdentifiedUniqueOpensTheUniqueBox)
{
	// Uniques are rare, so seeds are tried until one comes up. The bound of 5000 makes a table
	// without a reachable ring unique fail at the assertion below instead of looping on.
	Item shown = test::GenerateSampleItem(Sample::Ring, 0, 30, 100, true);
	for (uint32_t seed = 1; shown.magical != item_quality::Unique && seed < 5000; ++seed)
		shown = test::GenerateSampleItem(Sample::Ring, seed, 30, 100, true);
	ASSERT_EQ(shown.magical, item_quality::Unique);
	shown.identified = true;
	AddIdentifiedItemInfo(shown);
	EXPECT_TRUE(ShowUniqueItemInfo);
	// The box is drawn later from a global copy of the item, so that copy must be the item whose
	// text was just written.
	EXPECT_EQ(UniqueInfoItem.uid, shown.uid);
	EXPECT_NE(HoverInfoText.text.find("[unique item]"), std::string::npos);
	EXPECT_EQ(std::string(shown.getName().str()), "[" + UniqueItemTable[shown.uid].name + "]");
}

// The box goes right of the left panel if the character panel is open and the pointer is inside
// it. In the other two cases, with the pointer elsewhere or the panel closed, it goes left of the
// right panel. The distance is 320 pixels both times.
TEST_F(ItemInfoTest, TheUniqueBoxStandsBesideTheCharacterPanelOnlyWhileThePointerIsInIt)
{
	const Rectangle left = LeftPanelRect();
	const Rectangle right = RightPanelRect();
	OpenPanels.CharacterPanelOpen = true;
	MousePosition = { left.x + 10, left.y + 10 };
	EXPECT_EQ(UniqueInfoBoxPosition(), Point(left.x + 320, left.y));
	MousePosition = { right.x + 10, right.y + 10 };
	EXPECT_EQ(UniqueInfoBoxPosition(), Point(right.x - 320, right.y));
	OpenPanels = {};
	MousePosition = { left.x + 10, left.y + 10 };
	EXPECT_EQ(UniqueInfoBoxPosition(), Point(right.x - 320, right.y));
}

TEST_F(ItemInfoTest, TheUniqueBoxDrawsItsBackgroundArt)
{
	ASSERT_FALSE(UniqueItemTable.empty());
	UniqueInfoItem = Base(Sample::Ring);
	UniqueInfoItem.magical = item_quality::Unique;
	UniqueInfoItem.uid = 0;
	ShowUniqueItemInfo = true;
	SdlSurfaceUniquePtr art = CreatePalettedSurface(271, 303);
	// Filled row by row, because the pitch of a surface may be larger than its width of 271.
	for (int y = 0; y < 303; ++y)
		std::memset(static_cast<uint8_t *>(art->pixels) + y * art->pitch, 55, 271);
	const OwnedClxSpriteList background = EncodeSurfaceAsClx(Surface(art.get()), 1, std::nullopt);
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	const auto at = [&screen](Point p) { return static_cast<const uint8_t *>(screen->pixels)[p.y * screen->pitch + p.x]; };
	const Rectangle right = RightPanelRect();
	// The box's bottom-left corner, outside the darkened field.
	const Point corner { right.x - 296 + 1, right.y + 326 };
	// The screen starts at 0 and the art is filled with 55, so a single pixel tells whether the
	// art was drawn.
	std::memset(screen->pixels, 0, static_cast<size_t>(screen->pitch) * 480);
	DrawUniqueItemInfo(Surface(screen.get()));
	EXPECT_EQ(at(corner), 0) << "no art given";
	DrawUniqueItemInfo(Surface(screen.get()), background[0]);
	EXPECT_EQ(at(corner), 55) << "the art left of the right panel";
	// An offset of 135 is the middle of the 271 pixel wide art, so this point tests the top edge
	// far from the corners.
	EXPECT_EQ(at({ right.x - 296 + 135, right.y + 26 }), 55) << "its top edge above the field";
	ShowUniqueItemInfo = false;
}

// A magic item's affixes are found again by repeating the rolls from its seed, so the name can be
// built in the current language. The replay has to make the same draws as generation did; a change
// to one of them without the other shows up here as a different name.
TEST_F(ItemInfoTest, MagicNamesAreReplayedFromTheSeedAndTheWidthChoosesTheShortName)
{
	// Untranslated and unmeasured, the replay gives the name generation stored, over many seeds and every
	// kind of affix item; the game generator is left as it was.
	SetTranslationCatalogue(nullptr);
	int replayed = 0;
	for (const int16_t base : { Sample::Sabre, Sample::ShortBow, Sample::Buckler, Sample::Rags, Sample::Ring, Sample::Amulet, Sample::Cap, Sample::ShortStaff }) {
		for (uint32_t seed = 0; seed < 300; ++seed) {
			for (const auto &[level, onlyGood] : { std::pair { 2, false }, std::pair { 3, true }, std::pair { 26, false } }) {
				// The product wraps around at 32 bits. As the factor is odd, the 300 seeds stay
				// distinct, and they spread over the whole range.
				const Item item = test::GenerateSampleItem(base, seed * 2654435761U, level, 1, onlyGood);
				if (item.magical != item_quality::Magic)
					continue;
				SetGameRandomSeed(777);
				const std::string name = GetTranslatedItemNameMagical(item, false, false, std::nullopt);
				// The replay uses the game generator itself, so it must put the state back;
				// otherwise merely looking at an item would change later random results.
				EXPECT_EQ(GetGameRandomState(), 777u);
				EXPECT_EQ(name, std::string(item.iName)) << "base " << base << " seed " << seed;
				++replayed;
			}
		}
	}
	// Items that are not magic are skipped above, so this makes sure that the comparison did run
	// often enough.
	EXPECT_GT(replayed, 100);

	SetTranslationCatalogue(&locale_);
	Item sabre;
	// A magic sabre may have a suffix alone, so the search goes on until there is a prefix as
	// well.
	for (uint32_t seed = 0; sabre.magical != item_quality::Magic || sabre.prePower == item_effect_type::Invalid; ++seed)
		sabre = test::GenerateSampleItem(Sample::Sabre, seed, 20, 1, true);
	// The last argument decides the form: false asks for the full base name, true for the short
	// one, and an empty value lets the width choose. A width of 253 still fits, and 254 does not.
	measurer_.width = 253;
	const std::string full = GetTranslatedItemNameMagical(sabre, false, true, std::nullopt);
	EXPECT_EQ(full, GetTranslatedItemNameMagical(sabre, false, true, std::nullopt)) << "the same text twice";
	EXPECT_EQ(full, GetTranslatedItemNameMagical(sabre, false, true, false));
	measurer_.width = 254;
	EXPECT_EQ(GetTranslatedItemNameMagical(sabre, false, true, std::nullopt), GetTranslatedItemNameMagical(sabre, false, true, true));
	// The table gives the sabre the same full and short name, so the two forms look alike. A
	// different short name makes the choice visible, and the row is put back at the end.
	ItemTable[Sample::Sabre].shortName = "Blade";
	EXPECT_NE(GetTranslatedItemNameMagical(sabre, false, true, std::nullopt), full);
	EXPECT_NE(GetTranslatedItemNameMagical(sabre, false, true, std::nullopt).find("[Blade]"), std::string::npos);
	ItemTable[Sample::Sabre].shortName = "Sabre";
}

} // namespace
} // namespace morvellian
