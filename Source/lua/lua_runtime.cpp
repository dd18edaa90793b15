#include "lua/lua_runtime.hpp"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "discovery/archive_discovery.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "lua/lua_bounded_library.hpp"
#include "lua/lua_core_modules.hpp"
#include "lua/lua_events.hpp"
#include "lua/lua_modules.hpp"
#include "luabind/luabind.hpp"
#include "options/options.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// Error texts go to the log cut to this length.
constexpr std::size_t LoggedErrorLength = 4096;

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

std::unique_ptr<LuaRuntime> runtime;
bool modsReloadPending = false;
bool reloading = false;
std::string pendingWarning;
LuaReloadHooks reloadHooks;
std::jmp_buf *panicRecovery = nullptr;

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

/// The runtime's message handler: the message with the stack traceback.
int MessageHandler(lua_State *L)
{
	const char *message = lua_tostring(L, 1);
	if (message == nullptr)
		message = "An unknown error has triggered the default error handler";
	luaL_traceback(L, L, message, 1);
	return 1;
}

std::string PopErrorText(lua_State *L)
{
	std::size_t length = 0;
	const char *text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
	std::string error = text != nullptr ? std::string(text, length) : std::string("Unknown Lua error");
	lua_pop(L, 1);
	return error;
}

/// A text for the log: at most `LoggedErrorLength` bytes, with the count of those left out.
std::string CutForLog(std::string_view text)
{
	if (text.size() <= LoggedErrorLength)
		return std::string(text);
	return fmt::format("{} [{} more bytes]", text.substr(0, LoggedErrorLength), text.size() - LoggedErrorLength);
}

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

void LuaWarningHandler(void * /*data*/, const char *text, int toBeContinued)
{
	pendingWarning += text;
	if (toBeContinued != 0)
		return;
	LogWarn("{}", CutForLog(pendingWarning));
	pendingWarning.clear();
}

/// Reached only by an error raised outside every protected call, which no entry from the core leaves
/// room for: it logs, stops the runtime (scripts are off until the next start) and returns to the entry
/// that the error came through, so that the process goes on.
int LuaPanicHandler(lua_State *L)
{
	const char *text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "unknown error";
	LogError("Lua is in a panic state, and the scripts are stopped until the next start:\n{}", CutForLog(text));
	lua_settop(L, 0);
	if (runtime != nullptr)
		runtime->stopped = true;
	if (panicRecovery != nullptr)
		std::longjmp(*panicRecovery, 1);
	return 0;
}

/// Runs body(data) with a recovery point for the panic handler; false when a panic came back to it.
bool RunRecoverable(void (*body)(void *), void *data)
{
	std::jmp_buf recovery;
	std::jmp_buf *outer = panicRecovery;
	panicRecovery = &recovery;
	if (setjmp(recovery) != 0) {
		panicRecovery = outer;
		return false;
	}
	body(data);
	panicRecovery = outer;
	return true;
}

/// Sets the "_ENV" upvalue of the function at `function` to the value on top of the stack (popped).
void SetEnvironmentOf(lua_State *L, int function)
{
	function = lua_absindex(L, function);
	for (int i = 1;; i++) {
		const char *name = lua_getupvalue(L, function, i);
		if (name == nullptr)
			break;
		lua_pop(L, 1);
		if (std::string_view(name) == "_ENV") {
			lua_setupvalue(L, function, i);
			return;
		}
	}
	lua_pop(L, 1);
}

