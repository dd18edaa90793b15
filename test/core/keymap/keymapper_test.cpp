// Keyboard and gamepad actions: binding, lookup by input and by name, loading and saving.
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "options/controller_buttons.hpp"
#include "options/keymapper.hpp"
#include "options/settings_file.hpp"

namespace morvellian {
namespace {

// Exercises how keyboard and pad actions are declared, bound, looked up and stored. The tests add
// actions, turn them into entries with CommitActions, bind them through SetValue or LoadFromIni,
// and then look them up by input or by name. An input of 0 means unbound for both devices. A pad
// input packs the button into the high byte and an optional modifier into the low byte. Stored
// bindings live in the settings behind GetOptionsIni, which outlive a test, so the fixture empties
// both sections afterwards.
constexpr uint32_t KeyF5 = 0x4000003E;
constexpr uint32_t KeyM = 'M';

// Keeps the order of the entries, so comparing the result checks the order as well as the content.
std::vector<std::string> Keys(OptionCategoryBase &category)
{
	std::vector<std::string> keys;
	for (OptionEntryBase *entry : category.GetEntries())
		keys.emplace_back(entry->GetKey());
	return keys;
}

class MappingTest : public ::testing::Test {
protected:
	void TearDown() override
	{
		// An empty IniValues leaves the key absent, which makes the next LoadFromIni take the
		// default. Leftover keys would otherwise override the defaults that other tests pass to
		// AddAction.
		for (const char *section : { "Keymapping", "Padmapping" }) {
			for (const std::string &key : GetOptionsIni().GetKeys(section))
				GetOptionsIni().SetValues(section, key, IniValues());
		}
		ControllerLayout = 0;
	}
};

TEST_F(MappingTest, KeyNamesTableHasEveryNameOnceBothWays)
{
	KeymapperOptions keys;
	// The count catches a name added or dropped outside the samples. The samples sit where the
	// codes jump: F12 is 0x40000045 but F13 is 0x40000068, and keypad 0 comes after keypad 9.
	EXPECT_EQ(keys.KeyNameCount(), 105U);
	// clang-format off
	const std::vector<std::pair<uint32_t, std::string_view>> samples {
		{ 'A', "A" }, { '0', "0" }, { 0x4000003A, "F1" }, { 0x40000045, "F12" }, { 0x40000068, "F13" }, { 0x40000073, "F24" },
		{ 0x40000062, "KEYPADNUM 0" }, { 0x40000061, "KEYPADNUM 9" }, { 0x80000002, "MMOUSE" }, { 0x80010003, "SCROLLRIGHTMOUSE" },
		{ 96, "`" }, { 92, "\\" }, { 127, "DELETE" }, { 0x40000063, "KEYPAD DECIMAL" },
	};
	// clang-format on
	for (const auto &[code, name] : samples) {
		EXPECT_EQ(keys.KeyName(code), name);
		EXPECT_EQ(keys.KeyCode(name), code);
	}
	// Letters are known by their uppercase code, so 'a' has no name although 'A' does. A code
	// without a name gives an empty text, not an error.
	EXPECT_EQ(keys.KeyName('a'), "");
	EXPECT_EQ(keys.KeyName(SDLK_ESCAPE), "");
}

TEST_F(MappingTest, ActionsRunInTheOrderTheyWereAddedAndNumberedOnesFormatTheirKeys)
{
	KeymapperOptions keys;
	keys.AddAction("Inventory", "Inventory", "Open the inventory.", 'I', nullptr);
	// The number replaces {} in both the key and the display name, so i = 3 gives "BeltItem3" and
	// "Belt item 3", with '0' + 3 = '3' as its default key.
	for (uint32_t i = 1; i <= 3; ++i)
		keys.AddAction("BeltItem{}", "Belt item {}", "Use belt item.", '0' + i, nullptr, nullptr, nullptr, i);
	keys.CommitActions();
	EXPECT_EQ(Keys(keys), (std::vector<std::string> { "Inventory", "BeltItem1", "BeltItem2", "BeltItem3" }));
	EXPECT_EQ(keys.GetEntries()[3]->GetName(), "Belt item 3");
	EXPECT_EQ(keys.GetEntries()[0]->GetName(), "Inventory");
	EXPECT_EQ(keys.GetEntries()[0]->GetType(), OptionEntryType::Key);

	PadmapperOptions pad;
	pad.AddAction("A", "A", "", 0, nullptr);
	pad.AddAction("QuickSpell{}", "Quick spell {}", "", 0, nullptr, nullptr, nullptr, 2);
	pad.CommitActions();
	// A second commit must not add the entries again, and an action added after the commit does
	// not become an entry. That is why two keys are expected here and not three or more.
	pad.CommitActions();
	pad.AddAction("Late", "Late", "", 0, nullptr);
	EXPECT_EQ(Keys(pad), (std::vector<std::string> { "A", "QuickSpell2" }));
	EXPECT_EQ(pad.GetEntries()[1]->GetType(), OptionEntryType::PadKey);
}

TEST_F(MappingTest, BindingAKeyTakesItFromAnotherActionAndUnknownKeysAreRefused)
{
	KeymapperOptions keys;
	keys.AddAction("QuickSpell1", "Quick spell 1", "", KeyF5, nullptr);
	keys.AddAction("QuickSave", "Quick save", "", 0, nullptr);
	keys.CommitActions();
	auto &spell = static_cast<KeymapperOptions::Action &>(*keys.GetEntries()[0]);
	auto &save = static_cast<KeymapperOptions::Action &>(*keys.GetEntries()[1]);

	// Binds the key explicitly, so the conflict below does not depend on the default having been
	// applied.
	ASSERT_TRUE(spell.SetValue(KeyF5));
	EXPECT_EQ(keys.FindAction(KeyF5), &spell);
	// Static because SDL takes a plain function pointer: the lambda can't capture, but it can
	// reach a static local. The vector survives a repeated run of the test, hence the clear.
	static std::vector<std::string> logged;
	logged.clear();
	SDL_LogOutputFunction previous = nullptr;
	void *previousData = nullptr;
	SDL_LogGetOutputFunction(&previous, &previousData);
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) { logged.emplace_back(message); }, nullptr);
	// EXPECT and not ASSERT, since a fatal failure would return before the previous log function
	// is put back.
	EXPECT_TRUE(save.SetValue(KeyF5));
	SDL_LogSetOutputFunction(previous, previousData);
	// The message gives the key code in decimal, 0x4000003E = 1073741886, and the old owner's
	// display name, not its key. Comparing the whole vector also proves that nothing else was
	// logged, for instance by the earlier SetValue.
	EXPECT_EQ(logged, std::vector<std::string> { "Keymapper: key '1073741886' is already bound to action 'Quick spell 1', overwriting" });
	EXPECT_EQ(keys.FindAction(KeyF5), &save);
	EXPECT_EQ(spell.GetBoundKey(), 0U);
	EXPECT_EQ(spell.GetValueDescription(), "");
	EXPECT_EQ(save.GetValueDescription(), "F5");

