// The runtime's life and its entries: the state with its panic recovery and global functions, the
// protected calls from the core, and the logging of script errors.
#include "lua/lua_runtime.hpp"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/fatal_error.hpp"
#include "lua/lua_bounded_library.hpp"
#include "lua/lua_runtime_state.hpp"
#include "options/options.hpp"
#include "utils/log.hpp"

namespace morvellian {

using namespace lua_detail;

namespace lua_detail {

std::unique_ptr<LuaRuntime> runtime;
bool modsReloadPending = false;
bool reloading = false;

} // namespace lua_detail

namespace {

/// Error texts go to the log cut to this length.
constexpr std::size_t LoggedErrorLength = 4096;

std::string pendingWarning;
std::jmp_buf *panicRecovery = nullptr;

/// The runtime's message handler: the message with the stack traceback.
int MessageHandler(lua_State *L)
{
	const char *message = lua_tostring(L, 1);
	if (message == nullptr)
		message = "An unknown error has triggered the default error handler";
	luaL_traceback(L, L, message, 1);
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

/// setEnvironment(env, fn).
int SetEnvironment(lua_State *L)
{
	luaL_checkany(L, 1);
	luaL_checktype(L, 2, LUA_TFUNCTION);
	lua_pushvalue(L, 1);
	SetEnvironmentOf(L, 2);
	return 0;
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

/// The modules of the module table in the order of building: the table modules first, then the two values.
constexpr std::string_view BuiltInModuleOrder[] = { "morvellianz.floatingnumbers", "morvellianz.system",
	"morvellianz.ashmourn", "morvellianz.towners", "morvellianz.render", "morvellianz.player", "morvellianz.monsters",
	"morvellianz.audio", "morvellianz.log", "morvellianz.items", "morvellianz.i18n", "morvellianz.message",
	"morvellianz.version" };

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

namespace lua_detail {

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

} // namespace lua_detail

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

lua_State *LuaState()
{
	return runtime != nullptr && !runtime->stopped ? runtime->state : nullptr;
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

} // namespace morvellian
