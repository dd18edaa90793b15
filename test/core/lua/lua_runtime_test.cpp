// The runtime: the sandbox's contents, `require` with its chunk cache and its refusals, print and warnings,
// the runtime's life cycle and the events fired from the core.
#include "lua/lua_runtime.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <time.h>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "lua/lua_budget.hpp"
#include "lua/lua_events.hpp"
#include "core/lua_fixture.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"

namespace morvellian {
namespace {

class LuaRuntimeTest : public ::testing::Test {
protected:
	void SetUp() override { LuaInitialize(); }

	test::LuaFolder folder { "runtime" };
};

#define EXPECT_RUNS(call)                                    \
	do {                                                     \
		const auto result_ = (call);                         \
		EXPECT_TRUE(result_.has_value()) << result_.error(); \
	} while (false)

TEST_F(LuaRuntimeTest, TheSandboxHoldsOnlyTheSafeLibraryAndKeepsItsChangesToItself)
{
	EXPECT_RUNS(folder.Sandbox(R"lua(
		assert(_DEBUG == false and _VERSION == "Lua 5.4")
		local keys = {}
		for k in pairs(os) do keys[#keys + 1] = k end
		table.sort(keys)
		assert(table.concat(keys, ",") == "date,difftime,time", table.concat(keys, ","))
		for _, name in ipairs({ "io", "load", "loadfile", "dofile", "debug", "package", "getmetatable", "requireGen",
				"setEnvironment", "collectgarbage", "rawlen", "_G", "base", "callHandler", "currentMod", "eventsViewFor",
				"dropModHandlers" }) do
			assert(_ENV[name] == nil, name)
		end
		string.localMark = "mine"
		os.localMark = "mine"
		math.pi = 3
		string.upper = function() return "forged" end
		assert(("x"):upper() == "X", "strings keep the library's methods")
		assert(setmetatable({}, { __index = { x = 1 } }).x == 1)
		local ok, err = pcall(setmetatable, {}, { __gc = function() end })
		assert(not ok and err:find("__gc"), err)
	)lua"));
	EXPECT_RUNS(folder.Sandbox(R"lua(
		assert(string.localMark == nil and os.localMark == nil, "each sandbox has library tables of its own")
		assert(math.pi > 3.14 and string.upper("x") == "X")
	)lua"));
	EXPECT_RUNS(folder.Global("assert(string.localMark == nil and os.localMark == nil and os.exit ~= nil and math.pi > 3.14)"));
}

TEST_F(LuaRuntimeTest, RequireReadsAModuleOnceAndRunsItOncePerSandbox)
{
	folder.Write("lua/a/b.lua", "shared.abRuns = (shared.abRuns or 0) + 1\nreturn { name = ... }\n");
	folder.Write("lua/again.lua", "shared.againRuns = (shared.againRuns or 0) + 1\n");
	EXPECT_RUNS(folder.Sandbox(R"lua(
		first = require('a.b')
		assert(first.name == 'a.b' and require('a.b') == first, "one value in one sandbox")
		require('again')
		require('again')
		assert(shared.againRuns == 2, "a module that returns nothing runs again")
	)lua"));
	// Once read, neither file is read again: both may go, and the next sandbox runs them from their chunks.
	folder.Remove("lua/a/b.lua");
	folder.Remove("lua/again.lua");
	EXPECT_RUNS(folder.Sandbox(R"lua(
		local again = require("a.b")
		assert(again.name == "a.b" and shared.abRuns == 2, "each sandbox runs its own copy of a module")
		again.changed = true
		require("again")
		assert(shared.againRuns == 3)
	)lua"));
	EXPECT_RUNS(folder.Sandbox("assert(require('a.b').changed == nil, 'what one sandbox changes in a module stays there')"));
	EXPECT_RUNS(folder.Sandbox("assert(require('morvellianz.events') ~= nil and require('inspect')({1}) ~= nil)"));
}

TEST_F(LuaRuntimeTest, RequireRefusesWhatIsMissingBrokenBinaryOrNotAModuleName)
{
	EXPECT_RUNS(folder.Sandbox(R"lua(
		local ok, err = pcall(require, "nosuch")
		assert(not ok and err:sub(-#"Asset not found: lua\\nosuch.lua") == "Asset not found: lua\\nosuch.lua", err)
		ok, err = pcall(require, 5)
		assert(not ok and err:find("bad argument #1", 1, true) and err:find("string expected, got number", 1, true), err)
		for _, name in ipairs({ "a/b", "..", "a..b", ".a", "a.", "", "mods.x\\y" }) do
			ok, err = pcall(require, name)
			assert(not ok and err:find("Invalid module name", 1, true), name .. ": " .. tostring(err))
		end
		-- The error names the requiring script and line first.
		ok, err = pcall(function() require("a..b") end)
		assert(not ok and err:find("^test:11: Invalid module name"), err)
	)lua"));
	folder.Write("lua/broken.lua", "local x =\nreturn 1 +\n");
	EXPECT_RUNS(folder.Sandbox(R"lua(
		local ok, err = pcall(require, "broken")
		assert(not ok and err:find("Lua error when loading lua\\broken.lua: [string \"lua\\broken.lua\"]:", 1, true), err)
	)lua"));
	folder.Write("lua/broken.lua", "return 'mended'\n");
	EXPECT_RUNS(folder.Sandbox("assert(require('broken') == 'mended', 'a failed load is not kept')"));

	EXPECT_RUNS(folder.Global("binary = string.dump(function() return 1 end)"));
	lua_State *L = LuaState();
	lua_getglobal(L, "binary");
	std::size_t length = 0;
	const char *bytes = lua_tolstring(L, -1, &length);
	folder.Write("lua/binary.lua", std::string_view(bytes, length));
	lua_pop(L, 1);
	EXPECT_RUNS(folder.Sandbox(R"lua(
		local ok, err = pcall(require, "binary")
		assert(not ok and err:find("binary chunk", 1, true), err)
	)lua"));
}

TEST_F(LuaRuntimeTest, PrintWritesTabSeparatedValuesAndWarningsAreLoggedWhole)
{
	testing::internal::CaptureStderr();
	EXPECT_RUNS(folder.Sandbox("print(1, nil, true) print()"));
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "1\tnil\ttrue\r\n\r\n");

	test::ScriptLog log;
	EXPECT_RUNS(folder.Sandbox("warn('a', 'b') warn('@off') warn('still')"));
	ASSERT_EQ(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0].text, "ab");
	EXPECT_EQ(log.lines[0].priority, SDL_LOG_PRIORITY_WARN);
	EXPECT_EQ(log.lines[1].text, "@off");
	EXPECT_EQ(log.lines[2].text, "still") << "warnings are never switched off";
}

TEST_F(LuaRuntimeTest, ANewRuntimeDropsEverythingOfTheOldAndClosingTwiceIsHarmless)
{
	folder.Write("lua/kept.lua", "return {}");
	EXPECT_RUNS(folder.Sandbox("require('kept') require('morvellianz.events').GameStart.add(function() shared.fired = true end)"));
	folder.Remove("lua/kept.lua");
	LuaInitialize();
	EXPECT_RUNS(folder.Sandbox("assert(not pcall(require, 'kept'), 'no module and no chunk survive')"));
	LuaGameStart();
	EXPECT_RUNS(folder.Global("assert(fired == nil, 'no handler survives')"));
	LuaCloseState();
	LuaCloseState();
	EXPECT_EQ(LuaState(), nullptr);
	test::ScriptLog log;
	LuaGameStart();
	LuaStoreOpened("rurozeva");
	EXPECT_TRUE(log.lines.empty()) << "without a runtime firing is silent";
}

TEST_F(LuaRuntimeTest, EventsReachTheirHandlersWithTheirArguments)
{
	EXPECT_RUNS(folder.Sandbox(R"lua(
		local events = require("morvellianz.events")
		shared.calls = {}
		for _, name in ipairs({ "GameDrawComplete", "GameStart", "ItemDataLoaded", "UniqueItemDataLoaded",
				"MonsterDataLoaded", "UniqueMonsterDataLoaded", "LoadModsComplete", "StoreOpened" }) do
			events[name].add(function(...)
				shared.calls[#shared.calls + 1] = name .. "(" .. table.concat({ ... }, ",") .. ")"
			end)
		end
	)lua"));
	LuaGameDrawComplete();
	LuaGameStart();
	LuaItemDataLoaded();
	LuaUniqueItemDataLoaded();
	LuaMonsterDataLoaded();
	LuaUniqueMonsterDataLoaded();
	LuaLoadModsComplete();
	LuaStoreOpened("rurozeva");
	EXPECT_RUNS(folder.Global(R"lua(
		local got = table.concat(calls, " ")
		assert(got == "GameDrawComplete() GameStart() ItemDataLoaded() UniqueItemDataLoaded() MonsterDataLoaded() "
			.. "UniqueMonsterDataLoaded() LoadModsComplete() StoreOpened(rurozeva)", got)
	)lua"));
}

TEST(LuaEventsTableTest, AMissingOrUncallableTriggerIsLoggedAtEachFiring)
{
	test::LuaFolder folder { "events-table" };
	folder.Write("lua/morvellianz/events.lua", R"lua(
		local called = setmetatable({}, { __call = function(self, name) string.called = name end })
		return {
			GameDrawComplete = { trigger = 5 },
			StoreOpened = { trigger = called },
			OnPlayerTakeDamage = 7,
			OnMonsterTakeDamage = { trigger = function(monster, damage) error("trigger broke at " .. damage) end },
		}
	)lua");
	LuaInitialize();
	test::ScriptLog log;
	LuaGameStart();
	LuaGameStart();
	LuaGameDrawComplete();
	LuaStoreOpened("riziv");
	EXPECT_EQ(log.Errors(), (std::vector<std::string> { "events.GameStart.trigger is not a function", "events.GameStart.trigger is not a function", "events.GameDrawComplete.trigger is not a function" }));
	EXPECT_TRUE(folder.Global("assert(string.called == 'riziv')").has_value()) << "a table with __call is called";

	// A trigger that raises is logged with its traceback, and the monster loses the damage all the same.
	Monster &monster = Monsters[7];
	monster.life = 6400;
	ApplyMonsterDamage(0, monster, 330);
	EXPECT_EQ(monster.life, 6400 - 330);
	ASSERT_EQ(log.Errors().size(), 4u);
	EXPECT_TRUE(log.Errors()[3].starts_with("Lua error: [string \"lua\\morvellianz\\events.lua\"]:7: trigger broke at 330\nstack traceback:"))
	    << log.Errors()[3];
}

TEST(LuaEventsTableTest, AnEventsScriptThatReturnsNoTableEndsTheStartWithAMessage)
{
	test::LuaFolder folder { "events-none" };
	folder.Write("lua/morvellianz/events.lua", "return 42");
	EXPECT_EQ(test::FatalMessageOf([] { LuaInitialize(); }), "Error: The events script lua\\morvellianz\\events.lua did not return a table");
	folder.Remove("lua/morvellianz/events.lua");
	const std::string missing = test::FatalMessageOf([] { LuaInitialize(); });
	EXPECT_NE(missing.find("Asset not found: lua\\morvellianz\\events.lua"), std::string::npos) << missing;
}

/// A script's time budget counts what its thread runs: a thread the system holds back (a busy machine)
/// spends none of it, while work on the thread spends it and stops the owner.
TEST(LuaBudgetTest, TheTimeBudgetCountsTheThreadsRunningTimeNotItsWaits)
{
	LuaMemory memory;
	LuaUseMemory(&memory);
	lua_State *L = lua_newstate(LuaAllocate, &memory);
	ASSERT_NE(L, nullptr);
	const uint32_t owner = LuaOwnerOfMod("waiter");
	const lua_CFunction spend = [](lua_State *state) -> int {
		LuaSpendSteps(state, 1 << 13);
		return 0;
	};
	const auto runningMs = [] {
		timespec now {};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
	};
	LuaBeginEntry(L, false);
	LuaPushOwner(owner);
	std::this_thread::sleep_for(std::chrono::milliseconds(LuaTimeBudgetMs + 100));
	lua_pushcfunction(L, spend);
	EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
	EXPECT_EQ(LuaOwnerStop(owner), LuaStop::None) << "waiting spent the budget";
	for (const int64_t start = runningMs(); runningMs() - start <= LuaTimeBudgetMs + 20;) {
	}
	lua_pushcfunction(L, spend);
	EXPECT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
	EXPECT_EQ(LuaOwnerStop(owner), LuaStop::Time);
	LuaPopOwner();
	LuaEndEntry(L);
	lua_close(L);
	LuaUseMemory(nullptr);
}

/// The mods share one time budget in each frame of the game: owners each within their own budget are let
/// run until their sum passes it, the one running then is stopped, and the next frame starts afresh. Outside
/// the game's frames, and for the core's own scripts, only the owners' own budgets count.
TEST(LuaBudgetTest, ModsTogetherStopAtTheFrameBudget)
{
	LuaMemory memory;
	LuaUseMemory(&memory);
	lua_State *L = lua_newstate(LuaAllocate, &memory);
	ASSERT_NE(L, nullptr);
	// Two entries of BusyMs fit in a frame with a half of it to spare (a busy machine's delays between them
	// count on the wall clock); one of CrossMs more passes it however small those delays are.
	constexpr int64_t BusyMs = LuaFrameTimeBudgetMs / 4;
	constexpr int64_t CrossMs = LuaFrameTimeBudgetMs * 5 / 8;
	static_assert(BusyMs < LuaTimeBudgetMs && 2 * BusyMs + CrossMs > LuaFrameTimeBudgetMs);
	const auto clockMs = [](clockid_t clock) {
		timespec now {};
		clock_gettime(clock, &now);
		return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
	};
	// One outermost entry in which the owner takes `ms` (BusyMs when 0) of the frame, working or (`heldBack`)
	// with its thread asleep, as when the system gives the processor to others; its stop.
	const auto busy = [&](uint32_t owner, bool heldBack = false, int64_t ms = 0) {
		ms = ms != 0 ? ms : BusyMs;
		LuaBeginEntry(L, false);
		LuaPushOwner(owner);
		if (heldBack) {
			const timespec pause { ms / 1000, (ms % 1000) * 1'000'000 };
			nanosleep(&pause, nullptr);
		} else {
			for (const int64_t start = clockMs(CLOCK_MONOTONIC); clockMs(CLOCK_MONOTONIC) - start < ms;) {
			}
		}
		lua_pushcfunction(L, [](lua_State *state) -> int {
			LuaSpendSteps(state, 1 << 13);
			return 0;
		});
		static_cast<void>(lua_pcall(L, 0, 0, 0));
		LuaPopOwner();
		LuaEndEntry(L);
		return LuaOwnerStop(owner);
	};
	const uint32_t first = LuaOwnerOfMod("first");
	const uint32_t second = LuaOwnerOfMod("second");
	const uint32_t third = LuaOwnerOfMod("third");
	const uint32_t fourth = LuaOwnerOfMod("fourth");

	LuaBeginFrame();
	EXPECT_EQ(busy(first), LuaStop::None);
	EXPECT_EQ(busy(LuaCoreOwner), LuaStop::None) << "the core's scripts take none of the mods' frame budget";
	EXPECT_EQ(busy(second), LuaStop::None);
	EXPECT_EQ(busy(third, true, CrossMs), LuaStop::FrameTime);
	EXPECT_NE(LuaStopText(LuaStop::FrameTime).find(std::to_string(LuaFrameTimeBudgetMs) + " ms in one frame"), std::string::npos);
	LuaBeginFrame();
	EXPECT_EQ(busy(fourth), LuaStop::None) << "a new frame, a new budget";
	EXPECT_EQ(busy(first), LuaStop::None);
	// The frame waits for its mods while their thread is held back: that time is the frame's too, though
	// no owner's own budget (processor time) is spent by it.
	LuaBeginFrame();
	const uint32_t fifth = LuaOwnerOfMod("fifth");
	const uint32_t sixth = LuaOwnerOfMod("sixth");
	const uint32_t seventh = LuaOwnerOfMod("seventh");
	EXPECT_EQ(busy(fifth, true), LuaStop::None);
	EXPECT_EQ(busy(sixth, true), LuaStop::None);
	EXPECT_EQ(busy(seventh, true, CrossMs), LuaStop::FrameTime) << "a frame held back by its mods' sleeping thread";
	LuaEndFrames();
	for (int round = 0; round < 3; ++round)
		EXPECT_EQ(busy(second), LuaStop::None) << "no frame runs: only the owner's own budget counts";
	EXPECT_EQ(busy(first, true, LuaTimeBudgetMs + 100), LuaStop::None)
	    << "an owner's own budget counts only the time its thread runs";
	lua_close(L);
	LuaUseMemory(nullptr);
}

} // namespace
} // namespace morvellian
