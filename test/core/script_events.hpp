#pragma once
// Test helper: scripting services that raise each event into a Lua state, calling the function stored
// under the event's name in the global table "handlers" (what mods register), and record the events
// raised and the errors of their handlers.
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "lua/lua_services.hpp"
#include "luabind/luabind.hpp"

namespace morvellian::test {

struct ScriptEvents : LuaServices {
	explicit ScriptEvents(lua_State *state)
	    : L(state)
	{
	}
	void RaiseEvent(std::string_view name) override
	{
		raised.emplace_back(name);
		if (lua_getglobal(L, "handlers") != LUA_TTABLE || lua_getfield(L, -1, std::string(name).c_str()) != LUA_TFUNCTION) {
			lua_settop(L, 0);
			return;
		}
		lua_remove(L, -2);
		if (auto result = luabind::protected_call(L, 0, 0); !result)
			errors.push_back(result.error());
	}
	lua_State *L;
	std::vector<std::string> raised;
	std::vector<std::string> errors;
};

} // namespace morvellian::test
