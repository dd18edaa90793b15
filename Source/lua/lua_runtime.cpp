#include "lua/lua_runtime.hpp"

#include <algorithm>
#include <cctype>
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
#include "lua/lua_core_modules.hpp"
#include "lua/lua_events.hpp"
#include "lua/lua_modules.hpp"
#include "luabind/luabind.hpp"
#include "options/options.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// The allocator's account: the state may hold at most `limit` bytes.
struct MemoryAccount {
	std::size_t used = 0;
	std::size_t limit = LuaMemoryLimit;
};

void *Allocate(void *account, void *block, std::size_t oldSize, std::size_t newSize)
{
	auto &memory = *static_cast<MemoryAccount *>(account);
	if (block == nullptr)
		oldSize = 0; // Lua passes the kind of object then
	if (newSize == 0) {
		std::free(block);
		memory.used -= oldSize;
		return nullptr;
	}
	if (newSize > oldSize && newSize - oldSize > memory.limit - memory.used)
		return nullptr;
	void *moved = std::realloc(block, newSize);
	if (moved == nullptr)
		return nullptr;
	memory.used = memory.used - oldSize + newSize;
	return moved;
}

struct LuaRuntime {
	// Declared first: the state's memory goes back to it while the state closes.
	MemoryAccount memory;
	lua_State *state = nullptr;
	int moduleTable = LUA_NOREF;
	int eventsTable = LUA_NOREF;
	std::unordered_map<std::string, std::string> chunkCache;

	LuaRuntime() = default;
	LuaRuntime(const LuaRuntime &) = delete;
	LuaRuntime &operator=(const LuaRuntime &) = delete;
	~LuaRuntime()
	{
		if (state != nullptr)
			lua_close(state);
	}
};

std::unique_ptr<LuaRuntime> runtime;
bool modsReloadPending = false;
std::string pendingWarning;
LuaReloadHooks reloadHooks;
/// The mods whose code runs now, innermost last.
std::vector<std::string> runningMods;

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

// The instruction budget of the entry from the core that runs now. The count hook takes its share every
// `HookInterval` instructions; once the budget is spent it raises at every instruction until the entry
// returns to the core.
constexpr int HookInterval = 1000;
struct Budget {
	int64_t remaining = 0;
	bool spent = false;
};
Budget budget;

