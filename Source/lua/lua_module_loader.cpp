// The module table and the script loader: the registered modules built into the table, and the script
// modules' chunks read, compiled once and run.
#include "lua/lua_runtime.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "lua/engine_services.hpp"
#include "lua/lua_core_modules.hpp"
#include "lua/lua_runtime_state.hpp"
#include "luabind/luabind.hpp"
#include "utils/log.hpp"

namespace morvellian {

using namespace lua_detail;

namespace {

bool IsWordChar(char c)
{
	return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

/// Module names are dot-separated words of letters, digits and underscores: nothing that could leave the
/// script folders or name a file in another way.
bool IsModuleName(std::string_view name)
{
	if (name.empty() || name.front() == '.' || name.back() == '.')
		return false;
	for (std::size_t i = 0; i < name.size(); i++) {
		if (name[i] == '.' ? name[i + 1] == '.' : !IsWordChar(name[i]))
			return false;
	}
	return true;
}

int WriteBytecode(lua_State * /*L*/, const void *data, std::size_t size, void *bytes)
{
	static_cast<std::string *>(bytes)->append(static_cast<const char *>(data), size);
	return 0;
}

/// Inside a protected call: the value of the module at 1 (a light userdata), made by its builder.
int BuildModule(lua_State *L)
{
	const auto &module = *static_cast<const LuaModule *>(lua_touserdata(L, 1));
	if (module.push != nullptr) {
		module.push(L);
		return 1;
	}
	lua_newtable(L);
	if (module.build != nullptr)
		module.build(L, lua_gettop(L));
	return 1;
}

/// Inside a protected call: stores the value at 2 in the module table under the name that the light
/// userdata at 1 points to.
int StoreModule(lua_State *L)
{
	const auto &name = *static_cast<const std::string_view *>(lua_touserdata(L, 1));
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_pushlstring(L, name.data(), name.size());
	lua_pushvalue(L, 2);
	lua_rawset(L, -3);
	return 0;
}

struct ChunkRun {
	std::string_view name;
	bool loaded = false;
};

/// Inside a protected call: loads the chunk named by the run at 1 and runs it with the environment at 2
/// (nil: the global one); its first result, or the loader's text.
int RunChunk(lua_State *L)
{
	auto &run = *static_cast<ChunkRun *>(lua_touserdata(L, 1));
	LuaLoadModuleChunk(run.name);
	if (lua_type(L, -1) == LUA_TSTRING)
		return 1;
	run.loaded = true;
	if (!lua_isnil(L, 2)) {
		lua_pushvalue(L, 2);
		SetEnvironmentOf(L, -2);
	}
	lua_call(L, 0, 1);
	return 1;
}

} // namespace

namespace lua_detail {

std::vector<LuaModule> &Modules()
{
	static std::vector<LuaModule> modules;
	return modules;
}

void ReleaseModules()
{
	for (const LuaModule &module : Modules()) {
		if (module.release != nullptr)
			module.release();
	}
}

std::string ScriptPath(std::string_view name)
{
	std::string path = "lua\\";
	for (const char c : name)
		path += c == '.' ? '\\' : c;
	path += ".lua";
	return path;
}

/// The module of the name: the registered one, else the scripting layer's own (empty for the others).
LuaModule ModuleNamed(std::string_view name)
{
	for (const LuaModule &module : Modules()) {
		if (module.name == name)
			return module;
	}
	LuaModule own { .name = std::string(name) };
	if (name == "morvellianz.system")
		own.build = BuildSystemModule;
	else if (name == "morvellianz.log")
		own = { .name = own.name, .build = BuildLogModule, .release = ResetScriptLogVolumes };
	else if (name == "morvellianz.ashmourn")
		own.build = BuildExpansionModule;
	return own;
}

/// Stores the value on top of the stack (popped) in the module table under the name.
void StoreModuleValue(lua_State *L, std::string_view name)
{
	lua_pushcfunction(L, StoreModule);
	lua_insert(L, -2);
	lua_pushlightuserdata(L, &name);
	lua_insert(L, -2);
	LuaCheckCallResult(LuaProtectedCall(L, 2, 0), false);
}

/// Builds the module protected and stores it in the module table under its name.
void AddModule(lua_State *L, const LuaModule &module)
{
	lua_pushcfunction(L, BuildModule);
	lua_pushlightuserdata(L, const_cast<LuaModule *>(&module));
	if (LuaCheckCallResult(LuaProtectedCall(L, 1, 1), false))
		StoreModuleValue(L, module.name);
}

} // namespace lua_detail

void RegisterLuaModule(LuaModule module)
{
	std::vector<LuaModule> &modules = Modules();
	const auto same = std::find_if(modules.begin(), modules.end(), [&](const LuaModule &m) { return m.name == module.name; });
	if (same != modules.end())
		*same = std::move(module);
	else
		modules.push_back(std::move(module));
}

void LuaLoadModuleChunk(std::string_view name)
{
	if (runtime == nullptr)
		FatalError("Lua state is not initialized");
	lua_State *L = runtime->state;
	if (!IsModuleName(name)) {
		lua_pushliteral(L, "Invalid module name: a module name is words of letters, digits and underscores joined by dots");
		return;
	}
	// Loading and dumping report their failures without raising; texts are pushed the same way, and a
	// memory error is raised once the C++ objects here are gone.
	bool raise = false;
	{
		const std::string path = ScriptPath(name);
		if (const auto cached = runtime->chunkCache.find(path); cached != runtime->chunkCache.end()) {
			luaL_loadbufferx(L, cached->second.data(), cached->second.size(), path.c_str(), "b");
		} else if (auto text = ReadScriptAssetData(path); !text) {
			raise = !luabind::push_text(L, std::move(text).error());
		} else if (luaL_loadbufferx(L, reinterpret_cast<const char *>(text->data.get()), text->size, path.c_str(), "t") != LUA_OK) {
			raise = !luabind::push_text(L, "Lua error when loading " + path + ": " + PopErrorText(L));
		} else if (std::string bytecode; lua_dump(L, WriteBytecode, &bytecode, 0) == 0) {
			runtime->chunkCache.emplace(path, std::move(bytecode));
		}
	}
	if (raise)
		lua_error(L);
}

void LuaRunModuleChunk(int environment, std::string_view name, bool optional)
{
	lua_State *L = runtime->state;
	if (environment != 0)
		environment = lua_absindex(L, environment);
	ChunkRun run { name };
	lua_pushcfunction(L, RunChunk);
	lua_pushlightuserdata(L, &run);
	if (environment != 0)
		lua_pushvalue(L, environment);
	else
		lua_pushnil(L);
	auto result = LuaProtectedCall(L, 2, 1);
	if (result && !run.loaded) {
		if (!optional)
			FatalError(lua_tostring(L, -1));
		LogInfo("{}", lua_tostring(L, -1));
		lua_pop(L, 1);
		lua_pushnil(L);
		return;
	}
	if (!LuaCheckCallResult(result, optional) && !luabind::push_text(L, result.error())) {
		lua_pop(L, 1);
		lua_pushnil(L);
	}
}

bool LuaEventsTable()
{
	if (LuaState() == nullptr)
		return false;
	if (runtime->eventsTable == LUA_NOREF)
		lua_pushnil(runtime->state);
	else
		lua_rawgeti(runtime->state, LUA_REGISTRYINDEX, runtime->eventsTable);
	return true;
}

bool LuaPushModule(std::string_view name)
{
	if (LuaState() == nullptr)
		return false;
	lua_State *L = runtime->state;
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_pushlstring(L, name.data(), name.size());
	lua_rawget(L, -2);
	lua_remove(L, -2);
	return true;
}

} // namespace morvellian
