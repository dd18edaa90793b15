// The scenery's small layout rules: the seeded box piles, the anchors' outward axes, the water's shore
// distance seeds and signed distance, the flail chain's segment lengths and the town art's clearance shifts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/world/flail/chain.hpp"
#include "app/world/town_art/clearance.hpp"
#include "app/look/v2a_env_art/details_layout.hpp"
#include "app/look/water/shore_distance.hpp"

namespace skarvendel_host::app {
namespace {

using engine::Vec2;
using engine::Vec3;

// Every row pins box 0 of a seven-box pile made from one seed. The bounds are a half-open index
// range, so 0 to 7 gives boxes 0 to 6. The floats are compared within 5e-4, about the rounding of
// the numbers in the table.
TEST(BoxPileLayout, SeededBoxesOfThePiles) {
  struct Case {
    std::uint32_t seed;
    Vec3 centre, size;
    float yaw;
  };
  const Case cases[] = {
      {0, {0.261f, 0.0485f, 0.27f}, {0.16f, 0.097f, 0.145f}, 0.005f},
      {1, {-0.351f, 0.053f, 0.117f}, {0.176f, 0.106f, 0.124f}, -0.135f},
  };
  for (const Case& c : cases) {
    const auto boxes = v2a_env_art::box_pile_layout(c.seed, 0, 7);
    ASSERT_EQ(boxes.size(), 7u);
    const v2a_env_art::BoxEntry& b = boxes[0];
    EXPECT_NEAR(b.centre.x, c.centre.x, 5e-4f) << c.seed;
    EXPECT_NEAR(b.centre.y, c.centre.y, 5e-4f) << c.seed;
    EXPECT_NEAR(b.centre.z, c.centre.z, 5e-4f) << c.seed;
    EXPECT_NEAR(b.size.x, c.size.x, 5e-4f) << c.seed;
    EXPECT_NEAR(b.size.y, c.size.y, 5e-4f) << c.seed;
    EXPECT_NEAR(b.size.z, c.size.z, 5e-4f) << c.seed;
    EXPECT_NEAR(b.yaw, c.yaw, 5e-4f) << c.seed;
  }
  EXPECT_TRUE(v2a_env_art::box_pile_layout(3, 5, 5).empty());
  EXPECT_TRUE(v2a_env_art::box_pile_layout(3, 6, 5).empty());
}

// Sweeps a million seeds, with the height compared exactly: the centre must equal half the height
// with no tolerance, or the box would float or sink. FAIL runs only for a bad box and ends the
// test at the first bad seed.
TEST(BoxPileLayout, EveryBoxStaysInItsRangesAndRestsOnTheGround) {
  for (std::uint32_t seed = 0; seed < 1'000'000; ++seed) {
    for (const v2a_env_art::BoxEntry& b : v2a_env_art::box_pile_layout(seed, 0, 7)) {
      const bool inside = b.centre.x >= -0.45f && b.centre.x <= 0.45f && b.centre.z >= -0.27f && b.centre.z <= 0.27f &&
                          b.size.x >= 0.12f && b.size.x <= 0.248f && b.size.y >= 0.07f && b.size.y <= 0.142f &&
                          b.size.z >= 0.11f && b.size.z <= 0.194f && b.yaw >= -0.17f && b.yaw <= 0.18f &&
                          b.centre.y == b.size.y * 0.5f;
      if (!inside) FAIL() << "seed " << seed;
    }
  }
}

TEST(BoxPileLayout, FourAtATimeEqualsOneAtATime) {
  for (std::uint32_t seed : {0u, 2u, 0xFFFFFFFFu}) {
    for (std::uint32_t first : {0u, 3u, 0xFFFFFFF0u}) {
      // Eleven is no multiple of four, so groups of four leave a rest of three. The highest start
      // gives 0xFFFFFFF0 + 11 = 0xFFFFFFFB, which still fits 32 bits.
      const auto boxes = v2a_env_art::box_pile_layout(seed, first, first + 11);
      ASSERT_EQ(boxes.size(), 11u);
      for (std::uint32_t i = 0; i < 11; ++i) EXPECT_EQ(boxes[i], v2a_env_art::box_pile_entry(seed, first + i));
    }
  }
}

TEST(AnchorAxes, OutwardAlongTheLargerGroundCoordinate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Only x and z choose the axis: the first anchor has y = 5 and still gets z. A NaN makes the
  // size comparison false, so both NaN anchors fall to z as well; a NaN in z itself then shows up
  // in the axis.
  const v2a_env_art::Anchor anchors[] = {{0, 5, 0, 1},     {-2, 0, 1, 0},  {1, 0, -1, 0},
                                         {0, 0, -0.0f, 3}, {nan, 0, 2, 0}, {1, 0, nan, 0}};
  const auto out = v2a_env_art::anchor_outward_axes(anchors);
  ASSERT_EQ(out.size(), std::size(anchors));
  EXPECT_EQ(out[0].axis, (Vec3{0, 0, 1})) << "+0 counts as positive";
  EXPECT_EQ(out[1].axis, (Vec3{-1, 0, 0}));
  EXPECT_EQ(out[2].axis, (Vec3{0, 0, -1})) << "|x| = |z| takes z";
  EXPECT_EQ(out[3].axis, (Vec3{0, 0, -1})) << "-0 counts as negative";
  EXPECT_EQ(out[3].anchor.w, 3.0f);
  EXPECT_EQ(out[4].axis, (Vec3{0, 0, 1}));
  EXPECT_TRUE(std::isnan(out[5].axis.z));
}

TEST(ShoreDistance, SeedsAndSignedDistance) {
  const std::uint8_t one_wet[] = {1};
  // The flag picks what is measured: false gives wet cells their way to the dry side, true gives
  // dry cells their way to water. Outside the grid counts as dry, so a lone wet cell is 1 from it.
  EXPECT_EQ(water::shore_distance_seed(one_wet, false, 1, 0), (std::vector<float>{1}));
  EXPECT_EQ(water::shore_distance_seed(one_wet, true, 1, 0), (std::vector<float>{0}));

  const std::vector<std::uint8_t> dry(9, 0);
  EXPECT_EQ(water::shore_distance_seed(dry, true, 3, 0), std::vector<float>(9, 6));
  EXPECT_EQ(water::shore_distance_seed(dry, false, 3, 0), std::vector<float>(9, 0));

  // A 5 x 5 pond: the centre lies two cells from the border.
  std::vector<std::uint8_t> pond(25, 7);
  // Any nonzero mask value is wet, here 7. Cell 12 is row 2, column 2, three steps from the
  // outside; cell 6 (row 1, column 1) is two and cell 9 (row 1, column 4) is one.
  pond[0] = 0;
  const auto to_dry = water::shore_distance_seed(pond, false, 5, 0);
  EXPECT_EQ(to_dry[0], 0);
  EXPECT_EQ(to_dry[12], 3);
  EXPECT_EQ(to_dry[6], 2);
  EXPECT_EQ(to_dry[9], 1);
  // Counting from a later cell: the cells of the last row.
  const auto tail = water::shore_distance_seed(std::span(pond).subspan(20), false, 5, 20);
  EXPECT_EQ(tail, std::vector<float>(5, 1));
  EXPECT_TRUE(water::shore_distance_seed(one_wet, false, 0, 0).empty()) << "no grid";

  const std::uint8_t mask[] = {1, 0, 1};
  const float dry_field[] = {2, 0, 1}, water_field[] = {0, 3, 0};
  // Half a cell moves the zero line between the cells: wet gives 2 - 0.5 = 1.5, dry gives 0.5 - 3
  // = -2.5.
  EXPECT_EQ(water::signed_shore_distance(mask, dry_field, water_field), (std::vector<float>{1.5f, -2.5f, 0.5f}));
  EXPECT_TRUE(water::signed_shore_distance(mask, std::span(dry_field).first(2), water_field).empty());
}

TEST(FlailChain, SegmentLengthsBetweenTheNumberedPoints) {
  const std::vector<Vec3> chain = {{0, 0, 0}, {3, 4, 0}, {3, 4, 0}, {3, 4, 2}, {3, 5, 2}, {9, 9, 9}};
  // Both bounds are point indices and the last is included, so 0 to 4 gives four lengths. The
  // repeated point gives 0 and the sixth point stays unused.
  EXPECT_EQ(flail::chain_segment_lengths(chain, 0, 4), (std::vector<float>{5, 0, 2, 1}));
  EXPECT_EQ(flail::chain_segment_lengths(chain, 2, 3), (std::vector<float>{2}));
  EXPECT_TRUE(flail::chain_segment_lengths(chain, 3, 3).empty());
  EXPECT_TRUE(flail::chain_segment_lengths(chain, 0, 6).empty()) << "last past the chain";
  EXPECT_TRUE(flail::chain_segment_lengths(chain, 4, 2).empty());
}

TEST(TownArtClearance, FourShiftsPerPoint) {
  const town_art::Footprint square{0, 0, 2, 2};
  const Vec2 points[] = {{1, 1}, {-3, 5}};
  const auto shifts = town_art::footprint_clearance_shifts(square, 0.51f, points);
  ASSERT_EQ(shifts.size(), 8u);
  // The shifts go left, right, down and up in y. For point (-3, 5) the square's right edge must
  // reach -3 - 0.51 = -3.51, and 2 - 5.51 does.
  const Vec2 expected[] = {{-1.51f, 0}, {1.51f, 0},  {0, -1.51f}, {0, 1.51f},
                           {-5.51f, 0}, {-2.49f, 0}, {0, 2.49f},  {0, 5.51f}};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(shifts[i].x, expected[i].x, 1e-6f) << i;
    EXPECT_NEAR(shifts[i].y, expected[i].y, 1e-6f) << i;
  }
  EXPECT_TRUE(town_art::footprint_clearance_shifts(square, 0.51f, {}).empty());
}

}  // namespace
}  // namespace skarvendel_host::app
