// The whole option catalogue against a table written out by hand: section, key, kind, display name,
// flags (I invisible, A expansion only, V classic only, R recreates the interface), items and default.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "options/options.hpp"

namespace morvellian {
namespace {

// One expected option entry, filled by position from the table below. Each field holds text,
// because the test turns the live entry into text as well and compares the two; a changed label,
// list or default therefore needs its row changed too.
struct Row {
	const char *key;
	const char *kind;
	const char *name;
	// The letters must stand in the order FlagText appends them: I, A, V, R. An invisible entry
	// that recreates the interface is written IR; RI would never match.
	const char *flags;
	// The format depends on the kind: enums give "value name" pairs joined by a bar, integers give
	// bare values joined by commas, and scales, resolutions and resamplers give descriptions
	// joined by a bar. Booleans, actions and the audio device leave it empty.
	const char *items;
	// Booleans use on or off, and an enum uses its raw number rather than its name. The default is
	// not looked up in the items: Game Mode lists the values 2 and 1, yet its row expects 0.
	const char *defaultValue;
};

// One expected category. The section is the key by which the test finds the live category, while
// name and description are only compared afterwards.
struct Category {
	const char *section;
	const char *name;
	const char *description;
	// Rows are matched to the live entries by position, so their order is part of what is tested.
	// An empty list demands a category without entries, as for Controller and NetMsg.
	std::vector<Row> rows;
};

// Shared by the six potion pickup rows. It has to equal the comma-joined values that Describe
// builds, with no spaces.
const char *const Pickup = "0,1,2,4,8,16";

// The order of the categories is free here, since each is looked up by its section; only the rows
// within one are ordered. Language, Mods, Network, Keymapping and Padmapping have no place in this
// table, so changes to their entries go unnoticed by it, though the order test below does name
// their keys.
const std::vector<Category> Catalogue {
	{ "GameMode", "Game Mode", "Game Mode Settings",
	    { { "Game", "Enum", "Game Mode", "I", "2 Vhorak|1 Ashmourn", "0" } } },
	{ "StartUp", "Start Up", "Start Up Settings",
	    {
	        { "Vhorak Intro", "Enum", "Intro", "V", "0 OFF|2 ON", "1" },
	        { "Ashmourn Intro", "Enum", "Intro", "A", "0 OFF|2 ON", "1" },
	        { "Splash", "Enum", "Splash", "", "2 Logo and Title Screen|1 Title Screen|0 None", "2" },
	    } },
	{ "Vhorak", "Vhorak", "Vhorak specific Settings",
	    {
	        { "LastSinglePlayerHero", "Int<unsigned int>", "", "IV", "0", "0" },
	        { "LastMultiplayerHero", "Int<unsigned int>", "", "IV", "0", "0" },
	    } },
	{ "Ashmourn", "Ashmourn", "Ashmourn specific Settings",
	    {
	        { "LastSinglePlayerHero", "Int<unsigned int>", "", "IA", "0", "0" },
	        { "LastMultiplayerHero", "Int<unsigned int>", "", "IA", "0", "0" },
	    } },
	{ "Controller", "Controller", "Controller Settings", {} },
	{ "NetMsg", "Chat", "Chat Settings", {} },
	{ "Audio", "Audio", "Audio Settings",
	    {
	        { "Sound Volume", "Int<int>", "Sound Volume", "I", "-400", "-400" },
	        { "Audio Cues Volume", "Int<int>", "Audio Cues Volume", "I", "-400", "-400" },
	        { "Music Volume", "Int<int>", "Music Volume", "I", "-400", "-400" },
	        { "Walking Sound", "Boolean", "Walking Sound", "", "", "off" },
	        { "Auto Equip Sound", "Boolean", "Auto Equip Sound", "", "", "off" },
	        { "Item Pickup Sound", "Boolean", "Item Pickup Sound", "", "", "off" },
	        { "Sample Rate", "Int<unsigned int>", "Sample Rate", "", "22050,44100,48000", "22050" },
	        { "Channels", "Int<unsigned char>", "Channels", "", "1,2", "2" },
	        { "Buffer Size", "Int<unsigned int>", "Buffer Size", "", "1024,2048,5120", "2048" },
	        { "Resampler", "Resampler", "Resampler", "R", "Speex|SDL", "Speex" },
	        { "Resampling Quality", "Int<unsigned char>", "Resampling Quality", "", "0,1,2,3,4,5", "3" },
	        { "Device", "AudioDevice", "Device", "", "", "" },
	        { "Sound Pack", "Enum", "Sound Pack", "",
	            "0 Vhorak (original)|1 Vhorak II|2 Vhorak II Ascendant (Classic)|3 Vhorak II Ascendant (Advanced)", "0" },
	        { "Import Vhorak II Sounds", "Action", "Import Vhorak II sounds", "", "", "" },
	        { "Import Vhorak II Ascendant Sounds", "Action", "Import Vhorak II Ascendant sounds", "", "", "" },
	    } },
	{ "Graphics", "Graphics", "Graphics Settings",
	    {
	        { "", "Resolution", "Resolution", "R", "640x480", "640x480" },
	        { "Fullscreen", "Boolean", "Fullscreen", "R", "", "on" },
	        { "Fit to Screen", "Boolean", "Fit to Screen", "R", "", "on" },
	        { "Upscale", "Boolean", "Upscale", "IR", "", "on" },
	        { "Scaling Quality", "Enum", "Scaling Quality", "", "0 Nearest Pixel|1 Bilinear|2 Anisotropic", "2" },
	        { "Integer Scaling", "Boolean", "Integer Scaling", "R", "", "off" },
	        { "Frame Rate Control", "Enum", "Frame Rate Control", "R", "0 None|1 Vertical Sync|2 Limit FPS", "1" },
	        { "Brightness Correction", "Int<int>", "Brightness Correction", "I", "0", "0" },
	        { "Zoom Level", "ZoomLevel", "Zoom", "", "1x|1.25x|1.5x|1.75x|2x|2.25x|2.5x|2.75x|3x|3.25x|3.5x|3.75x|4x", "4" },
	        { "UI Scale", "QuarterScale", "UI Scale", "", "1x|1.25x|1.5x|1.75x|2x|2.25x|2.5x|2.75x|3x|3.25x|3.5x|3.75x|4x", "4" },
	        { "Hover Outlines", "Boolean", "Hover outlines", "I", "", "on" },
	        { "Outline Width", "Int<int>", "Outline width", "I", "2,3,4,5,6,7,8,9,10,11,12", "4" },
	        { "HD Art", "Boolean", "HD Art", "I", "", "on" },
	        { "HD Graphics", "Boolean", "HD Graphics", "I", "", "on" },
	        { "Show FPS", "Boolean", "Show FPS", "", "", "off" },
	        { "Host FPS", "Boolean", "Show FPS", "I", "", "on" },
	        { "Camera Mode", "Enum", "Camera Mode", "", "0 Isometric|1 First person|2 Third person", "0" },
	        { "Host Render Mode", "Enum", "Render Mode", "I", "0 3D world|1 Original graphics|2 HD 2D", "0" },
	        { "First Person View", "Boolean", "First Person View", "I", "", "off" },
	        { "First Person Field of View", "Int<int>", "Field of View", "", "60,65,70,75,80,85,90,95,100,105,110", "95" },
	        { "First-Person Weapon", "Boolean", "First-Person Weapon", "", "", "on" },
	        { "First Person Head Bob", "Boolean", "Head Bob", "", "", "on" },
	        { "First Person Full Body", "Boolean", "Full-Body Awareness", "", "", "on" },
	        { "Third Person Style", "Enum", "Third-Person Camera", "", "0 Over the shoulder|1 Orbit chase", "0" },
	        { "Third Person Distance", "Int<int>", "Third-Person Distance", "", "8,10,12,14,16,18,20,22,25,28,32,36,40,45,50,60", "22" },
	        { "Per-pixel Lighting", "Boolean", "Per-pixel Lighting", "", "", "on" },
	        { "Ray Traced Lighting", "Boolean", "Ray Traced Lighting", "", "", "on" },
	        { "Lighting Quality", "Enum", "Lighting Quality", "", "0 Low|1 High", "1" },
	        { "Light List Debug", "Boolean", "Light List Debug", "", "", "off" },
	        { "Light Geometry Debug", "Boolean", "Light Geometry Debug", "", "", "off" },
	        { "Light Diagnostics Debug", "Boolean", "Light Diagnostics Debug", "", "", "off" },
	        { "Lighting Bloom", "Boolean", "Lighting Bloom", "", "", "on" },
	        { "Hybrid Lighting", "Boolean", "Hybrid Lighting", "I", "", "off" },
	        { "Hybrid Normal Maps", "Boolean", "Hybrid Normal Maps", "I", "", "on" },
	        { "Hybrid Ambient", "Int<int>", "Hybrid Ambient", "I", "0,10,20,30,40,50,60,70,80,90,100", "60" },
	        { "Hybrid Debug View", "Enum", "Hybrid Debug View", "I", "0 Off|1 Kind|2 Height|3 Normal|4 Lighting|5 Volume|6 Emissive", "0" },
	        { "3D Warrior Model", "Boolean", "3D Warrior Model", "I", "", "on" },
	        { "3D Rogue Model", "Boolean", "3D Rogue Model", "I", "", "on" },
	        { "3D Sorcerer Model", "Boolean", "3D Sorcerer Model (WIP)", "I", "", "off" },
	        { "Color Cycling", "Boolean", "Color Cycling", "", "", "on" },
	        { "Alternate nest art", "Boolean", "Alternate nest art", "A", "", "off" },
	        // The SDL library of the build is newer than 2.0.12: the hardware cursor is offered.
	        { "Hardware Cursor", "Boolean", "Hardware Cursor", "R", "", "on" },
	        { "Hardware Cursor For Items", "Boolean", "Hardware Cursor For Items", "", "", "off" },
	        { "Hardware Cursor Maximum Size", "Int<int>", "Hardware Cursor Maximum Size", "R", "0,64,128,256,512", "128" },
	    } },
	{ "Game", "Gameplay", "Gameplay Settings",
	    {
	        { "Speed", "Int<int>", "Speed", "I", "20", "20" },
	        { "Friendly Fire", "Boolean", "Friendly Fire", "", "", "on" },
	        { "MultiplayerFullQuests", "Boolean", "Full quests in Multiplayer", "", "", "off" },
	        { "Randomize Quests", "Boolean", "Randomize Quests", "", "", "on" },
	        { "Theo Quest", "Boolean", "Theo Quest", "A", "", "off" },
	        { "Cow Quest", "Boolean", "Cow Quest", "A", "", "off" },
	        { "Run in Town", "Boolean", "Run in Town", "", "", "off" },
	        { "Enable Run", "Boolean", "Enable Run", "", "", "on" },
	        { "Smooth Movement", "Boolean", "Smooth Movement", "", "", "on" },
	        { "Cathedral Portal", "Boolean", "Free town portal", "", "", "on" },
	        { "3D View Movement", "Enum", "Movement (3D)", "", "0 Smooth|1 Tile steps", "0" },
	        { "First Person Mouse Sensitivity", "Int<int>", "Mouse Sensitivity (3D)", "", "1,2,3,4,5,6,7,8,9,10,12,14,16,18,20", "5" },
	        { "First Person Invert Mouse Y", "Boolean", "Invert Mouse Y", "", "", "off" },
	        { "Quick Cast", "Boolean", "Quick Cast", "", "", "off" },
	        { "Test Bard", "Boolean", "Test Bard", "A", "", "off" },
	        { "Test Barbarian", "Boolean", "Test Barbarian", "A", "", "off" },
	        { "Experience Bar", "Boolean", "Experience Bar", "", "", "off" },
	        { "Floating Item Info Box", "Boolean", "Floating Item Info Box", "", "", "off" },
	        { "Store UI", "Enum", "Store UI", "", "0 Text-only list|1 List with item graphics|2 Visual grid", "0" },
	        { "Show health values", "Boolean", "Show health values", "", "", "off" },
	        { "Show mana values", "Boolean", "Show mana values", "", "", "off" },
	        { "Show Multiplayer Party Information", "Boolean", "Show Party Information", "", "", "off" },
	        { "Enemy Health Bar", "Boolean", "Enemy Health Bar", "", "", "off" },
	        { "Show Monster Type", "Boolean", "Show Monster Type", "", "", "off" },
	        { "Show Item Labels", "Boolean", "Show Item Labels", "", "", "off" },
	        { "Auto Refill Belt", "Boolean", "Auto Refill Belt", "", "", "off" },
	        { "Auto Equip Weapons", "Boolean", "Auto Equip Weapons", "", "", "on" },
	        { "Auto Equip Armor", "Boolean", "Auto Equip Armor", "", "", "off" },
	        { "Auto Equip Helms", "Boolean", "Auto Equip Helms", "", "", "off" },
	        { "Auto Equip Shields", "Boolean", "Auto Equip Shields", "", "", "off" },
	        { "Auto Equip Jewelry", "Boolean", "Auto Equip Jewelry", "", "", "off" },
	        { "Auto Gold Pickup", "Boolean", "Auto Gold Pickup", "", "", "off" },
	        { "Auto Elixir Pickup", "Boolean", "Auto Elixir Pickup", "", "", "off" },
	        { "Auto Oil Pickup", "Boolean", "Auto Oil Pickup", "A", "", "off" },
	        { "Heal Potion Pickup", "Int<int>", "Heal Potion Pickup", "", Pickup, "0" },
	        { "Full Heal Potion Pickup", "Int<int>", "Full Heal Potion Pickup", "", Pickup, "0" },
	        { "Mana Potion Pickup", "Int<int>", "Mana Potion Pickup", "", Pickup, "0" },
	        { "Full Mana Potion Pickup", "Int<int>", "Full Mana Potion Pickup", "", Pickup, "0" },
	        { "Rejuvenation Potion Pickup", "Int<int>", "Rejuvenation Potion Pickup", "", Pickup, "0" },
	        { "Full Rejuvenation Potion Pickup", "Int<int>", "Full Rejuvenation Potion Pickup", "", Pickup, "0" },
	        { "Auto Pickup in Town", "Boolean", "Auto Pickup in Town", "", "", "off" },
	        { "Disable Crippling Shrines", "Boolean", "Disable Crippling Shrines", "", "", "off" },
	        { "Grab Input", "Boolean", "Grab Input", "", "", "off" },
	        { "Pause Game When Window Loses Focus", "Boolean", "Pause Game When Window Loses Focus", "", "", "on" },
	        { "Skip loading screen threshold, ms", "Int<int>", "", "I", "0", "0" },
	    } },
	{ "VR", "Virtual Reality", "Virtual Reality Settings",
	    {
	        { "Enabled", "Boolean", "VR Mode", "", "", "off" },
	        { "Turn Mode", "Enum", "Turning", "", "0 Snap|1 Smooth", "0" },
	        { "Snap Turn Angle", "Int<int>", "Snap Turn Angle", "", "15,30,45,60,90", "30" },
	        { "Smooth Turn Speed", "Int<int>", "Smooth Turn Speed", "", "45,60,90,120,180,240", "120" },
	        { "Comfort Vignette", "Enum", "Comfort Vignette", "", "0 Off|1 Low|2 Medium|3 High", "2" },
	        { "World Scale", "Int<int>", "World Scale", "", "50,60,70,80,90,100,110,125,150,175,200", "100" },
	        { "Render Scale", "Int<int>", "Render Scale", "", "50,60,70,80,90,100", "80" },
	        { "Seated", "Boolean", "Seated Mode", "", "", "off" },
	        { "Move Direction", "Enum", "Move Direction", "", "0 Head|1 Controller", "0" },
	        { "Dominant Hand", "Enum", "Dominant Hand", "", "0 Right|1 Left", "0" },
	        { "Panel Distance", "Int<int>", "Screen Distance", "", "80,100,120,140,170,200,250", "140" },
	    } },
};

// Turns the flag bits into the letters of the table. A bit other than these four adds no letter,
// so an entry carrying one still matches its row.
std::string FlagText(OptionEntryFlags flags)
{
	std::string text;
	// These are separate tests, not a chain of else branches, so that flags add up: Invisible with
	// OnlyVhorak gives IV, and an entry with none of the four gives an empty string.
	if (HasAnyOf(flags, OptionEntryFlags::Invisible))
		text += 'I';
	if (HasAnyOf(flags, OptionEntryFlags::OnlyAshmourn))
		text += 'A';
	if (HasAnyOf(flags, OptionEntryFlags::OnlyVhorak))
		text += 'V';
	if (HasAnyOf(flags, OptionEntryFlags::RecreateUi))
		text += 'R';
	return text;
}

// Puts a bar between the parts, with none at either end. An empty list gives an empty string,
// which equals an empty items column.
std::string Join(const std::vector<std::string> &parts)
{
	return fmt::format("{}", fmt::join(parts, "|"));
}

/// The entry described in the table's terms: kind, items and default.
void Describe(OptionEntryBase &entry, std::string &kind, std::string &items, std::string &defaultValue)
{
	// The three output strings are written only where a kind has something to report, so the
	// caller must pass them in empty. An entry that matches no branch keeps an empty kind and
	// fails the comparison, as every row names a kind.
	std::vector<std::string> parts;
	// The first cast that succeeds decides the kind. A new entry class that derives from one
	// tested here would be caught by the earlier branch, so it needs a test before that branch or
	// inside it.
	if (auto *b = dynamic_cast<OptionEntryBoolean *>(&entry)) {
		kind = "Boolean";
		defaultValue = b->GetDefault() ? "on" : "off";
		// The first star follows the pointer, the second reads the entry's current value. Options
		// must still be at their defaults when this runs; a test in the same process that changed
		// one and did not restore it would fail here. The check does not stop the description.
		EXPECT_EQ(**b, b->GetDefault()) << entry.GetKey();
	} else if (auto *e = dynamic_cast<OptionEntryEnumBase *>(&entry)) {
		kind = "Enum";
		// Values and names are two parallel lists read with the same index. For Scaling Quality
		// this builds "0 Nearest Pixel", "1 Bilinear" and "2 Anisotropic" before they are joined.
		for (std::size_t i = 0; i < e->GetItemValues().size(); ++i)
			parts.push_back(fmt::format("{} {}", e->GetItemValues()[i], e->GetItemNames()[i]));
		items = Join(parts);
		defaultValue = fmt::format("{}", e->GetDefaultRaw());
		EXPECT_EQ(e->GetValueRaw(), e->GetDefaultRaw()) << entry.GetKey();
	} else if (auto *n = dynamic_cast<OptionEntryIntBase *>(&entry)) {
		// The common base hides the storage type, so a second round of casts recovers it, and a
		// change from int to unsigned int shows up as a different kind. A storage type outside
		// these four leaves the kind empty, which matches no row.
		if (dynamic_cast<OptionEntryInt<int> *>(&entry) != nullptr)
			kind = "Int<int>";
		else if (dynamic_cast<OptionEntryInt<unsigned int> *>(&entry) != nullptr)
			kind = "Int<unsigned int>";
		else if (dynamic_cast<OptionEntryInt<unsigned char> *>(&entry) != nullptr)
			kind = "Int<unsigned char>";
		else if (dynamic_cast<OptionEntryInt<unsigned short> *>(&entry) != nullptr)
			kind = "Int<unsigned short>";
		std::vector<std::string> values;
		for (int32_t v : n->GetItemValues())
			values.push_back(fmt::format("{}", v));
		// Commas set integer lists apart from the bar-joined lists of the other kinds: Channels
		// becomes "1,2".
		items = fmt::format("{}", fmt::join(values, ","));
		defaultValue = fmt::format("{}", n->GetDefaultRaw());
		EXPECT_EQ(n->GetValueRaw(), n->GetDefaultRaw()) << entry.GetKey();
	} else if (auto *q = dynamic_cast<OptionEntryQuarterScale *>(&entry)) {
		// A zoom level entry also passes the quarter scale cast, so the narrower type has to be
		// asked for inside this branch; otherwise Zoom Level and UI Scale would report the same
		// kind.
		kind = dynamic_cast<OptionEntryZoomLevel *>(&entry) != nullptr ? "ZoomLevel" : "QuarterScale";
		for (std::size_t i = 0; i < q->GetListSize(); ++i)
			parts.emplace_back(q->GetListDescription(i));
		items = Join(parts);
		// Items and default are in different terms here: the list holds descriptions such as
		// 1.25x, while this is the stored number, expected to be 4. It is also the current value,
		// because this branch asks for no separate default.
		defaultValue = fmt::format("{}", **q);
	} else if (auto *r = dynamic_cast<OptionEntryResolution *>(&entry)) {
		kind = "Resolution";
		for (std::size_t i = 0; i < r->GetListSize(); ++i)
			parts.emplace_back(r->GetListDescription(i));
		items = Join(parts);
		// The current size stands in for the default and is spelled like the list descriptions, so
		// 640 and 480 become 640x480.
		defaultValue = fmt::format("{}x{}", (**r).width, (**r).height);
	} else if (auto *s = dynamic_cast<OptionEntryResampler *>(&entry)) {
		kind = "Resampler";
		for (std::size_t i = 0; i < s->GetListSize(); ++i)
			parts.emplace_back(s->GetListDescription(i));
		items = Join(parts);
		// The current value is passed on as a position in the list, so the descriptions must stay
		// in the order of the values for the right name to come out.
		defaultValue = std::string(s->GetListDescription(**s));
	} else if (auto *d = dynamic_cast<OptionEntryAudioDevice *>(&entry)) {
		// Only the current device is reported and items stays empty, so the number and names of
		// the devices on the machine running the test do not affect the result.
		kind = "AudioDevice";
		defaultValue = **d;
	} else if (dynamic_cast<OptionEntryAction *>(&entry) != nullptr) {
		// An action has neither a list nor a value; items and default stay empty, as in the two
		// import rows.
		kind = "Action";
	}
}

TEST(OptionCatalogueTest, EveryCategoryAndEntryMatchesTheCatalogue)
{
	Options &options = OptionsInstance();
	// The VR category is listed only while this flag is set, and the table has a section for it.
	// The flag is cleared as soon as the list is taken, before any assertion can leave the test
	// early, because the order test starts by expecting the list without VR. The collected
	// pointers are used after that.
	SetXrActive(true);
	std::vector<OptionCategoryBase *> categories = options.GetCategories();
	SetXrActive(false);

	for (const Category &expected : Catalogue) {
		SCOPED_TRACE(expected.section);
		OptionCategoryBase *category = nullptr;
		// The search runs to the end instead of stopping at a hit, so with a repeated key the last
		// category would be the one compared.
		for (OptionCategoryBase *c : categories) {
			if (c->GetKey() == expected.section)
				category = c;
		}
		// A fatal check, since the pointer is followed next. It ends the whole test, so the
		// sections after a missing one are not compared in that run.
		ASSERT_NE(category, nullptr);
		EXPECT_STREQ(category->GetRawName(), expected.name);
		EXPECT_STREQ(category->GetRawDescription(), expected.description);
		std::vector<OptionEntryBase *> entries = category->GetEntries();
		// Equal sizes are required before the loop, which uses one index for both lists. An added
		// or removed option stops here, before a shift could make each later row fail.
		ASSERT_EQ(entries.size(), expected.rows.size());
		for (std::size_t i = 0; i < entries.size(); ++i) {
			const Row &row = expected.rows[i];
			SCOPED_TRACE(row.key);
			OptionEntryBase &entry = *entries[i];
			// Declared anew for each entry, because Describe leaves some of them untouched: a
			// Boolean following an enum would otherwise inherit the enum's items.
			std::string kind, items, defaultValue;
			Describe(entry, kind, items, defaultValue);
			// The row number, counted from 1, helps where the key cannot: the Resolution entry has
			// an empty key, so the trace above shows nothing for it.
			EXPECT_EQ(entry.GetKey(), row.key) << "row " << i + 1;
			EXPECT_EQ(kind, row.kind);
			EXPECT_STREQ(entry.GetRawName(), row.name);
			EXPECT_EQ(FlagText(entry.GetFlags()), row.flags);
			EXPECT_EQ(items, row.items);
			EXPECT_EQ(defaultValue, row.defaultValue);
		}
	}
}

TEST(OptionCatalogueTest, CategoryOrderFollowsTheXrFlag)
{
	Options &options = OptionsInstance();
	// The complete list in its expected order; the comparison fails on a missing, additional or
	// moved category alike.
	const std::vector<std::string_view> withoutXr { "Language", "Mods", "GameMode", "StartUp", "Graphics", "Audio", "Vhorak",
		"Ashmourn", "Game", "Controller", "Network", "NetMsg", "Keymapping", "Padmapping" };
	std::vector<std::string_view> keys;
	for (OptionCategoryBase *c : options.GetCategories())
		keys.push_back(c->GetKey());
	EXPECT_EQ(keys, withoutXr);

	SetXrActive(true);
	// The keys of the first pass have to go, or the second list would be appended to them and the
	// count would be 29 instead of 15.
	keys.clear();
	for (OptionCategoryBase *c : options.GetCategories())
		keys.push_back(c->GetKey());
	SetXrActive(false);
	// The flag is already cleared, so a failure here leaves no VR category behind for other tests.
	// The size is checked first because the next line reads index 5.
	ASSERT_EQ(keys.size(), 15U);
	// VR comes directly after Graphics at index 4 and pushes Audio to 6. For this second list only
	// the size and this position are checked.
	EXPECT_EQ(keys[5], "VR");
}

TEST(OptionCatalogueTest, DescriptionsAreTheUntranslatedTexts)
{
	Options &options = OptionsInstance();
	EXPECT_STREQ(options.GameMode.gameMode.GetRawDescription(), "Play Vhorak or Ashmourn.");
	// The apostrophe is the typographic character U+2019, not the ASCII one, and the comparison is
	// exact.
	EXPECT_STREQ(options.Graphics.alternateNestArt.GetRawDescription(), "The game will use an alternative palette for Ashmourn\u2019s nest tileset.");
	EXPECT_STREQ(options.Graphics.perPixelLighting.GetRawDescription(), "Subtile lighting for smoother light gradients.");
	EXPECT_STREQ(options.Audio.importVhorak2Sounds.GetRawDescription(),
	    "Imports (again) the sounds of an installed Vhorak II. Set [Audio] Vhorak II Path in vhorak.ini if it is not found.");
	// This asks for an empty string; a null pointer would fail, as EXPECT_STREQ treats the two as
	// different.
	EXPECT_STREQ(options.Gameplay.skipLoadingScreenThresholdMs.GetRawDescription(), "");
	EXPECT_STREQ(options.Vr.worldScale.GetRawDescription(),
	    "Size of the world around you in percent. 100 makes the warrior 1.85 m tall; larger values make the world feel bigger.");
	// Exact equality works because both sides are the same float. Without the F suffix the literal
	// would be a double, which differs slightly from the float nearest to 0.07.
	EXPECT_EQ(options.Controller.StickDeadZone, 0.07F);
	EXPECT_STREQ(options.Network.szBindAddress, "0.0.0.0");
	// A fatal check, so that index 9 below exists. Keys count from 1 while indices count from 0:
	// entry 0 is QuickMessage1 and entry 9 is QuickMessage10.
	ASSERT_EQ(QuickMessages.size(), 10U);
	EXPECT_STREQ(QuickMessages[0].key, "QuickMessage1");
	EXPECT_STREQ(QuickMessages[3].message, "Now you DIE!");
	EXPECT_STREQ(QuickMessages[9].key, "QuickMessage10");
	EXPECT_STREQ(QuickMessages[9].message, "I'm waiting.");
}

TEST(OptionCatalogueTest, SettingsScreenListsTheGameSpecificEntries)
{
	// Rows the settings screen shows: neither Invisible nor marked for the game that is not active.
	auto listed = [](OptionCategoryBase &category, OptionEntryFlags inactiveGame) {
		// Counts an entry only if it has neither bit of the combined mask; sharing one of them is
		// enough to leave it out.
		std::size_t count = 0;
		for (OptionEntryBase *entry : category.GetEntries()) {
			if (!HasAnyOf(entry->GetFlags(), OptionEntryFlags::Invisible | inactiveGame))
				++count;
		}
		return count;
	};
	Options &options = OptionsInstance();
	// The Gameplay table has 45 rows. Speed and the loading screen threshold are invisible, which
	// leaves 43, and the five rows marked A drop out as well, which leaves 38.
	EXPECT_EQ(listed(options.Gameplay, OptionEntryFlags::OnlyAshmourn), 38U);
	// No Gameplay row is marked V, so only the two invisible ones are missing. A new visible row
	// changes this number, and the one above too unless it is marked A.
	EXPECT_EQ(listed(options.Gameplay, OptionEntryFlags::OnlyVhorak), 43U);
	EXPECT_EQ(listed(options.GameMode, OptionEntryFlags::OnlyVhorak), 0U);
	// The mask names the other game's flag, so it is the Invisible bit on both hero entries that
	// brings this to zero.
	EXPECT_EQ(listed(options.Vhorak, OptionEntryFlags::OnlyAshmourn), 0U);
}

} // namespace
} // namespace morvellian
