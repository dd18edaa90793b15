// The mods' sandboxes: their globals and library copies, their `require`, and their views of the
// core's modules.
#include "lua/lua_runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "engine/fatal_error.hpp"
#include "lua/lua_core_modules.hpp"
#include "lua/lua_runtime_state.hpp"
#include "luabind/luabind.hpp"
#include "utils/log.hpp"

namespace morvellian {

using namespace lua_detail;

namespace {

void WriteConsole(std::string_view text)
{
	std::fwrite(text.data(), 1, text.size(), stderr);
}

/// The sandbox's `print`: the values as the library's tostring gives them, tab-separated, on the console;
/// a line longer than a log line is cut, and what a mod prints counts toward its log volume.
int LuaPrintToConsole(lua_State *L)
{
	const int count = lua_gettop(L);
	luaL_Buffer line;
	luaL_buffinit(L, &line);
	for (int i = 1; i <= count; i++) {
		if (i > 1)
			luaL_addchar(&line, '\t');
		luaL_tolstring(L, i, nullptr);
		luaL_addvalue(&line);
	}
	luaL_pushresult(&line);
	std::size_t length = 0;
	const char *text = lua_tolstring(L, -1, &length);
	const std::optional<std::size_t> allowed = ClaimScriptLogVolume(length);
	if (!allowed)
		return 0;
	WriteConsole({ text, std::min(length, *allowed) });
	WriteConsole("\r\n");
	std::fflush(stderr);
	return 0;
}

/// The sandbox's `setmetatable`: the library's, refusing metatables that carry "__gc".
int SafeSetMetatable(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	const int type = lua_type(L, 2);
	luaL_argexpected(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
	if (type == LUA_TTABLE) {
		lua_pushliteral(L, "__gc");
		if (lua_rawget(L, 2) != LUA_TNIL)
			return luaL_error(L, "setmetatable: metatables with __gc are not allowed");
		lua_pop(L, 1);
	}
	if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL)
		return luaL_error(L, "cannot change a protected metatable");
	lua_settop(L, 2);
	lua_setmetatable(L, 1);
	return 1;
}

/// The loader behind the sandboxes' `require`: the chunk of the module name, or its error text.
int LoadModuleForRequire(lua_State *L)
{
	if (lua_type(L, 1) != LUA_TSTRING)
		return luaL_typeerror(L, 1, "string");
	std::size_t length = 0;
	const char *name = lua_tolstring(L, 1, &length);
	LuaLoadModuleChunk({ name, length });
	return 1;
}

constexpr const char *SandboxGlobals[] = { "assert", "warn", "error", "ipairs", "next", "pairs", "pcall", "select", "tonumber",
	"tostring", "type", "xpcall", "rawequal", "rawget", "rawset" };
/// The library tables that every sandbox gets a copy of.
constexpr const char *SandboxLibraries[] = { "coroutine", "table", "string", "math", "utf8" };
/// The globals that a sandbox takes from its views of the modules.
constexpr std::pair<const char *, const char *> ModuleGlobals[] = { { "morvellianz.audio", "SfxID" }, { "morvellianz.items", "ItemType" },
	{ "morvellianz.items", "ItemEquipType" }, { "morvellianz.items", "ItemClass" }, { "morvellianz.items", "ItemMiscID" },
	{ "morvellianz.items", "ItemEffectType" }, { "morvellianz.items", "ItemIndex" }, { "morvellianz.items", "ItemSpecialEffect" },
	{ "morvellianz.items", "ItemSpecialEffectAm" }, { "morvellianz.items", "SpellID" } };

/// Pushes a copy of the value at `value`: tables are copied with their metatables, a table met twice
/// copied once; anything else is itself. `seen` maps the originals to their copies.
void PushCopy(lua_State *L, int value, int seen)
{
	value = lua_absindex(L, value);
	if (lua_type(L, value) != LUA_TTABLE) {
		lua_pushvalue(L, value);
		return;
	}
	luaL_checkstack(L, 8, "module view");
	lua_pushvalue(L, value);
	if (lua_rawget(L, seen) != LUA_TNIL)
		return;
	lua_pop(L, 1);
	lua_newtable(L);
	const int copy = lua_gettop(L);
	lua_pushvalue(L, value);
	lua_pushvalue(L, copy);
	lua_rawset(L, seen);
	lua_pushnil(L);
	while (lua_next(L, value) != 0) {
		PushCopy(L, -2, seen);
		PushCopy(L, -2, seen);
		lua_rawset(L, copy);
		lua_pop(L, 1);
	}
	if (lua_getmetatable(L, value) != 0) {
		PushCopy(L, -1, seen);
		lua_setmetatable(L, copy);
		lua_pop(L, 1);
	}
}

/// The `__index` of a sandbox's table of loaded modules (upvalue 1: its mod or nil): the first require
/// of a module of the module table makes the sandbox's view of it.
int MakeModuleView(lua_State *L)
{
	if (lua_type(L, 2) != LUA_TSTRING)
		return 0;
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_pushvalue(L, 2);
	if (lua_rawget(L, -2) == LUA_TNIL)
		return 1;
	if (std::string_view(lua_tostring(L, 2)) == "morvellianz.events" && lua_getglobal(L, "eventsViewFor") == LUA_TFUNCTION) {
		lua_pushvalue(L, lua_upvalueindex(1));
		lua_call(L, 1, 1);
	} else {
		lua_settop(L, 4);
		lua_newtable(L);
		PushCopy(L, 4, 5);
	}
	lua_pushvalue(L, 2);
	lua_pushvalue(L, -2);
	lua_rawset(L, 1);
	return 1;
}

} // namespace

namespace lua_detail {

/// Inside a protected call: the new sandbox for the mod at 2 (nil: no mod; a light userdata: a pointer to
/// the mod's name).
int BuildSandbox(lua_State *L)
{
	lua_settop(L, 2);
	if (lua_islightuserdata(L, 2)) {
		const auto &mod = *static_cast<const std::string_view *>(lua_touserdata(L, 2));
		lua_pushlstring(L, mod.data(), mod.size());
		lua_replace(L, 2);
	}
	lua_createtable(L, 0, 48);
	const int sandbox = lua_gettop(L);
	lua_pushcfunction(L, LuaPrintToConsole);
	lua_setfield(L, sandbox, "print");
	lua_pushboolean(L, 0);
	lua_setfield(L, sandbox, "_DEBUG");
	lua_pushliteral(L, "Lua 5.4");
	lua_setfield(L, sandbox, "_VERSION");
	for (const char *name : SandboxGlobals) {
		if (lua_getglobal(L, name) == LUA_TNIL)
			FatalError(fmt::format("Missing Lua global [{}]", name));
		lua_setfield(L, sandbox, name);
	}
	for (const char *name : SandboxLibraries) {
		if (lua_getglobal(L, name) != LUA_TTABLE)
			FatalError(fmt::format("Missing Lua global [{}]", name));
		lua_newtable(L);
		lua_pushnil(L);
		while (lua_next(L, -3) != 0) {
			lua_pushvalue(L, -2);
			lua_insert(L, -2);
			lua_rawset(L, -4);
		}
		lua_setfield(L, sandbox, name);
		lua_pop(L, 1);
	}
	lua_pushcfunction(L, SafeSetMetatable);
	lua_setfield(L, sandbox, "setmetatable");
	lua_createtable(L, 0, 3);
	lua_getglobal(L, "os");
	for (const char *name : { "date", "difftime", "time" }) {
		lua_getfield(L, -1, name);
		lua_setfield(L, -3, name);
	}
	lua_pop(L, 1);
	lua_setfield(L, sandbox, "os");

	lua_newtable(L);
	const int loaded = lua_gettop(L);
	lua_createtable(L, 0, 1);
	lua_pushvalue(L, 2);
	lua_pushcclosure(L, MakeModuleView, 1);
	lua_setfield(L, -2, "__index");
	lua_setmetatable(L, loaded);
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->sandboxViews);
	lua_pushvalue(L, loaded);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	lua_pop(L, 1);