void CountHook(lua_State *L, lua_Debug * /*event*/)
{
	if (!budget.spent) {
		// A thread left counting single instructions by a spent budget goes back to the interval.
		const int interval = lua_gethookcount(L);
		if (interval != HookInterval)
			lua_sethook(L, CountHook, LUA_MASKCOUNT, HookInterval);
		budget.remaining -= interval;
		if (budget.remaining > 0)
			return;
		budget.spent = true;
	}
	lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
	// Level 0 is the function that runs (a hook has no call frame of its own).
	lua_Debug running {};
	if (lua_getstack(L, 0, &running) != 0 && lua_getinfo(L, "Sl", &running) != 0 && running.currentline > 0)
		lua_pushfstring(L, "%s:%d: ", running.short_src, running.currentline);
	else
		lua_pushliteral(L, "");
	lua_pushfstring(L, "the script ran longer than its budget of %I instructions", static_cast<lua_Integer>(LuaInstructionBudget));
	lua_concat(L, 2);
	lua_error(L);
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

void WriteConsole(std::string_view text)
{
	std::fwrite(text.data(), 1, text.size(), stderr);
}

/// The sandbox's `print`: the values as the library's tostring gives them, tab-separated, on the console.
int SandboxPrint(lua_State *L)
{
	const int count = lua_gettop(L);
	for (int i = 1; i <= count; i++) {
		std::size_t length = 0;
		const char *text = luaL_tolstring(L, i, &length);
		if (i > 1)
			WriteConsole("\t");
		WriteConsole({ text, length });
		lua_pop(L, 1);
	}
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

void WarningHandler(void * /*data*/, const char *text, int toBeContinued)
{
	pendingWarning += text;
	if (toBeContinued != 0)
		return;
	LogWarn("{}", pendingWarning);
	pendingWarning.clear();
}

int PanicHandler(lua_State *L)
{
	const char *text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "unknown error";
	LogError("Lua is in a panic state and will now abort() the application:\n{}", text);
	lua_settop(L, 0);
	return 0;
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

/// currentMod(): the mod whose code runs now, or nil.
int CurrentModForScripts(lua_State *L)
{
	if (runningMods.empty())
		lua_pushnil(L);
	else
		lua_pushlstring(L, runningMods.back().data(), runningMods.back().size());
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

/// callHandler(mod, event, handler, ...): an entry of its own for one handler of the events script. True
/// when it returned; false when it raised, with the error logged under the mod's name.
int CallHandlerForScripts(lua_State *L)
{
	std::size_t length = 0;
	const char *mod = lua_tolstring(L, 1, &length);
	const std::string modName = mod != nullptr ? std::string(mod, length) : std::string();
	luaL_checkany(L, 3);
	lua_Debug info {};
	lua_pushvalue(L, 3);
	lua_getinfo(L, ">S", &info);
	const std::string where = fmt::format("{}:{}", info.short_src, info.linedefined);
	if (mod != nullptr)
		runningMods.push_back(modName);
	const int arguments = lua_gettop(L) - 3;
	lua_remove(L, 1);
	lua_remove(L, 1);
	auto result = LuaProtectedCall(L, arguments, 0);
	if (mod != nullptr)
		runningMods.pop_back();
	if (result) {
		lua_pushboolean(L, 1);
		return 1;
	}
	LogLuaModError(mod != nullptr ? std::optional<std::string_view>(modName) : std::nullopt, result.error(), where);
	lua_pushboolean(L, 0);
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

constexpr std::string_view RequireGenSource = R"lua(
function requireGen(env, loaded, loadFn)
	return function(packageName)
		local p = loaded[packageName]
		if p == nil then
			local loader = loadFn(packageName)
			if type(loader) == "string" then
				error(loader)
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
	"tostring", "type", "xpcall", "rawequal", "rawget", "rawset", "setmetatable", "coroutine", "table", "string", "math", "utf8" };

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
		own.build = BuildLogModule;
	else if (name == "morvellianz.ashmourn")
		own.build = BuildExpansionModule;
	return own;
}

/// Builds the module protected and stores it in the table on top of the stack under its name.
void AddModule(lua_State *L, const LuaModule &module)
{
	lua_pushcfunction(L, BuildModule);
	lua_pushlightuserdata(L, const_cast<LuaModule *>(&module));
	if (auto result = LuaProtectedCall(L, 1, 1); !result)
		FatalError("Lua error: " + result.error());
	lua_setfield(L, -2, module.name.c_str());
}

/// Runs the mod's init script in a sandbox of its own; true when it ran (or has no script).
bool RunModInitScript(lua_State *L, const std::string &mod)
{
	const luabind::stack_guard guard(L);
	const std::string name = "mods." + mod + ".init";
	LuaMakeSandbox();
	const int sandbox = lua_gettop(L);
	LuaLoadModuleChunk(name);
	if (lua_type(L, -1) == LUA_TSTRING) {
		LogInfo("{}", lua_tostring(L, -1));
		return true;
	}
	lua_pushvalue(L, sandbox);
	SetEnvironmentOf(L, -2);
	runningMods.push_back(mod);
	auto result = LuaProtectedCall(L, 0, 0);
	runningMods.pop_back();
	if (result)
		return true;
	LogLuaModError(mod, result.error(), ScriptPath(name));
	return false;
}

/// Drops what the mod registered in the events table (the events script's `dropModHandlers`).
void DropModHandlers(lua_State *L, const std::string &mod)
{
	const luabind::stack_guard guard(L);
	if (lua_getglobal(L, "dropModHandlers") != LUA_TFUNCTION)
		return;
	lua_pushlstring(L, mod.data(), mod.size());
	if (auto result = LuaProtectedCall(L, 1, 0); !result)
		LogError("Lua error: {}", result.error());
}

} // namespace

void LogLuaModError(std::optional<std::string_view> mod, std::string_view message, std::string_view where)
{
	const std::string place = HasPosition(message) ? std::string() : fmt::format("{}: ", where);
	if (mod)
		LogError("Lua error: mod \"{}\": {}{}", *mod, place, message);
	else
		LogError("Lua error: {}{}", place, message);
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
	return runtime != nullptr ? runtime->state : nullptr;
}

std::optional<std::string_view> LuaCurrentMod()
{
	if (runningMods.empty())
		return std::nullopt;
	return runningMods.back();
}

LuaReloadHooks SetLuaReloadHooks(LuaReloadHooks hooks)
{
	return std::exchange(reloadHooks, hooks);
}

std::expected<void, std::string> LuaProtectedCall(lua_State *L, int nargs, int nresults)
{
	const int function = lua_gettop(L) - nargs;
	lua_pushcfunction(L, MessageHandler);
	lua_insert(L, function);
	const Budget outer = budget;
	budget = { LuaInstructionBudget, false };
	lua_sethook(L, CountHook, LUA_MASKCOUNT, HookInterval);
	const int status = lua_pcall(L, nargs, nresults, function);
	budget = outer;
	lua_sethook(L, CountHook, LUA_MASKCOUNT, budget.spent ? 1 : HookInterval);
	if (status != LUA_OK) {
		std::string error = PopErrorText(L);
		lua_remove(L, function);
		return std::unexpected(std::move(error));
	}
	lua_remove(L, function);
	return {};
}

void LuaMakeSandbox()
{
	lua_State *L = runtime->state;
	lua_createtable(L, 0, 32);
	const int sandbox = lua_gettop(L);
	lua_pushcfunction(L, SandboxPrint);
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
	lua_getglobal(L, "requireGen");
	lua_pushvalue(L, sandbox);
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_pushcfunction(L, LoadModuleForRequire);
	if (auto result = LuaProtectedCall(L, 3, 1); !result)
		FatalError("Lua error: " + result.error());
	lua_setfield(L, sandbox, "require");
	lua_getglobal(L, "SfxID");
	lua_setfield(L, sandbox, "SfxID");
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
	const std::string path = ScriptPath(name);
	if (const auto cached = runtime->chunkCache.find(path); cached != runtime->chunkCache.end()) {
		luaL_loadbufferx(L, cached->second.data(), cached->second.size(), path.c_str(), "b");
		return;
	}
	auto text = ReadGameDataAsset(path);
	if (!text) {
		const std::string error = ReadErrorText(std::move(text).error());
		lua_pushlstring(L, error.data(), error.size());
		return;
	}
	if (luaL_loadbufferx(L, reinterpret_cast<const char *>(text->data.get()), text->size, path.c_str(), "t") != LUA_OK) {
		const std::string error = "Lua error when loading " + path + ": " + PopErrorText(L);
		lua_pushlstring(L, error.data(), error.size());
		return;
	}
	std::string bytecode;
	if (lua_dump(L, WriteBytecode, &bytecode, 0) == 0)
		runtime->chunkCache.emplace(path, std::move(bytecode));
}

void LuaRunModuleChunk(int environment, std::string_view name, bool optional)
{
	lua_State *L = runtime->state;
	if (environment != 0)
		environment = lua_absindex(L, environment);
	LuaLoadModuleChunk(name);
	if (lua_type(L, -1) == LUA_TSTRING) {
		if (!optional)
			FatalError(lua_tostring(L, -1));
		LogInfo("{}", lua_tostring(L, -1));
		lua_pop(L, 1);
		lua_pushnil(L);
		return;
	}
	if (environment != 0) {
		lua_pushvalue(L, environment);
		SetEnvironmentOf(L, -2);
	}
	if (auto result = LuaProtectedCall(L, 0, 1); !result) {
		const std::string message = "Lua error: " + result.error();
		if (!optional)
			FatalError(message);
		LogError("{}", message);
		lua_pushlstring(L, result.error().data(), result.error().size());
	}
}

bool LuaPushEventsTable()
{
	if (runtime == nullptr)
		return false;
	if (runtime->eventsTable == LUA_NOREF)
		lua_pushnil(runtime->state);
	else
		lua_rawgeti(runtime->state, LUA_REGISTRYINDEX, runtime->eventsTable);
	return true;
}

bool LuaPushModule(std::string_view name)
{
	if (runtime == nullptr)
		return false;
	lua_State *L = runtime->state;
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_pushlstring(L, name.data(), name.size());
	lua_rawget(L, -2);
	lua_remove(L, -2);
	return true;
}

void LuaInitialize()
{
	LuaCloseState();
	runtime = std::make_unique<LuaRuntime>();
	lua_State *L = lua_newstate(Allocate, &runtime->memory);
	if (L == nullptr)
		FatalError("Lua state could not be created");
	runtime->state = L;
	lua_atpanic(L, PanicHandler);
	lua_setwarnf(L, WarningHandler, nullptr);
	OpenLibraries(L);

	if (luaL_loadbufferx(L, RequireGenSource.data(), RequireGenSource.size(), std::string(RequireGenSource).c_str(), "bt") != LUA_OK)
		FatalError("Lua error: " + PopErrorText(L));
	if (auto result = LuaProtectedCall(L, 0, 0); !result)
		FatalError("Lua error: " + result.error());
	lua_pushcfunction(L, CallHandlerForScripts);
	lua_setglobal(L, "callHandler");
	lua_pushcfunction(L, CurrentModForScripts);
	lua_setglobal(L, "currentMod");

	// The module table starts empty, so that the built-in scripts' own requires find no module yet.
	lua_createtable(L, 0, 14);
	runtime->moduleTable = luaL_ref(L, LUA_REGISTRYINDEX);
	LuaRunModuleChunk(0, "inspect", false);
	lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
	lua_insert(L, -2);
	lua_setfield(L, -2, "inspect");
	for (const std::string_view name : BuiltInModuleOrder)
		AddModule(L, ModuleNamed(name));
	for (const LuaModule &module : Modules()) {
		if (std::find(std::begin(BuiltInModuleOrder), std::end(BuiltInModuleOrder), module.name) == std::end(BuiltInModuleOrder))
			AddModule(L, module);
	}
	lua_pop(L, 1);

	lua_pushcfunction(L, SetEnvironment);
	lua_setglobal(L, "setEnvironment");
	for (OptionEntryBase *entry : OptionsInstance().Mods.GetEntries())
		entry->SetValueChangedCallback(LuaFlagModsReload);
	modsReloadPending = true;
	LuaReloadMods();
}

void LuaCloseState()
{
	ReleaseModules();
	runtime = nullptr;
	runningMods.clear();
	budget = {};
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
	if (modsReloadPending && runtime != nullptr)
		LuaReloadMods();
}

void LuaReloadMods()
{
	lua_State *L = runtime->state;
	modsReloadPending = false;
	{
		const luabind::stack_guard guard(L);
		LuaRunModuleChunk(0, "morvellianz.events", false);
		const int type = lua_type(L, -1);
		if (type != LUA_TTABLE && type != LUA_TUSERDATA)
			FatalError("The events script lua\\morvellianz\\events.lua did not return a table");
		lua_pushvalue(L, -1);
		luaL_unref(L, LUA_REGISTRYINDEX, runtime->eventsTable);
		runtime->eventsTable = luaL_ref(L, LUA_REGISTRYINDEX);
		lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->moduleTable);
		lua_insert(L, -2);
		lua_setfield(L, -2, "morvellianz.events");
	}
	ReleaseModules();
	ExpansionActive = false;
	UnloadModArchives();
	std::vector<std::string> names;
	for (std::string_view name : OptionsInstance().Mods.GetActiveModList())
		names.emplace_back(name);
	LoadModArchives(std::vector<std::string_view>(names.begin(), names.end()));
	for (const std::string &mod : names) {
		// A mod whose init script failed keeps nothing it registered.
		if (!RunModInitScript(L, mod))
			DropModHandlers(L, mod);
	}
	if (reloadHooks.reloadEffects != nullptr)
		reloadHooks.reloadEffects();
	if (reloadHooks.reloadDataTables != nullptr)
		reloadHooks.reloadDataTables();
	LuaLoadModsComplete();
}

} // namespace morvellian
