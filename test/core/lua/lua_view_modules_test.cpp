// The script modules of what the player sees and reads: translations, text drawn on the frame with the
// screen size and the text flags, presentation lights, floating numbers, and the towners' tables.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lua_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "game/script_modules.hpp"
#include "item_generation/item_script.hpp"
#include "lua/lua_lights.hpp"
#include "menus/menu_services.hpp"
#include "options/language_code_entry.hpp"
#include "store_screen/store_screen.hpp"
#include "stores/towner_script.hpp"
#include "towners/towners.hpp"
#include "utils/display.hpp"
#include "world/towner_data.hpp"
#include "world_view/floating_numbers.hpp"

namespace morvellian {
namespace {

// Runs Lua snippets against the game's script modules and checks them from both sides, with
// asserts inside Lua and with C++ reads of what the scripts changed. The constructor starts a
// runtime for each test, and the snippets of a test share one kept sandbox, so a global such as
// `spot` or `first` set by one is there for the next until LuaInitialize runs again. Menu
// services, clocks, screen size and towner data belong to the process, not the runtime, so a test
// that replaces them puts them back. The light registry can't be put back, and its ids carry on.
class ViewScriptModulesTest : public ::testing::Test {
protected:
	ViewScriptModulesTest()
	{
		// The member `folder` is built before this body runs, so the built-in scripts are copied
		// and the override folder is set by the time the runtime starts.
		RegisterGameScriptModules();
		LuaInitialize();
	}
	// A failed ASSERT here returns from this helper only, and the calling test goes on. The
	// snippet's own error text is what gets reported.
	static void Ok(const std::string &code)
	{
		const auto result = test::LuaFolder::KeptSandbox(code);
		ASSERT_TRUE(result.has_value()) << result.error();
	}
	// The marker for success is text that no expected message contains, so both the EXPECT_NE
	// checks and the searches for a message fail when a snippet wrongly succeeds.
	static std::string Error(const std::string &code)
	{
		const auto result = test::LuaFolder::KeptSandbox(code);
		return result.has_value() ? std::string("<no error>") : result.error();
	}
	/// The sandbox's global `name` = a Point of the tile.
	static void GivePoint(const char *name, int x, int y)
	{
		// The empty snippet makes the kept sandbox if this runtime has none yet. Without it the
		// global could be nil, and setting a field on it would raise a Lua error outside any
		// protected call.
		Ok("");
		lua_State *L = LuaState();
		lua_getglobal(L, "testSandbox");
		PushPointValue(L, x, y);
		// With the point on top, the sandbox is at -2. Setting the field pops the point and the
		// next line pops the sandbox, so the stack ends as it began.
		lua_setfield(L, -2, name);
		lua_pop(L, 1);
	}
	// Held for its lifetime only: its constructor sets up the files and its destructor closes the
	// Lua state and removes them.
	test::LuaFolder folder { "view" };
};

TEST_F(ViewScriptModulesTest, TranslationsWithoutACatalogueGiveTheirInputs)
{
	// Count 1 takes the first text and 3 the second. The count may be used twice, as in "{0} and
	// {0:d}", or not at all, as in "many". A text with a zero byte inside ends at that byte.
	Ok(R"lua(
		local i18n = require("morvellianz.i18n")
		assert(i18n.translate("Gold") == "Gold")
		assert(i18n.particular_translate("spell", "Firebolt") == "Firebolt")
		assert(i18n.plural_translate("{} arrow", "{} arrows", 1) == "1 arrow")
		assert(i18n.plural_translate("{} arrow", "{} arrows", 3) == "3 arrows")
		assert(i18n.plural_translate("one", "many", 3) == "many")
		assert(i18n.plural_translate("{0} and {0:d}", "x", 1) == "1 and 1")
		assert(i18n.translate("before\0after") == "before")
		assert(i18n.__sig_plural_translate == "(singular: string, plural: string, count: integer)")
		assert(i18n.__doc_is_small_font_tall == "Whether the language's small font is tall (16px)")
	)lua");
	// Each format is passed as the singular with count 1, so it is the one used. There is a single
	// argument: "{} and {}" and "{1}" ask for a second, "{" is never closed, and "{:s}" wants text
	// where the count is an integer.
	const std::string badFormats[] = { "{} and {}", "{1}", "{", "{:s}" };
	for (const std::string &format : badFormats) {
		const std::string error = Error("require('morvellianz.i18n').plural_translate('" + format + "', 'x', 1)");
		EXPECT_NE(error, "<no error>") << format;
	}
	// A refused format must leave the runtime and the kept sandbox usable.
	Ok("assert(require('morvellianz.i18n').translate('still here') == 'still here')");
	// Arguments are not converted: a number is no text, and 1.5 is no count.
	EXPECT_NE(Error("require('morvellianz.i18n').translate(5)"), "<no error>");
	EXPECT_NE(Error("require('morvellianz.i18n').plural_translate('a', 'b', 1.5)"), "<no error>");
}

TEST_F(ViewScriptModulesTest, SmallFontIsTallForChineseJapaneseAndKorean)
{
	const std::pair<const char *, bool> rows[] = { { "zh_CN", true }, { "ja", true }, { "ko", true }, { "en", false } };
	for (const auto &[code, tall] : rows) {
		// The snippet reads the code back before it asks about the font, so a wrong height can't
		// be blamed on a code that did not take effect.
		SetForcedLanguageCode(code);
		Ok(std::string("local i18n = require('morvellianz.i18n')\n") + "assert(i18n.language_code() == '" + code + "')\n"
		    + "assert(i18n.is_small_font_tall() == " + (tall ? "true" : "false") + ")");
	}
	SetForcedLanguageCode("");
}

// One recorded DrawString call. The text is copied because the view passed in need not outlive the
// call.
struct DrawnText {
	std::string text;
	Rectangle rect;
	UiFlags flags;
	int spacing;
	int lineHeight;
};

// Stands in for the menu services and records the text calls instead of drawing. It ignores the
// surface, so a test can pass an empty one.
struct TextRecorder : MenuServices {
	void DrawString(const Surface &, std::string_view text, Rectangle rect, UiFlags flags, int spacing, int lineHeight) override
	{
		drawn.push_back({ std::string(text), rect, flags, spacing, lineHeight });
	}
	std::vector<DrawnText> drawn;
};

TEST_F(ViewScriptModulesTest, RenderDrawsToTheRightEdgeAndNamesTheFlags)
{
	TextRecorder recorder;
	MenuServices *previous = SetMenuServices(&recorder);
	StoreScreenSize(640, 480);
	const int width = 640;
	// The count of 33 makes a flag added or removed show up here. NeedsNextElement is 2 to the
	// power 31, which has to reach Lua as a positive integer and not as a negative 32-bit one.
	Ok(R"lua(
		local render = require("morvellianz.render")
		local count = 0
		for _ in pairs(render.UiFlags) do count = count + 1 end
		assert(count == 33, count)
		assert(render.UiFlags.ColorRed == 0x40000 and render.UiFlags.None == 0)
		assert(render.UiFlags.NeedsNextElement == 2147483648)
		assert(render.screen_width() > 0 and render.screen_height() > 0)
		render.string("hello", 10, 20)
		render.string("edge", render.screen_width(), 5)
	)lua");
	EXPECT_NE(Error("require('morvellianz.render').string('x', 10.5, 0)"), "<no error>");
	EXPECT_NE(Error("require('morvellianz.render').string(5, 10, 0)"), "<no error>");
	// Put back before the first ASSERT, which may leave the test early: the recorder is a local,
	// and the services must not keep pointing to it.
	SetMenuServices(previous);
	StoreScreenSize(0, 0);
	ASSERT_EQ(recorder.drawn.size(), 2u) << "the refused calls draw nothing";
	EXPECT_EQ(recorder.drawn[0].text, "hello");
	// The rectangle runs from x to the right edge: 640 - 10 gives 630 here, and a text that starts
	// at 640 gets width 0.
	EXPECT_EQ(recorder.drawn[0].rect, (Rectangle { 10, 20, width - 10, 0 }));
	EXPECT_EQ(recorder.drawn[0].flags, UiFlags::None);
	EXPECT_EQ(recorder.drawn[0].spacing, 1);
	EXPECT_EQ(recorder.drawn[0].lineHeight, -1);
	EXPECT_EQ(recorder.drawn[1].rect, (Rectangle { width, 5, 0, 0 }));
}

TEST_F(ViewScriptModulesTest, LightsAreCheckedInOrderAndNumberedForTheProcess)
{
	// The exact ids below hold only if nothing in this process has made a light before, since the
	// fixture does not clear the registry.
	ASSERT_FALSE(FindPresentationLight(1).has_value()) << "no light yet in this process";
	// Radius 128 and intensity 100 are the highest values accepted. `first` is left global on
	// purpose, because a later snippet updates that light.
	Ok(R"lua(
		local light = require("morvellianz.render").light
		first = light.create({ radius = 128, intensity = 100, material = "torch_flame", channel = "albedo", x = 1, y = 2, z = 3 })
		second = light.create({ radius = 1, material = "spell_glow", previewChannel = "normal" })
		assert(first == 1 and second == 2, tostring(first) .. " " .. tostring(second))
		assert(light.__sig_create == "(descriptor: table)")
	)lua");
	struct Row {
		const char *descriptor;
		const char *message;
	};
	// The checks go radius, intensity, material, channel, and the first to fail gives the message:
	// radius 200 with material 'nope' reports the radius. 0/0 is not a number and compares false
	// with everything, so it must be refused as well as values that are too large. The text '5' is
	// not converted, names are case-sensitive, and a missing name is reported as ''. A channel
	// that is not text, such as 5, gives way to previewChannel.
	const Row rows[] = {
		{ "{ radius = 0, material = 'torch_flame', channel = 'albedo' }", "render.light: radius out of range" },
		{ "{ radius = -1, material = 'torch_flame', channel = 'albedo' }", "render.light: radius out of range" },
		{ "{ radius = 129, material = 'torch_flame', channel = 'albedo' }", "render.light: radius out of range" },
		{ "{ radius = '5', material = 'torch_flame', channel = 'albedo' }", "render.light: radius out of range" },
		{ "{ radius = math.huge, material = 'torch_flame', channel = 'albedo' }", "render.light: radius out of range" },
		{ "{ radius = 0/0, material = 'torch_flame', channel = 'albedo' }", "render.light: radius out of range" },
		{ "{ radius = 200, material = 'nope' }", "render.light: radius out of range" },
		{ "{ radius = 5, intensity = -0.5, material = 'nope' }", "render.light: intensity out of range" },
		{ "{ radius = 5, intensity = 100.5, material = 'torch_flame', channel = 'albedo' }", "render.light: intensity out of range" },
		{ "{ radius = 5, material = 'Torch_Flame', channel = 'nope' }", "render.light: unsupported material 'Torch_Flame'" },
		{ "{ radius = 5 }", "render.light: unsupported material ''" },
		{ "{ radius = 5, material = 'torch_flame' }", "render.light: missing preview channel ''" },
		{ "{ radius = 5, material = 'torch_flame', channel = 'Albedo' }", "render.light: missing preview channel 'Albedo'" },
		{ "{ radius = 5, material = 'torch_flame', channel = 5, previewChannel = 'nope' }", "render.light: missing preview channel 'nope'" },
	};
	for (const Row &row : rows) {
		const std::string error = Error(std::string("require('morvellianz.render').light.create(") + row.descriptor + ")");
		EXPECT_NE(error.find(std::string("lua: error: ") + row.message), std::string::npos) << row.descriptor << ": " << error;
	}
	// The next ids are 3 and 4, so the refused descriptors used up none.
	Ok(R"lua(
		local light = require("morvellianz.render").light
		-- Accepted: no intensity, intensity 0, channel winning over an unknown previewChannel.
		assert(light.create({ radius = 5, material = "torch_flame", channel = "emissive" }) == 3)
		assert(light.create({ radius = 5, intensity = 0, material = "torch_flame", channel = "albedo", previewChannel = "x" }) == 4)
		light.update(first, {})
		light.update(first, { x = "far", y = 20 })
	)lua");
	// Light 1 was made at 1, 2, 3. The empty update changes nothing and the second one moves only
	// y, which leaves 1, 20, 3.
	ASSERT_TRUE(FindPresentationLight(1).has_value());
	EXPECT_EQ(FindPresentationLight(1)->x, 1.0F) << "an x given as a string leaves x";
	EXPECT_EQ(FindPresentationLight(1)->y, 20.0F);
	EXPECT_EQ(FindPresentationLight(1)->z, 3.0F);
	// Ids start at 1 and only four lights exist, so 0 and 99 both name no light.
	for (const char *id : { "0", "99" }) {
		const std::string error = Error(std::string("require('morvellianz.render').light.update(") + id + ", {})");
		EXPECT_NE(error.find("lua: error: render.light: stale or expired light id"), std::string::npos) << id << ": " << error;
	}
	EXPECT_NE(Error("require('morvellianz.render').light.update(1.5, {})"), "<no error>");
	EXPECT_NE(Error("require('morvellianz.render').light.create(5)"), "<no error>");

	// The registry outlives the runtime; past its cap `create` refuses.
	LuaInitialize();
	// The new runtime has a new sandbox without `first`, hence the literal id 1. The next id is 5,
	// not 1, and the endless loop can stop only through the error that is expected.
	const std::string error = Error(R"lua(
		local light = require("morvellianz.render").light
		assert(light.create({ radius = 5, material = "torch_flame", channel = "albedo" }) == 5)
		light.update(1, { z = 7 })
		while true do light.create({ radius = 5, material = "torch_flame", channel = "albedo" }) end
	)lua");
	EXPECT_NE(error.find("lua: error: render.light: too many lights"), std::string::npos) << error;
	EXPECT_EQ(FindPresentationLight(1)->z, 7.0F);
	// Ids are given out without gaps, so the last light made before the refusal has the cap itself
	// as its id.
	EXPECT_TRUE(FindPresentationLight(static_cast<uint32_t>(MaxPresentationLights)).has_value());
	EXPECT_FALSE(FindPresentationLight(static_cast<uint32_t>(MaxPresentationLights + 1)).has_value());
}

// The time in milliseconds that TestClock reports. It moves only when a test sets it, so ages come
// out exact.
uint32_t Now = 1000;
uint32_t TestClock()
{
	return Now;
}

TEST_F(ViewScriptModulesTest, FloatingNumbersMergeByIdAndFadeAfterTheirLife)
{
	const FloatingNumberClock previous = SetFloatingNumberClock(TestClock);
	Now = 1000;
	ClearFloatingNumbers();
	GivePoint("spot", 12, 34);
	// The arguments after the style are the id and whether the number sinks. All four entries
	// start at 1000, and only the first has an id that can merge.
	Ok(R"lua(
		local floating = require("morvellianz.floatingnumbers")
		local red = require("morvellianz.render").UiFlags.ColorRed
		floating.add("10", spot, red, 7)
		floating.add("1", spot, red)
		floating.add("2", spot, red, 0)
		floating.add("3", spot, red, nil, true)
	)lua");
	Now = 1100;
	// Exactly 100 ms after the first add still merges: the entry keeps its place at index 0 and
	// takes the new text and style.
	Ok("require('morvellianz.floatingnumbers').add('25', spot, 0, 7)");
	std::span<const FloatingNumber> live = LiveFloatingNumbers();
	ASSERT_EQ(live.size(), 4u) << "id 7 within 100 ms is one entry; id 0 and nil always add";
	EXPECT_EQ(live[0].text, "25");
	EXPECT_EQ(live[0].style, UiFlags::None);
	EXPECT_EQ(live[0].tile, (Point { 12, 34 }));
	EXPECT_EQ(live[1].style, UiFlags::ColorRed);
	EXPECT_EQ(live[3].text, "3");
	// 1250 ms is half of the 2.5 s life. A negative rise is upwards on the screen.
	Now = 1000 + 1250;
	EXPECT_EQ(FloatingNumberRise(live[1]), -FloatingNumberTravel / 2) << "half way up at half its life";
	EXPECT_EQ(FloatingNumberRise(live[3]), FloatingNumberTravel / 2) << "reversed, it sinks";
	// 1251 is 151 ms after id 7 was last added, so the window has closed. Stepping back from 2250
	// is harmless, as nothing had expired by then.
	Now = 1100 + 101 + 50;
	Ok("require('morvellianz.floatingnumbers').add('30', spot, 0, 7)");
	EXPECT_EQ(LiveFloatingNumbers().size(), 5u) << "past the window the same id adds a new entry";

	TextRecorder recorder;
	MenuServices *previousMenus = SetMenuServices(&recorder);
	DrawFloatingNumbers(Surface {}, { 12, 34 }, { 100, 200 });
	SetMenuServices(previousMenus);
	ASSERT_EQ(recorder.drawn.size(), 5u);
	// Drawing adds the outline and the centring to the entry's own style. Index 1 is the "1" that
	// was added in red.
	EXPECT_EQ(recorder.drawn[1].flags, UiFlags::ColorRed | UiFlags::Outlined | UiFlags::AlignCenter) << "drawn outlined";

	Now = 1000 + FloatingNumberLife - 1;
	EXPECT_EQ(LiveFloatingNumbers().size(), 5u);
	// Only "30", added at 1251, is left. The merged "25" ends too, although it came at 1100: a
	// merge does not lengthen the life of its entry.
	Now = 1000 + FloatingNumberLife;
	EXPECT_EQ(LiveFloatingNumbers().size(), 1u) << "the first entries end after 2.5 s";

	EXPECT_NE(Error("require('morvellianz.floatingnumbers').add(42, spot, 0)"), "<no error>");
	EXPECT_NE(Error("require('morvellianz.floatingnumbers').add('x', spot, 0, 1.5)"), "<no error>");
	EXPECT_NE(Error("require('morvellianz.floatingnumbers').add('x', {}, 0)"), "<no error>");
	EXPECT_EQ(LiveFloatingNumbers().size(), 1u) << "refused calls queue nothing";
	ClearFloatingNumbers();
	SetFloatingNumberClock(previous);
}

TEST_F(ViewScriptModulesTest, InTheHostFloatingNumbersLiveOnTheGamesClock)
{
	// The host's frame clock, not the system's: a fixed-rate capture and a slow frame show the same rise.
	const bool wasEmbedded = EmbeddedFlag;
	// With this flag set, the numbers take their time from the host clock, which moves here only
	// through AdvanceHostClock. That is why the rise can be compared exactly, with no waiting.
	EmbeddedFlag = true;
	ClearFloatingNumbers();
	AddFloatingNumber({ 12, 34 }, {}, "8", UiFlags::ColorRed, 0, false);
	ASSERT_EQ(LiveFloatingNumbers().size(), 1u);
	EXPECT_EQ(FloatingNumberRise(LiveFloatingNumbers()[0]), 0);
	AdvanceHostClock(static_cast<int32_t>(FloatingNumberLife / 2));
	ASSERT_EQ(LiveFloatingNumbers().size(), 1u);
	EXPECT_EQ(FloatingNumberRise(LiveFloatingNumbers()[0]), -FloatingNumberTravel / 2) << "half way up at half the game's time";
	AdvanceHostClock(static_cast<int32_t>(FloatingNumberLife / 2));
	EXPECT_TRUE(LiveFloatingNumbers().empty()) << "gone after its life of the game's time";
	ClearFloatingNumbers();
	EmbeddedFlag = wasEmbedded;
}

/// What scripts make outside the state's memory is bounded, each bound refused with an error that the
/// script's report names (a dialog option, a floating number, a drawn text, a message, a translation) or,
/// for the log, with the line cut and the mod's volume held.
TEST_F(ViewScriptModulesTest, WhatScriptsMakeOutsideTheirMemoryIsBounded)
{
	GivePoint("spot", 3, 4);
	ClearTownerDialogOptions();
	// The limit is for each towner: the ninth option for one is refused while another still takes
	// its first. pcall keeps the error inside the snippet, so the script can check it and go on.
	Ok(R"lua(
		local towners = require("morvellianz.towners")
		for i = 1, 8 do towners.addDialogOption("redez", function() return "line" .. i end, function() end) end
		local ok, err = pcall(towners.addDialogOption, "redez", function() end, function() end)
		assert(not ok and err:find("at most 8 options", 1, true), tostring(err))
		towners.addDialogOption("riziv", function() end, function() end)
	)lua");
	ASSERT_NE(FindTownerDialogOptions("redez"), nullptr);
	EXPECT_EQ(FindTownerDialogOptions("redez")->size(), 8u);
	ClearTownerDialogOptions();

	ClearFloatingNumbers();
	// Both sides of each limit are tried: 257 bytes are refused and 256 accepted, then 1 + 63
	// entries fill the queue and the next is refused. None has an id, so none merge.
	Ok(R"lua(
		local floating = require("morvellianz.floatingnumbers")
		local ok, err = pcall(floating.add, ("x"):rep(257), spot, 0)
		assert(not ok and err:find("longer than 256 bytes", 1, true), tostring(err))
		floating.add(("x"):rep(256), spot, 0)
		for i = 2, 64 do floating.add(tostring(i), spot, 0) end
		ok, err = pcall(floating.add, "65", spot, 0)
		assert(not ok and err:find("at most 64", 1, true), tostring(err))
	)lua");
	EXPECT_EQ(LiveFloatingNumbers().size(), 64u);
	ClearFloatingNumbers();

	// The third text is short but asks for 150000000 characters of output, so the limit has to
	// cover the result of formatting and not just the text given.
	for (const char *refused : { "require('morvellianz.render').string(('x'):rep(4097), 0, 0)", "require('morvellianz.message')(('x'):rep(1025))",
	         "require('morvellianz.i18n').plural_translate('{:>150000000}', 'x', 1)",
	         "require('morvellianz.i18n').plural_translate(('x'):rep(70000), 'x', 1)" }) {
		SCOPED_TRACE(refused);
		EXPECT_NE(Error(refused).find("longer than"), std::string::npos) << Error(refused);
	}

	// Made only now, so that lines[0] is the first line logged by the snippet below.
	test::ScriptLog log;
	// `long` is 32 MiB, and the first call asks for three of them in one line. The second call is
	// logged as a format error in place of its text.
	Ok(R"lua(
		local log = require("morvellianz.log")
		local long = ("x"):rep(32 << 20)
		log.info("{}{}{}", long, long, long)
		log.info("{:>150000000}", "x")
		for i = 1, 200 do log.info(long) end
	)lua");
	ASSERT_GE(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0].text, std::string(4096, 'x')) << "a line is cut at 4096 bytes";
	EXPECT_EQ(log.lines[1].text, "Format error, fmt: {:>150000000} error: a width or precision above 4096");
	// 256 KiB of 4096-byte lines is 64 lines, and 60 leaves a little room below that. The upper
	// bound of 150, out of 201 such calls, allows for volume regained while the loop runs.
	const std::size_t written = log.Containing(std::string(4096, 'x')).size();
	EXPECT_GE(written, 60u) << "a burst of 256 KiB";
	EXPECT_LT(written, 150u) << "the volume is held";
	// One warning each time the mod starts to be refused: the volume refills as time passes.
	const std::size_t warnings = log.Containing("its lines are dropped").size();
	EXPECT_GE(warnings, 1u);
	EXPECT_LE(warnings, 200 - written) << "not one for each line dropped";
}

TEST_F(ViewScriptModulesTest, TownerTablesComeWithTheTownsTownerData)
{
	const std::vector<TownerData> previousData = TownerDataTable;
	TownerDataTable.clear();
	Towners.clear();
	// Started without towner data, the module has just its own three entries and no towner tables.
	LuaInitialize();
	Ok(R"lua(
		local count = 0
		for key in pairs(require("morvellianz.towners")) do count = count + 1 end
		assert(count == 3, count)
	)lua");

	TownerData smithRow;
	smithRow.type = TownerType::Smith;
	smithRow.name = "Rurozeva the Smith";
	TownerData healerRow;
	healerRow.type = TownerType::Healer;
	healerRow.name = "Viraz the Healer";
	// Both towners have a data row but only the smith is placed below, so the healer gets a table
	// whose position() gives nil.
	TownerDataTable = { smithRow, healerRow };
	Towner &smith = Towners.emplace_back();
	smith.type = TownerType::Smith;
	smith.position = { 62, 63 };
	// Adds the tables to the runtime that is already running. The second call checks that
	// repeating it does no harm.
	AddTownerScriptTables();
	AddTownerScriptTables();
	Ok(R"lua(
		local towners = require("morvellianz.towners")
		local x, y = towners.rurozeva.position()
		assert(x == 62 and y == 63 and math.type(x) == "integer", tostring(x) .. " " .. tostring(y))
		assert(towners.viraz.position() == nil, "no healer placed")
		assert(towners.__doc_rurozeva == "Rurozeva the Smith" and towners.__sig_rurozeva == "")
		assert(towners.rurozeva.__sig_position == "()" and towners.rurozeva.__doc_position == "Returns towner coordinates")
	)lua");
	// position() looks the towner up at each call, so the same table gives nil once the towners
	// are gone. The reference `smith` is invalid from here on.
	Towners.clear();
	Ok("assert(require('morvellianz.towners').rurozeva.position() == nil)");

	// A runtime started with the data present has the tables from its start.
	LuaInitialize();
	Ok("assert(require('morvellianz.towners').viraz ~= nil)");
	TownerDataTable = previousData;
}

} // namespace
} // namespace morvellian
