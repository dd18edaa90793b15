// The cost of the script API's bindings: a million reads of an `Item`'s `seed` and of a `Player`'s
// `position` (a handle checked at each read, giving a new point) from Lua against a million reads of a
// field of a plain Lua table (their ratio is the binding's cost), and `log.info` with a
// three-field template against `fmt::format` of the same values (the log's output is dropped).
#include <cstdlib>
#include <string>
#include <string_view>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <lua.hpp>

#include "game/script_modules.hpp"
#include "item_generation/item_script.hpp"
#include "items/item.hpp"
#include "lua/lua_events.hpp"
#include "lua/lua_runtime.hpp"
#include "players/player.hpp"
#include "players/player_script_events.hpp"
#include "utils/paths.hpp"

namespace {

using namespace morvellian;

void DropLog(void*, int, SDL_LogPriority, const char*) {}

/// A runtime with the game's modules and a game in progress, a sandbox in the global "bench" holding an
/// item, the local player and a table.
class BenchRuntime {
 public:
  BenchRuntime() {
    SetAssetsPath(SK_SOURCE_DIR "/assets/morvellianz/");
    RegisterGameScriptModules();
    LuaInitialize();
    Item item;
    item.seed = 12345;
    lua_State* L = LuaState();
    LuaMakeSandbox();
    PushItemValue(L, item);
    lua_setfield(L, -2, "item");
    ResetPlayerTable(1);
    SetLocalPlayer(&PlayerTable[0]);
    PlayerTable[0].position.tile = {30, 40};
    LuaGameStart();
    PushPlayerValue(L, PlayerTable[0]);
    lua_setfield(L, -2, "hero");
    lua_createtable(L, 0, 1);
    lua_pushinteger(L, 12345);
    lua_setfield(L, -2, "seed");
    lua_setfield(L, -2, "plain");
    lua_setglobal(L, "bench");
  }
  ~BenchRuntime() {
    LuaGameClosed();
    LuaCloseState();
  }
  BenchRuntime(const BenchRuntime&) = delete;
  BenchRuntime& operator=(const BenchRuntime&) = delete;

  /// Compiles the code as a function of the sandbox, kept in the registry.
  static int Compile(std::string_view code) {
    lua_State* L = LuaState();
    if (luaL_loadbufferx(L, code.data(), code.size(), "=bench", "t") != LUA_OK) std::abort();
    lua_getglobal(L, "bench");
    lua_setupvalue(L, -2, 1);
    return luaL_ref(L, LUA_REGISTRYINDEX);
  }
  static void Run(int function) {
    lua_State* L = LuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    if (!LuaProtectedCall(L, 0, 0)) std::abort();
  }
};

BenchRuntime& Runtime() {
  static BenchRuntime runtime;
  return runtime;
}

constexpr std::string_view ItemReads = "local item, s = item, 0 for i = 1, 1000000 do s = s + item.seed end";
constexpr std::string_view PositionReads =
    "local hero, s = hero, 0 for i = 1, 1000000 do if hero.position ~= nil then s = s + 1 end end";
constexpr std::string_view TableReads = "local plain, s = plain, 0 for i = 1, 1000000 do s = s + plain.seed end";

void RunMillionReads(benchmark::State& state, std::string_view code) {
  Runtime();
  const int function = BenchRuntime::Compile(code);
  for (auto _ : state) BenchRuntime::Run(function);
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_ItemSeedReadsFromLua(benchmark::State& state) { RunMillionReads(state, ItemReads); }
BENCHMARK(BM_ItemSeedReadsFromLua)->Unit(benchmark::kMillisecond);

void BM_PlayerPositionReadsFromLua(benchmark::State& state) { RunMillionReads(state, PositionReads); }
BENCHMARK(BM_PlayerPositionReadsFromLua)->Unit(benchmark::kMillisecond);

void BM_PlainTableReadsFromLua(benchmark::State& state) { RunMillionReads(state, TableReads); }
BENCHMARK(BM_PlainTableReadsFromLua)->Unit(benchmark::kMillisecond);

void BM_LogInfoThreeFields(benchmark::State& state) {
  Runtime();
  SDL_LogSetOutputFunction(DropLog, nullptr);
  const int function = BenchRuntime::Compile(
      "local info = require('morvellianz.log').info for i = 1, 1000 do info('{} took {:.2f} ms on {}', i, 1.5, "
      "'level') end");
  for (auto _ : state) BenchRuntime::Run(function);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LogInfoThreeFields);

void BM_FmtFormatThreeFields(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 1; i <= 1000; i++) {
      std::string text = fmt::format("{} took {:.2f} ms on {}", i, 1.5, "level");
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FmtFormatThreeFields);

}  // namespace

BENCHMARK_MAIN();