	lua_getglobal(L, "requireGen");
	lua_pushvalue(L, sandbox);
	lua_pushvalue(L, loaded);
	lua_pushcfunction(L, LoadModuleForRequire);
	lua_call(L, 3, 1);
	lua_setfield(L, sandbox, "require");
	for (const auto &[module, name] : ModuleGlobals) {
		// The read makes the sandbox's view of the module.
		lua_getfield(L, loaded, module);
		if (lua_type(L, -1) == LUA_TTABLE)
			lua_getfield(L, -1, name);
		else
			lua_pushnil(L);
		lua_setfield(L, sandbox, name);
		lua_pop(L, 1);
	}
	lua_pushvalue(L, sandbox);
	return 1;
}

} // namespace lua_detail

namespace {

/// Builds the sandbox protected on behalf of the running owner; pushes it, or nothing when it failed.
bool PushNewSandbox(lua_State *L, std::optional<std::string_view> mod)
{
	std::string_view name = mod.value_or(std::string_view());
	lua_pushcfunction(L, BuildSandbox);
	lua_pushnil(L);
	if (mod)
		lua_pushlightuserdata(L, &name);
	else
		lua_pushnil(L);
	if (auto result = LuaProtectedCall(L, 2, 1); !result) {
		LogLuaModError(mod, result.error(), mod ? LuaModInitPath(*mod) : std::string("sandbox"));
		return false;
	}
	return true;
}

/// Inside a protected call: copies into each sandbox's view of the module (its name pointed to by the
/// light userdata at 1) the keys it lacks.
int RefreshViews(lua_State *L)
{
	const auto &name = *static_cast<const std::string_view *>(lua_touserdata(L, 1));
	lua_settop(L, 1);
	lua_pushlstring(L, name.data(), name.size());
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_pushvalue(L, 2);
	if (lua_rawget(L, 3) != LUA_TTABLE)
		return 0;
	const int module = lua_gettop(L);
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->sandboxViews);
	const int views = lua_gettop(L);
	lua_pushnil(L);
	while (lua_next(L, views) != 0) {
		lua_pop(L, 1);
		lua_pushvalue(L, 2);
		if (lua_rawget(L, -2) == LUA_TTABLE) {
			const int view = lua_gettop(L);
			lua_newtable(L);
			const int seen = lua_gettop(L);
			lua_pushnil(L);
			while (lua_next(L, module) != 0) {
				lua_pushvalue(L, -2);
				if (lua_rawget(L, view) == LUA_TNIL) {
					lua_pop(L, 1);
					PushCopy(L, -2, seen);
					PushCopy(L, -2, seen);
					lua_rawset(L, view);
				} else {
					lua_pop(L, 1);
				}
				lua_pop(L, 1);
			}
		}
		lua_settop(L, views + 1);
	}
	return 0;
}

} // namespace

bool LuaMakeSandbox(std::optional<std::string_view> mod)
{
	if (runtime == nullptr)
		return false;
	return PushNewSandbox(runtime->state, mod);
}

void LuaRefreshModuleViews(std::string_view name)
{
	lua_State *L = LuaState();
	if (L == nullptr)
		return;
	const luabind::stack_guard guard(L);
	if (auto result = LuaRunProtected(L, RefreshViews, &name, 0); !result)
		LogError("Lua error: {}", CutForLog(result.error()));
}

} // namespace morvellian
