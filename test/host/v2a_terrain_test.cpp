// The terrain relief's pieces over small hand-built grids: the built-in stone template and its reader,
// the clear-floor test, the doorway and wall contacts of town and cathedral, the patch fan and the
// instanced relief mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/world/lights/light_order.hpp"
#include "nerith_look/light_weighting.hpp"
#include "app/look/placement_order.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_terrain/ground_parallax.hpp"
#include "app/look/v2a_terrain/material_benchmark.hpp"
#include "app/look/v2a_terrain/relief.hpp"
#include "app/look/v2a_terrain/relief_lods.hpp"
#include "app/look/v2a_terrain/relief_scene.hpp"
#include "app/look/v2a_terrain/relief_template.hpp"
#include "engine/render/world_query.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::v2a_env::terrain {
namespace {

using v2a_env_art::kGridSize;
using v2a_env_art::LevelAnalysis;

// ---- template

TEST(ReliefTemplate, TheBuiltInTextReadsBothLevelsWithIndicesInsideTheirPositions) {
  // The slot owns the parsed record and the first call fills it. The returned reference points
  // into that record, so the slot must outlive it.
  std::shared_ptr<const ReliefTemplate> slot;
  const ReliefTemplate& t = relief_templates(slot);
  ASSERT_EQ(t.lods.size(), 2u);
  EXPECT_EQ(t.lods[0].positions.size(), 25u);
  EXPECT_EQ(t.lods[0].triangles.size(), 46u);
  EXPECT_EQ(t.lods[1].positions.size(), 13u);
  EXPECT_EQ(t.lods[1].triangles.size(), 22u);
  // The first and last triangles pin the order of the list. Later tests find the base cap and the
  // crown fan by triangle number and would read the wrong faces if it changed.
  EXPECT_EQ(t.lods[0].triangles.front(), (std::array<std::uint32_t, 3>{0, 1, 9}));
  EXPECT_EQ(t.lods[0].triangles.back(), (std::array<std::uint32_t, 3>{23, 16, 24}));
  for (const ReliefTemplateLod& lod : t.lods) {
    float min_y = 1e9f;
    for (const auto& p : lod.positions) min_y = std::min(min_y, p[1]);
    EXPECT_EQ(min_y, 0.0f);  // the stone stands on the ground
    for (const auto& tri : lod.triangles)
      for (const std::uint32_t i : tri) EXPECT_LT(i, lod.positions.size());
  }
  EXPECT_EQ(builtin_relief_template_text().size(), 2206u);
  // A second call keeps the parsed record.
  const ReliefTemplate* first = &t;
  EXPECT_EQ(&relief_templates(slot), first);
}

TEST(ReliefTemplate, TheReaderRefusesAMissingTriangleListAndFractionalIndices) {
  struct Case {
    const char* text;
    // Part of the text is enough, so the wording around it may vary. An empty string marks a case
    // that must be accepted.
    const char* error;  // part of the message, or empty for a read that succeeds
  };
  // An object and a plain array are both accepted, and unknown fields are ignored. Indices must be
  // written as whole non-negative numbers, so 1.0 fails although its value is whole. The reader
  // does not compare indices with the number of positions: triangle 5, 6, 7 over an empty list is
  // read without error, so a template's ranges need a check elsewhere, as the test above does for
  // the built-in one.
  const Case cases[] = {
      {R"({"lods":[{"positions":[[0,0,0]]}]})", "missing field `triangles`"},
      {R"({"lods":[{"triangles":[]}]})", "missing field `positions`"},
      {R"({"lods":[{"positions":[[0,0,0]],"triangles":[[1.0,0,0]]}]})", "u32"},
      {R"({"lods":[{"positions":[[0,0]],"triangles":[]}]})", "length 3"},
      {R"({"lods":[{"positions":[],"triangles":[[0,-1,0]]}]})", "u32"},
      {R"({"schema":"any","lods":[{"name":7,"bounds_min":null,"positions":[],"triangles":[[5,6,7]]}]})", ""},
      {R"([[[[],[]]]])", ""},
      {R"([])", "struct ReliefTemplate with 1 element"},
      {R"([[[[]]]])", "struct ReliefTemplateLod with 2 elements"},
      {R"("lods")", "struct ReliefTemplate"},
      {R"({"lods":[]} x)", "trailing"},
  };
  for (const Case& c : cases) {
    const auto read = read_relief_template(c.text);
    if (std::string(c.error).empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // successful read.
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error().text();
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_NE(read.error().message.find(c.error), std::string::npos) << c.text << ": " << read.error().message;
    }
  }
}

// ---- clear floor

LevelAnalysis open_floor() {
  // Only the floor grid is filled. Heights, water and places keep their defaults, and each test
  // then spoils the single cells it needs.
  LevelAnalysis a;
  std::fill(a.floor.begin(), a.floor.end(), std::uint8_t{1});
  return a;
}

// Row by row, with z as the row: on the 112-wide grid cell(20, 20) is 20 x 112 + 20 = 2260. There
// is no range check, so an x of 112 would silently name the first cell of the next row.
std::size_t cell(int x, int z) { return static_cast<std::size_t>(z) * kGridSize + static_cast<std::size_t>(x); }

TEST(ReliefBlocks, ClearFloorKeepsToTheGridAndRefusesWaterAndRaisedCells) {
  LevelAnalysis a = open_floor();
  // 0.03 is the first height refused. The cell two further on sits just inside the limit on the
  // low side, at -0.0299.
  a.height[cell(20, 20)] = 0.03f;
  a.height[cell(22, 20)] = -0.0299f;
  a.water[cell(24, 20)] = 1;
  a.floor[cell(26, 20)] = 0;
  struct Case {
    float x, z, r;
    bool clear;
  };
  // The radius reaches out to the corners of a square, not of a circle: from (25.5, 21.7) with
  // radius 1 one tested point is (26.5, 20.7), which lies in the missing cell (26, 20). One unit
  // further back the nearest point has z 21.7 and stays in row 21. The upper grid edge is
  // exclusive and the lower one inclusive, and a NaN position is not clear.
  const Case cases[] = {
      {111.5f, 50.0f, 0.0f, true},   // cell 111
      {111.5f, 50.0f, 0.4f, true},   // reaches 111.9
      {111.5f, 50.0f, 0.5f, false},  // reaches 112
      {0.2f, 50.0f, 0.2f, true},     // reaches 0.0
      {0.2f, 50.0f, 0.3f, false},    // reaches below 0
      {50.0f, 111.99f, 0.0f, true},        {50.0f, -0.01f, 0.0f, false},
      {20.5f, 20.5f, 0.0f, false},  // height 0.03 exactly
      {22.5f, 20.5f, 0.0f, true},   // just under
      {24.5f, 20.5f, 0.0f, false},  // water
      {26.5f, 20.5f, 0.0f, false},  // no floor
      {25.5f, 21.7f, 1.0f, false},  // the diagonal (26.5, 20.7) is off the floor
      {25.5f, 22.7f, 1.0f, true},   // every point misses that cell
      {std::nanf(""), 10.0f, 0.0f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_clear_floor(a, c.x, c.z, c.r), c.clear) << c.x << ", " << c.z << " r " << c.r;
}

// ---- contacts

EnvModel model_with_doorway(std::optional<Vec3> socket) {
  EnvModel m;
  m.glb = "m.glb";
  m.bounds_min = {-1, 0, -1};
  // The front lies at z 1.5 while the back lies at -1, so a fallback that took the wrong face or
  // the centre would give a different contact.
  m.bounds_max = {1, 2, 1.5f};
  if (socket) {
    m.contract.emplace();
    // The window comes first on purpose: taking the first socket instead of the one named doorway
    // would put the contact five units away.
    m.contract->sockets.push_back({"window", {5, 0, 5}, {1, 0, 0}, "", {}});
    m.contract->sockets.push_back({"doorway", *socket, {0, 0, 1}, "", {}});
  }
  return m;
}

// The yaw is in degrees, as the 90 of the cathedral below becomes a contact yaw of pi / 2.
Place place(std::string model, float x, float z, float yaw = 0) {
  Place p;
  p.model = std::move(model);
  p.at = {x, z};
  p.yaw = yaw;
  return p;
}

TEST(ReliefBlocks, TownContactsAreTheClearDoorwaysOfTheListedModelsInPlaceOrderAtMostThree) {
  LevelAnalysis a = open_floor();
  a.floor[cell(30, 11)] = 0;  // in front of the second cottage's door
  // The map sorts by name, but the contacts have to follow the order of the places. There is no
  // entry for cottage4, which is placed all the same.
  const std::map<std::string, EnvModel> models = {{"cottage2", model_with_doorway(Vec3{0, 0, 1})},
                                                  {"cottage5", model_with_doorway(Vec3{0, 0, 1})},
                                                  {"cathedral", model_with_doorway(std::nullopt)},
                                                  {"cottage3", model_with_doorway(Vec3{0, 0, 1})},
                                                  {"cottage1", model_with_doorway(Vec3{0, 0, 1})}};
  a.places = {place("cottage2", 10, 10),      place("cottage1", 20, 10), place("cottage5", 30, 10),
              place("cathedral", 40, 10, 90), place("cottage4", 45, 10), place("cottage3", 50, 10),
              place("cottage2", 60, 10)};
  // Left empty: with no root no doorway record is asked for, so the sockets decide.
  const std::optional<std::filesystem::path> root;
  const ContactInputs in{root, 0, a, models, 1.0f, {0, 0, 0}, {}, {}, {}, {}};
  const auto contacts = find_wall_contacts(in);
  // Of seven places three remain. The cottage at 10 counts; cottage1 has a clear doorway but is
  // not a listed model; cottage5 opens on the missing cell; the cathedral counts; cottage4 has no
  // model; the cottage at 50 counts; the second cottage2 at 60 would be the fourth and is cut off.
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_FLOAT_EQ(contacts[0].x, 10);
  EXPECT_FLOAT_EQ(contacts[0].z, 11);
  // A small lift over the floor height of 0; the cathedral level's contacts get the same one.
  EXPECT_FLOAT_EQ(contacts[0].y, 0.007f);
  EXPECT_FLOAT_EQ(contacts[0].yaw, 0);
  // The cathedral has no socket: the middle of its front face, turned by the place's 90 degrees.
  EXPECT_FLOAT_EQ(contacts[1].x, 41.5f);
  // The turn by 90 degrees takes the face's middle from (0, 0, 1.5) to (1.5, 0, 0), so x is 40 +
  // 1.5 and z stays at 10 but for rounding.
  EXPECT_NEAR(contacts[1].z, 10, 1e-5);
  EXPECT_FLOAT_EQ(contacts[1].yaw, std::numbers::pi_v<float> / 2);
  EXPECT_FLOAT_EQ(contacts[2].x, 50);
  // Another level type has none.
  const ContactInputs caves{root, 3, a, models, 1.0f, {0, 0, 0}, {}, {}, {}, {}};
  EXPECT_TRUE(find_wall_contacts(caves).empty());
}

TEST(ReliefBlocks, TownDoorwayRecordWinsOverSocketsWhenTheRootIsKnown) {
  LevelAnalysis a = open_floor();
  const std::map<std::string, EnvModel> models = {{"cottage2", model_with_doorway(Vec3{0, 0, 1})}};
  a.places = {place("cottage2", 10, 10)};
  const std::optional<std::filesystem::path> root = std::filesystem::path("/env");
  std::filesystem::path asked;
  // At scale 2 the record's point (1, 0, 0) gives x = 10 + 2 = 12 with the door facing +x. The
  // socket would have given (10, 12) facing +z, so the result shows which of the two was used.
  const ContactInputs in{root,
                         0,
                         a,
                         models,
                         2.0f,
                         {0, 0, 0},
                         {},
                         {},
                         [&](const std::filesystem::path& p, const EnvModel&) {
                           // Remembers the path, to prove that the record is looked up under the
                           // root joined with the model's glb name.
                           asked = p;
                           return std::optional<ModelDoorway>(ModelDoorway{{1, 0, 0}, {1, 0, 0, 0.5f}});
                         },
                         {}};
  const auto contacts = find_wall_contacts(in);
  EXPECT_EQ(asked, std::filesystem::path("/env/m.glb"));
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_FLOAT_EQ(contacts[0].x, 12);
  EXPECT_FLOAT_EQ(contacts[0].z, 10);
  EXPECT_FLOAT_EQ(contacts[0].yaw, std::numbers::pi_v<float> / 2);
}

TEST(ReliefBlocks, CathedralTakesTheNearestClearDoorwayThenTheNearestWallPoint) {
  LevelAnalysis a = open_floor();
  // This doorway at (50, 50) is only 2 from the reference and would win if it were clear. The
  // point 2.4 in front of it is (50, 52.4), in the cell raised here.
  a.height[cell(50, 52)] = 1.0f;  // 2.4 out of the nearest doorway
  const std::optional<std::filesystem::path> root;
  const std::map<std::string, EnvModel> models;
  const std::array<float, 3> reference{50, 0, 48};
  const std::vector<LevelDoorway> doorways = {
      {{60, 0, 50}, {0, 0, 1}}, {{50, 0, 50}, {0, 0, 1}}, {{40, 0, 50}, {0, 0, 1}}};
  // Orientation 1 is a wall at a fixed z that runs along x, orientation 0 one at a fixed x that
  // runs along z. The second wall's only span is 4.4 long, below the 4.5 a contact needs, so the
  // first wall is the only candidate.
  const std::vector<WallRun> runs = {{40.0f, 1, {{30.0f, 70.0f}}}, {80.0f, 0, {{10.0f, 14.4f}}}};
  {
    // (60, 50) and (40, 50) are equally near; the earlier one wins.
    const ContactInputs in{root, 1, a, models, 1.0f, reference, doorways, runs, {}, {}};
    const auto contacts = find_wall_contacts(in);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_FLOAT_EQ(contacts[0].x, 60);
    EXPECT_FLOAT_EQ(contacts[0].y, 0.007f);
    // The contact sits 0.06 behind the doorway's line, against the direction it faces: 50 - 0.06.
    EXPECT_FLOAT_EQ(contacts[0].z, 49.94f);
    EXPECT_FLOAT_EQ(contacts[0].yaw, 0);
  }
  {
    // Only the blocked doorway: the wall run's point nearest the reference, on its nearer side.
    const ContactInputs in{root, 1, a, models, 1.0f, reference, std::span(doorways).subspan(1, 1), runs, {}, {}};
    const auto contacts = find_wall_contacts(in);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_FLOAT_EQ(contacts[0].x, 50);
    // The reference at z 48 lies on the +z side of the wall at z 40, so the contact is moved 0.12
    // towards it and faces +z, which is yaw 0.
    EXPECT_FLOAT_EQ(contacts[0].z, 40.12f);
    EXPECT_FLOAT_EQ(contacts[0].yaw, 0);
  }
  {
    // The reference beyond the span's end is clamped 1.35 inside it; the far side faces -z.
    LevelAnalysis b = open_floor();
    // Removes the floor in the row just in front of the wall on the reference's side. The nearer
    // side is then no longer clear, and the other side has to be tried.
    for (int x = 0; x < kGridSize; ++x) b.floor[cell(x, 41)] = 0;
    const ContactInputs in{root, 1, b, models, 1.0f, {90, 0, 45}, {}, runs, {}, {}};
    const auto contacts = find_wall_contacts(in);
    ASSERT_EQ(contacts.size(), 1u);
    // The reference's x of 90 lies past the span's end at 70, and 70 - 1.35 is 68.65. On the far
    // side the offset is subtracted, 40 - 0.12, and the yaw turns by half a circle.
    EXPECT_FLOAT_EQ(contacts[0].x, 68.65f);
    EXPECT_FLOAT_EQ(contacts[0].z, 39.88f);
    EXPECT_FLOAT_EQ(contacts[0].yaw, std::numbers::pi_v<float>);
  }
  {
    // No span of 4.5 or more: no contact.
    const std::vector<WallRun> short_runs = {{80.0f, 0, {{10.0f, 14.4f}, {20.0f, 24.49f}}}};
    const ContactInputs in{root, 1, a, models, 1.0f, reference, {}, short_runs, {}, {}};
    EXPECT_TRUE(find_wall_contacts(in).empty());
  }
}

TEST(ReliefBlocks, LevelWallRunsAndDoorwaysFollowTheFloorGrid) {
  // Two rooms, x 10-19 and 21-29 over z 10-19, joined by a one-cell opening at x 20, z 14.
  LevelAnalysis a;
  for (int z = 10; z < 20; ++z)
    for (int x = 10; x < 30; ++x) a.floor[cell(x, z)] = x != 20 || z == 14;
  const auto runs = level_wall_runs({}, a);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().orientation, 0);
  EXPECT_FLOAT_EQ(runs.front().coordinate, 10);
  // The first run is the west wall at x 10, and its span covers the room's z range. A span ends at
  // the far edge of its last cell, so cells 10 to 19 give 10 to 20.
  EXPECT_EQ(runs.front().spans, (std::vector<std::array<float, 2>>{{10, 20}}));
  const auto doorways = level_doorways({}, a);
  ASSERT_EQ(doorways.size(), 2u);  // both lines of the opening's cell
  // The doorway lies on the edge between two cells, so x is a whole number, while z is the middle
  // of the one-cell opening, 14 + 0.5.
  EXPECT_EQ(doorways[0].position, (std::array<float, 3>{20, 0, 14.5f}));
  EXPECT_EQ(doorways[1].position, (std::array<float, 3>{21, 0, 14.5f}));
  // Only the axis is fixed, not the sign: the opening leads both ways.
  EXPECT_EQ(std::fabs(doorways[0].direction[0]), 1.0f);
}

// ---- meshes

TEST(ReliefBlocks, PatchFanHasNMinusTwoTrianglesAroundItsFirstVertex) {
  ReliefBuffers b;
  push_relief_patch(b, {1, 0.5f, 2}, 0.3f, 0.1f, 0.0f, 3, 13);
  EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 2, 1}));
  // A second patch in the same buffers has to count from the vertices already there: its fan
  // begins at 3, and its four sides add two triangles. Without that offset it would reuse the
  // corners of the first patch.
  push_relief_patch(b, {1, 0.5f, 2}, 0.3f, 0.1f, 1.0f, 4, 14);
  EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 2, 1, 3, 5, 4, 3, 6, 5}));
  ASSERT_EQ(b.positions.size(), 7u);
  for (std::size_t i = 0; i < b.positions.size(); ++i) {
    EXPECT_EQ(b.positions[i][1], 0.5f);
    EXPECT_EQ(b.normals[i], (std::array<float, 3>{0, 1, 0}));
    // The texture coordinates come from the world position, not from the patch's own shape, so
    // neighbouring patches continue one pattern at one scale.
    EXPECT_FLOAT_EQ(b.uvs[i][0], b.positions[i][0] * 0.55f);
  }
  // The first vertex lies on the rotated x axis at a jittered half-length.
  const float jitter = static_cast<float>(relief_mix(13u * 0x8DA6B343u) % 19u) * 0.01f + 0.82f;
  EXPECT_FLOAT_EQ(b.positions[0][0], 1 + 0.3f * jitter);
  EXPECT_FLOAT_EQ(b.positions[0][2], 2);
  push_relief_patch(b, {0, 0, 0}, 1, 1, 0, 2, 1);
  EXPECT_EQ(b.indices.size(), 9u);  // two vertices make no triangle
}

