/*
 * Gives Lua scripts three modules: floating texts at a tile, drawing on the back buffer, and
 * translations. Registration only hands over a builder for each module; a builder then fills the
 * table at the stack index it is given with functions and their signatures. Most functions are
 * bound through luabind and refuse bad input by throwing C++ exceptions, while the floating text
 * function is a plain Lua C function that reads its own arguments and raises Lua errors itself.
 * Texts of a script's choosing are held to a length limit before they are drawn, shown or
 * formatted.
 */
#include "game/script_view_modules.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <luabind/luabind.hpp>
#include <luabind/usertype.hpp>

#include "engine/back_buffer.hpp"
#include "hud/character_panel.hpp"
#include "lua/lua_docs.hpp"
#include "lua/lua_lights.hpp"
#include "lua/lua_core_modules.hpp"
#include "lua/lua_modules.hpp"
#include "lua/lua_runtime.hpp"
#include "menus/menu_services.hpp"
#include "options/language_code_entry.hpp"
#include "text/translate.hpp"
#include "text/ui_flags.hpp"
#include "utils/display.hpp"
#include "world_view/floating_numbers.hpp"

namespace morvellian {

namespace {

/// A text as the C side sees it: up to its first zero byte.
std::string_view UpToZero(std::string_view text)
{
	// Without a zero byte `find` gives `npos` and the whole text is kept; "ab\0cd" becomes "ab".
	return text.substr(0, text.find('\0'));
}

/// A floating number is a short text: a longer one is refused.
constexpr std::size_t MaxFloatingTextLength = 256;
/// The floating numbers one mod may show at once.
constexpr std::size_t MaxModFloatingNumbers = 64;

// Checks the arguments in order on the Lua stack (text, tile, style, optional id, optional
// direction) and adds the number only when the length and the mod's count are within their limits.
int AddFloatingText(lua_State *L)
{
	// The exact type is asked for, because `lua_isstring` would also let a number through and
	// `lua_tolstring` would convert it.
	if (lua_type(L, 1) != LUA_TSTRING)
		luaL_typeerror(L, 1, "string");
	const Point tile = luabind::usertype<Point>::self(L, 2);
	if (lua_type(L, 3) != LUA_TNUMBER)
		luaL_typeerror(L, 3, "number");
	// Only an integer carries flags, cut to its low 32 bits; a float, even 2.0, passes the type
	// check but counts as 0, no flags.
	const auto style = static_cast<UiFlags>(static_cast<uint32_t>(lua_isinteger(L, 3) ? lua_tointeger(L, 3) : 0));
	int32_t id = 0;
	// A missing or nil id stays 0. A given one must be an integer, so 2.0 is refused here, and it
	// is narrowed to 32 bits.
	if (!lua_isnoneornil(L, 4)) {
		if (lua_type(L, 4) != LUA_TNUMBER)
			luaL_typeerror(L, 4, "integer");
		if (!lua_isinteger(L, 4))
			luaL_argerror(L, 4, luabind::inexact_integer_message);
		id = static_cast<int32_t>(lua_tointeger(L, 4));
	}
	// Only a real `true` reverses the direction: 1 or "yes", which Lua itself treats as true,
	// count as false here.
	const bool reverse = lua_type(L, 5) == LUA_TBOOLEAN && lua_toboolean(L, 5) != 0;
	std::size_t length = 0;
	const char *text = lua_tolstring(L, 1, &length);
	if (length > MaxFloatingTextLength)
		return luaL_error(L, "floatingnumbers.add: the text is longer than %d bytes", static_cast<int>(MaxFloatingTextLength));
	// Outside any mod the name is empty, so such callers share one count under the empty name.
	const std::string_view mod = LuaCurrentMod().value_or(std::string_view());
	// Tested before adding: with 63 showing one more is accepted, with 64 the call fails.
	if (CountFloatingNumbersOf(mod) >= MaxModFloatingNumbers)
		return luaL_error(L, "floatingnumbers.add: a mod may show at most %d floating numbers at once", static_cast<int>(MaxModFloatingNumbers));
	// The record's text is a C++ object: nothing raises after it is made.
	AddFloatingNumber(tile, {}, std::string(text, length), style, id, reverse, mod);
	// The number of results left for Lua: none.
	return 0;
}

/// A text drawn on the frame is one line: a longer one is refused.
constexpr std::size_t MaxDrawnTextLength = 4096;

// The length check comes first, so a refused text leaves the frame untouched.
void DrawScriptString(std::string_view text, int32_t x, int32_t y)
{
	if (text.size() > MaxDrawnTextLength)
		throw std::length_error(fmt::format("render.string: the text is longer than {} bytes", MaxDrawnTextLength));
	// The room from x to the right edge of the screen: on a 640 wide screen x = 600 leaves 40, and
	// x = 700 leaves 0 instead of a negative width.
	const int width = std::max(static_cast<int>(GetScreenWidth()) - x, 0);
	GetMenuServices().DrawString(GetBackBufferSurface(), text, { x, y, width, 0 }, UiFlags::None, 1, -1);
}

uint16_t ScriptScreenWidth()
{
	return GetScreenWidth();
}

uint16_t ScriptScreenHeight()
{
	return GetScreenHeight();
}

/// The names of `UiFlags` in their order of setting (after "None", which is 0).
constexpr std::pair<const char *, UiFlags> UiFlagNames[] = { { "FontSize12", UiFlags::FontSize12 },
	{ "FontSize24", UiFlags::FontSize24 }, { "FontSize30", UiFlags::FontSize30 }, { "FontSize42", UiFlags::FontSize42 },
	{ "FontSize46", UiFlags::FontSize46 }, { "FontSizeDialog", UiFlags::FontSizeDialog }, { "ColorUiGold", UiFlags::ColorUiGold },
	{ "ColorUiSilver", UiFlags::ColorUiSilver }, { "ColorUiGoldDark", UiFlags::ColorUiGoldDark },
	{ "ColorUiSilverDark", UiFlags::ColorUiSilverDark }, { "ColorDialogWhite", UiFlags::ColorDialogWhite },
	{ "ColorDialogYellow", UiFlags::ColorDialogYellow }, { "ColorDialogRed", UiFlags::ColorDialogRed },
	{ "ColorYellow", UiFlags::ColorYellow }, { "ColorGold", UiFlags::ColorGold }, { "ColorBlack", UiFlags::ColorBlack },
	{ "ColorWhite", UiFlags::ColorWhite }, { "ColorWhitegold", UiFlags::ColorWhitegold }, { "ColorRed", UiFlags::ColorRed },
	{ "ColorBlue", UiFlags::ColorBlue }, { "ColorOrange", UiFlags::ColorOrange }, { "ColorButtonface", UiFlags::ColorButtonface },
	{ "ColorButtonpushed", UiFlags::ColorButtonpushed }, { "AlignCenter", UiFlags::AlignCenter },
	{ "AlignRight", UiFlags::AlignRight }, { "VerticalCenter", UiFlags::VerticalCenter },
	{ "KerningFitSpacing", UiFlags::KerningFitSpacing }, { "ElementDisabled", UiFlags::ElementDisabled },
	{ "ElementHidden", UiFlags::ElementHidden }, { "PentaCursor", UiFlags::PentaCursor }, { "Outlined", UiFlags::Outlined },
	{ "NeedsNextElement", UiFlags::NeedsNextElement } };

/// A plural translation's text, made in C++ before Lua takes it, may be this long at most.
constexpr std::size_t MaxPluralTranslationLength = 64u << 10;

// The translations are views of the catalogue or of the script's own text: Lua copies them once.
std::string_view ScriptLanguageCode()
{
	return CurrentLanguageCode();
}

// The lookup key ends at the first zero byte, so anything a script puts after one is ignored.
std::string_view ScriptTranslate(std::string_view text)
{
	return TranslateText(UpToZero(text));
}

// Picks the wording for the count, then formats the count into it: "{} items" with 3 gives "3
// items". The wording is a format string known only at run time, so its result is bounded before
// it is built.
std::string ScriptPluralTranslate(std::string_view singular, std::string_view plural, int32_t count)
{
	const std::string_view chosen = TranslatePlural(UpToZero(singular), plural, count);
	// The binding layer raises an exception's text as a Lua error in the calling script.
	if (!FormatFieldsWithin(chosen, MaxPluralTranslationLength) || chosen.size() > MaxPluralTranslationLength)
		throw std::length_error(fmt::format("plural_translate: the text would be longer than {} KiB", MaxPluralTranslationLength >> 10));
	try {
		// `formatted_size` counts the output without building it, so an over-long result is
		// refused before a string is allocated for it. The `length_error` is not a `format_error`
		// and passes the handler below unchanged.
		if (fmt::formatted_size(fmt::runtime(chosen), count) > MaxPluralTranslationLength)
			throw std::length_error(fmt::format("plural_translate: the text would be longer than {} KiB", MaxPluralTranslationLength >> 10));
		return fmt::format(fmt::runtime(chosen), count);
	} catch (const fmt::format_error &error) {
		// Reached when the wording is no valid format string for a single integer, such as one
		// with an unclosed brace; the script gets fmt's own message.
		throw std::runtime_error(error.what());
	}
}

std::string_view ScriptParticularTranslate(std::string_view context, std::string_view text)
{
	return TranslateWithContext(UpToZero(context), UpToZero(text));
}

bool ScriptSmallFontTall()
{
	return IsCjkLanguage();
}

} // namespace

void BuildFloatingNumbersModule(lua_State *L, int table)
{
	// A relative index such as -1 would point at another value after the next push, so it is made
	// absolute first.
	table = lua_absindex(L, table);
	lua_pushcfunction(L, AddFloatingText);
	lua_setfield(L, table, "add");
	PutSignatureAndDoc(L, table, "add",
	    "(text: string, pos: Point, style: UiFlags, id: integer = 0, reverseDirection: boolean = false)", "Add a floating number");
}

void BuildRenderModule(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	luabind::set_function<&DrawScriptString>(L, table, "string");
	PutSignatureAndDoc(L, table, "string", "(text: string, x: integer, y: integer)", "Renders a string at the given coordinates");
	luabind::set_function<&ScriptScreenWidth>(L, table, "screen_width");
	PutSignatureAndDoc(L, table, "screen_width", "()", "Returns the screen width");
	luabind::set_function<&ScriptScreenHeight>(L, table, "screen_height");
	PutSignatureAndDoc(L, table, "screen_height", "()", "Returns the screen height");
	// The light table is left on top of the stack, and `lua_setfield` takes it off again while
	// storing it.
	PushPresentationLightTable(L);
	lua_setfield(L, table, "light");
	// The flag table stays on top while it is filled; with a value pushed above it, it is at -2.
	lua_newtable(L);
	lua_pushinteger(L, 0);
	lua_setfield(L, -2, "None");
	for (const auto &[name, flag] : UiFlagNames) {
		// Widened through `uint32_t`, so a flag in the top bit stays a positive Lua integer; the
		// floating text function narrows a style back the same way.
		lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint32_t>(flag)));
		lua_setfield(L, -2, name);
	}
	// Pops the finished flag table into the module, leaving the stack as it was on entry.
	lua_setfield(L, table, "UiFlags");
}

