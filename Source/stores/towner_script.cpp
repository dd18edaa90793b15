#include "stores/towner_script.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <luabind/luabind.hpp>

#include "store_screen/store_screen.hpp"
#include "lua/lua_docs.hpp"
#include "lua/lua_modules.hpp"
#include "lua/lua_runtime.hpp"
#include "towners/towners.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"
#include "world/towner_data.hpp"

namespace morvellian {

namespace {

using SharedCallable = std::shared_ptr<const luabind::callable>;

constexpr std::string_view TownersModuleName = "morvellianz.towners";
/// The options one mod may add to one towner's menu (which has room for a few).
constexpr std::size_t MaxModOptionsPerTowner = 8;
/// A label is shown on one line of the menu: a longer one is cut.
constexpr std::size_t MaxLabelLength = 256;

/// Calls the script function on behalf of the mod that registered it, protected (the store screens call
/// it outside any script), with its first result left on the stack; false, with the error logged under
/// that mod, when it raised one.
bool CallScript(const luabind::callable &function, int results, const std::optional<std::string> &mod)
{
	lua_State *L = function.state();
	function.push();
	if (auto result = LuaCallAsMod(L, mod, 0, results); !result) {
		LogLuaModError(mod, result.error(), mod ? LuaModInitPath(*mod) : std::string("addDialogOption"));
		return false;
	}
	return true;
}

void AddDialogOption(std::string_view townerName, luabind::callable getLabel, luabind::callable onSelect)
{
	// The argument check lets nil through; an option that could only fail when the menu opens is refused now.
	if (getLabel.empty())
		throw std::invalid_argument("addDialogOption: getLabel must be a function, got nil");
	if (onSelect.empty())
		throw std::invalid_argument("addDialogOption: onSelect must be a function, got nil");
	std::optional<std::string> mod;
	if (const std::optional<std::string_view> current = LuaCurrentMod())
		mod.emplace(*current);
	const std::string_view owner = mod ? std::string_view(*mod) : std::string_view();
	if (mod && LuaIsModUnloaded(*mod))
		return;
	if (CountTownerDialogOptionsOf(townerName, owner) >= MaxModOptionsPerTowner) {
		throw std::length_error(fmt::format("addDialogOption: a mod may add at most {} options to the menu of \"{}\"", MaxModOptionsPerTowner,
		    TruncateUtf8View(townerName, 64)));
	}
	const SharedCallable label = std::make_shared<const luabind::callable>(std::move(getLabel));
	const SharedCallable select = std::make_shared<const luabind::callable>(std::move(onSelect));
	RegisterTownerDialogOption(
	    townerName,
	    [label, mod]() -> std::string {
		    lua_State *L = label->state();
		    const luabind::stack_guard guard(L);
		    if (!CallScript(*label, 1, mod) || lua_type(L, -1) != LUA_TSTRING)
			    return {};
		    std::size_t length = 0;
		    const char *text = lua_tolstring(L, -1, &length);
		    return std::string(TruncateUtf8View({ text, length }, MaxLabelLength));
	    },
	    [select, mod]() {
		    const luabind::stack_guard guard(select->state());
		    CallScript(*select, 0, mod);
	    },
	    owner);
}

/// `position` of a towner table: the tile of the first towner of the type that its upvalue names, or nil.
int TownerPosition(lua_State *L)
{
	const auto type = static_cast<TownerType>(lua_tointeger(L, lua_upvalueindex(1)));
	const Towner *towner = FindTownerByType(type);
	if (towner == nullptr) {
		lua_pushnil(L);
		return 1;
	}
	lua_pushinteger(L, towner->position.x);
	lua_pushinteger(L, towner->position.y);
	return 2;
}

/// The towner data's name of each type it holds (its first row's).
std::map<int, std::string_view> TownerNamesByType()
{
	std::map<int, std::string_view> names;
	for (const TownerData &row : TownerDataTable)
		names.try_emplace(static_cast<int>(row.type), row.name);
	return names;
}

/// Adds a table with `position` under the short name of each type of the towner data that the module
/// table at `table` does not hold yet.
void AddTownerTables(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	for (const auto &[type, name] : TownerNamesByType()) {
		if (type < 0 || static_cast<std::size_t>(type) >= TownerShortNames.size())
			continue;
		const std::string shortName(TownerShortNames[static_cast<std::size_t>(type)]);
		if (lua_getfield(L, table, shortName.c_str()) != LUA_TNIL) {
			lua_pop(L, 1);
			continue;
		}
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushinteger(L, type);
		lua_pushcclosure(L, TownerPosition, 1);
		lua_setfield(L, -2, "position");
		PutSignatureAndDoc(L, -1, "position", "()", "Returns towner coordinates");
		lua_setfield(L, table, shortName.c_str());
		PutSignatureAndDoc(L, table, shortName, "", name);
	}
}

} // namespace

void LuaTownersModule(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	AddTownerTables(L, table);
	luabind::set_function<&AddDialogOption>(L, table, "addDialogOption");
	PutSignatureAndDoc(L, table, "addDialogOption", "(townerName: string, getLabel: function, onSelect: function)",
	    "Adds a dynamic dialog option to a towner's talk menu.\n"
	    "getLabel() is called each time the dialog opens; return a non-empty string to show\n"
	    "the option or an empty string/nil to hide it.\n"
	    "onSelect() is called when the player chooses the option.\n"
	    "All options are cleared when mods reload or Lua shuts down; register from mod init.");
}

void AddTownerScriptTables()
{
	lua_State *L = LuaState();
	if (L == nullptr)
		return;
	const luabind::stack_guard guard(L);
	// The look-ups may meet what scripts did to the module: they run protected, as every entry does.
	const auto added = LuaRunProtected(
	    L,
	    [](lua_State *L) {
		    if (LuaPushModule(TownersModuleName) && lua_type(L, -1) == LUA_TTABLE)
			    AddTownerTables(L, -1);
		    return 0;
	    },
	    nullptr, 0);
	if (!added) {
		LogError("Lua error: {}", added.error());
		return;
	}
	LuaRefreshModuleViews(TownersModuleName);
}

void RegisterTownerScriptModule()
{
	RegisterLuaModule({ .name = std::string(TownersModuleName),
	    .build = LuaTownersModule,
	    .release = ClearTownerDialogOptions,
	    .releaseMod = [](std::string_view mod) { ClearTownerDialogOptionsOf(mod); } });
}

} // namespace morvellian
