// The light, scenery and water modules' shared routines: light matching and identities, the fountain mask,
// the flat strips of an image, the well water's sample centroid, occluder bounds, the benchmark's sample
// points and the scabbard node names.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/world/scene_routines/scene_routines.hpp"

namespace skarvendel_host::app::scene_routines {
namespace {

using engine::Vec3;

// Green 40 and blue 10 are fixed to fit the colour the matching test looks for. Owner 0 means no
// entity, so such a light is identified by its tile.
HostLight light(float x, float z, std::uint8_t r, std::uint32_t owner = 0) {
  HostLight l{};
  l.x = x;
  l.z = z;
  l.radius = 5;
  l.red = r;
  l.green = 40;
  l.blue = 10;
  l.owner = owner;
  return l;
}

TEST(LightMatching, NearestAndFirstUnclaimedOfTheColourWithinOneAndAHalfTiles) {
  const LightColour warm{200, 40, 10};
  // `claimed` runs parallel to `candidates`. `start` is a best match found earlier and is passed
  // only to the nearest search, so `first` doesn't depend on it.
  struct Case {
    const char* what;
    std::vector<HostLight> candidates;
    std::vector<bool> claimed;
    std::optional<LightMatch> start;
    std::optional<LightMatch> nearest, first;
  };
  // The rows search from (10, 10). Squared distances must be below 2.25, and a tie goes to the
  // earlier light. Colours have to be equal: red 201 doesn't match 200. In the last row the
  // light's 1.0 doesn't beat the starting 0.5, so index 7 comes back although the list has one
  // light.
  const Case cases[] = {
      {"two at squared distance 1.0: the first",
       {light(11, 10, 200), light(10, 11, 200)},
       {false, false},
       {},
       LightMatch{0, 1.0f},
       LightMatch{0, 1.0f}},
      {"squared distance 2.25 matches none", {light(11.5f, 10, 200), light(10, 8.5f, 200)}, {false, false}, {}, {}, {}},
      {"a claimed one at distance 0 is skipped",
       {light(10, 10, 200), light(11, 10, 200)},
       {true, false},
       {},
       LightMatch{1, 1.0f},
       LightMatch{1, 1.0f}},
      {"another colour is skipped",
       {light(10, 10, 201), light(10.5f, 10, 200)},
       {false, false},
       {},
       LightMatch{1, 0.25f},
       LightMatch{1, 0.25f}},
      {"the nearer later one wins the nearest, not the first",
       {light(11, 10, 200), light(10.5f, 10, 200)},
       {false, false},
       {},
       LightMatch{1, 0.25f},
       LightMatch{0, 1.0f}},
      {"a nearer starting best stays",
       {light(11, 10, 200)},
       {false},
       LightMatch{7, 0.5f},
       LightMatch{7, 0.5f},
       LightMatch{0, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nearest_matching_light(warm, 10, 10, c.candidates, c.claimed, c.start), c.nearest);
    EXPECT_EQ(first_matching_light(warm, 10, 10, c.candidates, c.claimed), c.first);
  }
  const std::vector<HostLight> three = {light(10, 10, 200), light(10.5f, 10, 200), light(11, 10, 200)};
  const std::vector<bool> none(3, false);
  // The last argument is the index to start from. From 1 the light at distance 0 is passed over,
  // and the index returned still counts from the start of the list; from 3, past the end, nothing
  // is found.
  EXPECT_EQ(first_matching_light(warm, 10, 10, three, none, 1), (LightMatch{1, 0.25f}));
  EXPECT_EQ(first_matching_light(warm, 10, 10, three, none, 3), std::nullopt);
}

TEST(LightIdentities, EntityOrTileWithOccurrences) {
  // The first three lights stand at different points of tile (3, 4), so they share a key and are
  // told apart by their occurrence in list order. The last two have owner 7, which takes
  // precedence over their tiles (1, 1) and (9, 9).
  const std::vector<HostLight> lights = {light(3.2f, 4.9f, 1), light(3.9f, 4.1f, 2), light(3.5f, 4.5f, 3),
                                         light(7.5f, 0.5f, 4), light(1, 1, 5, 7),    light(9, 9, 6, 7)};
  const auto ids = light_identity_keys(lights);
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(ids[0].key, ids[1].key);
  EXPECT_EQ(ids[1].key, ids[2].key);
  EXPECT_EQ(ids[0].occurrence, 0u);
  EXPECT_EQ(ids[1].occurrence, 1u);
  EXPECT_EQ(ids[2].occurrence, 2u);
  // Tile z is in the low bits and x from bit 16 up. Without `kTileKey` tile (7, 0) would be 7 <<
  // 16 = 458752, a number an owner can also have.
  EXPECT_EQ(ids[0].key, (std::uint64_t{4} | (std::uint64_t{3} << 16) | kTileKey));
  EXPECT_EQ(ids[4].key, 7u);
  EXPECT_NE(ids[3].key, ids[4].key) << "entity 7 and the tile (7, 0) differ";
  EXPECT_EQ(ids[5], (LightIdentity{7, 1}));
}

TEST(FountainClearance, OneNearAFountainFallingToNothingFurtherOut) {
  std::vector<v2a_env::Place> places(3);
  places[0].model = "fountain";
  places[0].at = {20, 20};
  places[1].model = "Fountain";
  places[1].at = {40, 40};
  places[2].model = "fountains";
  places[2].at = {60, 60};
  struct Case {
    float x, z, start, mask;
  };
  const Case cases[] = {
      {22, 20, 0, 1},        // 2.0 tiles out
      {20, 16, 0, 0},        // 4.0 tiles out
      {20, 16, 0.5f, 0.5f},  // the running mask stays
      {40, 40, 0, 0},        // "Fountain" is another name
      {60, 60, 0, 0},
  };
  for (const Case& c : cases) {
    const Clearance r = fountain_clearance(c.x, c.z, places, c.start);
    EXPECT_FLOAT_EQ(r.mask, c.mask) << c.x << ", " << c.z;
    EXPECT_LE(std::abs(r.noise), 0.11f);
  }
  // Between, the mask falls smoothly: lower further out.
  float previous = 1.0f;
  // The fall needn't be strict from step to step: a rise of up to 0.05 is accepted.
  for (float r = 2.6f; r <= 3.9f; r += 0.1f) {
    const float m = fountain_clearance(20 + r, 20, places, 0).mask;
    EXPECT_LE(m, previous + 0.05f) << r;
    previous = m;
  }
  EXPECT_GT(fountain_clearance(23.2f, 20, places, 0).mask, 0.0f);
  EXPECT_LT(fountain_clearance(23.2f, 20, places, 0).mask, 1.0f);
}

TEST(FlatStrips, RunsOfAlikePixelsAtTheProbeColumns) {
  const auto image = [](std::uint32_t w, std::uint32_t h, auto sum_at) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        // `sum_at` gives red + green + blue together. The last channel takes what the division
        // leaves over, so the sum is exact: 100 becomes 33, 33, 34.
        const int s = sum_at(x, y);
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(s / 3), static_cast<std::uint8_t>(s / 3),
                                 static_cast<std::uint8_t>(s - 2 * (s / 3)), 255});
      }
    return rgba;
  };
  const auto checker = [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2 ? 765 : 0; };
  const auto plain = image(64, 24, [](std::uint32_t, std::uint32_t) { return 300; });
  EXPECT_EQ(flat_strips(plain, 64, 24, 0, 4), (std::vector<bool>{true, true, true, true}));
  const auto noise = image(64, 24, checker);
  EXPECT_EQ(flat_strips(noise, 64, 24, 0, 4), (std::vector<bool>{false, false, false, false}));
  // W = 70: strip 4 probes column 58 twice (both clamped to W - 12), so a flat run from there makes it flat
  // and one from column 64 does not.
  const auto run_at = [&](std::uint32_t from) {
    // The run is 11 pixels wide and lies in row 0. Starting at 59 it leaves probe column 58 on the
    // checkerboard, so a shift by one pixel is enough to lose the strip.
    return image(70, 19, [&](std::uint32_t x, std::uint32_t y) {
      return y == 0 && x >= from && x <= from + 10 ? 90 : checker(x, y);
    });
  };
  EXPECT_EQ(flat_strips(run_at(58), 70, 19, 4, 5), std::vector<bool>{true});
  EXPECT_EQ(flat_strips(run_at(59), 70, 19, 4, 5), std::vector<bool>{false});
  // A vertical run counts where the horizontal one does not; H = 11 has no probe rows.
  const auto column =
      image(70, 19, [&](std::uint32_t x, std::uint32_t y) { return x == 58 && y <= 10 ? 90 : checker(x, y); });
  EXPECT_EQ(flat_strips(column, 70, 19, 4, 5), std::vector<bool>{true});
  // The pixels are all equal here, so false can only come from the missing probe rows. Too little
  // height gives false for each strip, while too little width, below, gives an empty list.
  EXPECT_EQ(flat_strips(image(70, 11, [](std::uint32_t, std::uint32_t) { return 0; }), 70, 11, 0, 2),
            (std::vector<bool>{false, false}));
  EXPECT_TRUE(flat_strips(plain, 11, 24, 0, 1).empty()) << "too narrow";
}

