#pragma once
// What the native HUD and panels take from the host-drawn screens' helpers: the hero status history's
// append, the check of a converted panel's description, and a picture fitted into a cell.
#include <cstdint>
#include <optional>

#include "app/interface/v2a_ui/inventory_geometry.hpp"
#include "app/interface/v2a_ui/panel_drawing.hpp"
#include "app/interface/v2a_ui/status_history.hpp"

namespace skarvendel_host::app::v2a_ui {

inline void push_hud_status(HeroStatusHistory& history, std::uint32_t tick, const HeroStatus& status) {
  record_hero_status(history, tick, status);
}

inline bool panel_is_valid(const PanelDescription& panel) { return is_valid_panel(panel); }

inline std::optional<ecs::Entity> spawn_fitted_picture(ecs::World& world, ecs::Entity parent, const PanelCanvas& canvas,
                                                       const Corners& cell, float width, float height,
                                                       const engine::Handle<engine::Image>& image, engine::Color tint) {
  return spawn_fitted_image(world, parent, canvas, cell, width, height, image, tint);
}

}  // namespace skarvendel_host::app::v2a_ui
