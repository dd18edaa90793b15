#pragma once
// The script modules of what the player sees and reads:
// - "morvellianz.floatingnumbers": `add` (text, pos, style, id = 0, reverseDirection = false) floats the
//   text over the Point's tile (world_view/floating_numbers.hpp).
// - "morvellianz.render": `string` (text, x, y) draws the text at once into the back buffer from (x, y) to
//   the screen's right edge, `screen_width` and `screen_height`, the presentation lights' table `light`
//   (lua/lua_lights.hpp) and the table `UiFlags` of the text flags' names and values.
// - "morvellianz.i18n": `language_code`, `translate`, `plural_translate` (its chosen text formatted with
//   the count as the one argument: a text that is no such format raises a Lua error), `particular_translate`
//   and `is_small_font_tall` (true for Chinese, Japanese and Korean). Texts to look up count up to a first
//   zero byte.
struct lua_State;

namespace morvellian {

void BuildFloatingNumbersModule(lua_State *L, int table);
void BuildRenderModule(lua_State *L, int table);
void BuildTranslationModule(lua_State *L, int table);
/// Registers the three modules.
void RegisterViewScriptModules();

} // namespace morvellian
