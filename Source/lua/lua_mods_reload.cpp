// The mods reload and the mods in it: each mod's init script in its sandbox, and the unloading of a mod
// that failed or was stopped.
#include "lua/lua_runtime.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discovery/archive_discovery.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "lua/engine_services.hpp"
#include "lua/lua_events.hpp"
#include "lua/lua_runtime_state.hpp"
#include "luabind/luabind.hpp"
#include "options/options.hpp"
#include "utils/log.hpp"

namespace morvellian {

using namespace lua_detail;

namespace {

LuaReloadHooks reloadHooks;

struct InitRun {
	const std::string *mod;
	bool loaded = false;
};

/// Inside a protected call, on behalf of the mod: makes the mod's sandbox, keeps it for the mod and runs
/// its init script in it. Returns the loader's text when the script could not be loaded.
int RunInitScript(lua_State *L)
{
	auto &run = *static_cast<InitRun *>(lua_touserdata(L, 1));
	lua_settop(L, 0);
	std::string_view mod = *run.mod;
	lua_pushcfunction(L, BuildSandbox);
	lua_pushnil(L);
	lua_pushlightuserdata(L, &mod);
	lua_call(L, 2, 1);
	lua_pushvalue(L, 1);
	const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
	runtime->modSandboxes[LuaOwnerOfMod(*run.mod)] = reference;
	// The chunk name is built in Lua's memory: nothing of C++ may live when the loader raises.
	lua_pushfstring(L, "mods.%s.init", run.mod->c_str());
	std::size_t length = 0;
	const char *name = lua_tolstring(L, -1, &length);
	LuaLoadModuleChunk({ name, length });
	if (lua_type(L, -1) == LUA_TSTRING)
		return 1;
	run.loaded = true;
	lua_pushvalue(L, 1);
	SetEnvironmentOf(L, -2);
	lua_call(L, 0, 0);
	return 0;
}

/// Runs the mod's init script in a sandbox of its own; true when it ran (or has no script).
bool RunModInitScript(lua_State *L, const std::string &mod)
{
	const luabind::stack_guard guard(L);
	const uint32_t owner = LuaOwnerOfMod(mod);
	LuaResetOwner(owner, false);
	InitRun run { &mod };
	lua_pushcfunction(L, RunInitScript);
	lua_pushlightuserdata(L, &run);
	LuaPushOwner(owner);
	auto result = LuaProtectedCall(L, 1, 1);
	LuaPopOwner();
	if (!result) {
		LogLuaModError(mod, result.error(), LuaModInitPath(mod));
		return false;
	}
	if (!run.loaded && lua_type(L, -1) == LUA_TSTRING)
		LogInfo("{}", lua_tostring(L, -1));
	return true;
}

struct Forgetting {
	std::string_view mod;
	int sandbox;
};

/// Inside a protected call: drops what the mod of the light userdata at 1 registered in the events table
/// and empties its sandbox, then collects the garbage it leaves.
int ForgetMod(lua_State *L)
{
	const auto &forgetting = *static_cast<const Forgetting *>(lua_touserdata(L, 1));
	lua_settop(L, 0);
	lua_pushlstring(L, forgetting.mod.data(), forgetting.mod.size());
	if (forgetting.sandbox != LUA_NOREF)
		lua_rawgeti(L, LUA_REGISTRYINDEX, forgetting.sandbox);
	else
		lua_pushnil(L);
	if (lua_getglobal(L, "dropModHandlers") == LUA_TFUNCTION) {
		lua_pushvalue(L, 1);
		lua_call(L, 1, 0);
	} else {
		lua_pop(L, 1);
	}
	if (lua_type(L, 2) == LUA_TTABLE) {
		// Setting a key that exists to nil while walking is allowed.
		lua_pushnil(L);
		while (lua_next(L, 2) != 0) {
			lua_pop(L, 1);
			lua_pushvalue(L, -1);
			lua_pushnil(L);
			lua_rawset(L, 2);
		}
	}
	lua_gc(L, LUA_GCCOLLECT);
	return 0;
}

/// Takes away everything of the mod: its handlers, what the modules keep for it, its sandbox; it adds
/// nothing more until the next reload.
void UnloadMod(lua_State *L, uint32_t owner)
{
	const std::string mod(LuaOwnerName(owner));
	LuaResetOwner(owner, true);
	for (const LuaModule &module : Modules()) {
		if (module.releaseMod != nullptr)
			module.releaseMod(mod);
	}
	const luabind::stack_guard guard(L);
	Forgetting forgetting { mod, LUA_NOREF };
	if (const auto found = runtime->modSandboxes.find(owner); found != runtime->modSandboxes.end()) {
		forgetting.sandbox = found->second;
		runtime->modSandboxes.erase(found);
	}
	if (auto result = LuaRunProtected(L, ForgetMod, &forgetting, 0); !result)
		LogError("Lua error: {}", CutForLog(result.error()));
	luaL_unref(L, LUA_REGISTRYINDEX, forgetting.sandbox);
}

/// Inside a protected call: the value at 2 becomes the events table and "morvellianz.events".
int InstallEventsTable(lua_State *L)
{
	lua_pushvalue(L, 2);
	luaL_unref(L, LUA_REGISTRYINDEX, runtime->eventsTable);
	runtime->eventsTable = luaL_ref(L, LUA_REGISTRYINDEX);
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_pushvalue(L, 2);
	lua_setfield(L, -2, "morvellianz.events");
	return 0;
}

} // namespace

namespace lua_detail {

/// After the outermost entry: every mod stopped in it is unloaded, logged once with its file when its
/// own error did not say so already.
void UnloadStoppedMods(lua_State *L)
{
	static bool unloading = false;
	if (unloading)
		return;
	unloading = true;
	while (const std::optional<uint32_t> owner = LuaTakeStoppedOwner()) {
		if (*owner == LuaCoreOwner) {
			LuaResetOwner(LuaCoreOwner, false);
			continue;
		}
		const LuaStop stop = LuaOwnerStop(*owner);
		if (!LuaOwnerStopLogged(*owner)) {
			const std::string_view mod = LuaOwnerName(*owner);
			LogError("Lua error: mod \"{}\": {}: {}; the mod is unloaded until the next mods reload", mod, LuaModInitPath(mod), LuaStopText(stop));
		}
		UnloadMod(L, *owner);
	}
	unloading = false;
}

} // namespace lua_detail

std::optional<std::string_view> LuaCurrentMod()
{
	const uint32_t owner = LuaRunningOwner();
	if (owner == LuaCoreOwner)
		return std::nullopt;
	return LuaOwnerName(owner);
}

bool LuaIsModUnloaded(std::string_view mod)
{
	return runtime != nullptr && LuaOwnerUnloaded(LuaOwnerOfMod(mod));
}

std::string LuaModInitPath(std::string_view mod)
{
	return ScriptPath("mods." + std::string(mod) + ".init");
}

LuaReloadHooks SetLuaReloadHooks(LuaReloadHooks hooks)
{
	return std::exchange(reloadHooks, hooks);
}

void LuaFlagModsReload()
{
	modsReloadPending = true;
}

bool IsLuaModsReloadPending()
{
	return modsReloadPending;
}

void LuaApplyPendingModsReload()
{
	if (modsReloadPending && LuaState() != nullptr)
		LuaReloadMods();
}

void LuaReloadMods()
{
	lua_State *L = runtime->state;
	modsReloadPending = false;
	reloading = true;
	{
		const luabind::stack_guard guard(L);
		LuaRunModuleChunk(0, "morvellianz.events", false);
		const int type = lua_type(L, -1);
		if (type != LUA_TTABLE && type != LUA_TUSERDATA)
			FatalError("The events script lua\\morvellianz\\events.lua did not return a table");
		lua_pushcfunction(L, InstallEventsTable);
		lua_insert(L, -2);
		lua_pushnil(L);
		lua_insert(L, -2);
		LuaCheckCallResult(LuaProtectedCall(L, 2, 0), false);
	}
	ReleaseModules();
	for (const auto &[owner, sandbox] : runtime->modSandboxes)
		luaL_unref(L, LUA_REGISTRYINDEX, sandbox);
	runtime->modSandboxes.clear();
	AshmournActive = false;
	UnloadModArchives();
	std::vector<std::string> names;
	for (std::string_view name : OptionsInstance().Mods.GetActiveModList())
		names.emplace_back(name);
	MountModArchives(std::vector<std::string_view>(names.begin(), names.end()));
	for (const std::string &mod : names) {
		// A mod whose init script failed keeps nothing it registered.
		if (!RunModInitScript(L, mod) && !LuaOwnerUnloaded(LuaOwnerOfMod(mod)))
			UnloadMod(L, LuaOwnerOfMod(mod));
	}
	if (reloadHooks.reloadEffects != nullptr)
		reloadHooks.reloadEffects();
	if (reloadHooks.reloadDataTables != nullptr)
		reloadHooks.reloadDataTables();
	LuaLoadModsComplete();
	reloading = false;
}

} // namespace morvellian
