#pragma once
// The script modules that the core's areas offer to scripts, published in the runtime's module table
// under their names when a runtime starts.
#include <string>
#include <string_view>

struct lua_State;

namespace morvellian {

/// A script module: `build` fills the module's table (at the stack index it is given) when a runtime
/// starts, or `push` pushes its value when that is not a table; `release`, when set, runs at every mods
/// reload and before the runtime closes (to drop what scripts registered and what holds the state's
/// values), and `releaseMod` when one mod is unloaded (to drop what that mod registered).
struct LuaModule {
	std::string name;
	void (*build)(lua_State *L, int table) = nullptr;
	void (*push)(lua_State *L) = nullptr;
	void (*release)() = nullptr;
	void (*releaseMod)(std::string_view mod) = nullptr;
};
/// Adds a module for the runtimes started from now on; a module of the same name is replaced.
///
/// The module table always holds "inspect" and the thirteen "morvellianz." modules message,
/// floatingnumbers, system, ashmourn, towners, render, player, monsters, audio, log, items, i18n and
/// version; the table modules are built in that order (a name without a builder gets an empty table;
/// system, log and ashmourn have the scripting layer's own), then any other registered module.
void RegisterLuaModule(LuaModule module);

} // namespace morvellian