TEST(ReliefBlocks, ReliefMeshCopiesEveryTemplateTriangleFlatShaded) {
  std::shared_ptr<const ReliefTemplate> slot;
  const ReliefTemplateLod& lod0 = relief_templates(slot).lods[0];
  // No instances must still give a usable mesh with nothing in it.
  const engine::Mesh empty = build_relief_mesh(lod0, {});
  EXPECT_EQ(triangle_count(empty), 0u);
  EXPECT_EQ(empty.count_vertices(), 0u);

  const std::vector<ReliefInstance> stones = {{1, 0, 2, 0.2f, 0.1f, 0.3f, 0.5f}, {5, 0.1f, 5, 1, 1, 1, 0}};
  const engine::Mesh mesh = build_relief_mesh(lod0, stones);
  EXPECT_EQ(triangle_count(mesh), 92u);
  // Flat shading needs a normal for each face, so no vertex is shared: 2 stones x 46 triangles x 3
  // corners.
  EXPECT_EQ(mesh.count_vertices(), 276u);
  EXPECT_TRUE(mesh.contains_attribute(engine::Mesh::ATTRIBUTE_TANGENT));
  const auto positions = *mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto normals = *mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_NORMAL);
  // The second stone's crown sits at its template place, moved by the instance.
  const auto crown = positions[(46 + 45) * 3 + 2];
  EXPECT_FLOAT_EQ(crown.x, 5.04f);
  EXPECT_FLOAT_EQ(crown.y, 1.124456f);
  EXPECT_FLOAT_EQ(crown.z, 5.03f);
  // The first stone's base cap faces down, its crown fan up.
  EXPECT_LT(normals[32 * 3].y, -0.9f);
  EXPECT_GT(normals[45 * 3].y, 0.4f);
  const auto world = transform_relief_triangle(lod0.triangles[0], lod0.positions, stones[0]);
  // The order is scale, turn, move. The three scales differ, so turning before scaling would bend
  // the stone into another shape, and moving before turning would swing it around the origin.
  const auto p =
      rotate_y(0.5f, {lod0.positions[0][0] * 0.2f, lod0.positions[0][1] * 0.1f, lod0.positions[0][2] * 0.3f});
  EXPECT_FLOAT_EQ(world[0][0], p[0] + 1);
  EXPECT_FLOAT_EQ(world[0][2], p[2] + 2);
}

