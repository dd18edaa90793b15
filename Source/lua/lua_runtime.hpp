#pragma once
// The core's one Lua runtime: a Lua 5.4 state created by `LuaInitialize` and destroyed by `LuaCloseState`,
// on the thread that runs the game loop.
//
// Mod scripts run in sandboxes (`LuaMakeSandbox`), one per mod: a table of their own with the safe part
// of the standard library (no io, load, dofile, debug, package, getmetatable; os only date, difftime,
// time; `setmetatable` refuses metatables with "__gc", since finalizers run outside the script budget),
// copies of the library tables (string, table, math, utf8, coroutine), the item enumeration tables and
// `SfxID`, and a `require` that serves the core's modules and otherwise loads lua\a\b.lua for the name a.b
// (dotted words of letters, digits and underscores; text chunks only, compiled once per runtime). Each
// sandbox gets a view of its own of every module it requires (a copy of the core's table; for the events,
// a view that reaches only the mod's own handlers) and runs its own copy of each script module, so nothing
// one mod changes is seen by another.
//
// Every call from the core into Lua is protected, budgeted per mod and capped in memory (lua_budget.hpp).
// A mod that runs past its budget or out of memory is stopped, logged with its file, and unloaded: its
// handlers, towner options and sandbox go, and the game goes on. The mods reload (`LuaReloadMods`) runs
// the events script, remounts the enabled mods, runs their init scripts and reloads the sound effects and
// the data tables through the hooks that the game installs (`SetLuaReloadHooks`).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "lua/lua_budget.hpp"

namespace morvellian {

/// Creates the runtime afresh (dropping a previous one with all its modules, cached chunks and handlers)
/// and runs the mods reload.
void LuaInitialize();
/// Clears what the script modules keep of the state and destroys the runtime; harmless without one.
void LuaCloseState();
/// Marks the active mods as due for a reload.
void LuaFlagModsReload();
/// Runs the mods reload when one is due.
void LuaApplyPendingModsReload();
[[nodiscard]] bool IsLuaModsReloadPending();
/// The mods reload (with a runtime present).
void LuaReloadMods();

/// The runtime's state, null when there is none (or after a panic stopped it).
[[nodiscard]] lua_State *LuaState();

/// Pushes the events table (nil when the reload has not set it yet); false, pushing nothing, without a
/// runtime.
bool LuaPushEventsTable();

/// Pushes the value that the module table holds under the name (nil when none); false, pushing nothing,
/// without a runtime. Inside a protected call.
bool LuaPushModule(std::string_view name);
/// Gives every sandbox's view of the module the keys the module has gained since the view was made.
void LuaRefreshModuleViews(std::string_view name);

/// Pushes a new sandbox of the mod (none: of no mod); false, pushing nothing, when it could not be made.
bool LuaMakeSandbox(std::optional<std::string_view> mod = std::nullopt);
/// Pushes the compiled chunk of the module name as a function, or its error text as a string. Inside a
/// protected call.
void LuaLoadModuleChunk(std::string_view name);
/// Loads the module's chunk and runs it protected, with the environment at stack index `environment`
/// (0: the global one); pushes its first result (the error text after a run error, nil after a load
/// error when optional). A failure ends the program unless optional; optional ones are logged.
void LuaRunModuleChunk(int environment, std::string_view name, bool optional);
/// Reports a protected run that failed: "Lua error: " and its message, logged at error priority when
/// optional, else through the fatal-error path. True when it succeeded.
bool LuaCheckCallResult(const std::expected<void, std::string> &result, bool optional);

/// Calls the function below its `nargs` arguments as an entry from the core: protected, with the message
/// handler's traceback, under the running owner's budget. The error text on failure, with nothing left on
/// the stack; `nresults` results on success.
std::expected<void, std::string> LuaProtectedCall(lua_State *L, int nargs, int nresults);
/// The same on behalf of the mod (none: the core's own scripts).
std::expected<void, std::string> LuaCallAsMod(lua_State *L, std::optional<std::string_view> mod, int nargs, int nresults);
/// Runs `body`, a C function that gets `data` as a light userdata argument, the same way.
std::expected<void, std::string> LuaRunProtected(lua_State *L, lua_CFunction body, void *data, int nresults);

/// The mod whose script runs now (its init script or one of its handlers or options), if any.
[[nodiscard]] std::optional<std::string_view> LuaCurrentMod();
/// The mod was unloaded (stopped, or its init script failed) and may add nothing until the next reload.
[[nodiscard]] bool LuaIsModUnloaded(std::string_view mod);
/// The path of the mod's init script, lua\mods\<mod>\init.lua.
[[nodiscard]] std::string LuaModInitPath(std::string_view mod);

/// Logs a script error at error priority: "Lua error: ", the mod's name when there is one, and the
/// message (cut to a few kilobytes); `where` (file and line) goes in front of a message that does not
/// begin with a position. For a mod that was stopped the line says why and that it is unloaded.
void LogLuaModError(std::optional<std::string_view> mod, std::string_view message, std::string_view where);

/// What the mods reload asks of the game (any may be null): reload the sound effects (all dropped, then
/// those that the game's state needs) and reload the data tables in the start-up order.
struct LuaReloadHooks {
	void (*reloadEffects)() = nullptr;
	void (*reloadDataTables)() = nullptr;
};
/// Installs the hooks; returns the previous ones.
LuaReloadHooks SetLuaReloadHooks(LuaReloadHooks hooks);

} // namespace morvellian
