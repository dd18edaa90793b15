#pragma once
// What the core's start-up takes from the Lua scripting: creating the runtime with its script modules.
#include "lua/lua_runtime.hpp"

namespace morvellian {

/// Creates the runtime afresh and runs the mods reload.
inline void InitLuaRuntime()
{
	LuaInitialize();
}

} // namespace morvellian