TEST(ReliefBlocks, ReliefMaterialsKeepTexturesAndSetTheSurfaceOfTheirKind) {
  // Most fields start away from the value they must end at, so a field that the function forgets
  // to reset fails its check.
  engine::StandardMaterial base;
  base.base_color = engine::Color::linear_rgba(0.1f, 0.2f, 0.3f, 0.5f);
  base.metallic = 0.7f;
  base.emissive = engine::Color::linear_rgba(1, 1, 1, 0);
  base.depth_bias = 4;
  base.alpha_mode = engine::AlphaMode::blend();
  // An empty handle still counts as a set depth map, so this proves that the field itself is
  // cleared.
  base.depth_map = engine::Handle<engine::Image>{};
  const auto ground = relief_material(base, 0);
  EXPECT_FALSE(ground.depth_map.has_value());
  EXPECT_EQ(ground.parallax_depth_scale, 0.0f);
  EXPECT_EQ(ground.base_color, base.base_color);
  EXPECT_FLOAT_EQ(ground.perceptual_roughness, 0.95f);
  EXPECT_EQ(ground.metallic, 0.0f);
  EXPECT_EQ(ground.reflectance, 0.25f);
  EXPECT_EQ(ground.emissive, engine::Color::linear_rgba(0, 0, 0, 1));
  EXPECT_EQ(ground.depth_bias, 0);
  EXPECT_EQ(ground.alpha_mode, engine::AlphaMode::opaque());
  // Kind 1 replaces the base colour with a fixed one given in sRGB, where kind 0 keeps the
  // source's linear colour.
  EXPECT_EQ(relief_material(base, 1).base_color, engine::Color::srgba(0.65f, 0.63f, 0.59f, 1));
  EXPECT_FLOAT_EQ(relief_material(base, 2).perceptual_roughness, 0.48f);
  // An unknown kind gets the roughness of kind 0.
  EXPECT_FLOAT_EQ(relief_material(base, 9).perceptual_roughness, 0.95f);
}

// ---- relief scene