/// setEnvironment(env, fn).
int SetEnvironment(lua_State *L)
{
	luaL_checkany(L, 1);
	luaL_checktype(L, 2, LUA_TFUNCTION);
	lua_pushvalue(L, 1);
	SetEnvironmentOf(L, 2);
	return 0;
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

/// True when the text begins with a position "chunk:line:" as Lua's errors carry it.
bool HasPosition(std::string_view message)
{
	const std::string_view firstLine = message.substr(0, message.find('\n'));
	for (std::size_t colon = firstLine.find(':'); colon != std::string_view::npos; colon = firstLine.find(':', colon + 1)) {
		std::size_t end = colon + 1;
		while (end < firstLine.size() && std::isdigit(static_cast<unsigned char>(firstLine[end])) != 0)
			end++;
		if (end > colon + 1 && end < firstLine.size() && firstLine[end] == ':')
			return true;
	}
	return false;
}

/// callHandler(mod, event, handler, ...): an entry of its own for one handler of the events script, on
/// behalf of its mod. True when it returned; false when it raised (logged under the mod's name) or its
/// mod is stopped.
int CallHandlerForScripts(lua_State *L)
{
	const bool hasMod = lua_type(L, 1) == LUA_TSTRING;
	const uint32_t owner = hasMod ? LuaOwnerOfMod(lua_tostring(L, 1)) : LuaCoreOwner;
	luaL_checkany(L, 3);
	if (owner != LuaCoreOwner && (LuaOwnerStop(owner) != LuaStop::None || LuaOwnerUnloaded(owner))) {
		lua_pushboolean(L, 0);
		return 1;
	}
	char where[LUA_IDSIZE + 24];
	{
		lua_Debug info {};
		lua_pushvalue(L, 3);
		lua_getinfo(L, ">S", &info);
		std::snprintf(where, sizeof(where), "%s:%d", info.short_src, info.linedefined);
	}
	const int arguments = lua_gettop(L) - 3;
	lua_remove(L, 1);
	lua_remove(L, 1);
	// The result's text is a C++ object: it lives only where nothing can raise.
	bool returned = false;
	{
		LuaPushOwner(owner);
		auto result = LuaProtectedCall(L, arguments, 0);
		LuaPopOwner();
		returned = result.has_value();
		if (!returned)
			LogLuaModError(hasMod ? std::optional<std::string_view>(LuaOwnerName(owner)) : std::nullopt, result.error(), where);
	}
	lua_pushboolean(L, returned ? 1 : 0);
	return 1;
}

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

std::string ScriptPath(std::string_view name)
{
	std::string path = "lua\\";
	for (const char c : name)
		path += c == '.' ? '\\' : c;
	path += ".lua";
	return path;
}

/// The reader's error without the list of places searched, which names the user's folders.
std::string ReadErrorText(std::string error)
{
	if (error.starts_with("Asset not found: "))
		error.resize(std::min(error.size(), error.find('\n')));
	return error;
}

int WriteBytecode(lua_State * /*L*/, const void *data, std::size_t size, void *bytes)
{
	static_cast<std::string *>(bytes)->append(static_cast<const char *>(data), size);
	return 0;
}

// A load error is raised at level 2: its position is the requiring script's.
constexpr std::string_view RequireGenSource = R"lua(
function requireGen(env, loaded, loadFn)
	return function(packageName)
		local p = loaded[packageName]
		if p == nil then
			local loader = loadFn(packageName)
			if type(loader) == "string" then
				error(loader, 2)
			end
			setEnvironment(env, loader)
			p = loader(packageName)
			loaded[packageName] = p
		end
		return p
	end
end
)lua";

constexpr const char *SandboxGlobals[] = { "assert", "warn", "error", "ipairs", "next", "pairs", "pcall", "select", "tonumber",
	"tostring", "type", "xpcall", "rawequal", "rawget", "rawset" };
/// The library tables that every sandbox gets a copy of.
constexpr const char *SandboxLibraries[] = { "coroutine", "table", "string", "math", "utf8" };
/// The globals that a sandbox takes from its views of the modules.
constexpr std::pair<const char *, const char *> ModuleGlobals[] = { { "morvellianz.audio", "SfxID" }, { "morvellianz.items", "ItemType" },
	{ "morvellianz.items", "ItemEquipType" }, { "morvellianz.items", "ItemClass" }, { "morvellianz.items", "ItemMiscID" },
	{ "morvellianz.items", "ItemEffectType" }, { "morvellianz.items", "ItemIndex" }, { "morvellianz.items", "ItemSpecialEffect" },
	{ "morvellianz.items", "ItemSpecialEffectAm" }, { "morvellianz.items", "SpellID" } };

