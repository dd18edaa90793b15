// The model levels of detail without the engine: the level choices, the simplified chain (against the
// simplifier's own results) and the disk cache (key, file checks, rebuild of a damaged file).
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

#include "app/assets/model_lod/lod_cache.hpp"
#include "app/assets/model_lod/lod_chain.hpp"
#include "app/assets/model_lod/lod_mesh.hpp"
#include "app/assets/model_lod/lod_select.hpp"
#include "app/assets/model_lod/screen_error.hpp"
#include "host/lod_sphere.hpp"

namespace skarvendel_host::app::model_lod {
namespace {

namespace fs = std::filesystem;
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- level choices

TEST(LodSelect, FocalLengthAndHysteresisAndErrorChoices) {
  // Half the height over the tangent of half the angle: 540 / tan(45 degrees) = 540.
  EXPECT_NEAR(focal_length_from_fov(std::numbers::pi_v<float> / 2, 1080), 540.0f, 1e-3f);

  // Entry k is the metric at which level k begins, so level 1 covers 10 to 20 and level 2
  // everything from 20 up.
  const std::vector<float> d = {0, 10, 20};
  struct Hysteresis {
    float metric;
    std::size_t current, want;
  };
  // With a margin of 1, a coarser level needs the metric past its start plus 1, and a finer one
  // needs it below the current start minus 1. From level 0, 10.5 stays and 11.5 moves to 1; from
  // level 2, 19.5 stays and 18.5 drops to 1. One call may cross several levels (25 from 0 gives
  // 2), and a current level past the end, such as 7, still ends on a valid one.
  for (const Hysteresis& c : std::vector<Hysteresis>{{0, 0, 0},
                                                     {10.5f, 0, 0},
                                                     {11.5f, 0, 1},
                                                     {25, 0, 2},
                                                     {25, 7, 2},
                                                     {19.5f, 2, 2},
                                                     {18.5f, 2, 1},
                                                     {8.5f, 1, 0},
                                                     {9.5f, 1, 1},
                                                     {-5, 2, 0}})
    EXPECT_EQ(select_lod_with_hysteresis(c.metric, c.current, d, 1.0f), c.want) << c.metric << " from " << c.current;
  // With no entry or a single one, level 0 is the sole answer, even when the current level is out
  // of range.
  EXPECT_EQ(select_lod_with_hysteresis(50, 0, std::vector<float>{}, 1.0f), 0u);
  EXPECT_EQ(select_lod_with_hysteresis(50, 3, std::vector<float>{5}, 1.0f), 0u);
  EXPECT_EQ(select_lod_with_hysteresis(std::nanf(""), 1, d, 1.0f), 1u) << "NaN moves nowhere";

  // Errors are in mesh units; times the scale in pixels per unit they become pixels, which are
  // held against the threshold of 1.
  const std::vector<float> errors = {0, 0.01f, 0.05f};
  struct ByError {
    float scale;
    std::size_t current, want;
  };
  // A step to a coarser level must stay within 0.7 of the threshold, while the current level may
  // stay up to the full threshold. At scale 15, level 2 projects to 0.05 * 15 = 0.75 px: too much
  // to enter from level 0 or 1, which gives level 1. At 25 it is 1.25 px, so level 2 is left for
  // level 1. With an infinite scale the error 0 of level 0 multiplies to NaN, and the answer must
  // still be 0.
  for (const ByError& c : std::vector<ByError>{{10, 0, 2},
                                               {15, 0, 1},
                                               {25, 2, 1},
                                               {15, 1, 1},
                                               {150, 2, 0},
                                               {kInf, 0, 0},
                                               {kInf, 1, 0},
                                               {kInf, 2, 0},
                                               {10, 9, 2}})
    EXPECT_EQ(select_lod_by_error(errors, c.current, 1.0f, 0.7f, c.scale), c.want)
        << "scale " << c.scale << " from " << c.current;
  EXPECT_EQ(select_lod_by_error(std::vector<float>{}, 3, 1.0f, 0.7f, 10), 0u);
}

// ---- on screen

// Looking down -Z from the origin with a 90 degree field of view at height 1080 (focal 540), square
// aspect, near 0.05, far 1000.
LodCamera forward_camera() {
  LodCamera c;
  c.focal = focal_length_from_fov(std::numbers::pi_v<float> / 2, 1080);
  // The side planes have the normal (h, 0, -h) and its like, with length 1 for this h, so a dot
  // product with them is a true distance.
  const float h = std::sqrt(0.5f);
  // A point is inside where normal * point + w is not negative. The near plane gives -z - 0.05 >=
  // 0, so z <= -0.05, and the far plane gives z >= -1000.
  c.half_spaces = {engine::Vec4{h, 0, -h, 0},  engine::Vec4{-h, 0, -h, 0},     engine::Vec4{0, h, -h, 0},
                   engine::Vec4{0, -h, -h, 0}, engine::Vec4{0, 0, -1, -0.05f}, engine::Vec4{0, 0, 1, 1000}};
  return c;
}

TEST(LodScreen, PixelScaleThresholdAndTheChoiceItGives) {
  const LodCamera camera = forward_camera();
  const std::vector<float> errors = {0, 0.01f, 0.05f};
  LodPlacement far;
  far.translation = {0, 0, -100};
  LodView v = lod_view(camera, far, 1.0f);
  EXPECT_FALSE(v.unseen);
  EXPECT_FLOAT_EQ(v.threshold, 1.0f);
  // 540 / 100 = 5.4 px per unit. Level 2 then projects to 0.05 * 5.4 = 0.27 px, below 0.7, so it
  // can be entered straight from level 0.
  EXPECT_NEAR(v.pixel_scale, 5.4f, 1e-4f);
  EXPECT_EQ(select_lod_by_error(errors, 0, v.threshold, 0.7f, v.pixel_scale), 2u);

  LodPlacement boxed = far;
  boxed.box_center = engine::Vec3{0, 0, 0};
  boxed.box_half_extents = engine::Vec3{1, 1, 1};
  boxed.x = {2, 0, 0};  // the largest axis decides the scale
  v = lod_view(camera, boxed, 1.0f);
  // The bounding sphere reaches to the box corner, sqrt(3) for half extents of 1, times the
  // largest axis scale of 2: about 3.46.
  const float radius = 2 * std::sqrt(3.0f);
  // Distance is taken to the nearest point of the sphere, 100 - 3.46 = 96.54, and the axis scale
  // enlarges the mesh error as well: 2 * 540 / 96.54 is about 11.19 px per unit.
  EXPECT_NEAR(v.pixel_scale, 2 * 540 / (100 - radius), 1e-3f);
  LodPlacement mirrored = boxed;
  // An axis counts by its length, so a negative scale must give the very same numbers as the
  // positive one.
  mirrored.x = {-2, 0, 0};
  const LodView m = lod_view(camera, mirrored, 1.0f);
  EXPECT_EQ(m.pixel_scale, v.pixel_scale);
  EXPECT_EQ(m.unseen, v.unseen);

  // A near entity at level 2 steps to the coarsest level within the threshold in one choice.
  LodPlacement near = far;
  // At distance 1 the scale is 540, so level 1 would already show 5.4 px of error.
  near.translation = {0, 0, -1};
  v = lod_view(camera, near, 1.0f);
  EXPECT_EQ(select_lod_by_error(errors, 2, v.threshold, 0.7f, v.pixel_scale), 0u);
  near.translation = {0, 0, -10};
  v = lod_view(camera, near, 1.0f);  // 54 px per unit: level 1 projects to 0.54, level 2 to 2.7
  EXPECT_EQ(select_lod_by_error(errors, 2, v.threshold, 0.7f, v.pixel_scale), 1u);

  // Behind the camera: unseen, four times the threshold, the straight distance.
  LodPlacement behind;
  behind.translation = {30, 0, 40};
  behind.box_center = engine::Vec3{0, 0, 0};
  behind.box_half_extents = engine::Vec3{1, 1, 1};
  v = lod_view(camera, behind, 1.5f);
  EXPECT_TRUE(v.unseen);
  EXPECT_FLOAT_EQ(v.threshold, 6.0f);
  // The centre is sqrt(30 * 30 + 40 * 40) = 50 away, less the sphere's sqrt(3). Depth along the
  // view would be negative here, so it could not serve as a distance.
  EXPECT_NEAR(v.pixel_scale, 540 / (50 - std::sqrt(3.0f)), 1e-3f);
  behind.box_center.reset();
  EXPECT_FALSE(lod_view(camera, behind, 1.5f).unseen) << "without a box an entity counts as seen";
  // Just beside the view, within the margin, it is still seen.
  LodPlacement beside = far;
  // The right side plane gives h * (100 - 102), about -1.41, and the sphere's radius is 0.87. The
  // sphere therefore lies wholly outside the plane by about 0.55, and it is the margin that keeps
  // the entity seen.
  beside.translation = {102, 0, -100};
  beside.box_center = engine::Vec3{0, 0, 0};
  beside.box_half_extents = engine::Vec3{0.5f, 0.5f, 0.5f};
  EXPECT_FALSE(lod_view(camera, beside, 1.0f).unseen);

  LodCamera ortho = camera;
  ortho.projection = LodProjection::Orthographic;
  // An orthographic view has a fixed scale: the distance of 100 must not divide these 54.
  ortho.pixels_per_unit = 54;
  EXPECT_FLOAT_EQ(lod_view(ortho, far, 1.0f).pixel_scale, 54.0f);
  LodCamera custom = camera;
  // For a projection with no known pixel scale the scale is infinite, so any error above 0 is too
  // large and full detail follows from whichever level was current.
  custom.projection = LodProjection::Other;
  v = lod_view(custom, far, 1.0f);
  EXPECT_EQ(v.pixel_scale, kInf);
  for (std::size_t current : {0u, 1u, 2u})
    EXPECT_EQ(select_lod_by_error(errors, current, v.threshold, 0.7f, v.pixel_scale), 0u);
}

// ---- simplification

TEST(LodChain, InvalidMeshesGiveAnEmptyChain) {
  const LodSphere m = lod_sphere(8, 8);
  const std::vector<std::uint32_t> five(m.indices.begin(), m.indices.begin() + 5);
  std::vector<std::uint32_t> past = m.indices;
  // The vertex count itself is the smallest index that is out of range, so this catches a check
  // that is off by one.
  past[4] = static_cast<std::uint32_t>(m.positions.size());
  std::vector<Vec3f> nan = m.positions;
  nan[3][1] = std::nanf("");
  const std::vector<Vec3f> short_normals(m.normals.begin(), m.normals.end() - 1);
  std::vector<Vec3f> inf_normals = m.normals;
  inf_normals[0][2] = kInf;
  const auto none = std::nullopt;
  const std::span<const Vec3f> normals = m.normals;
  // The intact sphere goes first: without it, the empty chains below could come from the sphere
  // itself instead of the input that was broken.
  EXPECT_FALSE(build_lod_chain(m.positions, normals, m.indices, kModelLodRequests, 0.02f).empty()) << "valid mesh";
  EXPECT_TRUE(build_lod_chain(m.positions, none, five, kModelLodRequests, 0.02f).empty()) << "5 indices";
  EXPECT_TRUE(build_lod_chain(m.positions, none, {}, kModelLodRequests, 0.02f).empty()) << "no indices";
  EXPECT_TRUE(build_lod_chain({}, none, m.indices, kModelLodRequests, 0.02f).empty()) << "no vertices";
  EXPECT_TRUE(build_lod_chain(m.positions, none, past, kModelLodRequests, 0.02f).empty()) << "index = vertex count";
  EXPECT_TRUE(build_lod_chain(nan, none, m.indices, kModelLodRequests, 0.02f).empty()) << "NaN position";
  EXPECT_TRUE(
      build_lod_chain(m.positions, std::span<const Vec3f>(short_normals), m.indices, kModelLodRequests, 0.02f).empty())
      << "normal count";
  EXPECT_TRUE(
      build_lod_chain(m.positions, std::span<const Vec3f>(inf_normals), m.indices, kModelLodRequests, 0.02f).empty())
      << "infinite normal";
  EXPECT_TRUE(build_lod_chain(m.positions, normals, m.indices, kModelLodRequests, -0.5f).empty()) << "negative weight";
  // -0.0f < 0 is false, so a negative zero counts as a weight of zero and not as a negative one.
  EXPECT_FALSE(build_lod_chain(m.positions, normals, m.indices, kModelLodRequests, -0.0f).empty()) << "-0 passes";
}

TEST(LodChain, RequestsTargetsAndKeptLevels) {
  // The target is the ratio times the index count, rounded down to whole triangles, with one
  // triangle as the floor: 0.07 * 12 = 0.84 gives 3.
  EXPECT_EQ(lod_target_index_count(0.07f, 12), 3u) << "the minimum";
  EXPECT_EQ(lod_target_index_count(0.5f, 7500), 3750u);
  EXPECT_EQ(lod_target_index_count(0.2f, 7500), 1500u);
  EXPECT_EQ(lod_target_index_count(0.5f, 21), 9u) << "10.5 -> 10 -> 9";
  EXPECT_EQ(lod_target_index_count(-0.5f, 300), 3u);
  // A level must save at least 20 % of the last kept count and have a finite error.
  EXPECT_FALSE(lod_level_worth_keeping(85, 100, 0.1f)) << "saves 15 %";
  // 80 of 100 is exactly the 20 % saving, and the limit itself is accepted.
  EXPECT_TRUE(lod_level_worth_keeping(80, 100, 0.1f));
  // A level without indices is refused even though its error is 0 and it saves everything.
  EXPECT_FALSE(lod_level_worth_keeping(0, 100, 0.0f));
  EXPECT_FALSE(lod_level_worth_keeping(30, 100, kInf));

  // Unusable requests are skipped; the ones after them still count.
  const LodSphere m = lod_sphere(25, 50);
  // Here a ratio of 1 or 0 and a negative or infinite error bound are unusable, which leaves {0.5,
  // 0.004} as the one request that counts.
  const std::vector<LodRequest> requests{{1.0f, 0.01f}, {0.3f, -0.1f}, {0.5f, 0.004f}, {0.0f, 0.1f}, {0.2f, kInf}};
  const std::vector<LodLevel> chain = build_lod_chain(m.positions, std::nullopt, m.indices, requests, 0.02f);
  ASSERT_EQ(chain.size(), 1u);
  // The chain must equal the one built from that request alone, so skipped requests leave no trace
  // in indices or errors.
  EXPECT_EQ(chain,
            build_lod_chain(m.positions, std::nullopt, m.indices, std::vector<LodRequest>{{0.5f, 0.004f}}, 0.02f));

  // On a flat grid the error bound never stops the simplifier: every level reaches its target.
  LodSphere grid;
  // 60 cells a side make 61 * 61 = 3721 vertices and 60 * 60 * 2 = 7200 triangles, or 21600
  // indices.
  const std::uint32_t side = 60;
  for (std::uint32_t y = 0; y <= side; ++y)
    for (std::uint32_t x = 0; x <= side; ++x) grid.positions.push_back({float(x), 0, float(y)});
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      // A row holds side + 1 vertices, so b is the vertex one row after a. The cell's two
      // triangles share the edge from b to a + 1.
      const std::uint32_t a = y * (side + 1) + x, b = a + side + 1;
      grid.indices.insert(grid.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  const std::vector<LodLevel> flat =
      build_lod_chain(grid.positions, std::nullopt, grid.indices, kModelLodRequests, 0.02f);
  // The loop below pairs level k with request k, which holds only when no request was dropped, so
  // the count is asserted first.
  ASSERT_EQ(flat.size(), 3u);
  for (std::size_t k = 0; k < flat.size(); ++k) {
    EXPECT_LE(flat[k].indices.size(), lod_target_index_count(kModelLodRequests[k].ratio, grid.indices.size())) << k;
    EXPECT_NEAR(flat[k].error, 0.0f, 1e-5f) << k;
  }
}

// Each level holds what the simplifier gives for the same call (its target, or more where its error bound
// stops it first), saves 20 % on the level before, and carries the running maximum of the errors.
TEST(LodChain, SpheresMatchTheSimplifier) {
  for (const auto& [rings, segments] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{25, 50}, {250, 200}}) {
    const LodSphere m = lod_sphere(rings, segments);
    const std::size_t triangles = m.indices.size() / 3;
    SCOPED_TRACE(triangles);
    const std::span<const Vec3f> normals = m.normals;
    const std::vector<LodLevel> chain =
        build_lod_chain(m.positions, normals, m.indices, kModelLodRequests, kModelLodNormalWeight);
    ASSERT_FALSE(chain.empty());
    // The simplifier reports its error relative to the mesh extent; this factor turns it into mesh
    // units, the unit of LodLevel's error.
    const float scale = meshopt_simplifyScale(m.positions.data()->data(), m.positions.size(), sizeof(Vec3f));
    float running = 0, previous_error = 0;
    // r lives outside the level loop: each level continues with the requests after the one that
    // made the level before, so no request is matched twice.
    std::size_t previous = m.indices.size(), r = 0;
    for (const LodLevel& level : chain) {
      // The request that made this level: the next one whose simplifier result is worth keeping.
      std::vector<std::uint32_t> direct(m.indices.size());
      std::size_t n = 0;
      float e = 0;
      for (; r < kModelLodRequests.size(); ++r) {
        float result = 0;
        const std::size_t target = lod_target_index_count(kModelLodRequests[r].ratio, m.indices.size());
        // Each request simplifies the full index list, not the level before it, so its target is a
        // share of the full count. Locked borders keep the vertices on open edges in place.
        n = meshopt_simplify(direct.data(), m.indices.data(), m.indices.size(), m.positions.data()->data(),
                             m.positions.size(), sizeof(Vec3f), target, kModelLodRequests[r].target_error,
                             meshopt_SimplifyLockBorder, &result);
        e = result * scale;
        if (lod_level_worth_keeping(n, previous, e)) break;
      }
      // Running out of requests means the chain holds a level that no direct call explains; n and
      // e would then come from a rejected result.
      ASSERT_LT(r, kModelLodRequests.size());
      EXPECT_EQ(level.indices.size(), n);
      EXPECT_LE(level.indices.size(), 0.8 * double(previous));
      // A later request can report a smaller error than an earlier one. Taking the maximum keeps
      // errors from falling along the chain, so a coarser level never claims to be more accurate
      // than a finer one.
      running = std::max(running, e);
      EXPECT_NEAR(level.error, running, 1e-5f);
      EXPECT_GE(level.error, previous_error);
      for (std::uint32_t i : level.indices) ASSERT_LT(i, m.positions.size());
      previous_error = level.error;
      previous = n;
      ++r;
    }
    EXPECT_LT(chain.back().indices.size() / 3, triangles / 2);
  }
}

TEST(LodChain, IndexWordsAreLittleEndianWithTheRemainderIgnored) {
  // Bytes 0x78 0x56 0x34 0x12 read lowest first as 0x12345678. Ten bytes hold two whole words, and
  // the two 9s left over are dropped.
  const std::vector<std::uint8_t> ten{1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 9, 9};
  EXPECT_EQ(decode_index_words(ten), (std::vector<std::uint32_t>{1, 0x12345678}));
  EXPECT_TRUE(decode_index_words(std::vector<std::uint8_t>{1, 2, 3}).empty());
}

// ---- disk cache

TEST(LodCache, TheKeyFollowsEveryInput) {
  const LodSphere m = lod_sphere(6, 6);
  const std::span<const Vec3f> normals = m.normals;
  const LodKey base = lod_mesh_key(m.positions, normals, m.indices);
  // 64 hex digits stand for a key of 32 bytes.
  EXPECT_EQ(lod_key_hex(base).size(), 64u);
  EXPECT_EQ(lod_mesh_key(m.positions, normals, m.indices), base) << "stable";
  LodSphere moved = m;
  moved.positions[5][0] += 0.001f;
  EXPECT_NE(lod_mesh_key(moved.positions, normals, m.indices), base);
  LodSphere turned = m;
  turned.normals[2][1] = -turned.normals[2][1];
  EXPECT_NE(lod_mesh_key(m.positions, std::span<const Vec3f>(turned.normals), m.indices), base);
  EXPECT_NE(lod_mesh_key(m.positions, std::nullopt, m.indices), base) << "without normals";
  LodSphere reordered = m;
  // The same index values in another order: the key depends on the sequence, not just on which
  // vertices are used.
  std::swap(reordered.indices[0], reordered.indices[1]);
  EXPECT_NE(lod_mesh_key(m.positions, normals, reordered.indices), base);
}

// A file that cannot be opened reads as an empty vector, not as an error. Binary mode keeps the
// bytes exact for comparison.
std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be read right after. Opening it truncates, so no tail of a longer old file remains.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(LodCache, FilesReadBackOnlyWhenEveryCheckPasses) {
  const std::vector<LodLevel> levels{{{0, 1, 2, 2, 1, 3}, 0.25f}, {{0, 1, 3}, 0.5f}};
  const std::vector<std::uint8_t> bytes = encode_lod_cache(levels);
  // A 16-byte header, then for each level 8 bytes of error and index count, followed by 4 bytes an
  // index: 6 * 4 = 24 and 3 * 4 = 12. The version sits at byte 8, the level count at 12, the first
  // error at 16, its index count at 20 and its first index at 24. The patches below rely on these
  // offsets.
  ASSERT_EQ(bytes.size(), 16u + 8 + 24 + 8 + 12);
  EXPECT_EQ(decode_lod_cache(bytes, 4), levels);
  EXPECT_EQ(decode_lod_cache(encode_lod_cache({}), 4), std::vector<LodLevel>{}) << "no levels is a valid entry";
  // Works on a copy, so each damaged case differs from the good bytes in a single place.
  auto with = [&](std::size_t at, std::uint8_t v) {
    std::vector<std::uint8_t> b = bytes;
    b[at] = v;
    return b;
  };
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  // The header cut leaves 4 of the second level's 8 header bytes. Changing the index count from 6
  // to 5 breaks the triangle rule, and an index of 4 is one past the last of 4 vertices. 0.25f is
  // stored as 00 00 80 3e, so 7f in byte 19 makes it 0x7f800000, which is infinity.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> damaged{
      {"magic", with(0, 'X')},
      {"version 2", with(8, 2)},
      {"header only", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 15)},
      {"cut inside a level", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 5)},
      {"cut at a level header", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16 + 8 + 24 + 4)},
      {"more levels than held", with(12, 3)},
      {"bytes left over", longer},
      {"index past the vertices", with(16 + 8 + 12, 4)},
      {"index count not triangles", with(16 + 4, 5)},
      {"infinite error", with(19, 0x7f)},
  };
  for (const auto& [what, b] : damaged) EXPECT_FALSE(decode_lod_cache(b, 4)) << what;
  // The file does not vouch for the mesh: the caller's vertex count decides. Index 3 is fine with
  // 4 vertices and out of range with 3.
  EXPECT_FALSE(decode_lod_cache(bytes, 3)) << "fewer vertices than the indices name";
}