struct ReliefWorld {
  // The asset stores must exist before a relief is built, and the parent gives the spawned pieces
  // something to hang under. The slot lives here so that the parsed template stays valid for as
  // long as the world does.
  ecs::World world;
  ecs::Entity parent;
  std::shared_ptr<const ReliefTemplate> slot;
  ReliefWorld() {
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    world.insert_resource(engine::Assets<engine::Image>{});
    parent = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
  }
  struct Spawned {
    std::string name;
    engine::Vec3 at;
    ReliefLod lod;
    bool fades = false;
  };
  // Lists the entities that carry both the distance record and the level-art mark. Everything is
  // copied out, so the list stays valid when the world changes. Its order is the query's, so tests
  // find pieces by name or sort them first.
  std::vector<Spawned> spawned() {
    std::vector<Spawned> out;
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&, const ReliefLod&,
                                     ecs::With<v2a_env_art::V2aEnvEntity>>(world, [&](auto item) {
      auto& [e, n, t, lod] = item;
      // Whether the piece fades is only the presence of the component, so it is stored as a flag.
      out.push_back({n.value, t.translation, lod, world.template get<FadeArchitecture>(e) != nullptr});
    });
    return out;
  }
  // Dereferenced unchecked: the handle has to come from this same world and its mesh must still be
  // there.
  const engine::Mesh& mesh(const engine::Handle<engine::Mesh>& h) {
    return *world.resource<engine::Assets<engine::Mesh>>().get(h);
  }
};

// A town of open floor: the forge, a wagon west of it and a cottage whose doorway opens north, `cottage_x`
// along the same row.
struct TownFixture {
  LevelAnalysis analysis = open_floor();
  CapturedLevel captured;
  std::map<std::string, EnvModel> models = {{"cottage2", model_with_doorway(Vec3{0, 0, 1})},
                                            {"wagon", model_with_doorway(std::nullopt)},
                                            {"forge", model_with_doorway(std::nullopt)}};
  // A root that need not exist: it makes the doorway look-up run, and the function handed over in
  // build answers without opening a file.
  std::optional<std::filesystem::path> root = std::filesystem::path("/env");
  std::uint8_t level_type = 0;
  std::vector<SootSource> cathedral_soot;
  // At the default 56 the doorway contact is (56, 51), about 6 from the forge. Moving the cottage
  // to 70 changes that one distance, on which the seams depend.
  explicit TownFixture(float cottage_x = 56) {
    analysis.places = {place("forge", 50, 50), place("wagon", 44, 50, 30), place("cottage2", cottage_x, 50)};
  }
  // Every build adds two images for the dirt material, so two is the image count of a world in
  // which nothing else was staged. The fixture itself is not changed and can be built into several
  // worlds.
  ReliefCounts build(ReliefWorld& w) {
    engine::StandardMaterial dirt;
    auto& images = w.world.resource_mut<engine::Assets<engine::Image>>();
    dirt.base_color_texture = images.add(engine::Image{});
    dirt.normal_map_texture = images.add(engine::Image{});
    const TerrainReliefInputs in{w.parent,
                                 root,
                                 level_type,
                                 analysis,
                                 captured,
                                 models,
                                 1.0f,
                                 {50, 0, 40},
                                 relief_templates(w.slot),
                                 engine::StandardMaterial{},
                                 dirt,
                                 3.0f,
                                 cathedral_soot,
                                 [](const std::filesystem::path&, const EnvModel&) {
                                   // The doorway is one unit in front of the model's centre and
                                   // faces +z, the same place that the socket names.
                                   return std::optional<ModelDoorway>(ModelDoorway{{0, 0, 1}, {0, 0, 1, 0.5f}});
                                 },
                                 {}};
    return build_terrain_relief(w.world, in);
  }
};

// Sets a variable for one scope, or with a null value makes sure that it is unset, so that the
// caller's own environment cannot change a test.
struct ScopedVariable {
  const char* name;
  ScopedVariable(const char* n, const char* value) : name(n) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // The variable is removed, not put back to an earlier value. Two of these for one name must
  // therefore follow each other and not nest.
  ~ScopedVariable() { unsetenv(name); }
};

bool has_name(const std::vector<ReliefWorld::Spawned>& spawned, std::string_view name) {
  return std::any_of(spawned.begin(), spawned.end(), [&](const auto& s) { return s.name == name; });
}

TEST(ReliefScene, OnlyReliefZeroExactlySwitchesTheReliefOff) {
  // The text is compared as a whole and not read as a number: "00" and "0 " leave the relief on,
  // and so does an empty value.
  const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"0 ", true}, {"false", true}, {"00", true},
                                                {"", true},      {"1", true},  {"0", false}};
  for (const auto& [value, built] : cases) {
    ScopedVariable v("SK_V2A_RELIEF", value);
    // A new world for each value, so that pieces of an earlier build cannot hide a missing one.
    ReliefWorld w;
    TownFixture town;
    const ReliefCounts counts = town.build(w);
    EXPECT_EQ(counts.built, built) << (value ? value : "unset");
    EXPECT_EQ(w.spawned().empty(), !built) << (value ? value : "unset");
  }
}

TEST(ReliefScene, TownTellsItsStoryAndRaisesGroundAtItsDoorway) {
  ScopedVariable v("SK_V2A_RELIEF", nullptr);
  {
    ReliefWorld w;
    TownFixture town;
    LogCapture log;
    const ReliefCounts counts = town.build(w);
    const auto spawned = w.spawned();
    for (const char* kind : {"dry wagon wheel impressions", "matte doorway leaf litter",
                             "textured shallow forge wet-soil puddles", "damp masonry base seams"})
      EXPECT_TRUE(has_name(spawned, std::string("V2A bounded ") + kind)) << kind;
    // One patch, as the cottage's doorway is the only contact in this town.
    EXPECT_EQ(counts.patches, 1u);
    EXPECT_GT(counts.near_triangles, 0u);
    // A patch is made of whole stones, and each has 46 triangles near by.
    EXPECT_EQ(counts.near_triangles % 46u, 0u);
    EXPECT_TRUE(has_name(spawned, "V2A raised ground patch 0 surface 0"));
    EXPECT_TRUE(
        log.contains(fmt::format("V2A raised ground: 1 bounded patches, {} near triangles", counts.near_triangles)));
    EXPECT_TRUE(log.contains(fmt::format("V2A surface story: {} triangles", counts.story_triangles)));
    for (const auto& s : spawned) {
      EXPECT_EQ(s.lod.showing_far, false);
      // The stored counts feed the triangle statistics, so they must match the real mesh.
      EXPECT_EQ(s.lod.near_triangles, triangle_count(w.mesh(s.lod.near))) << s.name;
      if (s.name.starts_with("V2A raised ground patch")) {
        EXPECT_EQ(s.lod.patch_index, 0);
        // The near level has 46 triangles a stone and the far one 22. Multiplying crosswise states
        // that both meshes hold the same number of stones, without a division that could hide a
        // remainder.
        EXPECT_EQ(s.lod.far_triangles * 46u, s.lod.near_triangles * 22u) << s.name;
      } else {
        // -1 marks a piece that belongs to no raised patch.
        EXPECT_EQ(s.lod.patch_index, -1);
      }
      if (s.name.starts_with("V2A bounded")) {
        // The story pieces have a single mesh for both distances, so swapping by distance changes
        // nothing that can be seen.
        EXPECT_EQ(s.lod.near, s.lod.far);
        EXPECT_EQ(s.at, (engine::Vec3{50, 0, 50}));
      }
    }
    // The forge's soot lies on the floor and does not fade.
    const auto soot = std::find_if(spawned.begin(), spawned.end(),
                                   [](const auto& s) { return s.name == "V2A source-bound opaque soot 0"; });
    ASSERT_NE(soot, spawned.end());
    EXPECT_FALSE(soot->fades);
    EXPECT_NEAR(soot->at.x, 50 - 1.63f, 1e-5);
  }
  {
    // A forge more than 14 units from every contact: no seams, the rest of the story stays.
    ReliefWorld w;
    // The contact is now at (70, 51), about 20 from the forge, and so outside the 14 that the
    // seams allow.
    TownFixture town(70);
    town.build(w);
    const auto spawned = w.spawned();
    EXPECT_FALSE(has_name(spawned, "V2A bounded damp masonry base seams"));
    EXPECT_TRUE(has_name(spawned, "V2A bounded dry wagon wheel impressions"));
    EXPECT_TRUE(has_name(spawned, "V2A bounded matte doorway leaf litter"));
    EXPECT_TRUE(has_name(spawned, "V2A bounded textured shallow forge wet-soil puddles"));
  }
}