void OpenLibraries(lua_State *L)
{
	const std::pair<const char *, lua_CFunction> libraries[] = { { "base", luaopen_base }, { LUA_COLIBNAME, luaopen_coroutine },
		{ LUA_DBLIBNAME, luaopen_debug }, { LUA_MATHLIBNAME, luaopen_math }, { LUA_OSLIBNAME, luaopen_os },
		{ LUA_LOADLIBNAME, luaopen_package }, { LUA_STRLIBNAME, luaopen_string }, { LUA_TABLIBNAME, luaopen_table },
		{ LUA_UTF8LIBNAME, luaopen_utf8 } };
	for (const auto &[name, open] : libraries) {
		luaL_requiref(L, name, open, 1);
		lua_pop(L, 1);
	}
	InstallBoundedLibrary(L);
}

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

/// The modules of the module table in the order of building: the table modules first, then the two values.
constexpr std::string_view BuiltInModuleOrder[] = { "morvellianz.floatingnumbers", "morvellianz.system",
	"morvellianz.ashmourn", "morvellianz.towners", "morvellianz.render", "morvellianz.player", "morvellianz.monsters",
	"morvellianz.audio", "morvellianz.log", "morvellianz.items", "morvellianz.i18n", "morvellianz.message",
	"morvellianz.version" };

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

/// Inside a protected call: the state's libraries, the global functions and the empty module table.
int OpenState(lua_State *L)
{
	OpenLibraries(L);
	if (luaL_loadbufferx(L, RequireGenSource.data(), RequireGenSource.size(), std::string(RequireGenSource).c_str(), "bt") != LUA_OK)
		return lua_error(L);
	lua_call(L, 0, 0);
	lua_pushcfunction(L, CallHandlerForScripts);
	lua_setglobal(L, "callHandler");
	lua_pushcfunction(L, SetEnvironment);
	lua_setglobal(L, "setEnvironment");
	// The module table starts empty, so that the built-in scripts' own requires find no module yet.
	lua_createtable(L, 0, 14);
	runtime->moduleTable = luaL_ref(L, LUA_REGISTRYINDEX);
	lua_newtable(L);
	lua_createtable(L, 0, 1);
	lua_pushliteral(L, "k");
	lua_setfield(L, -2, "__mode");
	lua_setmetatable(L, -2);
	runtime->sandboxViews = luaL_ref(L, LUA_REGISTRYINDEX);
	return 0;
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

void OpenRuntime(void * /*unused*/)
{
	lua_State *L = lua_newstate(LuaAllocate, &runtime->memory);
	if (L == nullptr)
		FatalError("Lua state could not be created");
	runtime->state = L;
	lua_atpanic(L, LuaPanicHandler);
	lua_setwarnf(L, LuaWarningHandler, nullptr);
	lua_pushcfunction(L, OpenState);
	LuaCheckCallResult(LuaProtectedCall(L, 0, 0), false);
	LuaRunModuleChunk(0, "inspect", false);
	StoreModuleValue(L, "inspect");
	for (const std::string_view name : BuiltInModuleOrder)
		AddModule(L, ModuleNamed(name));
	for (const LuaModule &module : Modules()) {
		if (std::find(std::begin(BuiltInModuleOrder), std::end(BuiltInModuleOrder), module.name) == std::end(BuiltInModuleOrder))
			AddModule(L, module);
	}
}

} // namespace

void LogLuaModError(std::optional<std::string_view> mod, std::string_view message, std::string_view where)
{
	const std::string place = HasPosition(message) ? std::string() : fmt::format("{}: ", where);
	std::string text = CutForLog(message);
	if (mod) {
		const uint32_t owner = LuaOwnerOfMod(*mod);
		// Once a stop is told, the errors it goes on raising on its way out are not.
		if (LuaOwnerStop(owner) != LuaStop::None && LuaOwnerStopLogged(owner))
			return;
		if (const LuaStop stop = LuaOwnerStop(owner); stop != LuaStop::None) {
			LuaMarkOwnerStopLogged(owner);
			// The stop's own message says what happened; any other (a memory error) is followed by it.
			if (text.find(LuaStopText(stop)) == std::string::npos)
				text = fmt::format("{} ({})", text, LuaStopText(stop));
			const std::size_t lineEnd = text.find('\n');
			text.insert(lineEnd == std::string::npos ? text.size() : lineEnd, "; the mod is unloaded until the next mods reload");
		}
		LogError("Lua error: mod \"{}\": {}{}", *mod, place, text);
	} else {
		LogError("Lua error: {}{}", place, text);
	}
}

