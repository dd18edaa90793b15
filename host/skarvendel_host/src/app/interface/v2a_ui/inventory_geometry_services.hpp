#pragma once
// What the layout's inventory check and the panel input take from the inventory geometry: a geometry's
// validity, the inventory panel's geometry, the slot under a point and a slot's rectangle.
#include <cstdint>
#include <optional>

#include "app/interface/v2a_ui/inventory_geometry.hpp"

namespace skarvendel_host::app::v2a_ui {

inline bool is_valid_geometry(const InventoryGeometry& geometry) { return inventory_geometry_valid(geometry); }

inline std::optional<InventoryGeometry> inventory_geometry(const PanelDescription& panel) {
  return inventory_geometry_from_panel(panel);
}

inline std::optional<std::uint32_t> slot_at(const InventoryGeometry& geometry, float px, float py) {
  return inventory_slot_at(geometry, px, py);
}

inline std::optional<SlotRect> slot_rect(const InventoryGeometry& geometry, std::uint32_t slot) {
  return inventory_slot_rect(geometry, slot);
}

}  // namespace skarvendel_host::app::v2a_ui
