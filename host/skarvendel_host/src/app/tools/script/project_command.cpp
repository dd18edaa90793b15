// The script's "project" query: where a tile, an entity, a store line or an inventory slot is drawn in the
// window, so that a driver outside the host can point and click there with the window system's own input.
// In the 3D view a world point goes through the main camera; the classic screen (the 2D views, and the
// interface layer over the 3D view) goes through the layer's place in the window. A store line or slot of a
// panel the host draws itself is where the host drew it. It reads the scene and sends nothing.
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/world/camera/camera.hpp"
#include "app/frame/core_frame.hpp"
#include "app/world/input/input.hpp"
#include "app/world/input/pointer_hover.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/interface/v2a_ui/hud.hpp"
#include "app/interface/v2a_ui/native_panels.hpp"
#include "app/tools/script/runner_internal.hpp"
#include "app/frame/core/pending_core_records.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "app/frame/log.hpp"
#include "app/frame/run_output.hpp"

namespace skarvendel_host::app::script {

namespace {

using Target = command::Project::Target;

constexpr std::uint8_t kObject = 3, kItem = 4;

// The window's logical size, from the primary window, else the options.
engine::Vec2 window_size(ecs::World& world, const HostOptions& options) {
  std::optional<engine::Vec2> size;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        if (!size) size = engine::Vec2{w.resolution.width(), w.resolution.height()};
      });
  if (!size || !(size->x > 0) || !(size->y > 0))
    size = engine::Vec2{static_cast<float>(options.window_width), static_cast<float>(options.window_height)};
  return *size;
}

// A classic-screen pixel's centre in the window, where the interface layer shows it.
engine::Vec2 screen_to_window(ecs::World& world, const HostOptions& options, engine::Vec2 window, float x, float y) {
  const auto* scaling = world.get_resource<render_mode::ClassicScaling>();
  const auto area = render_mode::layer_area(window, options.ui_width, options.ui_height, scaling && scaling->fit == 0);
  const float uw = options.ui_width > 0 ? static_cast<float>(options.ui_width) : 640.0f;
  const float uh = options.ui_height > 0 ? static_cast<float>(options.ui_height) : 480.0f;
  return {area.offset.x + x * area.area.x / uw, area.offset.y + y * area.area.y / uh};
}

// The world point a click on the entity aims at: the middle of its pick box (what the pointer's pick
// meets first), an item's spot on the floor.
engine::Vec3 entity_point(const HostEntity& e) {
  if (e.kind <= 2) return {e.x, e.height + 0.8f, e.z};
  if (e.kind == kObject) return {e.x, e.height + 0.45f, e.z};
  if (e.kind == kItem) return {e.x, e.height + 0.1f, e.z};
  return {e.x, e.height, e.z};
}

// A world point through the main camera into window pixels; none behind the camera or without one.
std::optional<engine::Vec2> world_to_window(ecs::World& world, engine::Vec2 window, engine::Vec3 p) {
  std::optional<std::pair<engine::Affine3, engine::Projection>> camera;
  engine::render::detail::for_each<const engine::GlobalTransform&, const engine::Projection&,
                                   ecs::With<camera::MainCamera>>(world, [&](auto item) {
    auto [transform, projection] = item;
    if (!camera) camera = std::pair{transform.affine, projection};
  });
  if (!camera) return std::nullopt;
  const auto m = input::view_projection(camera->first, input::projection_for_view(camera->second, window), window);
  const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  if (!(w > 1e-6f)) return std::nullopt;
  return engine::Vec2{x / w, y / w};
}

const HostEntity* find_entity(const SceneState* scene, std::uint32_t id) {
  if (!scene) return nullptr;
  for (const HostEntity& e : scene->entities)
    if (e.id == id) return &e;
  return nullptr;
}

// Whether the classic interface layer is opaque at the window point (its panels cover the world there).
bool over_interface(ecs::World& world, const HostOptions& options, engine::Vec2 window, engine::Vec2 at) {
  const auto* frame = world.get_resource<CoreFrame>();
  if (!frame || !frame->view) return false;
  const auto* scaling = world.get_resource<render_mode::ClassicScaling>();
  const auto mapping =
      input::pointer_mapping(window, options.ui_width, options.ui_height, scaling && scaling->fit == 0);
  const auto [ux, uy] = input::map_pointer(at, mapping, options.ui_width, options.ui_height);
  const auto& v = *frame->view;
  if (ux < 0 || uy < 0 || static_cast<std::uint32_t>(ux) >= v.ui_width || static_cast<std::uint32_t>(uy) >= v.ui_height)
    return false;
  const std::size_t alpha = (static_cast<std::size_t>(uy) * v.ui_width + static_cast<std::size_t>(ux)) * 4 + 3;
  return alpha < v.ui_pixels.size() && v.ui_pixels[alpha] >= 128;
}

// The middle of a store line of the host-drawn store panel, in interface pixels.
std::optional<engine::Vec2> native_store_line(ecs::World& world, std::int32_t line) {
  const auto* panels = world.get_resource<v2a_ui::NativePanels>();
  if (!panels || !panels->store_rect) return std::nullopt;
  for (const v2a_ui::StoreLineHitbox& hit : panels->store_lines)
    if (static_cast<std::int32_t>(hit.line) == line)
      return engine::Vec2{(hit.rect[0] + hit.rect[2]) * 0.5f, (hit.rect[1] + hit.rect[3]) * 0.5f};
  return std::nullopt;
}

