#pragma once
// Window boxes of world points seen through the host's main camera: the rectangle the points project to in a
// window of the given size, grown by a margin in pixels; none without a main camera or with a point behind it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/input/input.hpp"
#include "engine/engine.hpp"
#include "engine/render/world_query.hpp"

struct WindowBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Whether the middle of pixel (x, y) lies inside.
  bool contains(std::uint32_t x, std::uint32_t y) const {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    return px >= x0 && px <= x1 && py >= y0 && py <= y1;
  }
};

inline std::optional<WindowBox> window_box(engine::App& app, const std::vector<engine::Vec3>& points,
                                           std::uint32_t width, std::uint32_t height, float margin) {
  std::optional<std::pair<engine::Affine3, engine::Projection>> camera;
  engine::render::detail::for_each<const engine::GlobalTransform&, const engine::Projection&,
                                   ecs::With<skarvendel_host::app::camera::MainCamera>>(app.world(), [&](auto item) {
    auto [transform, projection] = item;
    if (!camera) camera = std::pair{transform.affine, projection};
  });
  if (!camera) return std::nullopt;
  namespace input = skarvendel_host::app::input;
  const engine::Vec2 size{static_cast<float>(width), static_cast<float>(height)};
  const auto m = input::view_projection(camera->first, input::projection_for_view(camera->second, size), size);
  WindowBox b{1e9f, 1e9f, -1e9f, -1e9f};
  for (const engine::Vec3& p : points) {
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float h = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (!(h > 1e-6f)) return std::nullopt;
    b.x0 = std::min(b.x0, x / h);
    b.y0 = std::min(b.y0, y / h);
    b.x1 = std::max(b.x1, x / h);
    b.y1 = std::max(b.y1, y / h);
  }
  return WindowBox{b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
}
