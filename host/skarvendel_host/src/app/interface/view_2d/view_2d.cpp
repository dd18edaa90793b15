/*
 * Answers where the entities of the 2D view lie on the screen, from a layout rebuilt out of the
 * host's screen rectangles. `refresh_view_2d_layout` has to run before the queries, which read
 * only what the layout holds; in the 3D view or outside a level it leaves no sprites, so no entity
 * is found.
 */
#include "app/interface/view_2d/view_2d.hpp"

#include <algorithm>

#include "app/frame/render_mode/render_mode.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::view_2d {

bool View2dLayout::blocked_at(float x, float y) const {
  return std::any_of(blocked.begin(), blocked.end(), [&](const ScreenBox& r) {
    return x >= static_cast<float>(r.x) && y >= static_cast<float>(r.y) && x < static_cast<float>(r.x) + r.width &&
           y < static_cast<float>(r.y) + r.height;
  });
}

bool View2dLayout::entity_drawn_in_2d(std::uint32_t id) const {
  return std::any_of(sprites.begin(), sprites.end(), [&](const SpriteBox& s) { return s.id == id; });
}

// Aims a little above the anchor, within the part of the sprite at least 12 pixels inside the
// view. A 40 by 80 box at (100, 100) with anchor (120, 180) in a 640 by 480 view has a rise of 80,
// capped at 60, so the point is (120, 156).
std::optional<std::pair<float, float>> View2dLayout::entity_click_point(std::uint32_t id) const {
  const auto it = std::find_if(sprites.begin(), sprites.end(), [&](const SpriteBox& s) { return s.id == id; });
  if (it == sprites.end()) return std::nullopt;
  const float left = std::max<float>(it->box.x, view.x + 12.0f);
  const float top = std::max<float>(it->box.y, view.y + 12.0f);
  const float right = std::min<float>(static_cast<float>(it->box.x) + it->box.width, view.x + view.width - 12.0f);
  const float bottom = std::min<float>(static_cast<float>(it->box.y) + it->box.height, view.y + view.height - 12.0f);
  // With less than 4 pixels left, the clamps below would get a lower bound above the upper one,
  // which `std::clamp` does not allow.
  if (right - left < 4.0f || bottom - top < 4.0f) return std::nullopt;
  const float x = std::clamp(it->anchor_x, left + 2.0f, right - 2.0f);
  const float rise = std::clamp(it->anchor_y - static_cast<float>(it->box.y), 0.0f, 60.0f);
  const float y = std::clamp(it->anchor_y - 0.4f * rise, top + 2.0f, bottom - 2.0f);
  return std::pair{x, y};
}

std::optional<std::uint32_t> View2dLayout::find_rect_at_point(float x, float y) const {
  const SpriteBox* best = nullptr;
  std::int64_t best_area = 0;
  for (const SpriteBox& s : sprites) {
    const ScreenBox& r = s.box;
    if (!(x >= static_cast<float>(r.x) && y >= static_cast<float>(r.y) &&
          x < static_cast<float>(std::int64_t{r.x} + r.width) && y < static_cast<float>(std::int64_t{r.y} + r.height)))
      continue;
    const std::int64_t area = std::int64_t{r.width} * r.height;
    // The smallest box wins, so a small sprite inside a large one can still be picked; with equal
    // areas the first stays.
    if (!best || area < best_area) {
      best = &s;
      best_area = area;
    }
  }
  if (!best) return std::nullopt;
  return best->id;
}

std::string View2dLayout::entity_label_at(float x, float y) const {
  const auto id = find_rect_at_point(x, y);
  return id ? std::to_string(*id) : std::string("-");
}

void refresh_view_2d_layout(ecs::World& world) {
  if (!world.contains_resource<View2dLayout>()) world.insert_resource(View2dLayout{});
  auto& layout = world.resource_mut<View2dLayout>();
  // Cleared before the early returns, or the last level's sprites would still be found.
  layout = View2dLayout{};
  if (render_mode::is_3d(world.get_resource<render_mode::RenderMode>())) return;
  const HostScreenRects* rects = HostGetScreenRects();
  if (!rects || !rects->inLevel) return;
  layout.a = rects->ax;
  layout.b = rects->bx;
  layout.c = rects->cx;
  layout.d = rects->ay;
  layout.e = rects->by;
  layout.f = rects->cy;
  layout.view = ScreenBox{0, 0, static_cast<std::int32_t>(rects->width), static_cast<std::int32_t>(rects->height)};
  if (rects->rects)
    for (std::uint64_t i = 0; i < rects->rectCount; ++i) {
      const ScreenRect& r = rects->rects[i];
      layout.sprites.push_back(SpriteBox{r.id, ScreenBox{r.x, r.y, r.width, r.height}, r.screenX, r.screenY});
    }
}

}  // namespace skarvendel_host::app::view_2d
