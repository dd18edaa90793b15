#include "lua/lua_services.hpp"

#include <lua.hpp>

#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<LuaServices> slot;

} // namespace

LuaServices &GetLuaServices()
{
	return slot.Get();
}

LuaServices *SetLuaServices(LuaServices *services)
{
	return slot.Set(services);
}

void LuaServices::InitLuaRuntime()
{
	if (state_ != nullptr)
		return;
	state_ = luaL_newstate();
	if (state_ != nullptr)
		luaL_openlibs(state_);
}

void LuaServices::ShutdownLuaRuntime()
{
	if (state_ == nullptr)
		return;
	lua_close(state_);
	state_ = nullptr;
}

void LuaServices::UpdateExpansionFlag()
{
	bool active = false;
	for (std::string_view id : OptionsInstance().Mods.GetActiveModList())
		active = active || id == "am";
	ExpansionActive = active;
}

} // namespace morvellian
