#include "stores/towner_script.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <luabind/luabind.hpp>

#include "inventory/store_screen.hpp"
#include "lua/lua_modules.hpp"
#include "lua/lua_runtime.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

using SharedCallable = std::shared_ptr<const luabind::callable>;

/// Calls the script function, protected (the store screens call it outside any script), with its first
/// result left on the stack; false, with the error logged, when it raised one.
bool CallScript(const luabind::callable &function, int results)
{
	lua_State *L = function.state();
	function.push();
	if (auto result = LuaProtectedCall(L, 0, results); !result) {
		LogError("Lua error: {}", result.error());
		return false;
	}
	return true;
}

void AddDialogOption(std::string_view townerName, luabind::callable getLabel, luabind::callable onSelect)
{
	const SharedCallable label = std::make_shared<const luabind::callable>(std::move(getLabel));
	const SharedCallable select = std::make_shared<const luabind::callable>(std::move(onSelect));
	RegisterTownerDialogOption(
	    townerName,
	    [label]() -> std::string {
		    if (label->empty())
			    return {};
		    lua_State *L = label->state();
		    const luabind::stack_guard guard(L);
		    if (!CallScript(*label, 1) || lua_type(L, -1) != LUA_TSTRING)
			    return {};
		    std::size_t length = 0;
		    const char *text = lua_tolstring(L, -1, &length);
		    return std::string(text, length);
	    },
	    [select]() {
		    if (select->empty())
			    return;
		    const luabind::stack_guard guard(select->state());
		    CallScript(*select, 0);
	    });
}

} // namespace

void SetTownerScriptFunctions(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	luabind::set_function<&AddDialogOption>(L, table, "addDialogOption");
	lua_pushstring(L, "(townerName: string, getLabel: function, onSelect: function)");
	lua_setfield(L, table, "__sig_addDialogOption");
	lua_pushstring(L, "Adds a dynamic dialog option to a towner's talk menu.\n"
	                  "getLabel() is called each time the dialog opens; return a non-empty string to show\n"
	                  "the option or an empty string/nil to hide it.\n"
	                  "onSelect() is called when the player chooses the option.\n"
	                  "All options are cleared when mods reload or Lua shuts down; register from mod init.");
	lua_setfield(L, table, "__doc_addDialogOption");
}

void RegisterTownerScriptModule()
{
	RegisterLuaModule({ .name = "morvellianz.towners", .build = SetTownerScriptFunctions, .release = ClearTownerDialogOptions });
}

} // namespace morvellian
