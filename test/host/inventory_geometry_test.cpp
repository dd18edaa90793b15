// The converted inventory panel's slot geometry: the slot under a point, a slot's rectangle, and the
// geometry test that makes every answer none.
#include "app/interface/v2a_ui/inventory_geometry.hpp"
#include "app/interface/v2a_ui/store_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace skarvendel_host::app::v2a_ui {
namespace {

// A 400 x 300 panel: the grid at (10, 100) with 20 x 20 cells, the equipment slots in a row above it.
InventoryGeometry panel() {
  InventoryGeometry g{{10, 100, 200, 80}, {}, {400, 300}};
  for (std::size_t i = 0; i < g.equipment_rects.size(); ++i) {
    g.equipment_rects[i] = {10.0f + 30.0f * static_cast<float>(i), 10, 20, 20};
  }
  return g;
}

TEST(InventoryGeometry, TheSlotUnderAPointHonoursTheEdges) {
  const InventoryGeometry g = panel();
  ASSERT_TRUE(inventory_geometry_valid(g));
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y;
    std::optional<std::uint32_t> slot;
  };
  const Case cases[] = {
      {10, 100, 7},  // the edges at x and y belong to the grid
      {29.99f, 119.99f, 7},
      {30, 100, 8},  // the next column starts at x + cw
      {10, 120, 17},
      {209.99f, 179.99f, 46},  // the last cell
      {210, 120, std::nullopt},
      {50, 180, std::nullopt},     // the edges at x + w and y + h do not
      {9.99f, 120, std::nullopt},  // left of the grid
      {10, 10, 0},
      {195, 29.99f, 6},        // equipment slots
      {30, 20, std::nullopt},  // between two equipment slots
      {nan, 120, std::nullopt},
      {50, inf, std::nullopt},
      {-inf, 120, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(inventory_slot_at(g, c.x, c.y), c.slot) << c.x << ", " << c.y;

  // An equipment slot over the grid, and an earlier one over it: the earliest wins.
  InventoryGeometry overlapped = g;
  overlapped.equipment_rects[5] = {10, 100, 20, 20};
  overlapped.equipment_rects[2] = {10, 100, 5, 5};
  EXPECT_EQ(inventory_slot_at(overlapped, 12, 102), 2u);
  EXPECT_EQ(inventory_slot_at(overlapped, 18, 110), 5u);
  EXPECT_EQ(inventory_slot_at(overlapped, 31, 110), 8u);
}

TEST(InventoryGeometry, APointJustInsideTheFarEdgeIsInTheLastColumnAndRow) {
  // Sizes whose float quotient rounds up to the count just inside the far edge.
  InventoryGeometry g{{0, 0.7f, 13, 1.01f}, {}, {20, 20}};
  for (std::size_t i = 0; i < g.equipment_rects.size(); ++i) {
    g.equipment_rects[i] = {0.5f + 2.0f * static_cast<float>(i), 5, 1.5f, 1.5f};
  }
  ASSERT_TRUE(inventory_geometry_valid(g));
  const float px = std::nextafter(13.0f, 0.0f);
  ASSERT_EQ(std::floor(px / (13.0f / 10.0f)), 10.0f) << "the column rounds to 10 in float";
  EXPECT_EQ(inventory_slot_at(g, px, 0.7f), 7u + 9u);
  const float py = std::nextafter(0.7f + 1.01f, 0.0f);
  ASSERT_EQ(std::floor((py - 0.7f) / (1.01f * 0.25f)), 4.0f) << "the row rounds to 4 in float";
  EXPECT_EQ(inventory_slot_at(g, 0, py), 7u + 30u);
  EXPECT_EQ(inventory_slot_at(g, px, py), 46u);
}

TEST(InventoryGeometry, SlotRectangles) {
  const InventoryGeometry g = panel();
  EXPECT_EQ(inventory_slot_rect(g, 0), (SlotRect{10, 10, 20, 20}));
  EXPECT_EQ(inventory_slot_rect(g, 6), (SlotRect{190, 10, 20, 20}));
  EXPECT_EQ(inventory_slot_rect(g, 7), (SlotRect{10, 100, 200.0f / 10, 80 * 0.25f}));
  EXPECT_EQ(inventory_slot_rect(g, 18), (SlotRect{30, 120, 20, 20}));
  EXPECT_EQ(inventory_slot_rect(g, 46), (SlotRect{10 + 9 * 20, 100 + 3 * 20, 20, 20}));
  EXPECT_EQ(inventory_slot_rect(g, 47), std::nullopt);
  // Every cell's rectangle holds its own corner.
  for (std::uint32_t slot = 7; slot <= 46; ++slot) {
    const auto r = inventory_slot_rect(g, slot);
    ASSERT_TRUE(r);
    EXPECT_EQ(inventory_slot_at(g, (*r)[0], (*r)[1]), slot);
  }
}

TEST(InventoryGeometry, AnInvalidGeometryAnswersNoneEverywhere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  InventoryGeometry past = panel();
  past.equipment_rects[4] = {390, 10, 20, 20};  // reaches past the panel's width
  InventoryGeometry nan_size = panel();
  nan_size.size = {nan, 300};
  InventoryGeometry zero_size = panel();
  zero_size.size = {400, 0};
  InventoryGeometry negative = panel();
  negative.grid_rect = {-1, 100, 200, 80};
  InventoryGeometry empty = panel();
  empty.equipment_rects[0] = {10, 10, 0, 20};
  InventoryGeometry nan_rect = panel();
  nan_rect.grid_rect[3] = nan;
  for (const InventoryGeometry& g : {past, nan_size, zero_size, negative, empty, nan_rect}) {
    EXPECT_FALSE(inventory_geometry_valid(g));
    EXPECT_EQ(inventory_slot_at(g, 10, 100), std::nullopt);
    EXPECT_EQ(inventory_slot_at(g, 15, 15), std::nullopt);
    for (std::uint32_t slot : {0u, 7u, 46u}) EXPECT_EQ(inventory_slot_rect(g, slot), std::nullopt);
  }
  // Touching the panel's far edges is allowed.
  InventoryGeometry touching = panel();
  touching.equipment_rects[6] = {380, 280, 20, 20};
  EXPECT_TRUE(inventory_geometry_valid(touching));
}

TEST(InventoryGeometry, TheLayoutsPanelNeedsItsGridAndSevenSlots) {
  const InventoryGeometry g = panel();
  PanelDescription description;
  description.size = g.size;
  description.grid_rect = g.grid_rect;
  description.grid_count = {10, 4};
  description.equipment_rects.assign(g.equipment_rects.begin(), g.equipment_rects.end());
  const auto read = inventory_geometry_of(description);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->grid_rect, g.grid_rect);
  EXPECT_EQ(read->equipment_rects, g.equipment_rects);
  EXPECT_EQ(read->size, g.size);

  PanelDescription columns = description;
  columns.grid_count = {4, 10};
  PanelDescription six = description;
  six.equipment_rects.pop_back();
  PanelDescription eight = description;
  eight.equipment_rects.push_back({0, 0, 1, 1});
  PanelDescription outside = description;
  outside.grid_rect = {300, 100, 200, 80};
  for (const PanelDescription& d : {columns, six, eight, outside}) EXPECT_EQ(inventory_geometry_of(d), std::nullopt);
}

TEST(StoreLineKeys, EachLineKeepsItsNumberAndWhetherItCanBePicked) {
  SnapshotStoreEntry lines[3]{};
  lines[0].line = 0;
  lines[0].choosable = 0;
  lines[1].line = 5;
  lines[1].choosable = 2;
  lines[2].line = 7;
  lines[2].choosable = 1;
  EXPECT_EQ(store_line_keys(lines), (std::vector<StoreLineKey>{{0, false}, {5, true}, {7, true}}));
  EXPECT_TRUE(store_line_keys({}).empty());
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_ui