	// 'm' has no name in the table, so the call is refused and the existing binding stays.
	EXPECT_FALSE(save.SetValue('m'));
	EXPECT_EQ(save.GetBoundKey(), KeyF5);
	// Binding a new key must also release the old one, or F5 would still find this action.
	EXPECT_TRUE(save.SetValue(KeyM));
	EXPECT_EQ(keys.FindAction(KeyF5), nullptr);
	EXPECT_EQ(keys.FindAction(KeyM), &save);
	EXPECT_EQ(keys.KeyNameForAction("QuickSave"), "M");
	// A known action without a key and an unknown action both give an empty text, so callers can't
	// tell them apart by it.
	EXPECT_EQ(keys.KeyNameForAction("QuickSpell1"), "");
	EXPECT_EQ(keys.KeyNameForAction("Nothing"), "");

	// 0 is accepted although it names no key: it is how a binding is removed.
	EXPECT_TRUE(save.SetValue(0));
	EXPECT_EQ(keys.FindAction(KeyM), nullptr);
}

TEST_F(MappingTest, KeysLoadFromTheSettingsOrFallBackToTheirDefaults)
{
	struct Case {
		const char *name;
		std::vector<std::string> values; ///< empty: no key in the file
		uint32_t expected;
	};
	// An empty value is a deliberate "no key" and differs from an absent one: the first gives 0,
	// the second the default. With { "F5", "M" } the later value wins, so M is bound.
	const std::vector<Case> cases {
		{ "absent key takes the default", {}, 'I' },
		{ "a known name", { "F5" }, KeyF5 },
		{ "the last of repeated values", { "F5", "M" }, KeyM },
		{ "an empty value stays unbound", { "" }, 0 },
		{ "an unknown name takes the default", { "NOSUCHKEY" }, 'I' },
		{ "names are exact", { "f5" }, 'I' },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<IniValue> values;
		for (const std::string &value : c.values)
			values.push_back({ std::nullopt, value });
		// An empty list also clears what the previous case stored, so the absent case works at any
		// position.
		GetOptionsIni().SetValues("Keymapping", "Inventory", IniValues(values));
		// Built anew for each case so that no binding carries over from the one before.
		KeymapperOptions keys;
		keys.AddAction("Inventory", "Inventory", "", 'I', nullptr);
		keys.CommitActions();
		auto &action = static_cast<KeymapperOptions::Action &>(*keys.GetEntries()[0]);
		action.LoadFromIni("Keymapping");
		EXPECT_EQ(action.GetBoundKey(), c.expected);
	}
}