TEST(SceneGeometryRoutines, WellCentroidOccluderBoundsAndBenchmarkPoints) {
  const Vec3 far{1000, 0, 1000};
  const std::vector<Vec3> corners = {{0, 0, 0},   {3, 0, 0},   {0, 0, 3},     // centroid (1, 0, 1)
                                     {16, 0, 23}, {19, 0, 23}, {16, 0, 26}};  // centroid (17, 0, 24)
  // Three corners in turn make a triangle. The second argument is the starting best and is
  // returned unless a centroid beats it, so an empty list gives it back too.
  EXPECT_EQ(well_water_centroid(corners, far), (Vec3{17, 0, 24}));
  EXPECT_EQ(well_water_centroid(corners, {17.5f, 0.03f, 23.5f}), (Vec3{17.5f, 0.03f, 23.5f})) << "none nearer";
  EXPECT_EQ(well_water_centroid({}, far), far);

  engine::Affine3 shift = engine::Affine3::identity();
  shift.translation = {1, 2, 3};
  const std::vector<float> along = {0.0f, 1.0f};
  const Bounds b = occluder_bounds(shift, {0, 0, 0}, 0.5f, 0.25f, 2.0f, along, {{0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(b.min, (Vec3{0, 0, 0}));
  // The translation is (1, 2, 3). Along x the points reach 1 + 1 * 2 = 3; y gets 2 + 0.5 and z
  // gets 3 + 0.25. The minimum stays at 0 because the starting box already contains the origin.
  EXPECT_EQ(b.max, (Vec3{3, 2.5f, 3.25f}));
  EXPECT_EQ(occluder_bounds(shift, {0, 0, 0}, 1, 1, 1, {}, {{5, 5, 5}, {6, 6, 6}}).min, (Vec3{5, 5, 5}));

  // (t * 2 + 1, 0, 0.5) turned a quarter about y: x goes to -z, z to x; the height is 0.035.
  const auto points =
      benchmark_sample_points(10, 20, engine::Quat::from_rotation_y(std::numbers::pi_v<float> / 2), along, 2, 1, 0.5f);
  // For t = 0 the local point (1, 0, 0.5) lands at x = 10 + 0.5, z = 20 - 1; for t = 1 the local x
  // is 3, so z = 17.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].x, 10.5f, 1e-5f);
  EXPECT_NEAR(points[0].y, 0.035f, 1e-6f);
  EXPECT_NEAR(points[0].z, 19.0f, 1e-5f);
  EXPECT_NEAR(points[1].z, 17.0f, 1e-5f);
}

TEST(ScabbardNodeNames, ExactCaseSensitivePrefixes) {
  const std::vector<std::string> names = {"Scabbard",   "Scabbard_Long", "Town_Scabbard", "Town_ScabbardX",
                                          "scabbard_x", "Sword_RIGHT",   "Town_Scabbar"};
  // `Scabbard` lacks the underscore its prefix needs, while `Town_Scabbard` is a whole prefix and
  // matches by itself.
  EXPECT_EQ(scabbard_node_names(names), (std::set<std::string>{"Scabbard_Long", "Town_Scabbard", "Town_ScabbardX"}));
}

}  // namespace
}  // namespace skarvendel_host::app::scene_routines