void BuildTranslationModule(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	luabind::set_function<&ScriptLanguageCode>(L, table, "language_code");
	PutSignatureAndDoc(L, table, "language_code", "()", "Returns the current language code");
	luabind::set_function<&ScriptTranslate>(L, table, "translate");
	PutSignatureAndDoc(L, table, "translate", "(text: string)", "Translates the given string");
	luabind::set_function<&ScriptPluralTranslate>(L, table, "plural_translate");
	PutSignatureAndDoc(L, table, "plural_translate", "(singular: string, plural: string, count: integer)",
	    "Returns a singular or plural translation for the given keys and count");
	luabind::set_function<&ScriptParticularTranslate>(L, table, "particular_translate");
	PutSignatureAndDoc(L, table, "particular_translate", "(context: string, text: string)",
	    "Returns the translation for the given context identifier and key.");
	luabind::set_function<&ScriptSmallFontTall>(L, table, "is_small_font_tall");
	PutSignatureAndDoc(L, table, "is_small_font_tall", "()", "Whether the language's small font is tall (16px)");
}

// Nothing is built here; the builders are only recorded under the names that scripts ask for.
void RegisterViewScriptModules()
{
	RegisterLuaModule({ .name = "morvellianz.floatingnumbers", .build = BuildFloatingNumbersModule });
	RegisterLuaModule({ .name = "morvellianz.render", .build = BuildRenderModule });
	RegisterLuaModule({ .name = "morvellianz.i18n", .build = BuildTranslationModule });
}

} // namespace morvellian
