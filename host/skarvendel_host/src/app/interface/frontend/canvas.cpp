/*
 * Maps a fixed design canvas onto the window and answers the questions the host-drawn screens
 * share about pointer, keys, core screens and asset paths. A transform comes from fit_canvas; the
 * rectangle mapping turns it into pixels, and the spawners build nodes from those. The nodes keep
 * pixels, not the transform, so after a viewport change the caller has to place them again.
 * Pointer positions go the other way through window_to_canvas, which must get the transform used
 * for drawing. The screen tests read nothing but the snapshot and build on one another, and no
 * state is kept between calls.
 */
#include "app/interface/frontend/canvas.hpp"

#include <algorithm>
#include <cmath>

#include "app/frame/asset_path.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/window/window.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::frontend {

// The smaller quotient wins, so the whole canvas fits and the spare space is split evenly. A 1920
// x 1200 viewport with a 1600 x 900 canvas gives quotients 1.2 and 1.33, so scale 1.2 and offsets
// 0 and 60. When min_scale takes over, the canvas is larger than the viewport and the offsets turn
// negative, which keeps it centred.
CanvasTransform fit_canvas(std::array<float, 2> viewport, float width, float height, float min_scale) {
  const float qx = viewport[0] / width, qy = viewport[1] / height;
  const float fit = std::isnan(qy) ? qx : std::min(qx, qy);
  const float s = std::max(fit, min_scale);
  return {(viewport[0] - width * s) / 2, (viewport[1] - height * s) / 2, s};
}

CanvasTransform frontend_canvas(std::array<float, 2> viewport) {
  return fit_canvas(viewport, kFrontendCanvasWidth, kFrontendCanvasHeight, 0.05f);
}

// The corners may come in either order, so the smaller coordinate becomes the left or top edge and
// width and height never come out negative.
std::array<float, 4> map_canvas_rect(const CanvasTransform& t, const CanvasRect& r) {
  const float ax = r.x0 * t.scale + t.offset_x, bx = r.x1 * t.scale + t.offset_x;
  const float ay = r.y0 * t.scale + t.offset_y, by = r.y1 * t.scale + t.offset_y;
  const float left = std::min(ax, bx), top = std::min(ay, by);
  return {left, top, std::max(ax, bx) - left, std::max(ay, by) - top};
}

// The exact inverse of the canvas mapping. It divides by the scale, which therefore must not be
// zero; the 0.05 floor in frontend_canvas sees to that.
std::array<float, 2> window_to_canvas(const CanvasTransform& t, std::array<float, 2> p) {
  return {(p[0] - t.offset_x) / t.scale, (p[1] - t.offset_y) / t.scale};
}

engine::Node canvas_node(const CanvasTransform& t, const CanvasRect& r) {
  const auto m = map_canvas_rect(t, r);
  return engine::Node{.position_type = engine::PositionType::Absolute,
                      .left = engine::Val::px(m[0]),
                      .top = engine::Val::px(m[1]),
                      .width = engine::Val::px(m[2]),
                      .height = engine::Val::px(m[3])};
}

ecs::Entity spawn_canvas_text(ecs::World& world, ecs::Entity parent, const CanvasTransform& t, const CanvasRect& r,
                              std::string_view text, const TextStyle& style, std::optional<std::uint8_t> justify) {
  // The font grows with the canvas, so text keeps its proportion to its rectangle: size 20 at
  // scale 1.2 is 24 pixels.
  engine::TextFont font{style.font, engine::FontSize::px(style.size * t.scale), engine::FontWeight::NORMAL};
  // Only an explicit 0 aligns left; no value and every other number centre the text.
  const auto align = justify && *justify == 0 ? engine::JustifyText::Left : engine::JustifyText::Center;
  return world.spawn(canvas_node(t, r), engine::Text(std::string(text)), std::move(font),
                     engine::TextColor{style.color}, engine::TextLayout{align},
                     engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{parent});
}

ecs::Entity spawn_canvas_rect(ecs::World& world, ecs::Entity parent, const CanvasTransform& t, const CanvasRect& r,
                              engine::Color color) {
  return world.spawn(canvas_node(t, r), engine::BackgroundColor{color}, engine::Pickable{engine::Pickable::IGNORE},
                     ecs::ChildOf{parent});
}

