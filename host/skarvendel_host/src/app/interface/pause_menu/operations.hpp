#pragma once
// The pause menu's small pure operations: the frame's key test, the options tab row's hit test and
// stepping, the option row append with its hit rectangle, the window resolution presets, the canvas fit,
// the pad button names of the three pad styles and the quarter-step value texts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/interface/pause_menu/menu_row_services.hpp"
#include "app/interface/pause_menu/pause_menu.hpp"
#include "app/frame/ui_records/ui_records.hpp"
#include "engine/input/input.hpp"

namespace skarvendel_host::app::pause_menu {

// True when one of the first min(keyCount, 16) key events has the key's SDL code and is a key-down;
// false for a key without an SDL code.
bool frame_key_pressed(const HostInputRecord& record, engine::KeyCode key);

// The options tab (1..5) under a canvas point of the tab row (x 150..1050, y 205..265, a border
// belonging to the lower tab); none elsewhere and for a coordinate that is not a number.
std::optional<int> options_tab_at(float x, float y);
std::optional<PauseMenuPage> tab_at_point(float x, float y);
// ((tab - 1 + direction) mod 5) + 1.
PauseMenuPage next_option_tab(const PauseMenuPage& page, int direction);

// Appends a row of an options page: its rectangle is x 95..1105 from top + index x spacing, as tall as
// the smaller of the spacing and 58 (an operand that is not a number is ignored by the min and max).
struct RowPage {
  float top = 0, spacing = 0;
  std::vector<OptionRow>& rows;
};
void push_option_row(RowPage& page, OptionRow row);

// The window size presets, and the preset `step` places from the one nearest to width x height (exact
// squared distances; ties to the smaller preset; wrapping both ways).
inline constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 4> kResolutionPresets{
    {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}}};
std::pair<std::uint32_t, std::uint32_t> cycle_window_resolution(std::uint32_t width, std::uint32_t height,
                                                                std::int32_t step);

// The fit of the canvas into a window (or screen) of `size`: at least a 12-unit margin, at most 1.5x.
struct CanvasFit {
  std::array<float, 2> size{1, 1}, origin{0, 0};
  float scale = 1;
};
CanvasFit fit_canvas(std::array<float, 2> size);
using ui_records::canvas_rect_to_window;

// The name of a pad button code in a style (taken modulo 3): "Unbound" for 0, "?" above 17.
std::string_view pad_button_label(std::uint8_t style, std::uint32_t code);
// "LB + A": the modifier's name first; the button's alone without a modifier.
std::string binding_value_text(std::uint8_t style, std::uint32_t button, std::uint32_t modifier);
std::string_view pad_style_name(std::uint8_t style);

// A count of quarters as its value: 10 -> "2.5", 5 -> "1.25", 8 -> "2".
std::string quarters_text(std::int32_t quarters);

// a mod n in 0..n-1, also for negative a.
inline int wrap(int a, int n) { return ((a % n) + n) % n; }

}  // namespace skarvendel_host::app::pause_menu