TEST(ReliefScene, AnotherDungeonTypeSpawnsNothingAndStillLogsItsClosingLine) {
  ScopedVariable v("SK_V2A_RELIEF", nullptr);
  ReliefWorld w;
  TownFixture caves;
  caves.level_type = 3;
  // Relies on the forge being the first place in the fixture's list.
  caves.analysis.places.erase(caves.analysis.places.begin());  // caves have no forge
  LogCapture log;
  const ReliefCounts counts = caves.build(w);
  EXPECT_TRUE(w.spawned().empty());
  EXPECT_TRUE(log.contains("V2A raised ground: 0 bounded patches, 0 near triangles"));
  EXPECT_EQ(counts.patches, 0u);
}

TEST(ReliefScene, SootKeepsTheSixNearestSourcesAndWallSootFades) {
  ScopedVariable v("SK_V2A_RELIEF", nullptr);
  ReliefWorld w;
  TownFixture cathedral;
  cathedral.level_type = 1;
  cathedral.analysis.places.clear();
  // Reference (50, 0, 40): distances 10, 1, 8, 8, 30, 2, 9, 4; the two at 8 keep their order.
  const float xs[] = {60, 51, 58, 42, 80, 52, 41, 54};
  // The third source, at x 58, has a normal that points straight up and so stands for soot on the
  // floor; the others face along x as on a wall. The common height of 0.5 adds the same amount to
  // every distance and leaves the order alone.
  for (std::size_t i = 0; i < 8; ++i)
    cathedral.cathedral_soot.push_back({{xs[i], 0.5f, 40}, {i == 2 ? 0.0f : 1.0f, i == 2 ? 1.0f : 0.0f, 0}, 0.21f});
  cathedral.build(w);
  std::map<std::string, ReliefWorld::Spawned> soot;
  for (const auto& s : w.spawned())
    if (s.name.starts_with("V2A source-bound opaque soot")) soot.emplace(s.name, s);
  ASSERT_EQ(soot.size(), 6u);
  // The sources at distances 10 and 30 are dropped. 58 stands before 42 because it came first in
  // the input, and the number in a piece's name is its rank in this order.
  const float expected[] = {51, 52, 54, 58, 42, 41};
  for (std::size_t k = 0; k < 6; ++k) {
    const auto& s = soot.at(fmt::format("V2A source-bound opaque soot {}", k));
    EXPECT_EQ(s.at.x, expected[k]) << k;
    EXPECT_EQ(s.fades, expected[k] != 58) << k;  // the one floor source does not fade
  }
}

