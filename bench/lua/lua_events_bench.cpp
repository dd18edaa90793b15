// The cost of the script events and of `require`: an "OnMonsterTakeDamage" firing with one empty handler
// against a plain C++ call with the same arguments and a bare protected call of an empty Lua function;
// a first load of a module against a require served from the module table and one run again from the
// compiled-chunk cache.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "engine/assets.hpp"
#include "lua/lua_runtime.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_script_events.hpp"
#include "utils/paths.hpp"

namespace {

using namespace morvellian;

/// A runtime over the core's own scripts and a folder of modules of its own.
class BenchRuntime {
 public:
  BenchRuntime() : dir_(std::filesystem::temp_directory_path() / "sk-lua-bench") {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "lua/bench");
    std::ofstream(dir_ / "lua/bench/kept.lua") << "local t = {}\nfor i = 1, 50 do t[i] = i * i end\nreturn t\n";
    std::ofstream(dir_ / "lua/bench/again.lua") << "local t = {}\nfor i = 1, 50 do t[i] = i * i end\n";
    SetAssetsPath(SK_SOURCE_DIR "/assets/morvellianz/");
    SetPrefPath(dir_.string() + "/");
    Start();
  }
  ~BenchRuntime() {
    LuaCloseState();
    std::filesystem::remove_all(dir_);
  }
  BenchRuntime(const BenchRuntime&) = delete;
  BenchRuntime& operator=(const BenchRuntime&) = delete;

  static void Start() { LuaInitialize(); }

  /// Runs the code in a new sandbox, which it leaves in the global "bench".
  static void Sandbox(std::string_view code) {
    lua_State* L = LuaState();
    luaL_loadbufferx(L, code.data(), code.size(), "=bench", "t");
    LuaMakeSandbox();
    lua_pushvalue(L, -1);
    lua_setglobal(L, "bench");
    lua_setupvalue(L, -2, 1);
    if (!LuaProtectedCall(L, 0, 0)) std::abort();
  }
  /// Pushes bench.require.
  static void PushRequire() {
    lua_State* L = LuaState();
    lua_getglobal(L, "bench");
    lua_getfield(L, -1, "require");
    lua_remove(L, -2);
  }
  static void Require(const char* name) {
    lua_State* L = LuaState();
    PushRequire();
    lua_pushstring(L, name);
    if (!LuaProtectedCall(L, 1, 1)) std::abort();
    benchmark::DoNotOptimize(lua_touserdata(L, -1));
    lua_pop(L, 1);
  }

 private:
  std::filesystem::path dir_;
};

[[gnu::noinline]] void PlainHandler(Monster& monster, int32_t damage, uint8_t damageType) {
  benchmark::DoNotOptimize(&monster);
  benchmark::DoNotOptimize(damage);
  benchmark::DoNotOptimize(damageType);
}

void BM_MonsterDamageEventWithAnEmptyHandler(benchmark::State& state) {
  const BenchRuntime runtime;
  BenchRuntime::Sandbox("require('morvellianz.events').OnMonsterTakeDamage.add(function(monster, damage, kind) end)");
  for (auto _ : state) LuaOnMonsterTakeDamage(Monsters[3], 640, 1);
}

void BM_MonsterDamagePlainCall(benchmark::State& state) {
  for (auto _ : state) PlainHandler(Monsters[3], 640, 1);
}

void BM_BareProtectedCallOfAnEmptyFunction(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_loadstring(L, "return function() end");
  lua_call(L, 0, 1);
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_pcall(L, 0, 0, 0);
  }
  lua_close(L);
}

void BM_RequireFirstLoad(benchmark::State& state) {
  const BenchRuntime runtime;
  for (auto _ : state) {
    state.PauseTiming();
    BenchRuntime::Start();
    BenchRuntime::Sandbox("");
    state.ResumeTiming();
    BenchRuntime::Require("bench.kept");
  }
}

void BM_RequireFromTheModuleTable(benchmark::State& state) {
  const BenchRuntime runtime;
  BenchRuntime::Sandbox("require('bench.kept')");
  for (auto _ : state) BenchRuntime::Require("bench.kept");
}

void BM_RequireRunAgainFromTheChunkCache(benchmark::State& state) {
  const BenchRuntime runtime;
  BenchRuntime::Sandbox("require('bench.again')");
  for (auto _ : state) BenchRuntime::Require("bench.again");
}

}  // namespace

BENCHMARK(BM_MonsterDamageEventWithAnEmptyHandler);
BENCHMARK(BM_MonsterDamagePlainCall);
BENCHMARK(BM_BareProtectedCallOfAnEmptyFunction);
BENCHMARK(BM_RequireFirstLoad);
BENCHMARK(BM_RequireFromTheModuleTable);
BENCHMARK(BM_RequireRunAgainFromTheChunkCache);
BENCHMARK_MAIN();
