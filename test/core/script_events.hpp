#pragma once
// Test helpers: scripting services that raise each event into a Lua state, calling the function stored
// under the event's name in the global table "handlers" (what mods register), and record the events
// raised and the errors of their handlers; and a mod's Lua state with one module's functions, whose
// events the core raises for the life of the object.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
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

class ScriptedMod {
public:
	/// A Lua state with the standard libraries and the global table `module` filled by `setFunctions`.
	ScriptedMod(const char *module, void (*setFunctions)(lua_State *L, int table))
	    : L(luaL_newstate())
	    , events(L)
	{
		luaL_openlibs(L);
		lua_newtable(L);
		setFunctions(L, -1);
		lua_setglobal(L, module);
		previous_ = SetLuaServices(&events);
	}
	~ScriptedMod()
	{
		SetLuaServices(previous_);
		lua_close(L);
	}
	ScriptedMod(const ScriptedMod &) = delete;
	ScriptedMod &operator=(const ScriptedMod &) = delete;

	void Run(const std::string &code)
	{
		auto result = luabind::run_chunk(L, code, "=mod");
		ASSERT_TRUE(result.has_value()) << result.error();
	}

	lua_State *L;
	ScriptEvents events;

private:
	LuaServices *previous_ = nullptr;
};

} // namespace morvellian::test
