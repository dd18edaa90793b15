#pragma once
// The slot geometry of the converted inventory panel, in the panel's own coordinates. Slots 0 to 6 are
// the seven equipment rectangles; slots 7 to 46 the grid of 10 columns by 4 rows, slot = 7 + column +
// 10 x row. A point lies in a rectangle (x, y, w, h) when x <= px < x + w and y <= py < y + h. Every
// answer is none for a geometry that fails `inventory_geometry_valid`.
#include <array>
#include <cstdint>
#include <optional>

#include "app/interface/v2a_ui/ui_manifest.hpp"

namespace skarvendel_host::app::v2a_ui {

using SlotRect = std::array<float, 4>;  // x, y, w, h

inline constexpr std::uint32_t kInventoryColumns = 10, kInventoryRows = 4, kEquipmentSlots = 7;
inline constexpr std::uint32_t kLastInventorySlot = kEquipmentSlots + kInventoryColumns * kInventoryRows - 1;

struct InventoryGeometry {
  SlotRect grid_rect{};
  std::array<SlotRect, kEquipmentSlots> equipment_rects{};
  std::array<float, 2> size{};  // width, height
};

// The geometry of the layout's inventory panel: its grid of 10 x 4 cells, exactly seven equipment
// rectangles and a valid geometry, or none (what the layout's load reports on).
std::optional<InventoryGeometry> inventory_geometry_of(const PanelDescription& panel);
// A panel the host can draw: a finite, positive size; grid, title, gold and (when given) content
// rectangles finite, of positive extent and within the panel; the 80 x 80 close button at a finite,
// non-negative origin within the panel.
bool is_valid_panel(const PanelDescription& panel);
// The geometry the inventory panel is drawn and hit-tested with: a valid panel with a valid geometry.
std::optional<InventoryGeometry> inventory_geometry_from_panel(const PanelDescription& panel);
inline constexpr float kCloseButtonSide = 80.0f;
// A finite, positive size, and every rectangle finite, of positive extent and within the panel.
bool inventory_geometry_valid(const InventoryGeometry& geometry);
// The first equipment rectangle holding the point, else the grid cell holding it.
std::optional<std::uint32_t> inventory_slot_at(const InventoryGeometry& geometry, float px, float py);
std::optional<SlotRect> inventory_slot_rect(const InventoryGeometry& geometry, std::uint32_t slot);

}  // namespace skarvendel_host::app::v2a_ui
