#pragma once
// The small shared pieces of the host-drawn screens (front-end menu, introduction, Survivors draft):
// a design canvas scaled uniformly and centred in the window, text and filled nodes spawned at canvas
// rectangles, the two tests on the core's hero list, the menu's key test that also sees the key
// events queued for the core, images loaded by absolute path and the check that asset paths stay
// inside their folder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ecs/world.hpp"
#include "engine/asset/image.hpp"
#include "engine/asset/server.hpp"
#include "engine/input/input.hpp"
#include "engine/render/color.hpp"
#include "engine/render/ui.hpp"
#include "engine/text/font.hpp"
#include "app/frame/frontend_bridge/frontend_bridge.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host {
struct HostOptions;
}

namespace skarvendel_host::app::frontend {

// A canvas point (x, y) lies at (x * scale + offset_x, y * scale + offset_y) of the window.
struct CanvasTransform {
  float offset_x = 0, offset_y = 0, scale = 1;
  friend bool operator==(const CanvasTransform&, const CanvasTransform&) = default;
};

// Two corners in canvas units, in either order.
struct CanvasRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline constexpr float kFrontendCanvasWidth = 1600, kFrontendCanvasHeight = 900;

// A canvas of `width` x `height` fitted into a viewport (logical pixels): scale = max(min(W / width,
// H / height), `min_scale`), a NaN height quotient yielding the width quotient; centred.
CanvasTransform fit_canvas(std::array<float, 2> viewport, float width, float height, float min_scale);
// The front end's and the introduction's 1600 x 900 canvas, scale at least 0.05.
CanvasTransform frontend_canvas(std::array<float, 2> viewport);

// Window pixels of a canvas rectangle: left, top, width, height.
std::array<float, 4> map_canvas_rect(const CanvasTransform& t, const CanvasRect& r);
// A window point on the canvas.
std::array<float, 2> window_to_canvas(const CanvasTransform& t, std::array<float, 2> p);
// An absolutely positioned node over the mapped rectangle.
engine::Node canvas_node(const CanvasTransform& t, const CanvasRect& r);

struct TextStyle {
  engine::Handle<engine::Font> font{};
  float size = 20;  // canvas units; the font size is size * scale
  engine::Color color = engine::Color::white();
};

// A text node, child of `parent`, over the mapped rectangle: centred (or left-aligned with justify 0),
// wrapping at word boundaries, at normal weight, excluded from pointer picking.
ecs::Entity spawn_canvas_text(ecs::World& world, ecs::Entity parent, const CanvasTransform& t, const CanvasRect& r,
                              std::string_view text, const TextStyle& style,
                              std::optional<std::uint8_t> justify = std::nullopt);
// A node filled with `color`, child of `parent`, excluded from pointer picking.
ecs::Entity spawn_canvas_rect(ecs::World& world, ecs::Entity parent, const CanvasTransform& t, const CanvasRect& r,
                              engine::Color color);

// The core's hero list: stage 2, more than one row, the last row reading "New Hero" in any ASCII case.
bool is_new_hero_list(const frontend_bridge::FrontendSnapshot& s);
// Any other list screen of stage 2 that shows no hero: the settings, the text screens and the dialogs,
// which the menu titles with the core's own title and describes with its subtitle.
bool is_plain_list_screen(const frontend_bridge::FrontendSnapshot& s);
// A plain list screen none of whose rows can be chosen: a text page (Support, Credits), its rows the lines
// of the text, which the menu shows in one size and scrolls instead of focusing.
bool is_text_page(const frontend_bridge::FrontendSnapshot& s);
// The core's text entry (a new hero's name, an address): stage 6 with one row, the field as the core shows
// it. The menu draws it; its keys and text go to the core.
bool is_text_entry(const frontend_bridge::FrontendSnapshot& s);
// Row `row` is a hero of that list (not its last row), the core has selected it and a hero is named.
bool can_delete_hero(const frontend_bridge::FrontendSnapshot& s, std::size_t row);

// `key` was pressed this frame: just pressed on the engine's keyboard, or among the first min(key_count,
// 16) key events queued for the core, down and not a repeat, under its SDL code.
bool menu_key_pressed(engine::KeyCode key, const engine::ButtonInput<engine::KeyCode>* keys,
                      const HostInputRecord& record);

// The primary window as the host-drawn screens lay out on it: how many primary windows there are, the
// first one's logical size and its cursor in logical pixels (only while inside the window).
struct WindowView {
  std::size_t count = 0;
  std::array<float, 2> logical{0, 0};
  std::optional<std::array<float, 2>> cursor;
};
WindowView primary_window_view(ecs::World& world);

// The record's pointer (classic interface pixels, `ui_width` x `ui_height` with a zero side taken as 1)
// scaled to a viewport: the pointer of offscreen and scripted runs.
std::array<float, 2> record_pointer_in_window(const HostInputRecord& record, const HostOptions& options,
                                              std::array<float, 2> viewport);

// An image by absolute path through the "abs" source, with linear filtering and clamped edges.
engine::Handle<engine::Image> load_absolute_asset(const engine::AssetServer& server, const std::filesystem::path& path);
// The same when the path names an existing regular file, else none.
std::optional<engine::Handle<engine::Image>> load_absolute_asset_if_file(const engine::AssetServer& server,
                                                                         const std::filesystem::path& path);

// No path is absolute, has a root or drive prefix, or holds a ".." component ('/' and '\\' both count
// as separators); an empty list passes.
bool relative_asset_paths(std::span<const std::string> paths);
bool relative_asset_path(std::string_view path);

}  // namespace skarvendel_host::app::frontend
