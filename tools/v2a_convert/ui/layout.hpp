// The sequel's interface layout files and the geometry taken from them. parse_layout_json reads a
// layout or profile file (JSON with comments and trailing commas, after an optional byte-order mark);
// panel values may name members of the profile file with "$name" strings, which the panel readers
// resolve. extract_hud_fills gives the health and mana fill rectangles of the HUD layout relative to
// its overlay, extract_panel_geometry the inventory or shop panel's grid, title, gold, close and slot
// rectangles in the layout's own pixels. Elements are looked up by name among the root's "children"
// only, first match wins. Every failure is one error text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::ui {

template <class T>
using Result = std::expected<T, Error>;
using Rect = std::array<double, 4>;  // x, y, width, height

// The text of a layout or table file that is not UTF-8.
inline constexpr std::string_view UTF8_FAILURE = "invalid UTF-8 text";

// Comments removed, trailing commas dropped, then one JSON document; "unterminated layout comment".
Result<value::Value> parse_layout_json(std::span<const std::uint8_t> bytes);
// The comment and trailing-comma passes alone, over UTF-8 text.
Result<std::string> clean_layout_text(std::string_view text);

// "$name" strings in objects replaced by the profile member's value (also nested references); arrays
// are copied as they are. "unresolved panel variable {}", "cyclic panel variable {}".
Result<value::Value> resolve_panel_variables(const value::Value& value, const value::Value& profile);
// The finite number under the key; "invalid panel field {}".
Result<double> panel_number(const value::Value& value, std::string_view key);
// x, y, width and height of a resolved rectangle object, absent keys 0.
Result<Rect> panel_rect(const value::Value& value, const value::Value& profile);

// A copy of the element's "fields"/"rect"; "HUD layout missing rectangle".
Result<value::Value> child_rect_value(const value::Value& element);
// The "fields" of the first element so named; "panel missing {}".
Result<value::Value> panel_child_fields(std::span<const value::Value> elements, std::string_view name);
// panel_rect of that element's "fields"/"rect"; "rect missing" when it has none.
Result<Rect> panel_child_rect(std::span<const value::Value> elements, const value::Value& profile,
                              std::string_view name);

// {"health_fill_rect": [...], "mana_fill_rect": [...]}.
Result<value::Value> extract_hud_fills(const value::Value& hud);
// The panel geometry object of "inventory" or "shop".
Result<value::Value> extract_panel_geometry(const value::Value& layout, const value::Value& profile,
                                            std::string_view panel);

}  // namespace v2a_convert::ui
