#pragma once
// What the front end's menu, introduction and asset loading take from the front-end canvas functions:
// centred or aligned text and filled rectangles on the canvas, the test for the core's hero list, and an
// image loaded by absolute path.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/interface/frontend/canvas.hpp"

namespace skarvendel_host::app::frontend {

// Text centred horizontally in the rectangle.
inline ecs::Entity spawn_text(ecs::World& world, ecs::Entity parent, const CanvasTransform& t, const CanvasRect& r,
                              std::string_view text, const TextStyle& style) {
  return spawn_canvas_text(world, parent, t, r, text, style, 1);
}

// `alignment` 0 left, 1 centred.
inline ecs::Entity spawn_aligned_text(ecs::World& world, ecs::Entity parent, const CanvasTransform& t,
                                      const CanvasRect& r, std::string_view text, const TextStyle& style,
                                      std::uint8_t alignment) {
  return spawn_canvas_text(world, parent, t, r, text, style, alignment);
}

inline ecs::Entity spawn_rect(ecs::World& world, ecs::Entity parent, const CanvasTransform& t, const CanvasRect& r,
                              engine::Color color) {
  return spawn_canvas_rect(world, parent, t, r, color);
}

inline bool is_hero_list(const frontend_bridge::FrontendSnapshot& s) { return is_new_hero_list(s); }

inline engine::Handle<engine::Image> load_abs_image(const engine::AssetServer& server,
                                                    const std::filesystem::path& path) {
  return load_absolute_asset(server, path);
}

}  // namespace skarvendel_host::app::frontend