TEST_F(MappingTest, KeysSaveTheirNamesAndUnboundAsAnEmptyValue)
{
	KeymapperOptions keys;
	keys.AddAction("Inventory", "Inventory", "", 'I', nullptr);
	keys.AddAction("Map", "Map", "", 0, nullptr);
	keys.CommitActions();
	// Nothing is stored yet, so loading applies the defaults: 'I' for Inventory and no key for
	// Map.
	for (OptionEntryBase *entry : keys.GetEntries())
		entry->LoadFromIni("Keymapping");
	for (OptionEntryBase *entry : keys.GetEntries())
		entry->SaveToIni("Keymapping");
	EXPECT_EQ(GetOptionsIni().GetString("Keymapping", "Inventory", "?"), "I");
	// Looks at the value list because GetString hands back its fallback for an empty value, which
	// would look the same as an absent key.
	ASSERT_EQ(GetOptionsIni().GetValues("Keymapping", "Map").size(), 1U);
	EXPECT_EQ(GetOptionsIni().GetValues("Keymapping", "Map")[0].value, "");

	// The saved text reads back the same, also through the file format.
	auto parsed = IniFile::Parse(GetOptionsIni().Serialize());
	ASSERT_TRUE(parsed.has_value()) << parsed.error();
	GetOptionsIni() = std::move(*parsed);
	KeymapperOptions again;
	// The defaults differ from the saved bindings on purpose. If loading fell back to them, 'I'
	// would find nothing and 'M' would find Map, and both checks below would fail.
	again.AddAction("Inventory", "Inventory", "", 'B', nullptr);
	again.AddAction("Map", "Map", "", 'M', nullptr);
	again.CommitActions();
	for (OptionEntryBase *entry : again.GetEntries())
		entry->LoadFromIni("Keymapping");
	EXPECT_EQ(again.FindAction('I'), again.GetEntries()[0]);
	EXPECT_EQ(again.FindAction('M'), nullptr);
}

TEST_F(MappingTest, PadBindingsLoadFromButtonNamesWithAnOptionalModifier)
{
	struct Case {
		const char *value; ///< nullptr: no key in the file
		uint16_t expected;
	};
	constexpr uint16_t Default = 4 * 256; // A
	// The part before the plus goes to the low byte: Select is 13 and Up is 14, so "Select+Up" is
	// 14 * 256 + 13 = 0x0E0D. In "LB+RT+X" the third part is dropped, leaving RT (3) with modifier
	// LB (10). "Start+" has an empty button and becomes unbound, while an unknown name in either
	// place brings back the default.
	const std::vector<Case> cases {
		{ nullptr, Default },
		{ "Select+Up", 0x0E0D },
		{ "Start", 12 * 256 },
		{ "Start+", 0 },
		{ "", 0 },
		{ "LB+RT+X", 3 * 256 + 10 },
		{ "Nope", Default },
		{ "Nope+A", Default },
		{ "start", Default },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value != nullptr ? c.value : "(absent)");
		if (c.value == nullptr)
			GetOptionsIni().SetValues("Padmapping", "PrimaryAction", IniValues());
		else
			GetOptionsIni().SetString("Padmapping", "PrimaryAction", c.value);
		PadmapperOptions pad;
		pad.AddAction("PrimaryAction", "Primary action", "", Default, nullptr);
		pad.CommitActions();
		auto &action = static_cast<PadmapperOptions::Action &>(*pad.GetEntries()[0]);
		action.LoadFromIni("Padmapping");
		EXPECT_EQ(action.GetBoundInput(), c.expected);
	}
}

