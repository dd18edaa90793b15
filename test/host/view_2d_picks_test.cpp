// Screen picks in the 2D view: the click point of an entity within the view less its 12-pixel margin, and
// the entity under a screen point (the smallest rectangle holding it, right and bottom edges outside).
#include <gtest/gtest.h>

#include "app/interface/view_2d/view_2d.hpp"

namespace skarvendel_host::app::view_2d {
namespace {

TEST(View2dPicks, ClickPoints) {
  View2dLayout layout;
  layout.view = {0, 0, 300, 300};
  layout.sprites = {
      {1, {2, 2, 8, 8}, 5, 5},          // wholly inside the margin
      {2, {12, 20, 4, 20}, 100, 30},    // 4 pixels left of it: x is the middle
      {3, {12, 20, 3, 20}, 100, 30},    // 3 pixels: none
      {4, {20, 20, 40, 200}, 40, 120},  // anchor 100 below the top: lifted 60 x 0.4
      {5, {20, 20, 40, 30}, 40, 120},   // the same anchor clamped back into the rectangle
  };
  struct Case {
    std::uint32_t id;
    std::optional<std::pair<float, float>> point;
  };
  for (const Case& c : {Case{1, std::nullopt}, Case{2, std::pair{14.0f, 30.0f - 0.4f * 10.0f}}, Case{3, std::nullopt},
                        Case{4, std::pair{40.0f, 96.0f}}, Case{5, std::pair{40.0f, 48.0f}}, Case{6, std::nullopt}})
    EXPECT_EQ(layout.entity_click_point(c.id), c.point) << "entity " << c.id;
}

TEST(View2dPicks, RectangleAtPoint) {
  View2dLayout layout;
  layout.view = {0, 0, 200, 200};
  layout.sprites = {
      {1, {0, 0, 100, 100}, 0, 0}, {2, {10, 10, 5, 5}, 0, 0}, {3, {50, 50, 5, 5}, 0, 0}, {4, {50, 50, 5, 5}, 0, 0}};
  struct Case {
    float x, y;
    std::optional<std::uint32_t> id;
    const char* label;
  };
  for (const Case& c : {Case{12, 12, 2, "2"}, Case{10, 10, 2, "2"}, Case{15, 12, 1, "1"}, Case{12, 15, 1, "1"},
                        Case{14.9f, 14.9f, 2, "2"}, Case{52, 52, 3, "3"}, Case{100, 50, std::nullopt, "-"},
                        Case{-0.5f, 3, std::nullopt, "-"}}) {
    EXPECT_EQ(layout.find_rect_at_point(c.x, c.y), c.id) << c.x << ", " << c.y;
    EXPECT_EQ(layout.entity_label_at(c.x, c.y), c.label) << c.x << ", " << c.y;
  }
  EXPECT_EQ(View2dLayout{}.entity_label_at(0, 0), "-");
}

}  // namespace
}  // namespace skarvendel_host::app::view_2d
