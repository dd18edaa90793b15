#pragma once
// The scripting runtime's services that the start-up and the game loop call: creating and closing the
// Lua runtime, raising script events, and the expansion flag that follows the built-in mod "am".
//
// Callers reach them through `GetLuaServices()`. The runtime is a real Lua state; no script modules are registered
// yet, so events have no listeners. Tests install a recording implementation with `SetLuaServices`.
#include <string_view>

struct lua_State;

namespace morvellian {

class LuaServices {
public:
	virtual ~LuaServices() = default;

	virtual void InitLuaRuntime();
	virtual void ShutdownLuaRuntime();
	/// Raises a script event ("GameStart"). Least: no script listens yet.
	virtual void RaiseEvent(std::string_view name) { (void)name; }
	/// Raises a script event with one text argument ("StoreOpened" with the towner's name).
	virtual void RaiseEventWithText(std::string_view name, std::string_view text) { (void)name, (void)text; }
	/// Sets the expansion flag while the mod "am" is active.
	virtual void UpdateExpansionFlag();

	[[nodiscard]] lua_State *State() const { return state_; }

private:
	lua_State *state_ = nullptr;
};

LuaServices &GetLuaServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
LuaServices *SetLuaServices(LuaServices *services);

} // namespace morvellian
