/*
 * Runs the scripting runtime behind one Lua state per services object: modules registered
 * beforehand are built into tables when the state starts, and the events script is run after them.
 * Both end up in package.loaded, where `require` finds them and where raising an event looks its
 * `trigger` up afresh. The module list is shared by all services objects and read again at
 * shutdown for the release hooks, so a module has to be registered before the start to get its
 * table built.
 */
#include "lua/lua_services.hpp"

#include <algorithm>
#include <vector>

#include <lua.hpp>

#include "engine/lifecycle.hpp"
#include "luabind/luabind.hpp"
#include "options/options.hpp"
#include "utils/log.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<LuaServices> slot;
std::vector<LuaModule> &Modules()
{
	// Constructed on the first call, so a registration made during static initialisation finds a
	// live list whatever the order of the source files.
	static std::vector<LuaModule> modules;
	return modules;
}

constexpr std::string_view EventsModule = "morvellianz.events";

// The events module: one entry per event; `trigger` calls the handlers added in the order they were
// added, over a copy of the list, so a handler may add or remove handlers while it runs.
constexpr std::string_view EventsScript = R"lua(
local events = {}
local function NewEvent()
	local handlers = {}
	return {
		add = function(handler) handlers[#handlers + 1] = handler end,
		remove = function(handler)
			for i = #handlers, 1, -1 do
				if handlers[i] == handler then table.remove(handlers, i) end
			end
		end,
		trigger = function(...)
			for _, handler in ipairs({ table.unpack(handlers) }) do handler(...) end
		end,
	}
end
for _, name in ipairs({ "GameDrawComplete", "GameStart", "ItemDataLoaded", "UniqueItemDataLoaded",
		"MonsterDataLoaded", "UniqueMonsterDataLoaded", "LoadModsComplete", "OnMonsterTakeDamage",
		"OnPlayerTakeDamage", "OnPlayerGainExperience", "StoreOpened" }) do
	events[name] = NewEvent()
end
return events
)lua";

/// Stores the value on the top of the stack as package.loaded[name] and pops it.
void PublishModule(lua_State *L, std::string_view name)
{
	luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
	// The value has to be on top for lua_setfield, so the loaded table goes beneath it: value,
	// loaded becomes loaded, value.
	lua_insert(L, -2);
	lua_setfield(L, -2, std::string(name).c_str());
	lua_pop(L, 1);
}

bool IsTableLike(lua_State *L, int index)
{
	const int type = lua_type(L, index);
	return type == LUA_TTABLE || type == LUA_TUSERDATA;
}

/// events[name].trigger(text...) for the runtime's events table; what goes wrong is logged.
void FireEvent(lua_State *L, std::string_view name, const std::string_view *text)
{
	if (L == nullptr)
		return;
	// Taken before the first push: the lookups below and the results kept by LUA_MULTRET are not
	// popped one by one.
	const luabind::stack_guard guard(L);
	luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
	lua_getfield(L, -1, std::string(EventsModule).c_str());
	// Each level is checked before it is indexed, since indexing nil here would raise an error
	// outside a protected call.
	bool found = IsTableLike(L, -1);
	if (found) {
		lua_getfield(L, -1, std::string(name).c_str());
		found = IsTableLike(L, -1);
	}
	if (found) {
		lua_getfield(L, -1, "trigger");
		found = luabind::is_callable(L, -1);
	}
	if (!found) {
		LogError("events.{}.trigger is not a function", name);
		return;
	}
	int arguments = 0;
	// Null means no argument, while an empty text still reaches the handlers as one empty string.
	if (text != nullptr) {
		lua_pushlstring(L, text->data(), text->size());
		arguments = 1;
	}
	if (auto result = luabind::protected_call(L, arguments, LUA_MULTRET); !result)
		LogError("Lua error: {}", result.error());
}

} // namespace

void RegisterLuaModule(LuaModule module)
{
	std::vector<LuaModule> &modules = Modules();
	// Replacing in place keeps the module's position, and with it the build order.
	const auto same = std::find_if(modules.begin(), modules.end(), [&](const LuaModule &m) { return m.name == module.name; });
	if (same != modules.end())
		*same = std::move(module);
	else
		modules.push_back(std::move(module));
}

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
	if (state_ == nullptr)
		return;
	luaL_openlibs(state_);
	for (const LuaModule &module : Modules()) {
		lua_newtable(state_);
		// The build function must leave its table on top, because PublishModule takes whatever is
		// there.
		if (module.build != nullptr)
			module.build(state_, lua_gettop(state_));
		PublishModule(state_, module.name);
	}
	if (luaL_loadbufferx(state_, EventsScript.data(), EventsScript.size(), "=events", "t") != LUA_OK) {
		LogError("Lua error: {}", lua_tostring(state_, -1));
		lua_settop(state_, 0);
		return;
	}
	if (auto result = luabind::protected_call(state_, 0, 1); !result) {
		LogError("Lua error: {}", result.error());
		return;
	}
	// Stored last, so this table wins over a registered module of the same name.
	PublishModule(state_, EventsModule);
}

void LuaServices::ShutdownLuaRuntime()
{
	if (state_ == nullptr)
		return;
	// Releases run while the state is still open, since dropping held Lua values needs it.
	for (const LuaModule &module : Modules()) {
		if (module.release != nullptr)
			module.release();
	}
	lua_close(state_);
	state_ = nullptr;
}

void LuaServices::RaiseEvent(std::string_view name)
{
	FireEvent(state_, name, nullptr);
}

void LuaServices::RaiseEventWithText(std::string_view name, std::string_view text)
{
	FireEvent(state_, name, &text);
}

void LuaServices::UpdateExpansionFlag()
{
	bool active = false;
	for (std::string_view id : OptionsInstance().Mods.GetActiveModList())
		active = active || id == "am";
	ExpansionActive = active;
}

} // namespace morvellian