WindowView primary_window_view(ecs::World& w) {
  WindowView v;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      w, [&](const engine::Window& win) {
        // Every primary window is counted, but only the first one fills in size and cursor, so a
        // caller can tell none, one and several apart.
        if (v.count++ > 0) return;
        v.logical = {win.resolution.width(), win.resolution.height()};
        // The bounds are tested in physical pixels and the position is then read in logical ones.
        // The far edges are exclusive, and a cursor outside leaves the field empty.
        if (const auto& p = win.physical_cursor_position; p && p->x >= 0 && p->y >= 0 &&
                                                          p->x < static_cast<float>(win.resolution.physical_width) &&
                                                          p->y < static_cast<float>(win.resolution.physical_height))
          if (const auto c = win.cursor_position()) v.cursor = std::array<float, 2>{c->x, c->y};
      });
  return v;
}

// Each axis scales on its own, since the two sizes may differ in shape: pointer (400, 300) on an
// 800 x 600 interface lands at (800, 450) in a 1600 x 900 viewport.
std::array<float, 2> record_pointer_in_window(const HostInputRecord& r, const HostOptions& options,
                                              std::array<float, 2> viewport) {
  const float uw = options.ui_width ? static_cast<float>(options.ui_width) : 1.0f;
  const float uh = options.ui_height ? static_cast<float>(options.ui_height) : 1.0f;
  return {static_cast<float>(r.pointerX) * viewport[0] / uw, static_cast<float>(r.pointerY) * viewport[1] / uh};
}

namespace {

// The length test comes first because std::equal reads as many characters from b as a holds. Only
// A to Z are folded, independent of locale; all other bytes must match exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// Requiring two rows keeps back() valid and means at least one row stands above the closing one.
bool is_new_hero_list(const frontend_bridge::FrontendSnapshot& s) {
  return s.stage == FrontendScreenHeroSelection && s.entries.size() > 1 &&
         equals_ascii_nocase(s.entries.back().label, "new hero");
}

bool is_plain_list_screen(const frontend_bridge::FrontendSnapshot& s) {
  return s.stage == FrontendScreenHeroSelection && !is_new_hero_list(s) && s.hero_name.empty() && !s.title.empty();
}

// The check for rows is needed because none_of is true for an empty list, which would otherwise
// pass as a text page.
bool is_text_page(const frontend_bridge::FrontendSnapshot& s) {
  return is_plain_list_screen(s) && !s.entries.empty() &&
         std::none_of(s.entries.begin(), s.entries.end(),
                      [](const frontend_bridge::FrontendEntry& e) { return e.enabled; });
}

bool is_text_entry(const frontend_bridge::FrontendSnapshot& s) {
  return s.stage == FrontendScreenNotDrivable && s.entries.size() == 1;
}

// The last row is ruled out by row + 1 < size: with three entries, only rows 0 and 1 can qualify.
bool can_delete_hero(const frontend_bridge::FrontendSnapshot& s, std::size_t row) {
  return is_new_hero_list(s) && row + 1 < s.entries.size() && row == s.selected && !s.hero_name.empty();
}

// Looks at the engine's keyboard first, which may be null, then at the queued events. A key
// without an SDL code can only be seen through the first.
bool menu_key_pressed(engine::KeyCode key, const engine::ButtonInput<engine::KeyCode>* keys,
                      const HostInputRecord& record) {
  if (keys && keys->just_pressed(key)) return true;
  const auto code = keys::keycode_to_sdl(key);
  if (!code) return false;
  // The count comes from the record, so it is capped before it serves as an index into keys.
  const std::uint32_t n = std::min<std::uint32_t>(record.keyCount, 16);
  for (std::uint32_t i = 0; i < n; ++i) {
    const HostKeyEntry& k = record.keys[i];
    if (static_cast<std::uint32_t>(k.key) == *code && k.pressed != 0 && k.repeat == 0) return true;
  }
  return false;
}

engine::Handle<engine::Image> load_absolute_asset(const engine::AssetServer& server,
                                                  const std::filesystem::path& path) {
  return server.load_with_settings<engine::Image>(
      abs_asset_path(path), [](engine::ImageLoaderSettings& s) { s.sampler = engine::ImageSampler::linear(); });
}

std::optional<engine::Handle<engine::Image>> load_absolute_asset_if_file(const engine::AssetServer& server,
                                                                         const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload makes a failed file query read as "not a file" instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return load_absolute_asset(server, path);
}

bool relative_asset_path(std::string_view path) {
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return false;
  // A drive letter is refused even without a separator after it, so "C:art.png" fails as
  // "C:/art.png" does.
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return false;
  std::size_t at = 0;
  // Walks the components between separators. "a/../b" yields "a", then "..", and fails, while
  // "a..b" is one component and passes. Running up to and including size() also checks what
  // follows a trailing separator; the step past the end then stops the loop, and an empty path
  // passes.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", at), path.size());
    if (path.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

bool relative_asset_paths(std::span<const std::string> paths) {
  return std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return relative_asset_path(p); });
}

}  // namespace skarvendel_host::app::frontend
