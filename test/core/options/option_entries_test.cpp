/*
 * Exercises each kind of option entry on its own: loading from the settings, choosing by list
 * index, the text shown, callbacks and saving. UseIni replaces the process-wide settings with
 * parsed text, after which an entry's LoadFromIni and SaveToIni work on that memory and no file is
 * touched. Values the list does not offer get special attention, since some kinds add them, some
 * clamp them and others keep them hidden behind the first item.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/ini.hpp"
#include "options/option_entries.hpp"
#include "options/settings_file.hpp"

namespace morvellian {
namespace {

// Replaces the shared settings as a whole, so nothing saved by an earlier case remains. A parse
// error ends only this helper: the calling test is marked as failed but runs on.
void UseIni(std::string_view text)
{
	auto parsed = IniFile::Parse(text);
	ASSERT_TRUE(parsed.has_value()) << parsed.error();
	GetOptionsIni() = std::move(*parsed);
}

// Counts the runs of CountCall, which as a plain function has no state of its own. Tests that use
// it must set this to zero first.
int Calls = 0;
void CountCall()
{
	++Calls;
}

TEST(OptionEntryTest, LockedBooleanRefusesChangesAndShowsItsLockedValue)
{
	Calls = 0;
	OptionEntryBoolean entry("Share", OptionEntryFlags::None, "Share", "", false);
	entry.SetValueChangedCallback(CountCall);
	entry.SetValue(false);
	EXPECT_EQ(Calls, 1) << "the callback runs even without a change";
	EXPECT_EQ(entry.GetValueDescription(), "OFF");
	EXPECT_EQ(entry.GetLockReason(), "");

	// A lock changes what is shown, not what is stored: the text turns to ON while the value stays
	// false. A refused SetValue must not run the callback either, so the count stays at 1.
	entry.LockValue(true, "Set by the administrator");
	EXPECT_EQ(entry.GetValueDescription(), "ON");
	EXPECT_FALSE(*entry) << "the stored value is kept";
	entry.SetValue(true);
	EXPECT_FALSE(*entry);
	EXPECT_EQ(Calls, 1);
	EXPECT_EQ(entry.GetLockReason(), "Set by the administrator");
}

TEST(OptionEntryTest, CallbacksMayBeCallableObjectsAndAreReplaced)
{
	int first = 0;
	int second = 0;
	auto countFirst = [&first] { ++first; };
	auto countSecond = [&second] { ++second; };
	OptionEntryInt<int> entry("Speed", OptionEntryFlags::None, "Speed", "", 20);
	// No callback is set yet, so this must simply store the value and count nowhere.
	entry.StoreValue(20);
	entry.SetValueChangedCallback(countFirst);
	entry.StoreValue(30);
	entry.SetValueChangedCallback(countSecond);
	// Stores the same 30 again: the new callback still runs, and the first one stays at a single
	// call because it was replaced, not added to.
	entry.StoreValue(30);
	EXPECT_EQ(first, 1);
	EXPECT_EQ(second, 1);
}

TEST(OptionEntryTest, IntegerEntryTakesALoadedValueIntoItsSortedList)
{
	OptionEntryInt<unsigned int> entry("Sample Rate", OptionEntryFlags::None, "Sample Rate", "", 22050, { 22050, 44100, 48000 });
	EXPECT_EQ(entry.GetListDescription(1), "44100");
	struct Case {
		const char *text;
		std::vector<int32_t> items;
		std::size_t active;
	};
	// The cases share one entry and build on each other. 32000 is put between 22050 and 44100 by
	// the first and stays for the rest; 96000 goes to the end. The last has no key, so the default
	// 22050 at index 0 becomes active while the grown list remains.
	const Case cases[] = {
		{ "[Audio]\nSample Rate=32000\n", { 22050, 32000, 44100, 48000 }, 1 },
		{ "[Audio]\nSample Rate=48000\n", { 22050, 32000, 44100, 48000 }, 3 },
		{ "[Audio]\nSample Rate=96000\n", { 22050, 32000, 44100, 48000, 96000 }, 4 },
		{ "[Audio]\n", { 22050, 32000, 44100, 48000, 96000 }, 0 },
	};
	for (const Case &c : cases) {
		UseIni(c.text);
		entry.LoadFromIni("Audio");
		EXPECT_EQ(std::vector<int32_t>(entry.GetItemValues().begin(), entry.GetItemValues().end()), c.items) << c.text;
		EXPECT_EQ(entry.GetActiveListIndex(), c.active) << c.text;
		// The text must come from the new list; a text list left from before the insertion would
		// be one place off.
		EXPECT_EQ(entry.GetValueDescription(), std::to_string(c.items[c.active])) << "item texts rebuilt";
	}
	UseIni("[Audio]\nSample Rate=32000\n");
	entry.LoadFromIni("Audio");
	entry.SaveToIni("Audio");
	EXPECT_EQ(GetOptionsIni().GetString("Audio", "Sample Rate", ""), "32000");
}

TEST(OptionEntryTest, EnumValueOutsideItsItemsShowsTheFirstAndIsKept)
{
	enum class Intro : int32_t {
		Off = 0,
		Once = 1,
		On = 2
	};
	// The list leaves out Once, so index and number differ: index 1 stands for On, whose value is
	// 2.
	OptionEntryEnum<Intro> entry("Vhorak Intro", OptionEntryFlags::None, "Intro", "", Intro::Once, { { Intro::Off, "OFF" }, { Intro::On, "ON" } });
	EXPECT_EQ(entry.GetValueDescription(), "OFF") << "the default 1 is not an item";
	UseIni("[StartUp]\nVhorak Intro=7\n");
	entry.LoadFromIni("StartUp");
	EXPECT_EQ(entry.GetActiveListIndex(), 0U);
	EXPECT_EQ(entry.GetValueDescription(), "OFF");
	// Showing the first item must not alter the stored 7, or merely loading and saving would lose
	// a value this list does not know.
	entry.SaveToIni("StartUp");
	EXPECT_EQ(GetOptionsIni().GetString("StartUp", "Vhorak Intro", ""), "7");
	entry.SetActiveListIndex(1);
	EXPECT_EQ(*entry, Intro::On);
}

// The value is held in quarters from 4 to 16. 1.3 times 4 is 5.2, which rounds to 5 and is saved
// as 1.25; 1.125 gives 4.5 and rounds up to 5. Values beyond the range, infinity included, end at
// the nearest limit, while empty text and "nan" give 4.
TEST(OptionEntryTest, QuarterScaleReadsRoundsAndClamps)
{
	int calls = 0;
	auto count = [&calls] { ++calls; };
	OptionEntryQuarterScale entry("UI Scale", OptionEntryFlags::None, "UI Scale", "", 4);
	entry.SetValueChangedCallback(count);
	struct Case {
		const char *stored;
		int32_t quarters;
		const char *saved;
	};
	// clang-format off
	const Case cases[] = {
		{ "1.3", 5, "1.25" }, { "0.5", 4, "1" }, { "10", 16, "4" }, { "2.6", 10, "2.5" }, { "1.125", 5, "1.25" }, { "", 4, "1" },
		{ "inf", 16, "4" }, { "nan", 4, "1" }, { "1e30", 16, "4" }, { "-3", 4, "1" },
	};
	// clang-format on
	for (const Case &c : cases) {
		UseIni(std::string("[Graphics]\nUI Scale=") + c.stored + "\n");
		entry.LoadFromIni("Graphics");
		EXPECT_EQ(*entry, c.quarters) << c.stored;
		entry.SaveToIni("Graphics");
		EXPECT_EQ(GetOptionsIni().GetString("Graphics", "UI Scale", ""), c.saved) << c.stored;
	}
	// One call per load and none from the saves. The check has to stand before the setters below,
	// which could add calls.
	EXPECT_EQ(calls, static_cast<int>(std::size(cases))) << "loading runs the callback";
	// 4 to 16 quarters make 13 items, so index 3 is 7 quarters, or 1.75x. Indexes past the end use
	// the last item, both for the text and for the choice.
	EXPECT_EQ(entry.GetListSize(), 13U);
	EXPECT_EQ(entry.GetListDescription(0), "1x");
	EXPECT_EQ(entry.GetListDescription(3), "1.75x");
	EXPECT_EQ(entry.GetListDescription(12), "4x");
	EXPECT_EQ(entry.GetListDescription(40), "4x");
	entry.SetActiveListIndex(20);
	EXPECT_EQ(*entry, 16);
	entry.SetValue(-2);
	EXPECT_EQ(*entry, 4);
	EXPECT_EQ(FormatQuarterScale(11), "2.75");
	EXPECT_EQ(FormatQuarterScale(8), "2");
}

TEST(OptionEntryTest, ZoomLevelKeepsTheZoomKeyInStep)
{
	OptionEntryZoomLevel entry("Zoom Level", OptionEntryFlags::None, "Zoom", "", 4);
	// With only the older on/off key present, Zoom=1 means twofold zoom, or 8 quarters. As soon as
	// Zoom Level is there it wins: 1.5 gives 6.
	UseIni("[Graphics]\nZoom=1\n");
	entry.LoadFromIni("Graphics");
	EXPECT_EQ(*entry, 8);
	UseIni("[Graphics]\nZoom=1\nZoom Level=1.5\n");
	entry.LoadFromIni("Graphics");
	EXPECT_EQ(*entry, 6);
	entry.SetValue(4);
	entry.SaveToIni("Graphics");
	EXPECT_EQ(GetOptionsIni().GetString("Graphics", "Zoom Level", ""), "1");
	EXPECT_EQ(GetOptionsIni().GetString("Graphics", "Zoom", ""), "0");
	// Zoom is written as 0 only for a level of 1x; 5 quarters is already enough to make it 1.
	entry.SetValue(5);
	entry.SaveToIni("Graphics");
	EXPECT_EQ(GetOptionsIni().GetString("Graphics", "Zoom", ""), "1");
}

TEST(OptionEntryTest, ResamplerHidesTheQualityEntryForSdl)
{
	// The resampler entry changes the flags of this one, so the quality entry is declared first
	// and thereby outlives it.
	OptionEntryInt<unsigned char> quality("Resampling Quality", OptionEntryFlags::None, "Resampling Quality", "", 3, { 0, 1, 2, 3, 4, 5 });
	OptionEntryResampler resampler("Resampler", OptionEntryFlags::RecreateUi, "Resampler", "", quality);
	struct Case {
		const char *text;
		uint8_t value;
		bool hidden;
	};
	// The name must match exactly: "sdl" in lower case, empty text and unknown names all fall back
	// to index 0, which shows the quality entry again. The order of the cases tests hiding and
	// then showing.
	const Case cases[] = { { "SDL", 1, true }, { "sdl", 0, false }, { "Speex", 0, false }, { "", 0, false }, { "Other", 0, false } };
	for (const Case &c : cases) {
		UseIni(std::string("[Audio]\nResampler=") + c.text + "\n");
		resampler.LoadFromIni("Audio");
		EXPECT_EQ(*resampler, c.value) << c.text;
		EXPECT_EQ(HasAnyOf(quality.GetFlags(), OptionEntryFlags::Invisible), c.hidden) << c.text;
	}
	// A choice made through the list must update the quality entry as loading does, in both
	// directions.
	resampler.SetActiveListIndex(1);
	EXPECT_TRUE(HasAnyOf(quality.GetFlags(), OptionEntryFlags::Invisible));
	resampler.SaveToIni("Audio");
	EXPECT_EQ(GetOptionsIni().GetString("Audio", "Resampler", ""), "SDL");
	resampler.SetActiveListIndex(0);
	EXPECT_FALSE(HasAnyOf(quality.GetFlags(), OptionEntryFlags::Invisible));
	EXPECT_EQ(resampler.GetListDescription(2), "");
}

TEST(OptionEntryTest, AudioDeviceListStartsWithTheSystemDefault)
{
	OptionEntryAudioDevice device("Device", OptionEntryFlags::None, "Device", "");
	// The devices depend on the machine, so the test relies on nothing but the first item.
	ASSERT_GE(device.GetListSize(), 1U);
	EXPECT_EQ(device.GetListDescription(0), "System Default");
	EXPECT_EQ(device.GetDeviceName(0), "");
	// A device that is not connected is shown as the system default but keeps its stored name, so
	// saving does not forget it.
	UseIni("[Audio]\nDevice=A device that went away\n");
	device.LoadFromIni("Audio");
	EXPECT_EQ(*device, "A device that went away");
	EXPECT_EQ(device.GetActiveListIndex(), 0U);
	device.SaveToIni("Audio");
	EXPECT_EQ(GetOptionsIni().GetString("Audio", "Device", ""), "A device that went away");
}

TEST(OptionEntryTest, ResolutionListHoldsTheLoadedSize)
{
	OptionEntryResolution resolution("", OptionEntryFlags::RecreateUi, "Resolution", "", { 640, 480 });
	UseIni("[Graphics]\nWidth=1920\nHeight=1080\n");
	resolution.LoadFromIni("Graphics");
	ASSERT_EQ(resolution.GetListSize(), 1U);
	EXPECT_EQ(resolution.GetListDescription(0), "1920x1080");
	// The size list arrives after the load; the loaded 1920x1080 must then be found again at index
	// 1.
	resolution.SetResolutions({ { { 800, 600 }, "800x600" }, { { 1920, 1080 }, "1920x1080" } });
	EXPECT_EQ(resolution.GetActiveListIndex(), 1U);
	resolution.SetActiveListIndex(7);
	EXPECT_EQ((*resolution).width, 1920) << "an index past the list changes nothing";
	resolution.SetActiveListIndex(0);
	resolution.SaveToIni("Graphics");
	EXPECT_EQ(GetOptionsIni().GetString("Graphics", "Width", ""), "800");
	EXPECT_EQ(GetOptionsIni().GetString("Graphics", "Height", ""), "600");
	// Without size keys the default given to the constructor comes back, even though the list set
	// above did not hold it.
	UseIni("[Graphics]\n");
	resolution.LoadFromIni("Graphics");
	EXPECT_EQ(resolution.GetListDescription(0), "640x480");
}

TEST(OptionEntryTest, ActionRunsItsCallbackAndStoresNothing)
{
	Calls = 0;
	OptionEntryAction action("Import", OptionEntryFlags::None, "Import", "");
	// There is no callback yet, so this run has no effect; the count of 1 comes from the second
	// call.
	action.Activate();
	action.SetValueChangedCallback(CountCall);
	action.Activate();
	EXPECT_EQ(Calls, 1);
	EXPECT_EQ(action.GetType(), OptionEntryType::Action);
	// Fresh settings start out unchanged, so a write by the action would show in the flag.
	UseIni("");
	action.SaveToIni("Audio");
	EXPECT_FALSE(GetOptionsIni().changed);
}

} // namespace
} // namespace morvellian
