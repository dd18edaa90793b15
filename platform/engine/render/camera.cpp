/*
 * Registers the PostUpdate systems that bring cameras in line with their targets, and holds the
 * first of them. Each run works out the size and scale factor of what every Camera renders to,
 * then writes CameraTargetInfo and Projection where they differ. UpdateFrusta is ordered after
 * CameraUpdate, so update_frusta runs on the projections written in the same frame.
 */
#include "engine/render/camera.hpp"

#include "engine/asset/assets.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"

namespace engine::inline render {

namespace {

// Keeps each camera's CameraTargetInfo and its projection's aspect up to date with the target.
void update_camera_targets(ecs::World& w) {
  std::optional<ecs::Entity> primary;
  detail::for_each<ecs::Entity, ecs::With<Window>, ecs::With<PrimaryWindow>>(w, [&](ecs::Entity e) {
    if (!primary) primary = e;
  });
  auto* images = w.get_resource<Assets<Image>>();
  // Gathered first and applied after the query, so that no component is inserted while it
  // iterates.
  std::vector<std::pair<ecs::Entity, CameraTargetInfo>> updates;
  detail::for_each<ecs::Entity, const Camera&>(w, [&](auto item) {
    auto [e, cam] = item;
    // Keeps its zero size when the window, the image or the image store is missing.
    CameraTargetInfo info;
    auto from_window = [&](std::optional<ecs::Entity> win) {
      if (!win) return;
      if (auto* window = w.get<Window>(*win)) {
        info = {window->resolution.physical_width, window->resolution.physical_height, window->resolution.scale_factor};
      }
    };
    switch (cam.target.kind) {
      case RenderTarget::Kind::PrimaryWindow: from_window(primary); break;
      case RenderTarget::Kind::Window: from_window(cam.target.window); break;
      case RenderTarget::Kind::Image:
        if (const Image* img = images ? images->get(cam.target.image_handle) : nullptr)
          info = {img->size.width, img->size.height, cam.target.scale_factor > 0 ? cam.target.scale_factor : 1.0f};
        break;
    }
    updates.emplace_back(e, info);
  });
  for (auto& [e, info] : updates) {
    // Written only on a difference, so that a still scene reports no changes.
    if (auto* cur = w.get<CameraTargetInfo>(e); !cur || !(*cur == info)) w.insert(e, CameraTargetInfo(info));
    // The zero size was recorded above, but the projection keeps its last values: a zero height
    // would be divided by here.
    if (info.physical_width == 0 || info.physical_height == 0) continue;
    if (auto* p = w.get<Projection>(e)) {
      Projection next = *p;
      // Both kinds of values are refreshed, whichever is in use. A 1920x1080 target with scale
      // factor 2 gives an aspect of 1.78 and, at orthographic scale 0.5, an area of 480x270.
      next.perspective_values.aspect_ratio =
          static_cast<float>(info.physical_width) / static_cast<float>(info.physical_height);
      next.orthographic_values.area_width = info.logical_width() * next.orthographic_values.scale;
      next.orthographic_values.area_height = info.logical_height() * next.orthographic_values.scale;
      if (!(next == *p)) *w.get_mut<Projection>(e) = next;
    }
  }
}

}  // namespace

void CameraPlugin::build(App& app) {
  // A ClearColor inserted before the plugin is kept.
  if (!app.world().contains_resource<ClearColor>()) app.insert_resource(ClearColor{});
  app.add_systems(PostUpdate,
                  system(&update_camera_targets, "engine::render::update_camera_targets").in_set<CameraUpdate>());
  app.configure_sets(PostUpdate, set<UpdateFrusta>().after<CameraUpdate>());
  app.add_systems(PostUpdate, system(&update_frusta, "engine::render::update_frusta").in_set<UpdateFrusta>());
  app.add_systems(PostUpdate, system(&check_visibility, "engine::render::check_visibility").in_set<CheckVisibility>());
}

}  // namespace engine::inline render
