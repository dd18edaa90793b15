#pragma once
// The core's one Lua runtime: a Lua 5.4 state created by `LuaInitialize` and destroyed by `LuaCloseState`,
// on the thread that runs the game loop.
//
// Mod scripts run in sandboxes (`LuaMakeSandbox`): a table of their own with the safe part of the
// standard library (no io, load, dofile, debug, package, getmetatable; os only date, difftime, time;
// `setmetatable` refuses metatables with "__gc", since finalizers run outside the script budget) and a
// `require` that serves the module table first and otherwise loads lua\a\b.lua for the name a.b (dotted
// words of letters, digits and underscores; text chunks only), compiled once per runtime.
//
// Every call from the core into Lua (`LuaProtectedCall`) is protected and bounded: a count hook stops a
// script that runs longer than its budget, and once it has fired it raises again at every instruction
// until control is back in the core, so a `pcall` in the script cannot hold on to it. The state's memory is
// capped, so a script that grows without end gets a memory error. The mods reload (`LuaReloadMods`) runs
// the events script, remounts the enabled mods, runs their init scripts and reloads the sound effects and
// the data tables through the hooks that the game installs (`SetLuaReloadHooks`).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace morvellian {

/// The state's memory cap in bytes.
inline constexpr std::size_t LuaMemoryLimit = 256u << 20;
/// Lua instructions that one call from the core may run.
inline constexpr int64_t LuaInstructionBudget = 50'000'000;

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

/// The runtime's state, null when there is none.
[[nodiscard]] lua_State *LuaState();

/// Pushes the events table (nil when the reload has not set it yet); false, pushing nothing, without a
/// runtime.
bool LuaPushEventsTable();

/// Pushes the value that the module table holds under the name (nil when none); false, pushing nothing,
/// without a runtime.
bool LuaPushModule(std::string_view name);

/// Pushes a new sandbox table.
void LuaMakeSandbox();
/// Pushes the compiled chunk of the module name as a function, or its error text as a string.
void LuaLoadModuleChunk(std::string_view name);
/// Loads the module's chunk and runs it protected, with the environment at stack index `environment`
/// (0: the global one); pushes its first result (the error value after a run error, nil after a load
/// error when optional). A failure ends the program unless optional; optional ones are logged.
void LuaRunModuleChunk(int environment, std::string_view name, bool optional);

/// Calls the function below its `nargs` arguments as an entry from the core: protected, with the message
/// handler's traceback, under the instruction budget. The error text on failure, with nothing left on
/// the stack; `nresults` results on success.
std::expected<void, std::string> LuaProtectedCall(lua_State *L, int nargs, int nresults);

/// The mod whose script runs now (its init script or one of its handlers), if any.
[[nodiscard]] std::optional<std::string_view> LuaCurrentMod();

/// Logs a script error at error priority: "Lua error: ", the mod's name when there is one, and the
/// message; `where` (file and line) goes in front of a message that does not begin with a position.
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
