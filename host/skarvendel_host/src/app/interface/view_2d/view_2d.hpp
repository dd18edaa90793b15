#pragma once
// Where the classic and HD 2D views put things on the core's screen: the affine map from tile
// coordinates to screen pixels, the view rectangle, the screen rectangles of interface panels, and per
// drawn entity its sprite rectangle and anchor point. `refresh_view_2d_layout` copies the core's screen
// rectangles (`HostGetScreenRects`) into `View2dLayout` after every tick while a 2D view is shown.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

namespace skarvendel_host::app::view_2d {

struct ScreenBox {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct SpriteBox {
  std::uint32_t id = 0;
  ScreenBox box;
  float anchor_x = 0, anchor_y = 0;
};

struct View2dLayout {
  // screen x = a * tile x + b * tile y + c, screen y = d * tile x + e * tile y + f
  float a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  ScreenBox view;
  std::vector<ScreenBox> blocked;  // interface panels
  std::vector<SpriteBox> sprites;

  std::pair<float, float> map(float tx, float ty) const { return {a * tx + b * ty + c, d * tx + e * ty + f}; }
  bool blocked_at(float x, float y) const;
  bool entity_drawn(std::uint32_t id) const;
  // The point at which a click hits the entity: within its sprite clipped to the view shrunk by 12 pixels;
  // none when less than 4 pixels of it are left in either direction.
  std::optional<std::pair<float, float>> entity_click_point(std::uint32_t id) const;
  // The entity whose sprite rectangle holds the point (right and bottom edges outside), the smallest of
  // them when several do (the first of equal areas); none when no rectangle holds it.
  std::optional<std::uint32_t> find_rect_at_point(float x, float y) const;
  // The entity under the point as the debug status shows it: its id, or "-" for none.
  std::string entity_label_at(float x, float y) const;
};

// Update, after the core driver: the layout of this tick's 2D view (empty in the 3D view).
void refresh_view_2d_layout(ecs::World& world);

}  // namespace skarvendel_host::app::view_2d
