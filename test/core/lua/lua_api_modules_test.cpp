/*
 * Runs Lua snippets against the game's script modules and checks both sides: asserts inside the
 * script, and afterwards C++ state such as the player messages, chat log, sound events, mounted
 * archives and the expansion flag. The fixture's tests share one sandbox between their snippets,
 * so a global set by one snippet can be read by the next, and C++ values are put into that sandbox
 * through the raw Lua stack. Much of the state is global to the program, so several tests clear or
 * restore it in a set order before they end. The log's template expansion is tested apart from any
 * script, against the formatting library itself.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chat/chat_log.hpp"
#include "core/lua_fixture.hpp"
#include "discovery/archive_discovery.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "engine/assets.hpp"

#include "engine/lifecycle.hpp"
#include "game/script_modules.hpp"
#include "host_interface/sound_events.hpp"
#include "hud/player_messages.hpp"
#include "item_generation/item_script.hpp"
#include "items/item.hpp"
#include "lua/lua_core_modules.hpp"
#include "lua/lua_events.hpp"
#include "players/player.hpp"
#include "players/player_script_events.hpp"
#include "sound/music.hpp"
#include "sound/effects.hpp"

namespace morvellian {
namespace {

class ScriptModulesTest : public ::testing::Test {
protected:
	// The `folder` member is built before this body runs, so the script folder exists by the time
	// Lua starts. The modules are registered first, ahead of the state that is to offer them.
	ScriptModulesTest()
	{
		RegisterGameScriptModules();
		LuaInitialize();
	}
	// Runs the code in the kept sandbox and fails with the script's own error text. The fatal
	// assertion returns from this helper alone, so the calling test carries on after a failed
	// snippet and still reaches its restoring steps.
	static void Ok(const std::string &code)
	{
		const auto result = test::LuaFolder::KeptSandbox(code);
		ASSERT_TRUE(result.has_value()) << result.error();
	}
	// Gives the error text, or a marker when the code ran through. Tests that compare against the
	// marker with EXPECT_NE ask for a failure without depending on its wording.
	static std::string Error(const std::string &code)
	{
		const auto result = test::LuaFolder::KeptSandbox(code);
		return result.has_value() ? std::string("<no error>") : result.error();
	}
	test::LuaFolder folder { "modules" };
};

TEST_F(ScriptModulesTest, TheRegistryHoldsTheFourteenEntries)
{
	// `added` is written to the table that the first `require` gave and looked up through a second
	// one, so the sandbox must hand out the same table each time. The sandbox made after it must
	// not see the field.
	Ok(R"lua(
		local names = { "inspect", "morvellianz.message", "morvellianz.floatingnumbers", "morvellianz.system",
			"morvellianz.ashmourn", "morvellianz.towners", "morvellianz.render", "morvellianz.player",
			"morvellianz.monsters", "morvellianz.audio", "morvellianz.log", "morvellianz.items", "morvellianz.i18n",
			"morvellianz.version" }
		for _, name in ipairs(names) do assert(require(name) ~= nil, name) end
		assert(type(require("morvellianz.version")) == "string")
		assert(type(require("morvellianz.message")) == "userdata")
		local items = require("morvellianz.items")
		items.added = 1
		assert(require("morvellianz.items") == items, "one view for each sandbox")
	)lua");
	EXPECT_TRUE(test::LuaFolder::Sandbox("assert(require('morvellianz.items').added == nil)").has_value()) << "a view of its own for each sandbox";

	ClearPlayerMessages();
	// The module is a userdata, so this call goes through its metatable.
	Ok("require('morvellianz.message')('hello')");
	EXPECT_EQ(PlayerMessages[0].text, "hello");
	EXPECT_EQ(PlayerMessages[0].style, UiFlags::ColorRed);
	EXPECT_EQ(static_cast<uint32_t>(UiFlags::ColorRed), 0x40000u);
	// Lua converts numbers to strings readily, but a message given as the number 42 has to be
	// refused. Slot 0 already holds "hello", so slot 1 staying empty shows that the refusal came
	// before anything was displayed.
	EXPECT_NE(Error("require('morvellianz.message')(42)"), "<no error>");
	EXPECT_EQ(PlayerMessages[1].text, "") << "the refused call shows nothing";

	// The module table wins over a file of the same name.
	folder.Write("lua/morvellianz/player.lua", "error('the file was read')");
	Ok("assert(type(require('morvellianz.player')) == 'table')");
}

/// One owner's messages in one frame of the game are capped: a flood shows the first ones, tells the log
/// once, and takes up again in the next frame; outside the game's frames no cap applies.
TEST_F(ScriptModulesTest, MessagesOverAFramesCapAreDroppedAndToldOnce)
{
	test::ScriptLog log;
	ClearChatLog();
	const char *flood = "local message = require('morvellianz.message') for i = 1, 100 do message('flood ' .. i) end";
	// Starts a new frame, and with it a new count of messages. Of the 100 sent in the frame, 16
	// are shown, so the last line is "flood 16".
	LuaBeginFrame();
	Ok(flood);
	ASSERT_EQ(ChatLogLines().size(), 16U);
	EXPECT_EQ(ChatLogLines().back().text, "flood 16");
	LuaBeginFrame();
	Ok(flood);
	EXPECT_EQ(ChatLogLines().size(), 32U) << "the next frame shows as many again";
	// Both floods ran over the cap, yet one line is expected: the report is not repeated in the
	// second frame.
	const std::vector<std::string> told = log.Containing("messages in one frame");
	ASSERT_EQ(told.size(), 1U);
	EXPECT_EQ(log.lines.size(), 1U) << "nothing else is logged";
	// With frames ended, 20 messages go through although a frame would stop at 16: 32 + 20 = 52
	// lines.
	LuaEndFrames();
	Ok("local message = require('morvellianz.message') for i = 1, 20 do message('free ' .. i) end");
	EXPECT_EQ(ChatLogLines().size(), 52U);
	ClearChatLog();
	ClearPlayerMessages();
}

TEST_F(ScriptModulesTest, EveryFunctionCarriesItsSignature)
{
	// The script type's members (its methods and static members), as scripts would walk them.
	Ok("");
	// Raw stack work: the sandbox, the metatable registered as "Item" and its `member` table are
	// pushed in turn. Setting the field pops the member table into the sandbox, then at index -3,
	// and popping two more leaves the stack as it was found. The empty snippet before this makes
	// sure the kept sandbox is there.
	lua_State *L = LuaState();
	lua_getglobal(L, "testSandbox");
	luaL_getmetatable(L, "Item");
	lua_getfield(L, -1, "member");
	lua_setfield(L, -3, "ItemMembers");
	lua_pop(L, 2);
	// `check` demands a string at "__sig_" plus the name for each function in a table, and returns
	// how many functions it saw. The count must be above zero for the modules, so that an empty
	// table can't pass, and exactly 21 for the item type, so adding or removing an item method
	// means changing that number.
	Ok(R"lua(
		local function check(where, t)
			local count = 0
			for key, value in pairs(t) do
				if type(value) == "function" then
					count = count + 1
					assert(type(t["__sig_" .. key]) == "string", where .. "." .. key .. " has no signature")
				elseif type(key) == "string" and key:sub(1, 6) == "__sig_" then
					assert(type(value) == "string")
				end
			end
			return count
		end
		for _, name in ipairs({ "system", "ashmourn", "towners", "audio", "items" }) do
			assert(check(name, require("morvellianz." .. name)) > 0, name)
		end
		assert(check("Item", ItemMembers) == 21)
		local audio = require("morvellianz.audio")
		assert(audio.__sig_playSfx == "(id: number)")
		assert(audio.__doc_playSfx == nil)
		assert(require("morvellianz.system").__sig_get_ticks == "() -> integer")
		assert(ItemMembers.__udt_seed == 1 and math.type(ItemMembers.__udt_seed) == "integer")
		assert(ItemMembers.__udt_isWeapon == 2)
		assert(ItemMembers.__sig_pop == "() -> Item")
		assert(ItemMembers.__doc_seed == "Randomly generated identifier")
		local a = require("morvellianz.system").get_ticks()
		local b = require("morvellianz.system").get_ticks()
		assert(math.type(a) == "integer" and b >= a)
	)lua");
}

/// The item at the sandbox's global `item`.
void GiveItem(const Item &item)
{
	lua_State *L = LuaState();
	lua_getglobal(L, "testSandbox");
	PushItemValue(L, item);
	lua_setfield(L, -2, "item");
	lua_pop(L, 1);
}

// Writes each property from Lua and reads it back, to pin the width and the sign of the field
// behind it and the values it refuses.
TEST_F(ScriptModulesTest, ItemPropertiesRoundTripAndCutToTheirWidth)
{
	Ok("");
	GiveItem(Item {});
	struct Case {
		const char *key;
		const char *written;
		const char *read; // what reads back; null: the write raises
	};
	// Integers wrap to the width of their field. 4294967297 is 2^32 + 1 and reads back as 1 from
	// `seed`; 300 - 256 leaves 44 in `minDam`; -32769 comes round to 32767 in `PLDam`. Signs
	// differ between neighbours: 200 reads as -56 from `minStr` but stays 200 in `minMag`. The
	// float 2.0 is refused by `seed` yet accepted by `type`, and flags take booleans, not 1.
	const Case cases[] = {
		{ "seed", "4294967297", "1" },
		{ "seed", "2.0", nullptr },
		{ "createInfo", "65537", "1" },
		{ "type", "2.0", "2" },
		{ "type", "255", "-1" },
		{ "animFlag", "true", "true" },
		{ "animFlag", "1", nullptr },
		{ "delFlag", "true", "true" },
		{ "selectionRegion", "257", "1" },
		{ "postDraw", "true", "true" },
		{ "identified", "true", "true" },
		{ "magical", "2", "2" },
		{ "loc", "4", "4" },
		{ "class", "3", "3" },
		{ "curs", "256", "0" },
		{ "value", "-7", "-7" },
		{ "value", "4294967295", "-1" },
		{ "ivalue", "9", "9" },
		{ "minDam", "300", "44" },
		{ "maxDam", "-1", "255" },
		{ "AC", "65536", "0" },
		{ "flags", "2147483648", "2147483648" },
		{ "miscId", "47", "47" },
		{ "spell", "3", "3" },
		{ "IDidx", "65535", "-1" },
		{ "charges", "5", "5" },
		{ "maxCharges", "6", "6" },
		{ "durability", "7", "7" },
		{ "maxDur", "8", "8" },
		{ "PLDam", "-32769", "32767" },
		{ "PLToHit", "1", "1" },
		{ "PLAC", "1", "1" },
		{ "PLStr", "1", "1" },
		{ "PLMag", "1", "1" },
		{ "PLDex", "1", "1" },
		{ "PLVit", "1", "1" },
		{ "PLFR", "1", "1" },
		{ "PLLR", "1", "1" },
		{ "PLMR", "1", "1" },
		{ "PLMana", "1", "1" },
		{ "PLHP", "1", "1" },
		{ "PLDamMod", "1", "1" },
		{ "PLGetHit", "1", "1" },
		{ "PLLight", "1", "1" },
		{ "splLvlAdd", "128", "-128" },
		{ "request", "true", "true" },
		{ "uid", "12", "12" },
		{ "fMinDam", "1", "1" },
		{ "fMaxDam", "1", "1" },
		{ "lMinDam", "1", "1" },
		{ "lMaxDam", "1", "1" },
		{ "PLEnAc", "1", "1" },
		{ "prePower", "79", "79" },
		{ "sufPower", "-1", "-1" },
		{ "vAdd1", "1", "1" },
		{ "vMult1", "1", "1" },
		{ "vAdd2", "1", "1" },
		{ "vMult2", "1", "1" },
		{ "minStr", "200", "-56" },
		{ "minMag", "200", "200" },
		{ "minDex", "1", "1" },
		{ "statFlag", "true", "true" },
		{ "damAcFlags", "257", "1" },
		{ "buff", "-1", "4294967295" },
		{ "name", "'Axe'", "Axe" },
		{ "iName", "'Big Axe'", "Big Axe" },
		{ "name", "5", nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.key) + " = " + c.written);
		const std::string write = fmt::format("item.{} = {}", c.key, c.written);
		if (c.read == nullptr) {
			EXPECT_NE(Error(write), "<no error>");
			continue;
		}
		// The write and the read share one snippet, and the text is left in the sandbox's global
		// `result` for the next snippet to compare. Comparing text also tells an integer from a
		// float, since 2.0 would print as "2.0".
		Ok(fmt::format("{} result = tostring(item.{})", write, c.key));
		Ok(fmt::format("assert(result == '{}', result)", c.read));
	}
	// A position can be assigned from another position but not from a number, and an unknown
	// property raises instead of being added to the item.
	Ok("local p = item.position; item.position = p; assert(item.position ~= nil)");
	EXPECT_NE(Error("item.position = 3"), "<no error>");
	EXPECT_NE(Error("item.nothing = 3"), "<no error>");
}

TEST_F(ScriptModulesTest, ItemNamesAndMethods)
{
	Ok("");
	// The script below relies on these values: seed 77 for the key attributes, and the helm's type
	// and location, which it reads as 7 and 4.
	Item helm;
	helm.type = ItemType::Helm;
	helm.loc = item_equip_type::Helm;
	helm.seed = 77;
	helm.miscId = item_misc_id::RuneOfFire;
	helm.spell = SpellID::Null;
	GiveItem(helm);
	// Names hold 63 bytes: the 64th character is cut off, and 62 bytes plus a two-byte character
	// fall back to 62. `pop` returns the full item and leaves the type at -1 in the original, so
	// the type is set back to 7 before `clear` is tried. Clearing empties the item but keeps its
	// location, name and seed. Locations 7 and 8 then don't count as equipment even with a type
	// set.
	Ok(R"lua(
		local sixtyThree = string.rep("a", 63)
		item.name = sixtyThree .. "b"
		assert(item.name == sixtyThree)
		-- A two-byte character at bytes 63 and 64 is dropped whole.
		item.name = string.rep("a", 62) .. "\u{e9}"
		assert(item.name == string.rep("a", 62))
		item.name = "Helm"
		assert(item:isEquipment())
		assert(item:isRuneOf(47) and not item:isRuneOf(48))
		assert(item:keyAttributesMatch(77, -1, 0))
		local copy = item:pop()
		assert(copy.type == 7 and item.type == -1 and copy.seed == 77)
		item.type = 7
		item:clear()
		assert(not item:isEquipment() and item:isEmpty() and item.loc == 4 and item.name == "Helm" and item.seed == 77)
		item.type = 0
		item.loc = 7
		assert(not item:isEquipment())
		item.loc = 8
		assert(not item:isEquipment())
		assert(type(copy:getName()) == "string")
	)lua");
}

TEST_F(ScriptModulesTest, ItemAnimationsAndRequirementsFollowTheCoreOperations)
{
	// Swaps a table of one player into the global. Swapping vectors keeps references to their
	// elements valid, so `hero` stays good until the table is swapped back at the end.
	std::vector<Player> previousPlayers(1);
	previousPlayers.swap(PlayerTable);
	Player &hero = PlayerTable[0];
	hero._pStrength = 20;
	hero._pMagic = 10;
	hero._pDexterity = 10;
	LuaGameStart();
	Ok("");
	GiveItem(Item {});
	lua_State *L = LuaState();
	lua_getglobal(L, "testSandbox");
	PushPlayerValue(L, hero);
	lua_setfield(L, -2, "hero");
	lua_pop(L, 1);
	// A requirement is met by an equal value: strength 20 fails 30 and passes 20.
	// `setNewAnimation` resets `postDraw` and `request`, so both are set to true beforehand to
	// make that visible; its argument decides between an animated item with selection region 0 and
	// a still one with region 1.
	Ok(R"lua(
		item.minStr = 30
		item:updateRequiredStatsCacheForPlayer(hero)
		assert(item.statFlag == false, "too weak")
		item.minStr = 20
		item:updateRequiredStatsCacheForPlayer(hero)
		assert(item.statFlag == true, "strong enough")
		assert(not pcall(item.updateRequiredStatsCacheForPlayer, item, item), "a Player is wanted")
		item.postDraw, item.request = true, true
		item:setNewAnimation(true)
		assert(item.animFlag and item.selectionRegion == 0 and not item.postDraw and not item.request)
		item:setNewAnimation(false)
		assert(not item.animFlag and item.selectionRegion == 1)
		assert(not pcall(item.setNewAnimation, item, 1), "a boolean is wanted")
	)lua");
	// The game is closed for scripts while the table still holds the hero that was given to them,
	// and the earlier players come back after that.
	LuaGameClosed();
	PlayerTable.swap(previousPlayers);
}

TEST_F(ScriptModulesTest, ItemEnumerationsAreReadOnly)
{
	// Each table looks empty to `next`, `pairs` and `rawget`, so its names are found through the
	// metatable, and writes to it raise for `Sword` and `Brand` alike. Two names may share one
	// value, as with 79 here, and the special effect at 2147483648 must stay positive instead of
	// turning into a negative 32-bit number. `keptItems` carries the module over to the next
	// snippet.
	Ok(R"lua(
		local items = require("morvellianz.items")
		keptItems = items
		assert(items.ItemType.None == -1)
		assert(items.ItemSpecialEffect.ZeroResistance == 2147483648)
		assert(items.ItemEffectType.ArmorClassCurse == 79 and items.ItemEffectType.LastVhorak == 79)
		assert(items.SpellID.RuneOfStone == 51 and items.ItemIndex.GreySuit == 47 and items.ItemType.Nothing == nil)
		for _, name in ipairs({ "ItemType", "ItemEquipType", "ItemClass", "ItemMiscID", "ItemEffectType", "ItemIndex",
			"ItemSpecialEffect", "ItemSpecialEffectAm", "SpellID" }) do
			local t = items[name]
			assert(t ~= nil, name)
			assert(next(t) == nil and rawget(t, "None") == nil, name)
			for _ in pairs(t) do error(name .. " is iterable") end
			assert(not pcall(function() t.Sword = 3 end), name)
			assert(not pcall(function() t.Brand = 3 end), name)
		end
		assert(items.ItemType.Sword == 1)
	)lua");
	// The enumeration tables are globals of the sandbox, the same tables as its module's, and of the state.
	Ok(R"lua(
		for _, name in ipairs({ "ItemType", "ItemEquipType", "ItemClass", "ItemMiscID", "ItemEffectType", "ItemIndex",
			"ItemSpecialEffect", "ItemSpecialEffectAm", "SpellID" }) do
			assert(keptItems[name] == _ENV[name], name)
		end
		assert(ItemType.Sword == 1)
	)lua");
	// The state's own enumeration holds the same values but is a different table from the
	// sandbox's.
	const auto global = test::LuaFolder::Global("assert(ItemType.Sword == 1 and ItemType ~= testSandbox.ItemType)");
	EXPECT_TRUE(global.has_value()) << global.error();
}

TEST_F(ScriptModulesTest, AudioPlaysTheEffectsByName)
{
	InstallHostSoundSink();
	SoundOn = true;
	OptionsInstance().Audio.soundVolume.SetValue(0);
	// With 917 records the valid effect ids run from 0 to 916, which makes 917 the first one out
	// of range below.
	SoundEffectTable() = std::vector<SoundEffectRecord>(917);
	Player hero;
	hero._pActive = true;
	SetLocalPlayer(&hero);
	ResetHostSoundEvents();
	// Unlike the item enumerations, the effect names can be walked with `pairs`. Of the six calls
	// four make an event: -1 and 917 are passed over without an error, while 65537 wraps to 16
	// bits and plays effect 1.
	Ok(R"lua(
		local audio = require("morvellianz.audio")
		local count = 0
		for _ in pairs(SfxID) do count = count + 1 end
		assert(count == 919, count)
		assert(audio.SfxID == SfxID)
		assert(SfxID.LAST == 916 and SfxID.None == -1 and SfxID.Walk == 0 and SfxID.Monk1 == 813 and SfxID.DaRazo1 == 879)
		audio.playSfx(SfxID.Walk)
		audio.playSfx(SfxID.None)
		audio.playSfx(917)
		audio.playSfx(SfxID.LAST)
		audio.playSfx(65537)
		audio.playSfxLoc(SfxID.Walk, 10, 20)
	)lua");
	// A fractional tile is refused. This runs before the events are taken, so the count of four
	// also shows that the refused call queued nothing.
	EXPECT_NE(Error("require('morvellianz.audio').playSfxLoc(0, 2.5, 20)"), "<no error>");
	std::vector<HostSoundEvent> events;
	TakeHostSoundEvents(events);
	// `hero` lives on this function's stack, so the global pointer is cleared before the fatal
	// assertion below could leave the test early.
	SetLocalPlayer(nullptr);
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0].id, 0u);
	// An effect played without a location carries NaN as its position. One played at a tile gets
	// the tile plus a half, so 10, 20 becomes 10.5, 20.5.
	EXPECT_TRUE(std::isnan(events[0].x));
	EXPECT_EQ(events[1].id, 916u);
	EXPECT_EQ(events[2].id, 1u);
	EXPECT_EQ(events[3].id, 0u);
	EXPECT_FLOAT_EQ(events[3].x, 10.5f);
	EXPECT_FLOAT_EQ(events[3].y, 20.5f);
}

TEST(ScriptLogTemplate, ExpandsLikeTheFormattingLibrary)
{
	using Args = std::vector<ScriptLogArgument>;
	struct Case {
		const char *format;
		Args arguments;
		const char *expected; // the text, or the error message when the expansion fails
		bool fails;
	};
	// Covers what an expander most easily gets wrong: mixing automatic and numbered arguments, ids
	// that aren't plain digits or are too large to hold, lone braces and nested fields. A whole
	// double prints without a fraction, 2.0 as "2", and a boolean prints as a word unless `d` asks
	// for a digit.
	const Case cases[] = {
		{ "{}", {}, "argument index 0 out of range", true },
		{ "{1}", { std::string("a") }, "argument index 1 out of range", true },
		{ "{0}{0}", { int64_t { 7 } }, "77", false },
		{ "{}{0}", { int64_t { 1 } }, "cannot switch from automatic to manual argument indexing", true },
		{ "{0}{}", { int64_t { 1 } }, "cannot switch from manual to automatic argument indexing", true },
		{ "{a}", { int64_t { 1 } }, "invalid argument id \"a\"", true },
		{ "{-1}", { int64_t { 1 } }, "invalid argument id \"-1\"", true },
		{ "{ 0}", { int64_t { 1 } }, "invalid argument id \" 0\"", true },
		{ "{0 }", { int64_t { 1 } }, "invalid argument id \"0 \"", true },
		{ "{99999999999999999999}", { int64_t { 1 } }, "invalid argument id \"99999999999999999999\"", true },
		{ "a}b", {}, "unmatched '}' in format string", true },
		{ "{", {}, "unmatched '{' in format string", true },
		{ "a{", {}, "unmatched '{' in format string", true },
		{ "{:{}}", { int64_t { 1 } }, "unmatched '{' in format string", true },
		{ "{{}}", {}, "{}", false },
		{ "{:}", { int64_t { 5 } }, "5", false },
		{ "{:>5}|", { std::string("ab") }, "   ab|", false },
		{ "{:.2f}", { 1.0 }, "1.00", false },
		{ "{} {} {}", { 2.0, int64_t { 2 }, true }, "2 2 true", false },
		{ "{:d}", { true }, "1", false },
		{ "{:x}", { int64_t { 255 } }, "ff", false },
		{ "", {}, "", false },
		{ "{}", { 1e20 }, "1e+20", false },
		{ "{}", { 0.1 }, "0.1", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.format);
		const auto result = ExpandFormatTemplate(c.format, c.arguments);
		// Must be fatal, because the next line reads either the error or the value and the result
		// holds just one of them.
		ASSERT_EQ(result.has_value(), !c.fails) << (result ? *result : result.error());
		EXPECT_EQ(c.fails ? result.error() : *result, c.expected);
	}
	// A precision on an integer fails with the library's own message.
	const auto precision = ExpandFormatTemplate("{:.2f}", Args { int64_t { 1 } });
	ASSERT_FALSE(precision.has_value());
	std::string library;
	// The expected message is taken from the library at run time, so it follows the library's
	// wording. `fmt::runtime` puts off the check of the format, which would otherwise be made
	// while compiling.
	try {
		library = fmt::format(fmt::runtime("{:.2f}"), int64_t { 1 });
	} catch (const fmt::format_error &error) {
		library = error.what();
	}
	EXPECT_EQ(precision.error(), library);

	// Every well-formed template gives what the formatting library gives for the same values.
	const char *wellFormed[] = { "{} and {}", "{1} {0} {1}", "{:>8}|{:<6.3}|", "{:+08.3f} {:#x}", "{{{}}}", "x{:^9}y{:e}" };
	for (const char *format : wellFormed) {
		SCOPED_TRACE(format);
		const Args arguments { 3.25, int64_t { 42 } };
		std::string expected;
		// A template that the library refuses for these values, such as a precision on the integer
		// 42, has no text to compare with and is passed over.
		try {
			expected = fmt::format(fmt::runtime(format), 3.25, int64_t { 42 });
		} catch (const fmt::format_error &) {
			continue;
		}
		const auto result = ExpandFormatTemplate(format, arguments);
		ASSERT_TRUE(result.has_value()) << result.error();
		EXPECT_EQ(*result, expected);
	}
}

TEST_F(ScriptModulesTest, LogWritesAtItsPrioritiesAndReportsBadTemplates)
{
	test::ScriptLog log;
	// An explicit nil counts as an argument and prints "nil", whereas a missing one is a format
	// error. Such an error doesn't raise in the script: it is logged at critical priority in place
	// of the message, though `info` was called. A first argument that isn't a string does raise
	// and logs nothing, which leaves four lines.
	Ok(R"lua(
		local log = require("morvellianz.log")
		log.info("{} {} {}", 2.0, 2, true)
		log.warn("{}", nil)
		log.error("{}", setmetatable({}, { __tostring = function() return "shown" end }))
		log.info("{}")
		assert(not pcall(log.info, 5))
	)lua");
	ASSERT_EQ(log.lines.size(), 4u);
	EXPECT_EQ(log.lines[0].text, "2 2 true");
	EXPECT_EQ(log.lines[0].priority, SDL_LOG_PRIORITY_INFO);
	EXPECT_EQ(log.lines[1].text, "nil");
	EXPECT_EQ(log.lines[1].priority, SDL_LOG_PRIORITY_WARN);
	EXPECT_EQ(log.lines[2].text, "shown");
	EXPECT_EQ(log.lines[3].text, "Format error, fmt: {} error: argument index 0 out of range");
	EXPECT_EQ(log.lines[3].priority, SDL_LOG_PRIORITY_CRITICAL);
}

TEST_F(ScriptModulesTest, ExpansionFollowsTheModsThatEnableIt)
{
	EXPECT_FALSE(AshmournActive);
	Ok("require('morvellianz.ashmourn').enable()");
	EXPECT_TRUE(AshmournActive) << "enable alone sets the flag";
	folder.WriteMod("classic", "");
	// Choosing the mods changes nothing by itself here: the reload has to be flagged and then
	// applied, in that order. Applying it clears the flag, and a mod that calls `enable` sets it
	// again.
	test::LuaFolder::EnableMods({ "classic" });
	LuaFlagModsReload();
	LuaApplyPendingModsReload();
	EXPECT_FALSE(AshmournActive) << "a reload without enable plays the classic game";
	folder.WriteMod("expansion", "require('morvellianz.ashmourn').enable()");
	test::LuaFolder::EnableMods({ "expansion" });
	LuaFlagModsReload();
	LuaApplyPendingModsReload();
	EXPECT_TRUE(AshmournActive);
	test::LuaFolder::EnableMods({});
	LuaFlagModsReload();
	LuaApplyPendingModsReload();
	EXPECT_FALSE(AshmournActive);
}

/// Writes the expansion's archives (but those left out) into the script folder, a search path.
void WriteExpansionArchives(const test::LuaFolder &folder, const std::vector<std::string> &leftOut = {})
{
	test::DataTree tree;
	for (const std::string name : { "ashmourn", "ammonk", "ammusic", "amvoice" }) {
		if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end())
			continue;
		// Each archive is made in a temporary tree and then copied. `copy_file` throws when the
		// target is already there, so this can run once for a folder.
		tree.WriteArchive(name + ".mpq");
		std::filesystem::copy_file(tree.Root() / (name + ".mpq"), folder.Dir() / (name + ".mpq"));
	}
}

TEST_F(ScriptModulesTest, LoadDataMountsTheArchivesOnceAndEnableAloneMountsNothing)
{
	WriteExpansionArchives(folder);
	const std::size_t before = LoadedMpqArchives.size();
	Ok("require('morvellianz.ashmourn').enable()");
	EXPECT_EQ(LoadedMpqArchives.size(), before);
	test::ScriptLog log;
	// The log is opened just before, so that this first load can be shown to raise no errors. The
	// second load finds all four priorities taken and reports each one, in ascending order,
	// instead of mounting again.
	Ok("require('morvellianz.ashmourn').loadData()");
	for (const int priority : { 8000, 8100, 8200, 8500 })
		EXPECT_TRUE(LoadedMpqArchives.contains(priority)) << priority;
	EXPECT_TRUE(log.Errors().empty());
	Ok("require('morvellianz.ashmourn').loadData()");
	EXPECT_EQ(log.Errors(), (std::vector<std::string> { "MPQ with priority 8000 is already registered, skipping ashmourn", "MPQ with priority 8100 is already registered, skipping ammonk", "MPQ with priority 8200 is already registered, skipping ammusic", "MPQ with priority 8500 is already registered, skipping amvoice" }));
	// The reload takes them away again.
	LuaFlagModsReload();
	LuaApplyPendingModsReload();
	EXPECT_FALSE(LoadedMpqArchives.contains(8000));
}

TEST_F(ScriptModulesTest, TheBuiltInExpansionModMountsAndEnablesTheExpansion)
{
	// The archives have to be in place before the reload, because the mod loads them while it is
	// applied. No mod file is written here: "am" is found by its name alone.
	WriteExpansionArchives(folder);
	test::LuaFolder::EnableMods({ "am" });
	LuaFlagModsReload();
	LuaApplyPendingModsReload();
	EXPECT_TRUE(AshmournActive);
	EXPECT_TRUE(LoadedMpqArchives.contains(8000));
	EXPECT_TRUE(LoadedMpqArchives.contains(8500));
	// Dropping the mod and reloading undoes both effects, the flag and the mounts, so later tests
	// start from the classic game.
	test::LuaFolder::EnableMods({});
	LuaFlagModsReload();
	LuaApplyPendingModsReload();
	EXPECT_FALSE(AshmournActive);
	EXPECT_FALSE(LoadedMpqArchives.contains(8000));
}

TEST_F(ScriptModulesTest, LoadDataWithoutTheMonkArchiveEndsTheProgram)
{
	WriteExpansionArchives(folder, { "ammonk" });
	// In this style the child process runs the test binary again from its start instead of going
	// on from a fork, which suits a program that may have threads. The program ends in that child,
	// so this process keeps its own state.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(static_cast<void>(test::LuaFolder::KeptSandbox("require('morvellianz.ashmourn').loadData()")), "Some Ashmourn MPQs are missing");
}

} // namespace
} // namespace morvellian
