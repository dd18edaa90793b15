// The drunk's talk screen built as the game builds it, with eight options that a script registered for him
// (each label a call into Lua) against the same screen with none: the cost of the script options. The
// screen has fewer free lines than options, so each build also writes the warning for the rest (the
// log's output is dropped).
#include <cstdlib>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "game/script_modules.hpp"
#include "lua/lua_runtime.hpp"
#include "sell_list_scene.hpp"
#include "utils/paths.hpp"

namespace {

using namespace morvellian;

void DropLog(void*, int, SDL_LogPriority, const char*) {}

constexpr const char* EightOptions = R"lua(
  local towners = require("morvellianz.towners")
  for i = 1, 8 do
    towners.addDialogOption("zazozud", function() return "Ask about rumour " .. i end, function() end)
  end
)lua";

void BuildTalkScreen(benchmark::State& state, bool withOptions) {
  SDL_LogSetOutputFunction(DropLog, nullptr);
  SetAssetsPath(SK_SOURCE_DIR "/assets/morvellianz/");
  RegisterGameScriptModules();
  LuaInitialize();
  if (withOptions) {
    lua_State* L = LuaState();
    if (luaL_loadstring(L, EightOptions) != LUA_OK) std::abort();
    LuaMakeSandbox();
    lua_setupvalue(L, -2, 1);
    if (!LuaProtectedCall(L, 0, 0)) std::abort();
  }
  {
    bench::SellListScene scene;
    for (auto _ : state) {
      OpenStore(StoreScreen::DrunkMenu);
      benchmark::DoNotOptimize(Store.lines.data());
    }
  }
  LuaCloseState();
}

void BM_TalkScreenWithEightScriptOptions(benchmark::State& state) { BuildTalkScreen(state, true); }

void BM_TalkScreenWithoutScriptOptions(benchmark::State& state) { BuildTalkScreen(state, false); }

}  // namespace

BENCHMARK(BM_TalkScreenWithEightScriptOptions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TalkScreenWithoutScriptOptions)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
