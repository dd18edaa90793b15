/*
 * Turns pages, pad codes and numbers into text, and points, sizes and steps into tabs, rectangles
 * and presets, without keeping state between calls. Hit testing and stepping both work on tab
 * numbers 1 to 5, which become pages through the page type's own conversion. Rows get their
 * rectangles one at a time from the page being filled, so the order of appends is the order on
 * screen. Cyclic steps share one wrapping helper, which handles both directions.
 */
#include "app/interface/pause_menu/operations.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/frame/keys/host_keys.hpp"

namespace skarvendel_host::app::pause_menu {

std::string page_text(const PauseMenuPage& page) {
  // Indexed by the numeric value of the page kind, so the order must match the enum; a new kind
  // needs its name at the same position.
  static constexpr std::string_view kNames[] = {"Home",     "Graphics",   "Camera", "Audio",
                                                "Gameplay", "Controller", "Confirm"};
  const std::string_view name = kNames[static_cast<int>(page.kind)];
  if (page.kind == PauseMenuPage::Kind::Confirm)
    return fmt::format("{}({})", name, static_cast<std::uint32_t>(page.request));
  return std::string(name);
}

bool frame_key_pressed(const HostInputRecord& record, engine::KeyCode key) {
  const auto code = keys::keycode_to_sdl(key);
  if (!code) return false;
  const std::uint32_t n = std::min<std::uint32_t>(record.keyCount, 16);
  for (std::uint32_t i = 0; i < n; ++i)
    if (record.keys[i].key == static_cast<std::int32_t>(*code) && record.keys[i].pressed != 0) return true;
  return false;
}

std::optional<int> options_tab_at(float x, float y) {
  if (!(y >= 205 && y <= 265)) return std::nullopt;
  if (!(x >= 150 && x <= 1050)) return std::nullopt;
  // Tabs are 180 units wide and the first right edge not left of x wins: x = 330 gives tab 1, x =
  // 331 gives tab 2.
  for (int tab = 1; tab <= 5; ++tab)
    if (x <= 150 + 180 * static_cast<float>(tab)) return tab;
  return std::nullopt;
}

std::optional<PauseMenuPage> tab_at_point(float x, float y) {
  if (const auto tab = options_tab_at(x, y)) return PauseMenuPage::from_tab(*tab);
  return std::nullopt;
}

PauseMenuPage next_option_tab(const PauseMenuPage& page, int direction) {
  // Shifts to 0..4 for the wrap and back to 1..5: tab 5 with direction 1 gives wrap(5, 5) + 1 = 1.
  return PauseMenuPage::from_tab(wrap(page.tab() - 1 + direction, 5) + 1);
}

namespace {

// min and max that ignore an operand that is not a number.
float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float nan_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

void push_option_row(RowPage& page, OptionRow row) {
  // The row count before the append is this row's index, so a row must not be placed in the list
  // before its rectangle is computed.
  const float index = static_cast<float>(page.rows.size());
  const float t = page.top + index * page.spacing;
  const float b = t + nan_min(page.spacing, 58.0f);
  // Ordering the edges keeps the rectangle upright for a negative spacing: t = 100 with spacing
  // -10 gives 90..100.
  row.rect = {95, nan_min(t, b), 1105, nan_max(t, b)};
  page.rows.push_back(std::move(row));
}

std::pair<std::uint32_t, std::uint32_t> cycle_window_resolution(std::uint32_t width, std::uint32_t height,
                                                                std::int32_t step) {
  auto diff = [](std::uint32_t a, std::uint32_t b) -> std::uint64_t { return a > b ? a - b : b - a; };
  std::size_t nearest = 0;
  std::uint64_t best = 0;
  for (std::size_t i = 0; i < kResolutionPresets.size(); ++i) {
    const auto [pw, ph] = kResolutionPresets[i];
    const std::uint64_t dx = diff(width, pw), dy = diff(height, ph);
    const std::uint64_t d = dx * dx + dy * dy;
    // The strict comparison keeps the earlier preset on a tie.
    if (i == 0 || d < best) {
      best = d;
      nearest = i;
    }
  }
  const int n = static_cast<int>(kResolutionPresets.size());
  // For 1700 x 950 the squared distance is 12500 to 1600 x 900 and 65300 to 1920 x 1080, so step 1
  // gives 1920 x 1080. Reducing the step first keeps the addition from overflowing for a very
  // large step.
  return kResolutionPresets[static_cast<std::size_t>(wrap(static_cast<int>(nearest) + step % n, n))];
}

CanvasFit fit_canvas(std::array<float, 2> size) {
  CanvasFit f;
  // Raising both sides to at least 1 keeps the scale positive for an empty window.
  f.size = {std::max(size[0], 1.0f), std::max(size[1], 1.0f)};
  const float avail_x = std::max(f.size[0] - 24, 1.0f), avail_y = std::max(f.size[1] - 24, 1.0f);
  f.scale = std::min({avail_x / kCanvasWidth, avail_y / kCanvasHeight, 1.5f});
  // Centres the scaled canvas. At 1920 x 1080 the height limits the scale to 1056 / 1006, about
  // 1.05, leaving 12 units above and below and about 330 at each side.
  f.origin = {(f.size[0] - kCanvasWidth * f.scale) / 2, (f.size[1] - kCanvasHeight * f.scale) / 2};
  return f;
}

std::string_view pad_button_label(std::uint8_t style, std::uint32_t code) {
  // clang-format off
  static constexpr std::string_view kNames[3][18] = {
      {"Unbound", "", "LT", "RT", "A", "B", "X", "Y", "LS", "RS", "LB", "RB", "Menu", "View",
       "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right"},
      {"Unbound", "", "L2", "R2", "Cross", "Circle", "Square", "Triangle", "L3", "R3", "L1", "R1", "Options",
       "Share", "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right"},
      {"Unbound", "", "ZL", "ZR", "B", "A", "Y", "X", "L Stick", "R Stick", "L", "R", "+", "\u2212",
       "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right"},
  };
  // clang-format on
  if (code > 17) return "?";
  return kNames[style % 3][code];
}

std::string binding_value_text(std::uint8_t style, std::uint32_t button, std::uint32_t modifier) {
  if (modifier == 0) return std::string(pad_button_label(style, button));
  return fmt::format("{} + {}", pad_button_label(style, modifier), pad_button_label(style, button));
}

std::string_view pad_style_name(std::uint8_t style) {
  static constexpr std::string_view kStyles[] = {"Xbox", "PlayStation", "Nintendo"};
  return kStyles[style % 3];
}

std::string quarters_text(std::int32_t quarters) {
  static constexpr std::string_view kParts[] = {"", ".25", ".5", ".75"};
  // Division truncates toward zero, so the remainder carries the sign: -6 splits into -1 and -2
  // and prints "-1.5". The separate branch also keeps the sign of -1, whose whole part is 0,
  // giving "-0.25".
  const std::int32_t whole = quarters / 4, part = quarters % 4;
  if (quarters < 0 && part != 0) return fmt::format("-{}{}", -whole, kParts[-part]);
  return fmt::format("{}{}", whole, kParts[part]);
}

}  // namespace skarvendel_host::app::pause_menu