// A cathedral room of 30 x 10 floor cells, x 10..40 and z 10..20, walled by classic quads 2.6 high.
struct WalledCathedral {
  // The mesh and the analysis have to agree: the wall list holds triangle numbers that count into
  // the captured indices, so wall() extends both together.
  LevelAnalysis analysis;
  CapturedLevel captured;
  WalledCathedral() {
    captured.level_type = 1;
    for (int r = 10; r < 20; ++r)
      for (int c = 10; c < 40; ++c) analysis.floor[cell(c, r)] = 1;
    wall(true, 10, 10, 40);
    wall(true, 20, 10, 40);
    wall(false, 10, 10, 20);
    wall(false, 40, 10, 20);
  }
  // The vertex and triangle counts are read before anything is added, as they are the numbers of
  // the new quad's first vertex and first triangle. The first wall gets vertices 0 to 3 and
  // triangles 0 and 1, the second vertices 4 to 7 and triangles 2 and 3.
  void wall(bool along_x, float at, float from, float to) {
    const auto first = static_cast<std::uint32_t>(captured.vertices.size());
    for (const auto& [a, y] : {std::pair{from, 0.0f}, {to, 0.0f}, {to, 2.6f}, {from, 2.6f}}) {
      const float xyz[3] = {along_x ? a : at, y, along_x ? at : a};
      core::LevelMeshVertex v{};
      // The position fills the first 12 bytes of the vertex; the rest stays zero.
      std::memcpy(v.bytes.data(), xyz, sizeof xyz);
      captured.vertices.push_back(v);
    }
    const auto t = static_cast<std::uint64_t>(captured.indices.size() / 3);
    captured.indices.insert(captured.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    analysis.wall_triangles.insert(analysis.wall_triangles.end(), {t, t + 1});
  }
};

// The level art's relief step in a cathedral: the soot stands on the walls above the nearest wall fires.
TEST(ReliefScene, TheCathedralsSootClimbsTheWallsAboveItsNearestWallFires) {
  ScopedVariable v("SK_V2A_RELIEF", nullptr);
  ReliefWorld w;
  w.world.insert_resource(v2a_env_art::EnvTextures{});
  WalledCathedral room;
  const EnvFile contract;
  const std::optional<std::filesystem::path> root;
  const std::array<float, 3> reference{12, 0, 12};
  const v2a_env_art::ReliefRequest request{
      w.parent, room.captured, contract, room.analysis, root, reference, engine::StandardMaterial{}, std::nullopt, 1};
  // Unlike the tests above, this goes through the outer step, which has to find the doorways,
  // walls and soot sources from the captured level by itself.
  const ReliefCounts counts = relief_step(w.world, request);
  EXPECT_EQ(counts.patches, 1u) << "the cathedral's one contact";

  // The room's fires give more than six smears; the six nearest the reference are kept, nearest first.
  std::vector<SootSource> sources = v2a_env_art::cathedral_soot_sources(room.captured, room.analysis);
  // More than six sources are needed for the limit to be tested at all, and it also keeps the loop
  // below inside the list.
  ASSERT_GT(sources.size(), 6u);
  const auto squared = [&](const SootSource& s) {
    const float dx = s.position.x - reference[0], dy = s.position.y - reference[1], dz = s.position.z - reference[2];
    return dx * dx + dy * dy + dz * dz;
  };
  // A stable sort by squared distance repeats the rule that the builder must follow, including the
  // input order for equal distances. The root is not needed for an order.
  std::stable_sort(sources.begin(), sources.end(),
                   [&](const SootSource& a, const SootSource& b) { return squared(a) < squared(b); });
  EXPECT_EQ(counts.soot, 6u);
  std::map<std::string, ecs::Entity> soot;
  // Collected by name, because the query's order says nothing about the rank.
  engine::render::detail::for_each<ecs::Entity, const engine::Name&, ecs::With<ReliefLod>>(w.world, [&](auto item) {
    auto& [e, n] = item;
    if (n.value.starts_with("V2A source-bound opaque soot")) soot.emplace(n.value, e);
  });
  ASSERT_EQ(soot.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    const ecs::Entity e = soot.at(fmt::format("V2A source-bound opaque soot {}", k));
    const auto& t = *w.world.get<engine::Transform>(e);
    const SootSource& s = sources[k];
    EXPECT_EQ(t.translation, s.position) << k;
    // The height grows with the smear's own length above a fixed 1.68, so a longer smear sits
    // higher.
    EXPECT_NEAR(t.translation.y, 1.6f + 0.08f + s.length, 1e-5f) << k;
    // The smear's +Y (its face) turns out of the wall, and it fades with the wall.
    const engine::Vec3 up = t.rotation.rotate({0, 1, 0});
    EXPECT_NEAR((up - s.normal).length(), 0.0f, 1e-5f) << k;
    EXPECT_NE(w.world.get<FadeArchitecture>(e), nullptr) << k;
    // The smears stand 0.015 in front of the wall, towards the room: 10 + 0.015 on the low sides,
    // and 40 - 0.015 and 20 - 0.015 on the high ones.
    const bool on_a_wall = std::fabs(t.translation.x - 10.015f) < 1e-4f ||
                           std::fabs(t.translation.x - 39.985f) < 1e-4f ||
                           std::fabs(t.translation.z - 10.015f) < 1e-4f || std::fabs(t.translation.z - 19.985f) < 1e-4f;
    EXPECT_TRUE(on_a_wall) << t.translation.x << ", " << t.translation.z;
  }
}

TEST(ReliefScene, TheSameLevelTwiceGivesEqualMeshes) {
  ScopedVariable v("SK_V2A_RELIEF", nullptr);
  ReliefWorld a, b;
  TownFixture town;
  town.build(a);
  town.build(b);
  auto sa = a.spawned(), sb = b.spawned();
  // Sorted by name, so that the comparison does not depend on the order in which each world lists
  // its entities.
  auto by_name = [](const auto& x, const auto& y) { return x.name < y.name; };
  std::sort(sa.begin(), sa.end(), by_name);
  std::sort(sb.begin(), sb.end(), by_name);
  ASSERT_EQ(sa.size(), sb.size());
  ASSERT_FALSE(sa.empty());
  for (std::size_t i = 0; i < sa.size(); ++i) {
    EXPECT_EQ(sa[i].name, sb[i].name);
    EXPECT_EQ(sa[i].at, sb[i].at);
    // Handles of two worlds say nothing about each other, so the mesh contents are compared.
    EXPECT_TRUE(a.mesh(sa[i].lod.near) == b.mesh(sb[i].lod.near)) << sa[i].name;
    EXPECT_TRUE(a.mesh(sa[i].lod.far) == b.mesh(sb[i].lod.far)) << sa[i].name;
  }
}

// ---- relief distance detail

TEST(ReliefLods, ReliefHidesBeyondTwentyTilesAndSwapsMeshesWithHysteresis) {
  ecs::World world;
  world.insert_resource(V2aEnvState{});
  // The switch must be on and a game running, or the pieces would be hidden whatever their
  // distance.
  world.resource_mut<V2aEnvState>().enabled = true;
  world.insert_resource(SceneState{});
  world.resource_mut<SceneState>().in_game = 1;
  world.insert_resource(engine::Assets<engine::Mesh>{});
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  const auto near = meshes.add(engine::Mesh{}), far = meshes.add(engine::Mesh{});
  // The mesh shown at first agrees with the flag, so a later difference can only come from the
  // update. Distances are measured from the origin here, as the scene state keeps its default
  // position.
  auto spawn = [&](float x, std::int64_t patch, bool showing_far) {
    return world.spawn(engine::Transform::from_xyz(x, 0, 0), engine::Visibility::Inherited,
                       engine::Mesh3d{showing_far ? far : near}, ReliefLod{near, far, 46, 22, patch, showing_far});
  };
  // 20.0 itself is already hidden. The two pieces at distance 10 start in opposite states and both
  // keep theirs, which is the band that stops a piece at the border from flickering. At 11 a near
  // mesh turns far, and at 1 a far mesh turns near.
  const ecs::Entity at20 = spawn(20.0f, 3, false), near10 = spawn(10.0f, 3, false), far10 = spawn(-10.0f, 4, true);
  const ecs::Entity soot = spawn(11.0f, -1, false), close = spawn(1.0f, 3, true);
  update_relief_lods(world);
  EXPECT_EQ(*world.get<engine::Visibility>(at20), engine::Visibility::Hidden);
  EXPECT_TRUE(world.get<ReliefLod>(at20)->showing_far);  // the swap happens for hidden entities too
  EXPECT_FALSE(world.get<ReliefLod>(near10)->showing_far);
  EXPECT_TRUE(world.get<ReliefLod>(far10)->showing_far);
  EXPECT_TRUE(world.get<ReliefLod>(soot)->showing_far);
  EXPECT_EQ(world.get<engine::Mesh3d>(soot)->handle, far);
  EXPECT_FALSE(world.get<ReliefLod>(close)->showing_far);
  EXPECT_EQ(world.get<engine::Mesh3d>(close)->handle, near);
  // Visible: near10 (patch 3, near), far10 (patch 4, far), soot (far, no patch), close (patch 3, near).
  EXPECT_EQ(world.resource<ReliefSceneStats>(), (ReliefSceneStats{2, 4, 2, 46 + 22 + 22 + 46}));

  // Turning the art off hides the pieces at every distance and sets the statistics back to zero.
  world.resource_mut<V2aEnvState>().enabled = false;
  update_relief_lods(world);
  for (const ecs::Entity e : {near10, far10, soot, close})
    EXPECT_EQ(*world.get<engine::Visibility>(e), engine::Visibility::Hidden);
  EXPECT_EQ(world.resource<ReliefSceneStats>(), ReliefSceneStats{});
}

// ---- terrain ray-tracing proxies

TEST(TerrainRtProxies, TheProxiesFollowTheRayTracingSwitchAndKeepAnExistingMesh) {
  ecs::World world;
  world.insert_resource(engine::Assets<engine::Mesh>{});
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  const auto ground = meshes.add(engine::Mesh{}), other = meshes.add(engine::Mesh{});
  // Three starting points: a proxy with no traced mesh yet, a proxy that already has a different
  // one, and an entity that is no proxy at all.
  const ecs::Entity bare = world.spawn(TerrainRtProxy{ground});
  const ecs::Entity kept = world.spawn(TerrainRtProxy{ground}, raytrace::RaytracingMesh3d{other});
  const ecs::Entity plain = world.spawn(engine::Transform{}, raytrace::RaytracingMesh3d{other});
  // An empty result means that the component is missing, so one comparison covers both its
  // presence and its mesh.
  auto mesh_of = [&](ecs::Entity e) {
    const auto* m = world.get<raytrace::RaytracingMesh3d>(e);
    return m ? std::optional(m->handle) : std::nullopt;
  };
  struct Case {
    const char* name;
    bool config, enabled, support, supported, traced;
  };
  const Case cases[] = {{"no resources", false, false, false, false, false},
                        {"asked for, no support resource", true, true, false, false, false},
                        {"asked for, unsupported", true, true, true, false, false},
                        {"supported, not asked for", true, false, true, true, false},
                        {"asked for and supported", true, true, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The world is shared by the cases, so what the last one inserted has to go first. A missing
    // resource is a state of its own and must count as no.
    world.remove_resource<raytrace::RtConfig>();
    world.remove_resource<raytrace::RtSupport>();
    if (c.config) world.insert_resource(raytrace::RtConfig{.quality = 0, .enabled = c.enabled});
    if (c.support) world.insert_resource(raytrace::RtSupport{c.supported});
    // From off and from on alike, one run reaches the state.
    for (const bool from_on : {false, true}) {
      // Inserted and then perhaps removed, so that the start is the same whatever the round before
      // left behind.
      world.insert(bare, raytrace::RaytracingMesh3d{ground});
      if (!from_on) world.remove<raytrace::RaytracingMesh3d>(bare);
      world.insert(kept, raytrace::RaytracingMesh3d{other});
      sync_terrain_rt_proxies(world);
      EXPECT_EQ(mesh_of(bare), c.traced ? std::optional(ground) : std::nullopt);
      // An existing component is not compared with the proxy's mesh.
      EXPECT_EQ(mesh_of(kept), c.traced ? std::optional(other) : std::nullopt);
      EXPECT_EQ(mesh_of(plain), std::optional(other)) << "an entity without a proxy is left alone";
    }
  }
}

// ---- ground parallax

TEST(GroundParallax, OnlyPomOneWithoutRayTracingPutsTheHeightMapsOnOnce) {
  ecs::World world;
  world.insert_resource(engine::Assets<engine::Image>{});
  world.insert_resource(engine::Assets<engine::StandardMaterial>{});
  auto& images = world.resource_mut<engine::Assets<engine::Image>>();
  const auto height_a = images.add(engine::Image{}), height_b = images.add(engine::Image{});
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  const auto a = materials.add(engine::StandardMaterial{}), b = materials.add(engine::StandardMaterial{});
  // This material is removed below while its height map stays listed. The pass has to step over
  // such an entry.
  const auto gone = materials.add(engine::StandardMaterial{});
  v2a_env_art::EnvTextures textures;
  textures.parallax_maps.emplace(a.id(), std::pair{height_a, 0.012f});
  textures.parallax_maps.emplace(b.id(), std::pair{height_b, 0.004f});
  textures.parallax_maps.emplace(gone.id(), std::pair{height_b, 0.004f});
  world.insert_resource(std::move(textures));
  world.resource_mut<engine::Assets<engine::StandardMaterial>>().remove(gone.id());
  // Fetched anew at each use instead of kept as a reference, since resources are inserted into the
  // world in between.
  auto store = [&]() -> engine::Assets<engine::StandardMaterial>& {
    return world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  };
  // Taking the events empties the queue, so each call counts only the writes since the one before.
  auto modified = [&] {
    std::size_t n = 0;
    for (const auto& e : store().take_events())
      n += e.kind == engine::AssetEvent<engine::StandardMaterial>::Kind::Modified;
    return n;
  };
  // Throws away the events from setting up the materials.
  modified();
  // Only the exact text "1" turns the maps on; spaces, a leading zero and words leave the
  // materials untouched.
  for (const char* off : {"1 ", "01", "", "true", " 1"}) {
    ScopedVariable v("SK_V2A_POM", off);
    apply_ground_parallax(world);
    EXPECT_FALSE(store().get(a)->depth_map.has_value()) << off;
    EXPECT_EQ(modified(), 0u) << off;
  }
  ScopedVariable v("SK_V2A_POM", "1");
  apply_ground_parallax(world);
  EXPECT_EQ(store().get(a)->depth_map, height_a);
  EXPECT_EQ(store().get(a)->parallax_depth_scale, 0.012f);
  EXPECT_EQ(store().get(b)->depth_map, height_b);
  EXPECT_EQ(store().get(a)->max_parallax_layer_count, 16u);  // the switch leaves the layer limit alone
  // One write for each of the two living materials; the removed one adds none.
  EXPECT_EQ(modified(), 2u);
  apply_ground_parallax(world);
  EXPECT_EQ(modified(), 0u);  // a steady state writes nothing

  // Ray tracing needs both the request and the support.
  world.insert_resource(raytrace::RtConfig{.quality = 0, .enabled = true});
  // The request alone is not enough: without the support resource nothing is traced, so the height
  // maps stay and nothing is written.
  apply_ground_parallax(world);
  EXPECT_EQ(modified(), 0u);
  world.insert_resource(raytrace::RtSupport{true});
  apply_ground_parallax(world);
  // The map is taken off and the depth scale goes back to 0, again with one write for each
  // material.
  EXPECT_FALSE(store().get(a)->depth_map.has_value());
  EXPECT_EQ(store().get(a)->parallax_depth_scale, 0.0f);
  EXPECT_EQ(modified(), 2u);
  world.resource_mut<raytrace::RtConfig>().enabled = false;
  apply_ground_parallax(world);
  EXPECT_EQ(store().get(b)->depth_map, height_b);
  EXPECT_EQ(store().get(b)->parallax_depth_scale, 0.004f);
  EXPECT_EQ(modified(), 2u);
}

// ---- material benchmark

TEST(MaterialBenchmark, FarDistanceIsClampedAndFallsBackOnUnusableText) {
  // Numbers are limited to 2.0 to 4.5, so 1 becomes 2 and 9 becomes 4.5. Text that is not wholly a
  // finite number gives 3.2 instead: "inf" is not cut to 4.5, and "3 " fails because of its
  // trailing space.
  const std::pair<const char*, float> cases[] = {{nullptr, 3.2f}, {"1", 2.0f},   {"9", 4.5f},   {"abc", 3.2f},
                                                 {"inf", 3.2f},   {"nan", 3.2f}, {"2.5", 2.5f}, {"3 ", 3.2f}};
  for (const auto& [value, far] : cases) {
    ScopedVariable v("SK_V2A_MATERIAL_FAR_DISTANCE", value);
    EXPECT_EQ(benchmark_far_distance(), far) << (value ? value : "unset");
  }
}

TEST(MaterialBenchmark, BakeLeavesBareFloorFlatAndWhiteAndTheTopBlack) {
  const BenchmarkBake empty = bake_benchmark({}, 1.8f);
  ASSERT_EQ(empty.normal.size(), 128u * 128u * 4u);
  // 128, 128, 255 encodes a normal that points straight out of the surface. In the depth image
  // white is the floor and black the highest point.
  EXPECT_EQ(std::vector<std::uint8_t>(empty.normal.begin(), empty.normal.begin() + 4),
            (std::vector<std::uint8_t>{128, 128, 255, 255}));
  EXPECT_EQ(std::vector<std::uint8_t>(empty.depth.begin(), empty.depth.begin() + 4),
            (std::vector<std::uint8_t>{255, 255, 255, 255}));
  // One stone in the middle: the corner texel stays bare, the top is (nearly) black.
  std::shared_ptr<const ReliefTemplate> slot;
  const ReliefTemplateLod& lod0 = relief_templates(slot).lods[0];
  std::vector<std::array<std::array<float, 3>, 3>> triangles;
  const ReliefInstance stone{0, 0, 0, 0.34f, 0.024f, 0.34f, 0.1f};
  // The bake works on placed triangles, so the stone goes through the same transform that the
  // relief mesh uses.
  for (const auto& t : lod0.triangles) triangles.push_back(transform_relief_triangle(t, lod0.positions, stone));
  const BenchmarkBake bake = bake_benchmark(triangles, 1.8f);
  // The template's crown height times the stone's vertical scale, about 0.0246.
  EXPECT_NEAR(bake.height, 1.024456f * 0.024f, 1e-6);
  EXPECT_EQ(bake.depth[0], 255);
  EXPECT_EQ(bake.normal[0], 128);
  EXPECT_EQ(bake.normal[2], 255);
  // Not exactly 0, since no texel needs to fall on the very crown.
  EXPECT_LE(*std::min_element(bake.depth.begin(), bake.depth.end()), 2);
}

TEST(MaterialBenchmark, StagesThreePanelsBesideTheTownDoorwayAndKeepsPanelTwoParallaxOffUnderRayTracing) {
  // With the relief off and the benchmark on, the test also shows that the panels do not depend on
  // the relief switch.
  ScopedVariable relief("SK_V2A_RELIEF", "0");
  ScopedVariable bench("SK_V2A_MATERIAL_BENCHMARK", "1");
  ScopedVariable far("SK_V2A_MATERIAL_FAR_DISTANCE", "2.5");  // no effect outside the cathedral
  ReliefWorld w;
  TownFixture town;
  LogCapture log;
  town.build(w);
  // Several pieces share one name, so each name keeps a list. Reading its first entry as the panel
  // relies on the panel being listed before its tally bars.
  std::map<std::string, std::vector<engine::Vec3>> at;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&, ecs::With<v2a_env_art::V2aEnvEntity>>(
      w.world, [&](auto item) {
        auto& [n, t] = item;
        at[n.value].push_back(t.translation);
      });
  // The relief is off, so meshes in the store can only come from the benchmark.
  EXPECT_FALSE(w.world.get_resource<engine::Assets<engine::Mesh>>()->len() == 0);
  EXPECT_TRUE(w.spawned().empty());  // no relief with SK_V2A_RELIEF=0
  // The cottage's doorway at (56, 51) faces +z: the row stands 2.5 ahead, 2.05 apart.
  ASSERT_EQ(at["I NORMAL ONLY"].size(), 2u);  // the panel and its tally bar
  // Each panel is counted with its tally bars: two for panel II and three for panel III.
  ASSERT_EQ(at["II VERIFIED SHALLOW POM (RASTER)"].size(), 3u);
  ASSERT_EQ(at["III APPLIED GEOMETRY"].size(), 4u);
  // Half the row lies on each side of the doorway's x: 56 - 2.05 = 53.95. Along z the row stands
  // at 51 + 2.5 = 53.5.
  EXPECT_NEAR(at["I NORMAL ONLY"][0].x, 56 - 2.05f, 1e-4);
  EXPECT_NEAR(at["I NORMAL ONLY"][0].z, 53.5f, 1e-4);
  EXPECT_FLOAT_EQ(at["I NORMAL ONLY"][0].y, 0.035f);
  ASSERT_EQ(at["GRAY FAR"].size(), 1u);
  // Six in front of the doorway, 51 + 6, the same distance that the log line names. The 2.5 set
  // above would have moved it if it applied in a town.
  EXPECT_NEAR(at["GRAY FAR"][0].z, 57, 1e-4);
  EXPECT_EQ(at["GRAY OUTSIDE CUTOFF CONTROL (not ratio denominator)"].size(), 0u);
  EXPECT_EQ(at["Applied geometry joint substrate"].size(), 1u);
  EXPECT_TRUE(log.contains("calibration_far_tiles=6; outside18pct=none; hero_clear=none"));

  std::vector<BenchmarkParallax> panels;
  engine::render::detail::for_each<const BenchmarkParallax&>(w.world,
                                                             [&](const BenchmarkParallax& p) { panels.push_back(p); });
  ASSERT_EQ(panels.size(), 1u);
  // About 0.0246 / 0.75 / 1.8 = 0.0182: the stone's height as a share of the panel's size, which
  // is what a parallax depth scale expects.
  EXPECT_NEAR(panels[0].depth_scale, 1.024456f * 0.024f / 0.75f / 1.8f, 1e-6);  // model scale 1 over 0.75
  // Returns a fresh copy of the material at each call, so every check sees what the last pass
  // wrote.
  auto material = [&] { return *w.world.resource<engine::Assets<engine::StandardMaterial>>().get(panels[0].material); };
  // Staging leaves the height map off; only the separate pass puts it on. Until that pass has run,
  // panel II shows its normal map alone.
  EXPECT_FALSE(material().depth_map.has_value());
  EXPECT_TRUE(material().normal_map_texture.has_value());
  apply_benchmark_parallax(w.world);
  EXPECT_EQ(material().depth_map, panels[0].depth_map);
  EXPECT_EQ(material().parallax_depth_scale, panels[0].depth_scale);
  EXPECT_EQ(material().max_parallax_layer_count, 8u);
  EXPECT_FALSE(log.contains("verified_mesh_depth"));  // ray tracing was never on
  w.world.insert_resource(raytrace::RtConfig{.quality = 0, .enabled = true});
  w.world.insert_resource(raytrace::RtSupport{true});
  apply_benchmark_parallax(w.world);
  EXPECT_FALSE(material().depth_map.has_value());
  EXPECT_EQ(material().parallax_depth_scale, 0.0f);
  // Ray tracing takes away the parallax only. The normal map stays, so the panel falls back to the
  // look of the first one.
  EXPECT_TRUE(material().normal_map_texture.has_value());
  EXPECT_TRUE(log.contains("MATERIAL_BENCHMARK: panelII verified_mesh_depth=false steps=8"));
  // Turning the request off brings the same map back, and the change is logged once more with the
  // new state.
  w.world.resource_mut<raytrace::RtConfig>().enabled = false;
  apply_benchmark_parallax(w.world);
  EXPECT_EQ(material().depth_map, panels[0].depth_map);
  EXPECT_TRUE(log.contains("MATERIAL_BENCHMARK: panelII verified_mesh_depth=true steps=8"));
}

TEST(MaterialBenchmark, WithoutAContactItWarnsAndStagesNothing) {
  ScopedVariable bench("SK_V2A_MATERIAL_BENCHMARK", "1");
  ScopedVariable relief("SK_V2A_RELIEF", "0");
  ReliefWorld w;
  TownFixture town;
  // Only the forge remains, and it offers no doorway for a contact.
  town.analysis.places = {place("forge", 50, 50)};
  LogCapture log;
  town.build(w);
  EXPECT_TRUE(log.contains("material benchmark: no valid real doorway/wall contact"));
  // The count also proves that no maps were baked before the benchmark gave up.
  EXPECT_EQ(w.world.get_resource<engine::Assets<engine::Image>>()->len(), 2u);  // the fixture's dirt maps only
}

// ---- placement orders

TEST(PlacementOrder, EqualKeysKeepTheirInputOrderAndNaNSortsLast) {
  struct Item {
    std::array<float, 3> at;
    int tag;
  };
  // The squared distances are 9, 1, 9, NaN, 1, 9 and 1, so both groups of equal keys are scattered
  // over the input. A plain less-than on a NaN key would break the ordering rules a sort relies
  // on, so it needs a place of its own at the end.
  std::vector<Item> items = {{{3, 0, 0}, 0}, {{1, 0, 0}, 1},  {{0, 0, -3}, 2}, {{std::nanf(""), 0, 0}, 3},
                             {{0, 1, 0}, 4}, {{-3, 0, 0}, 5}, {{0, 0, -1}, 6}};
  sort_nearest_first(items, {0, 0, 0}, [](const Item& i) { return i.at; });
  std::vector<int> tags;
  for (const Item& i : items) tags.push_back(i.tag);
  EXPECT_EQ(tags, (std::vector<int>{1, 4, 6, 0, 2, 5, 3}));
  // Decor spots in one quarter-tile cell share a key; another level orders them differently.
  EXPECT_EQ(quarter_tile_key(10.01f, 4.3f, 2), quarter_tile_key(10.2f, 4.45f, 2));
  EXPECT_NE(quarter_tile_key(10.01f, 4.3f, 2), quarter_tile_key(10.26f, 4.3f, 2));
  EXPECT_NE(quarter_tile_key(10.01f, 4.3f, 2), quarter_tile_key(10.01f, 4.3f, 3));
}

TEST(PlacementOrder, ProximityClassesOrderDetailAndFixtureCandidates) {
  const std::vector<std::array<float, 2>> none, a = {{0, 0}}, b = {{40, 0}};
  struct Case {
    float x, z;
    std::span<const std::array<float, 2>> a, b;
    std::uint8_t value_class;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The values are squared distances, so the limits are 144 for list A and 64 for list B. At 35
  // the point is 5 from B, hence class 1 with 25; at 15 it is within neither limit, and the
  // smaller of 225 and 625 counts.
  const Case cases[] = {
      {13, 0, a, none, 2, 169},  // B empty: beyond 12 tiles of A is class 2 by dA
      {10, 0, a, b, 0, 100},     // within 12 of A
      {35, 0, a, b, 1, 25},      // within 8 of B
      {20, 0, a, b, 2, 400},     // dA 400 < dB 400? no: equal, so dB
      {15, 0, a, b, 2, 225},     // nearer A
      {5, 5, none, none, 2, inf},
  };
  for (const Case& c : cases) {
    const ProximityClass p = proximity_class(c.x, c.z, c.a, c.b);
    EXPECT_EQ(p.value_class, c.value_class) << c.x;
    EXPECT_EQ(p.value, c.value) << c.x;
  }
  // With both lists empty every item is class 2 at +infinity: details fall back to id order, fixtures keep
  // their input order.
  std::vector<DetailCandidate> details = {{1, 1, 9}, {50, 2, 3}, {7, 7, 5}};
  order_detail_candidates(details, none, none);
  EXPECT_EQ(details[0].id, 3u);
  EXPECT_EQ(details[1].id, 5u);
  EXPECT_EQ(details[2].id, 9u);
  // These candidates have no id to fall back on, so with equal keys the sort has to be stable.
  std::vector<std::array<float, 2>> fixtures = {{9, 9}, {1, 1}, {5, 5}};
  order_fixture_candidates(fixtures, none, none);
  EXPECT_EQ(fixtures, (std::vector<std::array<float, 2>>{{9, 9}, {1, 1}, {5, 5}}));
  // dA = 100 comes before any class-1 item whatever its dB.
  std::vector<DetailCandidate> mixed = {{40, 0, 1}, {10, 0, 2}};
  order_detail_candidates(mixed, a, b);
  EXPECT_EQ(mixed[0].id, 2u);
}

TEST(PlacementOrder, AKindTwoEnvironmentLightOutweighsAnEqualKindZeroByHalfAgain) {
  ecs::World world;
  const ecs::Entity first = world.spawn(), second = world.spawn();
  const engine::Affine3 at = engine::Affine3::from_scale_rotation_translation({1, 1, 1}, {}, {2, 0, 0});
  // Both lights share place, colour and strength and differ only in their kind, 0 and 2. The kind
  // 2 light comes second in the input, so keeping the input order would fail the check.
  const lights::CandidateLight lights[] = {{first, {{1, 1, 1}, 1, 0}, at, std::nullopt},
                                           {second, {{1, 1, 1}, 1, 2}, at, std::nullopt}};
  const auto ordered = lights::order_candidate_lights(lights, {0, 0, 0}, {}, false);
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].entity, second);
  // Each score is the light's importance at the viewer times its kind's weight.
  auto importance = [&](const lights::CandidateLight& c) {
    // Computed the same way for both, from the light's place to a viewer 2 units away. The
    // importances are equal, so the ratio of the scores is the weight alone.
    return nerith_look::light_importance_at(lights::anchor_point_light(c.description, false), {2, 0, 0}, {0, 0, 0});
  };
  EXPECT_FLOAT_EQ(ordered[0].score, importance(lights[1]) * 1.5f);
  EXPECT_FLOAT_EQ(ordered[1].score, importance(lights[0]));
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env::terrain