// The middle of an inventory slot (0 to 6 the body, 7 to 46 the grid) in interface pixels: where the host's
// panel draws it while it draws the inventory, else where the core's panel does.
std::optional<engine::Vec2> inventory_slot(ecs::World& world, const HostOptions& options, std::int32_t slot) {
  const auto* panels = world.get_resource<v2a_ui::NativePanels>();
  if (!panels || !panels->snapshot || slot < 0 || slot > static_cast<std::int32_t>(v2a_ui::kLastInventorySlot))
    return std::nullopt;
  const auto* ui = world.get_resource<v2a_ui::NativeUi>();
  const v2a_ui::PanelDescription* panel = ui && panels->inventory_rect ? v2a_ui::find_inventory_panel(*ui) : nullptr;
  if (!panel) {
    const SnapshotSlotRect& r = panels->snapshot->slotRects[slot];
    if (!(r.w > 0) || !(r.h > 0)) return std::nullopt;
    return engine::Vec2{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  }
  const auto geometry = v2a_ui::inventory_geometry_from_panel(*panel);
  const auto rect = geometry ? v2a_ui::inventory_slot_rect(*geometry, static_cast<std::uint32_t>(slot)) : std::nullopt;
  if (!rect) return std::nullopt;
  const v2a_ui::PanelPlacement p =
      v2a_ui::place_panel(*panel, panels->viewport, v2a_ui::interface_canvas(options), v2a_ui::PanelCorner::TopRight);
  const v2a_ui::Corners close =
      p.map({panel->close_origin[0], panel->close_origin[1], v2a_ui::kCloseButtonSide, v2a_ui::kCloseButtonSide});
  // The first point of the slot, from its middle outward, that a click takes for this slot (the close button
  // and an overlapping slot come first where they lie over it).
  constexpr float kAt[][2] = {{0.5f, 0.5f}, {0.5f, 0.85f}, {0.5f, 0.15f}, {0.15f, 0.5f}, {0.85f, 0.5f}};
  for (const auto& [fx, fy] : kAt) {
    const float qx = (*rect)[0] + (*rect)[2] * fx, qy = (*rect)[1] + (*rect)[3] * fy;
    const v2a_ui::Corners at = p.map({qx, qy, 0, 0});
    if (v2a_ui::corners_contain(close, at[0], at[1])) continue;
    if (v2a_ui::inventory_slot_at(*geometry, qx, qy) == static_cast<std::uint32_t>(slot))
      return engine::Vec2{at[0], at[1]};
  }
  return std::nullopt;
}

}  // namespace

Outcome run(Frame& f, const command::Project& c) {
  const engine::Vec2 window = window_size(f.world, f.options);
  std::optional<engine::Vec2> point;
  bool blocked = false;
  std::string target;
  switch (c.target) {
    case Target::StoreLine: {
      target = fmt::format("storeline {}", c.x);
      std::int32_t x = 0, y = 0;
      if (const auto native = native_store_line(f.world, c.x))
        point = screen_to_window(f.world, f.options, window, native->x, native->y);
      else if (f.core_attached && HostGetStoreLinePoint(c.x, &x, &y))
        point =
            screen_to_window(f.world, f.options, window, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      break;
    }
    case Target::Slot: {
      target = fmt::format("slot {}", c.x);
      if (const auto at = inventory_slot(f.world, f.options, c.x))
        point = screen_to_window(f.world, f.options, window, at->x, at->y);
      break;
    }
    case Target::Tile:
    case Target::Entity: {
      const HostEntity* e = c.target == Target::Entity ? find_entity(f.scene, c.id) : nullptr;
      target = c.target == Target::Tile ? fmt::format("tile {} {}", c.x, c.y) : fmt::format("entity {}", hex_id(c.id));
      if (c.target == Target::Entity && !e) break;
      const float tx = e ? e->x : static_cast<float>(c.x) + 0.5f, ty = e ? e->z : static_cast<float>(c.y) + 0.5f;
      if (f.view_2d) {
        std::optional<std::pair<float, float>> screen;
        if (e && f.layout)
          screen = f.layout->entity_click_point(e->id);
        else if (f.layout && f.layout->a != 0)
          screen = f.layout->map(tx, ty);
        if (screen) {
          blocked = f.layout->blocked_at(screen->first, screen->second);
          point = screen_to_window(f.world, f.options, window, screen->first, screen->second);
        }
      } else {
        point = world_to_window(f.world, window, e ? entity_point(*e) : engine::Vec3{tx, 0.0f, ty});
        if (point) blocked = over_interface(f.world, f.options, window, *point);
      }
      break;
    }
  }
  const bool inside = point && point->x >= 0 && point->y >= 0 && point->x < window.x && point->y < window.y;
  nlohmann::json d;
  d["target"] = target;
  d["tick"] = f.scene ? f.scene->tick : 0;
  d["view"] = f.view_2d ? "2d" : "3d";
  d["window"] = nlohmann::json::array({window.x, window.y});
  d["point"] = point ? nlohmann::json::array({std::lround(point->x), std::lround(point->y)}) : nlohmann::json(nullptr);
  d["inside"] = inside;
  d["over_interface"] = blocked;
  auto log = module_logger(kModule);
  if (auto written = write_run_output(f.runner.output_root, c.path, d.dump(2)); !written)
    log->error("script: project {}: {}", c.path, written.error());
  else if (point)
    log->info("script: {} is drawn at {:.0f},{:.0f}", target, point->x, point->y);
  else
    log->info("script: {} is not drawn", target);
  return Outcome::Completed;
}

}  // namespace skarvendel_host::app::script
