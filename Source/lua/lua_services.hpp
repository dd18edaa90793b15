#pragma once
// The scripting runtime's services that the start-up and the game loop call: creating and closing the
// Lua runtime, raising script events, and the expansion flag that follows the built-in mod "am".
//
// Callers reach them through `GetLuaServices()`. The runtime is a real Lua state with the standard libraries,
// the script modules that the core's areas register (`RegisterLuaModule`, published for `require`) and the
// events module "morvellianz.events": one entry per event with `add`, `remove` and `trigger`. Raising an
// event calls its `trigger` with the event's arguments, protected; errors are logged and the core goes
// on. Tests install a recording implementation with `SetLuaServices`.
#include <string>
#include <string_view>

struct lua_State;

namespace morvellian {

class LuaServices {
public:
	virtual ~LuaServices() = default;

	virtual void InitLuaRuntime();
	virtual void ShutdownLuaRuntime();
	/// Raises a script event ("GameStart"); nothing without a runtime.
	virtual void RaiseEvent(std::string_view name);
	/// Raises a script event with one text argument ("StoreOpened" with the towner's name).
	virtual void RaiseEventWithText(std::string_view name, std::string_view text);
	/// Sets the expansion flag while the mod "am" is active.
	virtual void UpdateExpansionFlag();

	[[nodiscard]] lua_State *State() const { return state_; }

private:
	lua_State *state_ = nullptr;
};

/// A script module: `build` fills the module's table (at the stack index it is given) when a runtime
/// starts; `release`, when set, runs before the runtime closes (to drop what holds the state's values).
struct LuaModule {
	std::string name;
	void (*build)(lua_State *L, int table) = nullptr;
	void (*release)() = nullptr;
};
/// Adds a module for the runtimes started from now on; a module of the same name is replaced.
void RegisterLuaModule(LuaModule module);

LuaServices &GetLuaServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
LuaServices *SetLuaServices(LuaServices *services);

} // namespace morvellian