TEST(LodCache, ASecondRunReadsTheCacheAndDamagedFilesAreRebuilt) {
  const fs::path dir = fs::path(::testing::TempDir()) / "model_lod_cache_test" / "lod-cache";
  // A folder left by an earlier run would make the first call a cache hit. The test does not
  // create the folder again, so the first call has to.
  fs::remove_all(dir.parent_path());
  const LodSphere m = lod_sphere(25, 50);
  const std::span<const Vec3f> normals = m.normals;
  const CachedLodChain first = cached_lod_chain(m.positions, normals, m.indices, dir);
  ASSERT_FALSE(first.from_cache);
  ASSERT_FALSE(first.levels.empty());
  // The file is named by the mesh key, which is how the second call finds it from the same mesh
  // data.
  const fs::path file = dir / (lod_key_hex(lod_mesh_key(m.positions, normals, m.indices)) + ".lod");
  ASSERT_TRUE(fs::exists(file));
  const std::vector<std::uint8_t> good = read_file(file);
  const CachedLodChain second = cached_lod_chain(m.positions, normals, m.indices, dir);
  EXPECT_TRUE(second.from_cache);
  EXPECT_EQ(second.levels, first.levels);

  std::vector<std::uint8_t> v2 = good, past = good;
  v2[8] = 2;
  // Byte 24 starts the first index. Three bytes of 0xff make it at least 16777215, far past the
  // sphere's vertices, while the sizes in the file stay right.
  past[16 + 8] = 0xff, past[16 + 9] = 0xff, past[16 + 10] = 0xff;
  std::vector<std::uint8_t> noise(777);
  // A fixed formula instead of a random generator gives the same bytes on each run, so a failure
  // can be repeated.
  for (std::size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<std::uint8_t>(k * 2654435761u >> 13);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> damaged{
      {"version 2", v2},
      {"cut inside a level", std::vector<std::uint8_t>(good.begin(), good.begin() + 16 + 8 + 40)},
      {"index past its vertices", past},
      {"random bytes", noise}};
  for (const auto& [what, bytes] : damaged) {
    // The damage goes under the key's own name; under another name the call would find the good
    // file or none at all.
    write_file(file, bytes);
    const CachedLodChain rebuilt = cached_lod_chain(m.positions, normals, m.indices, dir);
    EXPECT_FALSE(rebuilt.from_cache) << what;
    EXPECT_EQ(rebuilt.levels, first.levels) << what;
    // The rebuilt file must match byte for byte, so encoding the same levels has to give the same
    // bytes.
    EXPECT_EQ(read_file(file), good) << what << " is replaced";
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";

  // Without a cache folder nothing is read or written.
  const CachedLodChain uncached = cached_lod_chain(m.positions, normals, m.indices, std::nullopt);
  EXPECT_FALSE(uncached.from_cache);
  EXPECT_EQ(uncached.levels, first.levels);
  fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace skarvendel_host::app::model_lod

namespace skarvendel_host::app::model_lod {
namespace {

// ---- level meshes

engine::Mesh numbered_mesh(std::uint32_t vertices, bool skinned) {
  // Each vertex carries its own number in x and u, and a form of it in the first joint and weight,
  // so a test can tell which source vertex ended up in which slot. No indices are set; callers add
  // them where needed.
  engine::Mesh m(engine::PrimitiveTopology::TriangleList);
  std::vector<engine::Vec3> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<std::uint16_t, 4>> joints;
  std::vector<std::array<float, 4>> weights;
  for (std::uint32_t v = 0; v < vertices; ++v) {
    positions.push_back({float(v), 0, 0});
    normals.push_back({0, 1, 0});
    uvs.push_back({float(v), 0.5f});
    joints.push_back({std::uint16_t(v % 7), 1, 2, 3});
    weights.push_back({float(v) / 100, 0, 0, 1});
  }
  m.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
  // These two attributes are what marks the mesh as skinned in the tests below.
  if (skinned) {
    m.insert_attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX, joints);
    m.insert_attribute(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT, weights);
  }
  return m;
}

TEST(LodMesh, TheLevelKeepsItsVerticesInOrderOfFirstUse) {
  const engine::Mesh source = numbered_mesh(10, true);
  // Vertices are renumbered as they first appear: 7 becomes 0, 3 becomes 1 and 9 becomes 2, so 7 3
  // 7 9 3 9 turns into 0 1 0 2 1 2. The other seven vertices are dropped.
  const auto rebuilt = rebuild_lod_mesh(source, LodLevel{{7, 3, 7, 9, 3, 9}, 0.5f});
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->error, 0.5f);
  EXPECT_EQ(rebuilt->triangles, 2u);
  ASSERT_NE(rebuilt->mesh.indices(), nullptr);
  EXPECT_EQ(*rebuilt->mesh.indices(), engine::Indices::u16({0, 1, 0, 2, 1, 2}));
  const auto positions = rebuilt->mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  ASSERT_TRUE(positions && positions->size() == 3);
  EXPECT_EQ((*positions)[0].x, 7);
  EXPECT_EQ((*positions)[1].x, 3);
  EXPECT_EQ((*positions)[2].x, 9);
  const auto joints = rebuilt->mesh.attribute_values<std::array<std::uint16_t, 4>>(engine::Mesh::ATTRIBUTE_JOINT_INDEX);
  ASSERT_TRUE(joints);
  ASSERT_EQ(joints->size(), 3u);
  // The joints of vertices 7, 3 and 9 are their numbers modulo 7: 0, 3 and 2. They must move along
  // with the positions.
  EXPECT_EQ((*joints)[0][0], 0);
  EXPECT_EQ((*joints)[1][0], 3);
  EXPECT_EQ((*joints)[2][0], 2);
  const auto weights = rebuilt->mesh.attribute_values<std::array<float, 4>>(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT);
  ASSERT_TRUE(weights);
  EXPECT_FLOAT_EQ((*weights)[2][0], 0.09f);
  EXPECT_TRUE(rebuilt->mesh.is_consistent());

  // An empty level is a valid result with an empty mesh; no result at all is kept for an index the
  // source does not have.
  const auto empty = rebuild_lod_mesh(source, LodLevel{{}, 0});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->triangles, 0u);
  EXPECT_EQ(empty->mesh.count_vertices(), 0u);
  EXPECT_FALSE(rebuild_lod_mesh(source, LodLevel{{0, 1, 10}, 0})) << "index = vertex count";
}

TEST(LodMesh, IndicesNarrowBelow65536KeptVertices) {
  // 65536 kept vertices already take 32-bit indices, although their highest index, 65535, would
  // still fit in 16 bits.
  for (const std::uint32_t kept : {65535u, 65536u}) {
    // Five vertices more than are used, so the vertex count checked below cannot come from copying
    // the source whole.
    const engine::Mesh source = numbered_mesh(kept + 5, false);
    LodLevel level;
    // Counting down makes the last source vertex the first one used, so old and new numbers
    // differ. 65536 is not a multiple of 3 and gets two more zeros to complete the triangle; they
    // repeat vertex 0, so the kept count stays the same.
    for (std::uint32_t v = 0; v < kept; ++v) level.indices.push_back(kept - 1 - v);
    while (level.indices.size() % 3) level.indices.push_back(0);
    const auto rebuilt = rebuild_lod_mesh(source, level);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->mesh.indices()->is_u16(), kept < 65536) << kept;
    EXPECT_EQ(rebuilt->mesh.count_vertices(), kept);
    EXPECT_EQ(rebuilt->mesh.indices()->get(0), 0u);
    EXPECT_EQ(rebuilt->mesh.indices()->get(level.indices.size() - 1), kept - 1) << "vertex 0, used last";
  }
}

TEST(LodMesh, MeshesBuildTheirLevelsOnlyWithPositionsAndIndices) {
  const LodSphere s = lod_sphere(25, 50);
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  std::vector<engine::Vec3> positions, normals;
  for (const Vec3f& p : s.positions) positions.push_back({p[0], p[1], p[2]});
  for (const Vec3f& n : s.normals) normals.push_back({n[0], n[1], n[2]});
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  // Positions alone are not enough. The check has to come before the indices are inserted below.
  EXPECT_FALSE(build_mesh_lods(mesh, std::nullopt)) << "no indices";
  // The sphere's indices fit in 16 bits. The levels must still equal the chain built from the
  // 32-bit list, so the index width may not affect the result.
  std::vector<std::uint16_t> narrow(s.indices.begin(), s.indices.end());
  mesh.insert_indices(engine::Indices::u16(narrow));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
  const auto lods = build_mesh_lods(mesh, std::nullopt);
  ASSERT_TRUE(lods);
  const std::vector<LodLevel> chain = build_lod_chain(s.positions, std::span<const Vec3f>(s.normals), s.indices,
                                                      kModelLodRequests, kModelLodNormalWeight);
  ASSERT_EQ(lods->levels.size(), chain.size());
  for (std::size_t k = 0; k < chain.size(); ++k) {
    EXPECT_EQ(lods->levels[k].triangles, chain[k].indices.size() / 3);
    EXPECT_EQ(lods->levels[k].error, chain[k].error);
  }
}

TEST(LodMesh, WhichMeshesAndPathsGetLevels) {
  auto mesh = [](std::uint32_t triangles, engine::PrimitiveTopology topology, bool indexed, bool skinned) {
    // Three vertices more than the triangles need, so the mesh with 0 triangles still has vertices
    // and is refused for its empty index list.
    engine::Mesh m = numbered_mesh(3 * triangles + 3, skinned);
    engine::Mesh out(topology);
    // numbered_mesh makes triangle lists, so its attributes are copied into a mesh of the wanted
    // topology.
    for (const engine::VertexAttributeData& a : m.attributes()) out.insert_attribute_bytes(a.attribute, a.bytes);
    if (indexed) {
      std::vector<std::uint32_t> indices(3 * triangles);
      for (std::uint32_t k = 0; k < indices.size(); ++k) indices[k] = k;
      out.insert_indices(engine::Indices::u32(indices));
    }
    return out;
  };
  using T = engine::PrimitiveTopology;
  EXPECT_TRUE(lod_eligible(mesh(2500, T::TriangleList, true, false), 2000));
  // The minimum itself qualifies: 2000 passes and 1999 does not.
  EXPECT_TRUE(lod_eligible(mesh(2000, T::TriangleList, true, false), 2000));
  EXPECT_FALSE(lod_eligible(mesh(1999, T::TriangleList, true, false), 2000));
  EXPECT_FALSE(lod_eligible(mesh(2500, T::TriangleList, true, true), 2000)) << "skinned";
  EXPECT_FALSE(lod_eligible(mesh(2500, T::LineList, true, false), 2000));
  EXPECT_FALSE(lod_eligible(mesh(2500, T::TriangleList, false, false), 2000)) << "no indices";
  // Raising a minimum of 0 to 1 keeps the setting usable while a mesh without triangles is still
  // refused.
  EXPECT_TRUE(lod_eligible(mesh(1, T::TriangleList, true, false), 0)) << "0 counts as 1";
  EXPECT_FALSE(lod_eligible(mesh(0, T::TriangleList, true, false), 0)) << "no triangles";
  // The mesh is large enough, but its data has been released, so there are no vertices or indices
  // left here to simplify.
  engine::Mesh released = mesh(2500, T::TriangleList, true, false);
  released.asset_usage = engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD};
  released.release_data();
  EXPECT_FALSE(lod_eligible(released, 2000)) << "data only on the render side";

  // The path must begin with the whole folder env/models. A longer folder name or a folder in
  // front of it does not match, while subfolders do.
  for (const auto& [path, want] : std::vector<std::pair<const char*, bool>>{{"env/models/house.glb", true},
                                                                            {"env/models/sub/rock.gltf", true},
                                                                            {"env/modelsx/house.glb", false},
                                                                            {"props/models/house.glb", false},
                                                                            {"v2a/env/models/house.glb", false},
                                                                            {"env", false},
                                                                            {"", false}})
    EXPECT_EQ(is_lod_source_path(path), want) << path;
}

}  // namespace
}  // namespace skarvendel_host::app::model_lod