TEST_F(MappingTest, PadBindingsSaveAsModifierPlusButton)
{
	PadmapperOptions pad;
	pad.AddAction("Menu", "Menu", "", 0x0E0D, nullptr);
	pad.AddAction("Cast", "Cast", "", 6 * 256, nullptr);
	pad.AddAction("None", "None", "", 0, nullptr);
	// Button 1 has no name to write, so saving leaves the key out. That differs from the unbound
	// action above, which is written with an empty value.
	pad.AddAction("Odd", "Odd", "", 1 * 256, nullptr);
	pad.CommitActions();
	for (OptionEntryBase *entry : pad.GetEntries()) {
		entry->LoadFromIni("Padmapping");
		entry->SaveToIni("Padmapping");
	}
	EXPECT_EQ(GetOptionsIni().GetString("Padmapping", "Menu", "?"), "Select+Up");
	EXPECT_EQ(GetOptionsIni().GetString("Padmapping", "Cast", "?"), "X");
	EXPECT_EQ(GetOptionsIni().GetValues("Padmapping", "None").size(), 1U);
	EXPECT_EQ(GetOptionsIni().GetString("Padmapping", "None", "?"), "?") << "unbound saves an empty value";
	EXPECT_TRUE(GetOptionsIni().GetValues("Padmapping", "Odd").empty()) << "a button without a name is not written";
}

TEST_F(MappingTest, AHeldModifierComboWinsOverThePlainButton)
{
	PadmapperOptions pad;
	bool menuEnabled = true;
	// The two inputs share button 5 but differ in the low byte, so they count as different
	// bindings and neither takes the input from the other.
	pad.AddAction("Plain", "Plain", "", 5 * 256, nullptr);
	pad.AddAction("Combo", "Combo", "", 5 * 256 + 13, nullptr, nullptr, [&menuEnabled] { return menuEnabled; });
	pad.CommitActions();
	for (OptionEntryBase *entry : pad.GetEntries())
		entry->LoadFromIni("Padmapping");
	const OptionEntryBase *plain = pad.GetEntries()[0];
	const OptionEntryBase *combo = pad.GetEntries()[1];

	bool selectHeld = false;
	// Stands in for the pad state: it answers true for an input whose low byte is 13, and only
	// while selectHeld is set.
	const auto held = [&selectHeld](uint16_t input) { return (input & 0xFF) == 13 && selectHeld; };
	EXPECT_EQ(pad.FindAction(5, held), plain);
	selectHeld = true;
	EXPECT_EQ(pad.FindAction(5, held), combo);
	// The combo is still held, but its enabled callback now says no, so the search goes on to the
	// plain binding instead of ending without a result.
	menuEnabled = false;
	EXPECT_EQ(pad.FindAction(5, held), plain);
	EXPECT_EQ(pad.FindAction(6, held), nullptr);

	// An unknown action gives 0 here and an empty text by name, the same answers as for an unbound
	// one.
	EXPECT_EQ(pad.ButtonComboForAction("Combo"), 5 * 256 + 13);
	EXPECT_EQ(pad.InputNameForAction("Combo"), "Select+B");
	EXPECT_EQ(pad.InputNameForAction("Combo", true), "Sel+B");
	EXPECT_EQ(pad.InputNameForAction("Missing"), "");
	EXPECT_EQ(pad.ButtonComboForAction("Missing"), 0);
}

TEST_F(MappingTest, PadBindingTextsShortenEachPartToThreeCharacters)
{
	PadmapperOptions pad;
	pad.AddAction("Menu", "Menu", "", 12 * 256, nullptr);
	pad.CommitActions();
	auto &action = static_cast<PadmapperOptions::Action &>(*pad.GetEntries()[0]);
	action.LoadFromIni("Padmapping");
	// The flag asks for the short form. Each part is cut by itself, so "Start+Up" becomes
	// "Sta+Up", not "Sta"; "Up" is under three characters and stays whole.
	EXPECT_EQ(action.GetValueDescription(), "Start");
	EXPECT_EQ(action.GetValueDescription(true), "Sta");

	// Another layout rebuilds the texts when they are next asked for.
	action.SetValue(0);
	EXPECT_EQ(action.GetValueDescription(), "");
	ControllerLayout = 3;
	// 14 * 256 + 12 is button Up with modifier Start. Both names are the same in layouts 3 and 0,
	// so going back to layout 0 must leave the short text unchanged.
	action.SetValue(14 * 256 + 12);
	EXPECT_EQ(action.GetValueDescription(), "Start+Up");
	EXPECT_EQ(action.GetValueDescription(true), "Sta+Up");
	ControllerLayout = 0;
	EXPECT_EQ(action.GetValueDescription(true), "Sta+Up");
}

} // namespace
} // namespace morvellian