void RegisterLuaModule(LuaModule module)
{
	std::vector<LuaModule> &modules = Modules();
	const auto same = std::find_if(modules.begin(), modules.end(), [&](const LuaModule &m) { return m.name == module.name; });
	if (same != modules.end())
		*same = std::move(module);
	else
		modules.push_back(std::move(module));
}

lua_State *LuaState()
{
	return runtime != nullptr && !runtime->stopped ? runtime->state : nullptr;
}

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

std::expected<void, std::string> LuaProtectedCall(lua_State *L, int nargs, int nresults)
{
	struct Call {
		lua_State *L;
		int nargs;
		int nresults;
		int status = LUA_OK;
	} call { L, nargs, nresults };
	// The mods stopped in the last entry go before the next one (after their errors were logged).
	if (!LuaInEntry() && runtime != nullptr && runtime->state == L)
		UnloadStoppedMods(L);
	const int function = lua_gettop(L) - nargs;
	lua_pushcfunction(L, MessageHandler);
	lua_insert(L, function);
	LuaBeginEntry(L, reloading);
	const bool recovered = !RunRecoverable(
	    [](void *data) {
		    auto &c = *static_cast<Call *>(data);
		    c.status = lua_pcall(c.L, c.nargs, c.nresults, lua_gettop(c.L) - c.nargs - 1);
	    },
	    &call);
	LuaEndEntry(L);
	if (recovered)
		return std::unexpected(std::string("Lua is in a panic state"));
	std::expected<void, std::string> result;
	if (call.status != LUA_OK)
		result = std::unexpected(PopErrorText(L));
	lua_remove(L, function);
	return result;
}

std::expected<void, std::string> LuaCallAsMod(lua_State *L, std::optional<std::string_view> mod, int nargs, int nresults)
{
	if (!mod)
		return LuaProtectedCall(L, nargs, nresults);
	const uint32_t owner = LuaOwnerOfMod(*mod);
	if (LuaOwnerUnloaded(owner) || LuaOwnerStop(owner) != LuaStop::None) {
		lua_pop(L, nargs + 1);
		return std::unexpected(fmt::format("the mod \"{}\" is unloaded", *mod));
	}
	LuaPushOwner(owner);
	auto result = LuaProtectedCall(L, nargs, nresults);
	LuaPopOwner();
	return result;
}

std::expected<void, std::string> LuaRunProtected(lua_State *L, lua_CFunction body, void *data, int nresults)
{
	lua_pushcfunction(L, body);
	lua_pushlightuserdata(L, data);
	return LuaProtectedCall(L, 1, nresults);
}

bool LuaCheckCallResult(const std::expected<void, std::string> &result, bool optional)
{
	if (result)
		return true;
	const std::string message = "Lua error: " + result.error();
	if (!optional)
		FatalError(message);
	LogError("{}", CutForLog(message));
	return false;
}

bool LuaMakeSandbox(std::optional<std::string_view> mod)
{
	if (runtime == nullptr)
		return false;
	return PushNewSandbox(runtime->state, mod);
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
		} else if (auto text = ReadGameDataAsset(path); !text) {
			raise = !luabind::push_text(L, ReadErrorText(std::move(text).error()));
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

void LuaRefreshModuleViews(std::string_view name)
{
	lua_State *L = LuaState();
	if (L == nullptr)
		return;
	const luabind::stack_guard guard(L);
	if (auto result = LuaRunProtected(L, RefreshViews, &name, 0); !result)
		LogError("Lua error: {}", CutForLog(result.error()));
}

void LuaInitialize()
{
	LuaCloseState();
	runtime = std::make_unique<LuaRuntime>();
	LuaUseMemory(&runtime->memory);
	if (!RunRecoverable(OpenRuntime, nullptr))
		FatalError("Lua error: the script runtime could not be started");
	for (OptionEntryBase *entry : OptionsInstance().Mods.GetEntries())
		entry->SetValueChangedCallback(LuaFlagModsReload);
	modsReloadPending = true;
	LuaReloadMods();
}

void LuaCloseState()
{
	ReleaseModules();
	runtime = nullptr;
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
	LoadModArchives(std::vector<std::string_view>(names.begin(), names.end()));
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
