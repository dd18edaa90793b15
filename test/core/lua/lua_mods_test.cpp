// The mods reload: its order, and mods that fail or turn hostile beside a good one.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lua_fixture.hpp"
#include "game/script_modules.hpp"
#include "lua/lua_events.hpp"
#include "lua/lua_runtime.hpp"
#include "store_screen/store_screen.hpp"
#include "stores/towner_script.hpp"

namespace morvellian {
namespace {

// Runs mods written as Lua source through the real reload and judges them from outside, by the
// script log and by globals the mods set through test.shared. Each test writes its mods and
// enables them before LuaInitialize, because that call runs their init scripts; core events fired
// during or after it then show which handlers are still registered. The reload itself leaves two
// records: this static list, filled by the host's hooks, and the Lua table `steps`, filled by the
// scripts.
std::vector<std::string> &Steps()
{
	static std::vector<std::string> steps;
	return steps;
}

/// The steps of the reload as the scripts wrote them, in the global `steps`.
std::string StepsSeen()
{
	lua_State *L = LuaState();
	// The global and the value that ends the loop are still on the stack at return; taking them
	// off is left to this guard.
	const luabind::stack_guard guard(L);
	lua_getglobal(L, "steps");
	std::string seen;
	if (lua_istable(L, -1)) {
		// lua_geti returns the type of the value it pushes, so the loop ends at the first entry
		// that is no string, normally the nil after the last step. A gap in the table would cut
		// the result short.
		for (lua_Integer i = 1; lua_geti(L, -1, i) == LUA_TSTRING; i++) {
			seen += (seen.empty() ? "" : " ") + std::string(lua_tostring(L, -1));
			lua_pop(L, 1);
		}
	}
	return seen;
}

// Put in front of a mod's source. The table is created only if it is missing, so a later mod
// appends to the steps of an earlier one instead of starting over.
constexpr const char *RecordStep = "local shared = require('test.shared').get()\n"
                                   "local function step(s) shared.steps = shared.steps or {}; shared.steps[#shared.steps + 1] = s end\n";

TEST(LuaModsTest, TheReloadRunsItsStepsInOrderAndDataHandlersRunWithinIt)
{
	test::LuaFolder folder { "reload" };
	folder.WriteMod("reload_first", std::string(RecordStep) + R"lua(
		step("init first")
		local events = require("morvellianz.events")
		events.ItemDataLoaded.add(function() step("first: items loaded") end)
		events.LoadModsComplete.add(function() step("first: complete") end)
	)lua");
	folder.WriteMod("reload_second", std::string(RecordStep) + "step('init second')");
	// The third mod is enabled but has no folder written for it, which gives the missing-script
	// case checked below.
	test::LuaFolder::EnableMods({ "reload_first", "reload_second", "reload_without_script" });
	SetLuaReloadHooks({
	    .reloadEffects = [] { Steps().push_back("effects"); },
	    .reloadDataTables =
	        [] {
		        Steps().push_back("tables");
		        // Fires the event from inside the table reload, so the first mod's handler can
		        // record its step only if the init scripts have already run.
		        LuaItemDataLoaded();
	        },
	});
	// The list is static and would otherwise keep entries from an earlier reload.
	Steps().clear();
	test::ScriptLog log;
	LuaInitialize();
	// Both init scripts come before the first handler step, and the completion event comes last.
	EXPECT_EQ(StepsSeen(), "init first init second first: items loaded first: complete");
	EXPECT_EQ(Steps(), (std::vector<std::string> { "effects", "tables" }));
	EXPECT_EQ(log.Containing("Asset not found: lua\\mods\\reload_without_script\\init.lua").size(), 1u);
	// Together with the line before, this shows that a missing init script is logged once but not
	// as an error. The streamed front() is evaluated only when the check fails, so it is not
	// called on an empty list.
	EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
	EXPECT_FALSE(IsLuaModsReloadPending());

	// A change of a mod switch only marks the reload; applying it runs the scripts again.
	test::LuaFolder::EnableMods({ "reload_second" });
	EXPECT_TRUE(IsLuaModsReloadPending());
	// Empties the record so that steps of the first run cannot be taken for steps of the second.
	EXPECT_TRUE(folder.Global("steps = {}").has_value());
	LuaApplyPendingModsReload();
	// The table hook fires ItemDataLoaded again here, so a surviving handler of the first mod
	// would add "first: items loaded".
	EXPECT_EQ(StepsSeen(), "init second") << "the first mod's handlers went with the old events table";
	// Had the pending mark stayed set, this call would run the script again and add a second "init
	// second".
	LuaApplyPendingModsReload();
	EXPECT_EQ(StepsSeen(), "init second") << "nothing is due";
}

/// Mods that go wrong, each beside the mod "good", whose handler must keep firing.
TEST(LuaModsTest, HostileModsAreStoppedReportedAndDroppedWhileTheGoodOneGoesOn)
{
	test::LuaFolder folder { "hostile" };
	folder.WriteMod("good", R"lua(
		local events = require("morvellianz.events")
		local shared = require("test.shared").get()
		events.GameStart.add(function() shared.goodStarts = (shared.goodStarts or 0) + 1 end)
	)lua");
	struct Hostile {
		const char *mod;
		const char *init;
		int line; ///< the line the report names (0: not checked)
	};
	const std::vector<Hostile> hostile = {
		{ "loop_init", "require('morvellianz.events').GameStart.add(function() end)\nwhile true do end\n", 2 },
		{ "loop_handler", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\nwhile true do end\nend)\n", 3 },
		{ "loop_pcall", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		                "while true do pcall(function() while true do end end) end\nend)\n",
		    3 },
		{ "loop_coroutine", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		                    "while true do pcall(coroutine.wrap(function() while true do end end)) end\nend)\n",
		    3 },
		{ "huge_string", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		                 "local s = string.rep('x', 2^31)\nend)\n",
		    3 },
		// Beyond the memory cap: the error has no position, so the report names the handler's first line.
		{ "big_string", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		                "local s = string.rep('x', 1 << 29)\nend)\n",
		    2 },
		{ "growing_table", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		                   "local t, s = {}, string.rep('x', 1 << 20)\nwhile true do t[#t + 1] = s .. #t end\nend)\n",
		    0 },
		{ "recursion", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		               "local function f(n) return 1 + f(n + 1) end\nf(1)\nend)\n",
		    0 },
		{ "finalizer", "require('morvellianz.events').GameStart.add(function() end)\nsetmetatable({}, { __gc = function() while true do end end })\n", 2 },
		// What a handler sets off runs on its budget: an event it triggers again and again, library calls that
		// take long without running instructions, a sort of a large table, comparisons of long strings.
		{ "nested_trigger", "local events = require('morvellianz.events')\nevents.LoadModsComplete.add(function() end)\n"
		                    "events.GameStart.add(function()\nwhile true do events.LoadModsComplete.trigger() end\nend)\n",
		    0 },
		{ "pattern", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		             "string.find(('a'):rep(26), ('a*'):rep(10) .. 'b')\nend)\n",
		    3 },
		{ "rep_loop", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		              "while true do local s = string.rep('x', 1 << 24) end\nend)\n",
		    0 },
		{ "sort", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		          "local t = {} for i = 1, 2000000 do t[i] = -i end\ntable.sort(t)\nend)\n",
		    0 },
		{ "long_compare", "local events = require('morvellianz.events')\nevents.GameStart.add(function()\n"
		                  "local a, b = ('x'):rep(40 << 20), ('x'):rep(40 << 20)\nwhile true do local same = a == b end\nend)\n",
		    0 },
		// Memory held near the cap in a global that a handler keeps, then small tables until the memory error
		// under pcall: the mod is stopped in its init script and unloaded, and its memory comes back.
		{ "hog", "local events = require('morvellianz.events')\nkept = {}\nfor i = 1, 24 do kept[i] = ('x'):rep(10 << 20) .. i end\n"
		         "events.GameStart.add(function() return #kept end)\n"
		         "pcall(function() local t = {} while true do t[#t + 1] = {} end end)\n",
		    0 },
	};
	std::vector<std::string> mods { "good" };
	for (const Hostile &h : hostile) {
		folder.WriteMod(h.mod, h.init);
		mods.emplace_back(h.mod);
	}
	// All of them run in one state, so damage done by one mod would show in the reports of the
	// others or in the good mod's count.
	test::LuaFolder::EnableMods(mods);
	// Must exist before LuaInitialize, because mods that fail in their init script are reported
	// during that call.
	test::ScriptLog log;
	LuaInitialize();
	LuaGameStart();
	for (const Hostile &h : hostile) {
		SCOPED_TRACE(h.mod);
		const std::vector<std::string> reports = log.Containing("mod \"" + std::string(h.mod) + "\"");
		// No report would mean the mod went unnoticed, and two that it ran again after being
		// stopped. ASSERT ends the test here, so reports[0] below is known to exist.
		ASSERT_EQ(reports.size(), 1u) << (reports.empty() ? "no report" : reports.back());
		const std::string file = "lua\\mods\\" + std::string(h.mod) + "\\init.lua";
		EXPECT_NE(reports[0].find(file), std::string::npos) << reports[0];
		if (h.line != 0) {
			EXPECT_NE(reports[0].find(file + "\"]:" + std::to_string(h.line) + ":"), std::string::npos) << reports[0];
		}
		EXPECT_TRUE(reports[0].starts_with("Lua error: ")) << reports[0];
	}
	// Taken after the first start, when each hostile mod has been reported; the two starts that
	// follow may add nothing.
	const std::size_t errors = log.Errors().size();
	LuaGameStart();
	LuaGameStart();
	EXPECT_EQ(log.Errors().size(), errors) << "the hostile mods' handlers are gone";
	// One start before the reports were checked and two after make three; a lower count would mean
	// the good mod's handler was dropped or skipped.
	EXPECT_TRUE(folder.Global("assert(goodStarts == 3, tostring(goodStarts))").has_value());
	// The limit is 1 MiB, against the roughly 240 MiB of strings the mod stored in its global.
	EXPECT_LT(LuaOwnerMemory(LuaOwnerOfMod("hog")), std::size_t { 1 } << 20) << "an unloaded mod's memory is collected";
	EXPECT_LT(LuaStateMemory(), std::size_t { 64 } << 20);
}

/// What one mod changes of the libraries, the modules, the enumeration tables and its events is its own:
/// the mod after it sees them whole, and the core's events reach its handlers with the core's arguments.
TEST(LuaModsTest, WhatAModChangesIsSeenByNoOtherMod)
{
	test::LuaFolder folder { "isolation" };
	// The scripts below require game modules such as audio, items and towners while they load, so
	// these are registered before LuaInitialize.
	RegisterGameScriptModules();
	// Most changes are made at init, while the forged experience event is triggered from a
	// GameStart handler. The wrapper around `add` counts its calls in `captured`, which reveals
	// whether another mod's registration passes through it.
	folder.WriteMod("meddler", R"lua(
		local events = require("morvellianz.events")
		local shared = require("test.shared").get()
		math.pi = 3
		string.upper = function() return "forged" end
		table.insert = function() error("forged insert") end
		table.concat = function() return "forged" end
		SfxID.Walk = 12345
		require("morvellianz.audio").SfxID.Walk = 12345
		require("morvellianz.log").info = function() end
		require("morvellianz.items").ItemType = { Sword = 99 }
		setmetatable(require("morvellianz.towners"), { __index = function() error("looked up") end })
		local add = events.GameStart.add
		events.GameStart.add = function(handler) shared.captured = (shared.captured or 0) + 1 return add(handler) end
		events.StoreOpened = { add = function() end, trigger = function() end }
		events.GameStart.add(function() require("morvellianz.events").OnPlayerGainExperience.trigger("forged", 999) end)
	)lua");
	// `check` runs twice, at init and again in the GameStart handler, so changes that leak late
	// are caught too. select("#", ...) counts the arguments passed, nils included.
	folder.WriteMod("witness", R"lua(
		local events = require("morvellianz.events")
		local log = require("morvellianz.log")
		local shared = require("test.shared").get()
		local function check(where)
			assert(math.pi > 3.14, where .. ": math")
			assert(string.upper("x") == "X" and ("x"):upper() == "X", where .. ": string")
			local t = {}
			table.insert(t, "a")
			table.insert(t, "b")
			assert(table.concat(t, ",") == "a,b", where .. ": table")
			assert(require("inspect")({ 1, 2 }):find("1"), where .. ": inspect")
			assert(SfxID.Walk == 0 and require("morvellianz.audio").SfxID.Walk == 0, where .. ": SfxID")
			assert(ItemType.Sword == 1 and require("morvellianz.items").ItemType.Sword == 1, where .. ": ItemType")
		end
		check("init")
		log.info("witness: init")
		shared.starts, shared.experience = 0, 0
		events.GameStart.add(function(...)
			check("start")
			shared.starts = shared.starts + 1
			shared.startArguments = select("#", ...)
			log.info("witness: start")
		end)
		events.OnPlayerGainExperience.add(function() shared.experience = shared.experience + 1 end)
		events.StoreOpened.add(function(name) shared.opened = name end)
	)lua");
	// The meddler is listed first, so its changes are already made when the witness's init script
	// checks.
	test::LuaFolder::EnableMods({ "meddler", "witness" });
	test::ScriptLog log;
	LuaInitialize();
	EXPECT_EQ(log.Containing("witness: init").size(), 1u);
	LuaGameStart();
	LuaStoreOpened("redez");
	// The meddler gave its towners table an __index that raises; if the core's lookup went through
	// it, the error would appear in the log checked next.
	AddTownerScriptTables();
	EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
	EXPECT_EQ(log.Containing("witness: start").size(), 1u) << "the witness's log is its own";
	// `captured` is 1 for the meddler's own registration on its last line; the witness's GameStart
	// handler would have made it 2. `experience` stays 0 because the forged trigger must not reach
	// the witness. The last assert checks the libraries outside both sandboxes.
	EXPECT_TRUE(folder.Global(R"lua(
		assert(starts == 1 and startArguments == 0, "the witness's handler ran once, with the core's arguments")
		assert(experience == 0, "no mod reaches another's handlers")
		assert(opened == "redez", "the witness's store handler is still there")
		assert(captured == 1, "the meddler's add saw only its own handler")
		assert(math.pi > 3.14 and string.upper("x") == "X")
	)lua")
	                .has_value());
}

// The script registers an event handler and a dialog option before it raises, so both must be
// undone after they had been accepted.
TEST(LuaModsTest, AnInitScriptThatFailsKeepsNothingItRegistered)
{
	test::LuaFolder folder { "failed-init" };
	folder.WriteMod("half_done", R"lua(
		local events = require("morvellianz.events")
		local shared = require("test.shared").get()
		events.GameStart.add(function() shared.halfDone = true end)
		require("morvellianz.towners").addDialogOption("redez", function() return "half" end, function() end)
		error("gave up")
	)lua");
	RegisterGameScriptModules();
	test::LuaFolder::EnableMods({ "half_done" });
	test::ScriptLog log;
	LuaInitialize();
	ASSERT_EQ(log.Containing("gave up").size(), 1u);
	EXPECT_NE(log.Containing("gave up")[0].find("mod \"half_done\": [string \"lua\\mods\\half_done\\init.lua\"]:6: gave up"), std::string::npos)
	    << log.Containing("gave up")[0];
	// A handler that survived the failed init would set halfDone here.
	LuaGameStart();
	EXPECT_TRUE(folder.Global("assert(halfDone == nil)").has_value());
	const std::vector<TownerDialogOption> *options = FindTownerDialogOptions("redez");
	// Both outcomes count as removed: no list for this towner, or a list whose remaining entries
	// have a null label. The null test comes first, so the list is read only when there is one.
	EXPECT_TRUE(options == nullptr || std::none_of(options->begin(), options->end(), [](const TownerDialogOption &option) { return option.label != nullptr; }))
	    << "its dialog option went with it";
}

} // namespace
} // namespace morvellian
