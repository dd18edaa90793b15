#pragma once
// What the runtime's sources share: the runtime with its state, the reload flags, and the helpers that
// more than one of them calls.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "lua/lua_budget.hpp"
#include "lua/lua_modules.hpp"

namespace morvellian::lua_detail {

struct LuaRuntime {
	// Declared first: the state's memory goes back to its accounts while the state closes.
	LuaMemory memory;
	lua_State *state = nullptr;
	int moduleTable = LUA_NOREF;
	int eventsTable = LUA_NOREF;
	/// A table with weak keys holding every sandbox's table of loaded modules.
	int sandboxViews = LUA_NOREF;
	/// The sandbox of each mod owner in this reload.
	std::unordered_map<uint32_t, int> modSandboxes;
	std::unordered_map<std::string, std::string> chunkCache;
	/// A panic stopped the runtime: it is kept only until it can be closed.
	bool stopped = false;

	LuaRuntime() = default;
	LuaRuntime(const LuaRuntime &) = delete;
	LuaRuntime &operator=(const LuaRuntime &) = delete;
	~LuaRuntime()
	{
		if (state != nullptr)
			lua_close(state);
		LuaUseMemory(nullptr);
	}
};

/// The runtime; null before the first start and after it was closed.
extern std::unique_ptr<LuaRuntime> runtime;
/// A mods reload is due.
extern bool modsReloadPending;
/// A mods reload is running: its entries get the reload's time budget.
extern bool reloading;

/// The registered modules.
std::vector<LuaModule> &Modules();
/// Runs every registered module's release.
void ReleaseModules();
/// The module of the name: the registered one, else the scripting layer's own.
LuaModule ModuleNamed(std::string_view name);
/// Stores the value on top of the stack (popped) in the module table under the name.
void StoreModuleValue(lua_State *L, std::string_view name);
/// Builds the module protected and stores it in the module table under its name.
void AddModule(lua_State *L, const LuaModule &module);
/// The script path of a module name: lua\a\b.lua for a.b.
std::string ScriptPath(std::string_view name);

/// Pops the error value as a text.
std::string PopErrorText(lua_State *L);
/// A text for the log, cut to a few kilobytes.
std::string CutForLog(std::string_view text);
/// Sets the "_ENV" upvalue of the function at `function` to the value on top of the stack (popped).
void SetEnvironmentOf(lua_State *L, int function);

/// Inside a protected call: the new sandbox for the mod at 2 (nil: no mod; a light userdata: a pointer to
/// the mod's name).
int BuildSandbox(lua_State *L);
/// After the outermost entry: unloads every mod stopped in it.
void UnloadStoppedMods(lua_State *L);

} // namespace morvellian::lua_detail
