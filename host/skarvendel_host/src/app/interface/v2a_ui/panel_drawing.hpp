#pragma once
// The node trees of the host-drawn inventory and store panels and their tooltip, spawned under the
// panels' root from a snapshot, in canvas pixels stretched over the window. Each builder reports the
// hovered item's or line's text and whether it is drawn red.
#include <optional>
#include <string>

#include "app/interface/v2a_ui/native_panels.hpp"

namespace skarvendel_host::app::v2a_ui {

// The canvas a panel is drawn on: its size, and the panel's placement (scale and origin).
struct PanelCanvas {
  float cw = 0, ch = 0;
  PanelPlacement placement;
  float text_scale = 1;
};

// A text node over canvas corners, left-aligned, its size in canvas pixels.
ecs::Entity spawn_panel_text(ecs::World& world, ecs::Entity parent, const PanelCanvas& canvas, const Corners& rect,
                             std::string text, const engine::Handle<engine::Font>& font, float size_px,
                             engine::Color colour);
// An image centred in a cell, 92 % of the largest size that keeps its aspect; none for an image
// without a size.
std::optional<ecs::Entity> spawn_fitted_image(ecs::World& world, ecs::Entity parent, const PanelCanvas& canvas,
                                              const Corners& cell, float width, float height,
                                              const engine::Handle<engine::Image>& image, engine::Color tint);

struct HoveredText {
  std::string text;
  bool red = false;
};
struct PanelPointer {
  float px = 0, py = 0;
};

// The inventory at the top-right corner; sets the inventory rectangle.
std::optional<HoveredText> build_inventory_panel(ecs::World& world, ecs::Entity root, const InteractionSnapshot& s,
                                                 NativePanels& panels, const NativeUi& ui, engine::Vec2 canvas,
                                                 PanelPointer pointer);
// The store at the top-left corner; sets the store rectangle and the line hitboxes.
std::optional<HoveredText> build_store_panel(ecs::World& world, ecs::Entity root, const InteractionSnapshot& s,
                                             NativePanels& panels, const NativeUi& ui, engine::Vec2 canvas,
                                             PanelPointer pointer);
void spawn_tooltip(ecs::World& world, ecs::Entity root, const HoveredText& hovered, const NativeUi& ui,
                   engine::Vec2 canvas, PanelPointer pointer);

// The store line a record selects: its own when selectable; in a scrolling list, for lines 5 to 20,
// the selectable line one or two before it.
std::optional<std::uint32_t> store_line_target(std::span<const SnapshotStoreEntry> lines, std::size_t record,
                                               bool scrolls);

}  // namespace skarvendel_host::app::v2a_ui
