/*
 * Checks the inventory panel's description and converts between points and slot numbers in panel
 * coordinates. `inventory_geometry_from_panel` runs the panel check first, then
 * `inventory_geometry_of`, which copies the rectangles into a fixed-size geometry and checks that
 * in turn. `inventory_slot_at` and `inventory_slot_rect` are inverse to each other over the grid.
 * Both repeat the geometry check on each call, so a geometry filled in by hand is held to the same
 * rules.
 */
#include "app/interface/v2a_ui/inventory_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "app/interface/v2a_ui/inventory_geometry_services.hpp"

namespace skarvendel_host::app::v2a_ui {

namespace {

bool contains(const SlotRect& r, float px, float py) {
  return r[0] <= px && px < r[0] + r[2] && r[1] <= py && py < r[1] + r[3];
}

// A rectangle may touch the panel's border, but a zero extent is refused: `inventory_slot_at`
// divides by the cell size taken from it.
bool is_valid_rect(const SlotRect& r, float width, float height) {
  const auto [x, y, w, h] = r;
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && x >= 0 && y >= 0 && w > 0 &&
         h > 0 && x + w <= width && y + h <= height;
}

float cell_width(const SlotRect& grid) { return grid[2] / static_cast<float>(kInventoryColumns); }
// 0.25 is one over `kInventoryRows`, so the two must change together.
float cell_height(const SlotRect& grid) { return grid[3] * 0.25f; }

}  // namespace

std::optional<InventoryGeometry> inventory_geometry_of(const PanelDescription& panel) {
  if (panel.grid_count != std::array<std::uint32_t, 2>{kInventoryColumns, kInventoryRows}) return std::nullopt;
  // The exact count must be settled before the copy below, which writes into an array of just
  // `kEquipmentSlots` entries.
  if (panel.equipment_rects.size() != kEquipmentSlots) return std::nullopt;
  InventoryGeometry g{panel.grid_rect, {}, panel.size};
  std::ranges::copy(panel.equipment_rects, g.equipment_rects.begin());
  if (!is_valid_geometry(g)) return std::nullopt;
  return g;
}

bool is_valid_panel(const PanelDescription& panel) {
  const auto [width, height] = panel.size;
  if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) return false;
  for (const SlotRect& r : {panel.grid_rect, panel.title_rect, panel.gold_rect})
    if (!is_valid_rect(r, width, height)) return false;
  if (panel.content_rect && !is_valid_rect(*panel.content_rect, width, height)) return false;
  const auto [cx, cy] = panel.close_origin;
  // On a panel 800 wide the button's x may run from 0 to 720; a panel narrower than 80 has no
  // valid origin.
  return std::isfinite(cx) && std::isfinite(cy) && cx >= 0 && cy >= 0 && cx + kCloseButtonSide <= width &&
         cy + kCloseButtonSide <= height;
}

std::optional<InventoryGeometry> inventory_geometry_from_panel(const PanelDescription& panel) {
  if (!is_valid_panel(panel)) return std::nullopt;
  return inventory_geometry_of(panel);
}

bool inventory_geometry_valid(const InventoryGeometry& g) {
  const auto [width, height] = g.size;
  if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) return false;
  if (!is_valid_rect(g.grid_rect, width, height)) return false;
  return std::ranges::all_of(g.equipment_rects, [&](const SlotRect& r) { return is_valid_rect(r, width, height); });
}

std::optional<std::uint32_t> inventory_slot_at(const InventoryGeometry& g, float px, float py) {
  if (!inventory_geometry_valid(g) || !std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
  for (std::uint32_t i = 0; i < kEquipmentSlots; ++i) {
    // Equipment is tested before the grid and in slot order, so where rectangles overlap the
    // lowest slot wins.
    if (contains(g.equipment_rects[i], px, py)) return i;
  }
  // From here on both offsets are non-negative and bounded by the grid, which the conversions to
  // unsigned below rely on.
  if (!contains(g.grid_rect, px, py)) return std::nullopt;
  // The quotient can round up to the count just inside the far edge: that point is in the last cell.
  const auto column = std::min(static_cast<std::uint32_t>(std::floor((px - g.grid_rect[0]) / cell_width(g.grid_rect))),
                               kInventoryColumns - 1);
  const auto row = std::min(static_cast<std::uint32_t>(std::floor((py - g.grid_rect[1]) / cell_height(g.grid_rect))),
                            kInventoryRows - 1);
  // With a grid at (100, 400) of 500 x 200 the cells are 50 x 50; the point (260, 455) gives
  // column 3, row 1 and slot 7 + 3 + 10 = 20.
  return kEquipmentSlots + column + kInventoryColumns * row;
}

std::optional<SlotRect> inventory_slot_rect(const InventoryGeometry& g, std::uint32_t slot) {
  if (!inventory_geometry_valid(g) || slot > kLastInventorySlot) return std::nullopt;
  if (slot < kEquipmentSlots) return g.equipment_rects[slot];
  // Undoes the numbering of `inventory_slot_at`: slot 20 is cell 13, so column 3, row 1.
  const std::uint32_t c = (slot - kEquipmentSlots) % kInventoryColumns,
                      r = (slot - kEquipmentSlots) / kInventoryColumns;
  const float cw = cell_width(g.grid_rect), ch = cell_height(g.grid_rect);
  return SlotRect{g.grid_rect[0] + static_cast<float>(c) * cw, g.grid_rect[1] + static_cast<float>(r) * ch, cw, ch};
}

}  // namespace skarvendel_host::app::v2a_ui
