// The environment's mesh builders and the converted ground: value noise, layer weights, the cobble plaza,
// the soot smear up a wall, ground layer meshes, tangents and walls, blended layers, floor decals, measured
// tints, and the structures' ground rectangles.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <unistd.h>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/capture.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/ground.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/soot.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "app/look/v2a_env_art/town_places.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "engine/render/world_query.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "log_capture.hpp"
#include "v2a_env_art_fixture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using namespace v2a_env_art_fixture;

// An analysis with floor cells of the given layers: `rows` drawn at (x0, z0), a digit is the cell's layer.
LevelAnalysis floor_analysis(std::initializer_list<const char*> rows, int x0 = 40, int z0 = 40) {
  // Cells that are not drawn have no floor. A '.' leaves a hole but still takes up its column, and
  // rows may differ in length because each is read to its terminating zero. {"1100"} makes cells
  // 40 and 41 of row 40 layer 1 and cells 42 and 43 layer 0.
  LevelAnalysis a;
  int z = z0;
  for (const char* row : rows) {
    for (int x = 0; row[x]; ++x)
      if (row[x] != '.') {
        a.floor[cell(x0 + x, z)] = 1;
        a.layer[cell(x0 + x, z)] = static_cast<std::uint8_t>(row[x] - '0');
      }
    ++z;
  }
  return a;
}

// A copy of a mesh attribute's values (empty when it has none of that format).
template <class T>
std::vector<T> values(const engine::Mesh& m, const engine::MeshVertexAttribute& attribute) {
  // The values are copied because the view belongs to the mesh, so the result can outlive it. A
  // loop over an empty result checks nothing, so test the size first where that matters.
  const auto v = m.attribute_values<T>(attribute);
  return v ? std::vector<T>(v->begin(), v->end()) : std::vector<T>{};
}

// Needs an indexed mesh, which the cut-out floor decals, for one, are not.
std::size_t triangle_count(const engine::Mesh& m) { return m.indices()->len() / 3; }

// Every tangent unit length and orthogonal to its normal, with handedness +-1.
void expect_sound_tangents(const engine::Mesh& m) {
  const auto normals = values<engine::Vec3>(m, engine::Mesh::ATTRIBUTE_NORMAL);
  const auto tangents = values<engine::Vec4>(m, engine::Mesh::ATTRIBUTE_TANGENT);
  // An ASSERT here leaves only this helper, and the calling test carries on. It keeps a mesh
  // without normals from passing by way of a loop that never runs.
  ASSERT_FALSE(normals.empty());
  ASSERT_EQ(normals.size(), tangents.size());
  for (std::size_t i = 0; i < normals.size(); ++i) {
    const engine::Vec3 t{tangents[i].x, tangents[i].y, tangents[i].z};
    EXPECT_NEAR(t.length(), 1.0f, 1e-4f) << "vertex " << i;
    EXPECT_NEAR(t.dot(normals[i]), 0.0f, 1e-4f) << "vertex " << i;
    EXPECT_EQ(std::abs(tangents[i].w), 1.0f);
  }
}

TEST(EnvMeshBuilders, ValueNoiseMeetsTheLatticeAndStaysInRange) {
  EXPECT_FLOAT_EQ(value_noise(3.0f, -5.0f), lattice_hash(3, -5));
  // 1e30 does not fit in an int, and converting it directly would be undefined behaviour, so the
  // lattice index has to be clamped first, here to 2147483647.
  EXPECT_FLOAT_EQ(value_noise(1e30f, 0.0f), lattice_hash(2147483647, 0)) << "saturating lattice";
  // The steps cross zero, where truncating and rounding down pick different cells. A fraction
  // taken from the wrong one would be negative and could push the value out of range.
  for (float x = -3.0f; x < 3.0f; x += 0.37f) {
    const float v = value_noise(x, x * 1.3f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(EnvMeshBuilders, LayerWeightsFollowTheLayerGrid) {
  // Layer 1 fills the block except for cells 42 and 43 both ways. Coverage is blended between cell
  // centres: (41, 41) lies among four layer 1 cells and gets 1, (43, 43) among four layer 0 cells
  // and gets 0, and (42, 42.5) lies midway between the centres of one cell of each, which gives
  // 0.5.
  const LevelAnalysis a = floor_analysis({"1111", "1111", "1100", "1100"});
  const std::vector<v2a_env::GroundLayer> layers = {layer("base", kDirt), layer("moss", kMoss)};
  EXPECT_EQ(layer_coverage(a, 1, 10.0f, 10.0f), 0.0f) << "no floor around";
  EXPECT_EQ(layer_coverage(a, 1, 41.0f, 41.0f), 1.0f);
  EXPECT_FLOAT_EQ(layer_coverage(a, 1, 43.0f, 43.0f), 0.0f);
  EXPECT_FLOAT_EQ(layer_coverage(a, 1, 42.0f, 42.5f), 0.5f);
  EXPECT_EQ(ground_layer_weight(a, 0, layers, 5.0f, 5.0f), 1.0f);
  EXPECT_EQ(ground_layer_blend_weight(a, 0, layers, 5.0f, 5.0f), 1.0f);
  EXPECT_EQ(ground_layer_weight(a, 1, layers, 41.0f, 41.0f), 1.0f) << "full coverage skips the noise";
  EXPECT_EQ(ground_layer_weight(a, 1, layers, 10.0f, 10.0f), 0.0f);

  // A fountain place draws the cobble layer around it, and only on floor.
  LevelAnalysis plaza = floor_analysis({"00000", "00000", "00000"});
  v2a_env::Place fountain;
  fountain.model = "fountain";
  fountain.at = {42.5f, 41.5f};
  plaza.places.push_back(fountain);
  const std::vector<v2a_env::GroundLayer> town = {layer("base", kDirt), layer("a1_cobble", kStone)};
  EXPECT_EQ(ground_layer_weight(plaza, 1, town, 42.5f, 41.5f), 1.0f);
  EXPECT_EQ(ground_layer_weight(plaza, 1, town, 10.0f, 10.0f), 0.0f);
  // EXPECT_FALSE looks at the optional and not at the number in it: a weight of 0 would count as
  // true, so this passes only when there is no answer at all.
  EXPECT_FALSE(cobble_plaza_weight(floor_analysis({"0"}), 40.5f, 40.5f)) << "no fountain: the normal weight";
}

// The town's cobble plaza: full near the fountain, none further out, 0 (not none) on a blocked tile, none
// without a fountain; the layer is added once.
TEST(EnvMeshBuilders, TheCobblePlazaAroundTheFountain) {
  // The floor covers cells 40 to 48 both ways with one hole at (44, 44), right under the fountain.
  // Of the points below, those 2 away get full weight, those 4 or more away get 0, and the hole
  // gets 0 although it is nearest.
  LevelAnalysis plaza = floor_analysis({"000000000", "000000000", "000000000", "000000000", "0000.0000", "000000000",
                                        "000000000", "000000000", "000000000"});
  const auto place = [](const char* model, float x, float z) {
    v2a_env::Place p;
    p.model = model;
    p.at = {x, z};
    return p;
  };
  // The second place differs in its capital F and comes first in the list, so a match that ignored
  // case would centre the plaza on (40.5, 40.5).
  const v2a_env::Place fountain = place("fountain", 44.5f, 44.5f), other = place("Fountain", 40.5f, 40.5f);
  plaza.places = {other, fountain};
  struct Case {
    float x, z;
    std::optional<float> weight;
  };
  const Case cases[] = {{46.5f, 44.5f, 1.0f},
                        {44.5f, 48.5f, 0.0f},
                        {44.5f, 44.5f, 0.0f},  // blocked: 0, not none
                        {40.5f, 40.5f, 0.0f},
                        {44.5f, 42.5f, 1.0f}};
  for (const Case& c : cases) EXPECT_EQ(cobble_plaza_weight(plaza, c.x, c.z), c.weight) << c.x << ", " << c.z;
  plaza.places = {other};
  EXPECT_EQ(cobble_plaza_weight(plaza, 46.5f, 44.5f), std::nullopt) << "no place named exactly \"fountain\"";

  v2a_env::EnvFile contract;
  std::vector<v2a_env::GroundLayer> layers(1);
  layers[0].material = "grass";
  ensure_cobble_layer(layers, contract);
  EXPECT_EQ(layers.size(), 1u) << "no a1_cobble material";
  contract.materials["a1_cobble"] = {};
  ensure_cobble_layer(layers, contract);
  ensure_cobble_layer(layers, contract);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[1].material, "a1_cobble");
  EXPECT_FLOAT_EQ(layers[1].noise, 0.55f);
  EXPECT_FALSE(layers[1].color.has_value());
}

// The soot smear above a candidate on a wall in the plane z = 5 (candidate 0.22 in front, facing +z).
TEST(EnvSoot, TheSmearReachesUpTheClassicWall) {
  // The wall is one quad from x = 4 to 6 and from y = 0 to top, split into triangles 0 and 1. The
  // extra indices start at position 6, which is where triangle 2 begins.
  const auto level = [](float top, std::vector<std::uint32_t> extra = {}) {
    v2a_env::CapturedLevel c;
    for (const auto& [x, y] : {std::pair{4.0f, 0.0f}, {6.0f, 0.0f}, {6.0f, top}, {4.0f, top}}) {
      core::LevelMeshVertex v{};
      const float p[3] = {x, y, 5.0f};
      std::memcpy(v.bytes.data(), p, sizeof p);
      c.vertices.push_back(v);
    }
    c.indices = {0, 1, 2, 0, 2, 3};
    c.indices.insert(c.indices.end(), extra.begin(), extra.end());
    return c;
  };
  const SootCandidate at_one{{5.0f, 1.0f, 5.22f}, {0, 0, 1}};
  const std::vector<std::uint64_t> both = {0, 1};
  struct Case {
    const char* what;
    float top;
    SootCandidate candidate;
    std::optional<float> length;
  };
  // The smear starts 0.08 above the candidate, and its length is half of what then remains below
  // the wall's top. A wall ending 0.5 above leaves 0.42, so 0.21; the longest is (0.94 - 0.08) / 2
  // = 0.43. Without a wall the top falls back to y = 0, so a candidate at -0.5 again has 0.5 above
  // it.
  const Case cases[] = {
      {"the wall ends 0.5 above: w 0.42", 1.5f, at_one, 0.21f},
      {"taller than 0.94 above: the longest smear", 3.0f, at_one, 0.43f},
      {"not more than 0.13 above: none", 1.13f, at_one, std::nullopt},
      {"beside the wall's span: none", 3.0f, {{7.0f, 1.0f, 5.22f}, {0, 0, 1}}, std::nullopt},
      {"off the wall's plane: none", 3.0f, {{5.0f, 1.0f, 5.3f}, {0, 0, 1}}, std::nullopt},
      {"no wall but below -0.13: from the floor line", 3.0f, {{7.0f, -0.5f, 5.22f}, {0, 0, 1}}, 0.21f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = soot_source_for(both, level(c.top), c.candidate);
    ASSERT_EQ(s.has_value(), c.length.has_value());
    if (!s) continue;
    EXPECT_NEAR(s->length, *c.length, 1e-5f);
    EXPECT_NEAR(s->position.y, c.candidate.position.y + 0.08f + *c.length, 1e-5f);
    EXPECT_NEAR(s->position.z, c.candidate.position.z - 0.205f, 1e-5f);
    EXPECT_EQ(s->normal, c.candidate.normal);
  }
  // Triangles whose indices run past the index list or name a missing vertex are skipped.
  const std::vector<std::uint64_t> past = {2, 3, 1u << 31};
  EXPECT_FALSE(soot_source_for(past, level(3.0f, {0, 1}), at_one));
  EXPECT_FALSE(soot_source_for(past, level(3.0f, {0, 1, 9}), at_one));
  const std::vector<std::uint64_t> first = {0};
  // Triangle 0 is only 0.75 high at x = 5, which is below the candidate, yet the smear is measured
  // up to 1.5. The wall test goes by a triangle's extent and not by its exact outline.
  EXPECT_NEAR(soot_source_for(first, level(1.5f), at_one)->length, 0.21f, 1e-5f);
}

TEST(EnvMeshBuilders, AGroundLayerMeshCoversWhereItsLayerShows) {
  LevelAnalysis a = floor_analysis({"00", "00"});
  EnvLevel entry;
  entry.ground = {layer("base", kDirt), layer("moss", kMoss)};
  struct Case {
    std::uint32_t subdiv;
    std::size_t triangles;
  };
  // Four cells give 4 * 2 * n * n triangles: 8 for n = 1 and 32 for n = 2. A subdivision of 0 is
  // raised to 1 and 20 is held at 8, hence 128 triangles per cell.
  for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{2, 32}, Case{20, 4 * 128}}) {
    SCOPED_TRACE(c.subdiv);
    entry.ground_subdiv = c.subdiv;
    const auto m = build_ground_layer_mesh(a, 0, entry, 2.0f);
    ASSERT_TRUE(m);
    EXPECT_EQ(triangle_count(*m), c.triangles);
    EXPECT_EQ(m->count_vertices(), 3 * c.triangles) << "unclipped triangles keep their three corners";
    expect_sound_tangents(*m);
  }
  entry.ground_subdiv = 1;
  EXPECT_FALSE(build_ground_layer_mesh(a, 1, entry, 2.0f)) << "the layer shows nowhere";

  // Water cells only when the environment defines water; heights and texture coordinates from the analysis.
  a.water[cell(40, 40)] = 1;
  a.height[cell(41, 41)] = 0.25f;
  a.grid_offset = {2.0f, 4.0f};
  auto m = build_ground_layer_mesh(a, 0, entry, 2.0f);
  EXPECT_EQ(triangle_count(*m), 6u);
  entry.water = v2a_env::WaterSpec{};
  m = build_ground_layer_mesh(a, 0, entry, 2.0f);
  EXPECT_EQ(triangle_count(*m), 8u);
  const auto positions = values<engine::Vec3>(*m, engine::Mesh::ATTRIBUTE_POSITION);
  const auto uvs = values<engine::Vec2>(*m, engine::Mesh::ATTRIBUTE_UV_0);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    EXPECT_FLOAT_EQ(uvs[i].x, (positions[i].x + 2.0f) / 2.0f);
    EXPECT_FLOAT_EQ(uvs[i].y, (positions[i].z + 4.0f) / 2.0f);
    // In this two by two block a vertex with both coordinates beyond 41 can belong only to cell
    // (41, 41). Vertices on the shared edges are left out, as each cell brings its own corners
    // there at its own height.
    if (positions[i].x > 41.0f && positions[i].z > 41.0f) {
      EXPECT_EQ(positions[i].y, 0.25f) << "the cell's height";
    }
  }

  // Half the block in layer 1: its mesh is clipped along the boundary between the layers.
  const LevelAnalysis half = floor_analysis({"1100", "1100", "1100", "1100"});
  m = build_ground_layer_mesh(half, 1, entry, 2.0f);
  ASSERT_TRUE(m);
  expect_sound_tangents(*m);
  float max_x = 0.0f;
  for (const engine::Vec3& p : values<engine::Vec3>(*m, engine::Mesh::ATTRIBUTE_POSITION)) {
    EXPECT_GE(p.x, 40.0f);
    max_x = std::max(max_x, p.x);
  }
  EXPECT_GT(max_x, 41.5f);
  EXPECT_LT(max_x, 42.5f) << "clipped within the boundary cell";
}

TEST(EnvMeshBuilders, TangentsAndWallsFollowTheirFaces) {
  // No texture coordinates: unchanged.
  engine::Mesh bare;
  bare.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::vector<engine::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  bare.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
  const engine::Mesh copy = bare;
  EXPECT_EQ(ensure_tangents(std::move(bare)), copy);

  // Equal texture coordinates add nothing: a vertex without any other triangle gets (0, 0, 0, 1).
  engine::Mesh flat = copy;
  flat.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0,
                        std::vector<engine::Vec2>{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
  // Without any texture area there is no direction to follow, and dividing by that area would give
  // infinities or NaN. The zero tangent is not of unit length, so expect_sound_tangents does not
  // apply to this mesh.
  flat = ensure_tangents(std::move(flat));
  for (const engine::Vec4& t : values<engine::Vec4>(flat, engine::Mesh::ATTRIBUTE_TANGENT))
    EXPECT_EQ(t, (engine::Vec4{0, 0, 0, 1}));

  // A wall whose vertex normals point against its winding comes out reversed; shade bytes colour it.
  CapturedLevel level;
  // A vertex's bytes hold the position in front, the normal in bytes 20 to 31 and the shade in
  // byte 33.
  auto wall_vertex = [](float x, float y, float z, engine::Vec3 n, std::uint8_t shade) {
    core::LevelMeshVertex v = vertex(x, y, z);
    std::memcpy(v.bytes.data() + 20, &n, 12);
    v.bytes[33] = shade;
    return v;
  };
  // Winding (0,0,0) (1,0,0) (1,1,0): face normal +Z; vertex normals -Z.
  level.vertices = {wall_vertex(0, 0, 0, {0, 0, -1}, 64), wall_vertex(1, 0, 0, {0, 0, -1}, 0),
                    wall_vertex(1, 1, 0, {0, 0, -1}, 128), wall_vertex(0, 1, 0, {0, 0, 1}, 0)};
  level.indices = {0, 1, 2, 0, 2, 3};
  EXPECT_FALSE(build_walls_mesh(level, {}, 2.0f, 1.0f));
  const std::vector<std::uint64_t> first = {0};
  // Reversing swaps the last two corners, so output vertex 1 is the corner at (1, 1, 0). Shade 64
  // over 128 gives 0.5. Across the wall, 1 / (2 * 0.5) = 1 with the crop raised from 0.25; upward,
  // -1 / 2 = -0.5 with the full repeat.
  const auto walls = build_walls_mesh(level, first, 2.0f, 0.25f);
  ASSERT_TRUE(walls);
  const auto positions = values<engine::Vec3>(*walls, engine::Mesh::ATTRIBUTE_POSITION);
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions[1], (engine::Vec3{1, 1, 0})) << "A, C, B";
  const auto colours = values<engine::Vec4>(*walls, engine::Mesh::ATTRIBUTE_COLOR);
  EXPECT_EQ(colours[0], (engine::Vec4{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(colours[2], (engine::Vec4{1, 1, 1, 1})) << "shade 0 is no shade";
  const auto uvs = values<engine::Vec2>(*walls, engine::Mesh::ATTRIBUTE_UV_0);
  EXPECT_EQ(uvs[2], (engine::Vec2{1.0f, 0.0f})) << "x over the cropped repeat (crop clamped to 0.5)";
  EXPECT_EQ(uvs[1], (engine::Vec2{1.0f, -0.5f}));
  expect_sound_tangents(*walls);

  const auto rolling = build_rolling_ground_mesh({-8, 16}, 4.0f);
  EXPECT_EQ(triangle_count(rolling), 2u);
  // Vertex 2 is the far corner: (112 - 8) / 4 = 26 and (112 + 16) / 4 = 32, so the single quad
  // reaches across the 112 by 112 grid.
  EXPECT_EQ((values<engine::Vec2>(rolling, engine::Mesh::ATTRIBUTE_UV_0))[2], (engine::Vec2{26.0f, 32.0f}));
  expect_sound_tangents(rolling);
}

// ---- converted ground

TEST(EnvConvertedGround, BlendedLayersCarryTheirWeightPerVertexWhereTheyShow) {
  LevelAnalysis a = floor_analysis({"0011", "0011", "0000"});
  a.water[cell(43, 41)] = 1;
  a.height[cell(42, 40)] = 0.5f;
  EnvLevel entry;
  entry.ground = {layer("base", kDirt), layer("moss", kMoss), layer("a1_dirt", kDirt)};
  const std::span<const v2a_env::GroundLayer> layers(entry.ground);
  struct Case {
    std::uint32_t subdiv, per_cell;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 9}, Case{20, 64}}) {
    SCOPED_TRACE(c.subdiv);
    entry.ground_subdiv = c.subdiv;
    // Layer 1 is built with layer 2 as its partner: its own weight goes into the colour's alpha
    // and the partner's into x of the second texture coordinates.
    const auto m = build_blended_ground_mesh(a, 1, entry, 2.0f, std::size_t{2});
    ASSERT_TRUE(m);
    const auto positions = values<engine::Vec3>(*m, engine::Mesh::ATTRIBUTE_POSITION);
    const auto colours = values<engine::Vec4>(*m, engine::Mesh::ATTRIBUTE_COLOR);
    const auto uv_b = values<engine::Vec2>(*m, engine::Mesh::ATTRIBUTE_UV_1);
    ASSERT_EQ(colours.size(), positions.size());
    ASSERT_EQ(uv_b.size(), positions.size());
    EXPECT_EQ(triangle_count(*m), 2 * positions.size() / 4);
    for (std::size_t v = 0; v < positions.size(); ++v) {
      const engine::Vec3 p = positions[v];
      EXPECT_FLOAT_EQ(colours[v].w, ground_layer_blend_weight(a, 1, layers, p.x, p.z));
      EXPECT_FLOAT_EQ(uv_b[v].x, ground_layer_blend_weight(a, 2, layers, p.x, p.z));
    }
    // Every quad has some weight and none lies on water; the fully covered cell holds its per-cell quads.
    for (std::size_t q = 0; q < positions.size(); q += 4) {
      const float cx = (positions[q].x + positions[q + 2].x) / 2, cz = (positions[q].z + positions[q + 2].z) / 2;
      EXPECT_FALSE(cx > 43.0f && cx < 44.0f && cz > 41.0f && cz < 42.0f) << "no ground on water";
      EXPECT_TRUE(colours[q].w > 0.001f || colours[q + 1].w > 0.001f || colours[q + 2].w > 0.001f ||
                  colours[q + 3].w > 0.001f);
    }
    std::size_t in_cell = 0;
    // Going by each quad's first corner over a half-open range counts the quads of cell (42, 40)
    // once and leaves out its neighbours'. Subdivision 3 gives 9, and 20 is held at 8, which gives
    // 64.
    for (std::size_t q = 0; q < positions.size(); q += 4)
      if (positions[q].x >= 42.0f && positions[q].x < 43.0f && positions[q].z >= 40.0f && positions[q].z < 41.0f) {
        EXPECT_FLOAT_EQ(positions[q].y, 0.5f);
        ++in_cell;
      }
    EXPECT_EQ(in_cell, c.per_cell);
    expect_sound_tangents(*m);
  }
  EXPECT_FALSE(build_blended_ground_mesh(floor_analysis({"00"}), 1, entry, 2.0f, std::nullopt))
      << "a layer that covers nothing";
  // Each layer is drawn over the ones beneath with its weight, so the shares of the stack sum to 1.
  for (float z = 39.0f; z <= 44.0f; z += 0.25f)
    for (float x = 39.0f; x <= 45.0f; x += 0.25f) {
      float rest = 1.0f, sum = 0.0f;
      // The loop runs from the top layer down, and rest is the share that still shows through. A
      // weight of 0.5 over a base of 1 gives 0.5 + 0.5 = 1. The sum reaches 1 because the base
      // layer has weight 1, even beyond the floor. The counter is unsigned, so it is tested before
      // it is lowered and the loop still ends after layer 0.
      for (std::size_t k = entry.ground.size(); k-- > 0;) {
        const float w = ground_layer_blend_weight(a, k, layers, x, z);
        ASSERT_GE(w, 0.0f);
        ASSERT_LE(w, 1.0f);
        sum += w * rest;
        rest *= 1.0f - w;
      }
      EXPECT_NEAR(sum, 1.0f, 1e-5f) << x << "," << z;
    }
  entry.ground_subdiv = 1;
  // Without a partner layer the second weight is a constant 1, not 0.
  const auto plain = build_blended_ground_mesh(a, 1, entry, 2.0f, std::nullopt);
  for (const auto& uv : values<engine::Vec2>(*plain, engine::Mesh::ATTRIBUTE_UV_1)) EXPECT_EQ(uv.x, 1.0f);
}

TEST(EnvConvertedGround, DecalTexelsStayWhereTheyDifferFromTheGround) {
  const LayerColour brown{1, 120, 90, 60};
  EXPECT_FALSE(decal_texel_opaque({120, 90, 60, 255}, brown)) << "the ground's own colour";
  EXPECT_TRUE(decal_texel_opaque({230, 20, 20, 255}, brown)) << "bright red on brown";
  EXPECT_FALSE(decal_texel_opaque({230, 20, 20, 128}, brown)) << "alpha 128";
  EXPECT_TRUE(decal_texel_opaque({230, 20, 20, 129}, brown));
  EXPECT_TRUE(decal_texel_opaque({250, 240, 230, 255}, brown)) << "much brighter";
}

TEST(EnvConvertedGround, DecalsAreCutOutOfTheAtlasAndStairsProjected) {
  LevelSketch s;
  s.quad(40, 40, 0, kDirt);
  CapturedLevel level = s.finish();
  LevelAnalysis a;
  a.layer_colours = {LayerColour{1, 120, 90, 60}};
  a.decal_triangles = {0};
  const auto decals = cut_floor_decals(level, a);
  ASSERT_TRUE(decals);
  EXPECT_EQ(decals->mesh.count_vertices(), 3u);
  EXPECT_FALSE(decals->mesh.indices());
  ASSERT_EQ(decals->atlas.size(), level.atlas.size());
  a.decal_triangles.clear();
  EXPECT_FALSE(cut_floor_decals(level, a));
  a.decal_triangles = {0};
  level.atlas.pop_back();
  EXPECT_FALSE(cut_floor_decals(level, a)) << "an atlas short of its size";

  // finish() is called again because level has just lost part of its atlas. Stairs are mapped from
  // above by x and z: a corner at (40, 40) gets (41 / 2, 43 / 2) = (20.5, 21.5).
  const auto stairs = build_stairs_mesh(s.finish(), std::vector<std::uint64_t>{0, 1}, 2.0f, {1.0f, 3.0f});
  ASSERT_TRUE(stairs);
  const auto positions = values<engine::Vec3>(*stairs, engine::Mesh::ATTRIBUTE_POSITION);
  const auto uvs = values<engine::Vec2>(*stairs, engine::Mesh::ATTRIBUTE_UV_0);
  ASSERT_EQ(positions.size(), 6u);
  for (std::size_t v = 0; v < positions.size(); ++v) {
    EXPECT_FLOAT_EQ(uvs[v].x, (positions[v].x + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(uvs[v].y, (positions[v].z + 3.0f) / 2.0f);
  }
}

TEST(EnvConvertedGround, MeasuredTintsFollowTheClassicColour) {
  // The tint is scaled by how far the third colour exceeds the second. Equal colours leave only
  // the conversion from sRGB to linear, while 255 against 1 below is held at 4.
  const auto same = measured_ground_tint({0.5f, 0.5f, 0.5f}, {100, 100, 100}, {100, 100, 100});
  EXPECT_NEAR(same.r, engine::Color::srgb_to_linear(0.5f), 1e-6f);
  const auto capped = measured_ground_tint({1, 1, 1}, {1, 1, 1}, {255, 255, 255});
  EXPECT_FLOAT_EQ(capped.g, 4.0f);
  for (std::uint32_t v : {0u, 7u, 123456u})
    for (std::uint8_t t : {0, 3}) {
      const auto o = rolling_patch_offset(v, t);
      EXPECT_GE(o[0], 0.0f);
      EXPECT_LE(o[1], 1023.0f);
    }
  EXPECT_NE(rolling_patch_offset(1, 0), rolling_patch_offset(2, 0));
}

TEST(EnvStructures, BoundsTurnIntoAGroundRectangleAndAreTaggedOnce) {
  // The half extents of 1 by 2 swap under the quarter turn to 2 by 1 around (10, 20), which gives
  // 8 to 12 in x and 19 to 21 in z. The height of 3 is unaffected by the turn.
  const v2a_env::Structure s = v2a_env::structure_from_bounds({-1, 0, -2}, {1, 3, 2}, 10, 20, 90, 1);
  EXPECT_NEAR(s.min_x, 8.0f, 1e-5f);
  EXPECT_NEAR(s.min_z, 19.0f, 1e-5f);
  EXPECT_NEAR(s.max_x, 12.0f, 1e-5f);
  EXPECT_NEAR(s.max_z, 21.0f, 1e-5f);
  EXPECT_FLOAT_EQ(s.top, 3.0f);
  EXPECT_FALSE(s.fade_added);

  engine::App app;
  app.add_systems(engine::Update, ecs::system(&tag_structure_fades));
  const ecs::Entity tall = app.world().spawn(v2a_env::Structure{s});
  v2a_env::Structure flat = s;
  // A structure with no height is not given the fade component.
  flat.top = 0;
  const ecs::Entity low = app.world().spawn(std::move(flat));
  app.update();
  EXPECT_TRUE(app.world().get<v2a_env::FadeArchitecture>(tall));
  EXPECT_TRUE(app.world().get<v2a_env::Structure>(tall)->fade_added);
  EXPECT_FALSE(app.world().get<v2a_env::FadeArchitecture>(low));
  // fade_added stays set when the component is removed, and that flag, not the component's
  // absence, decides whether the system tags a structure. Code that takes the component off can
  // count on this system not putting it back.
  app.world().remove<v2a_env::FadeArchitecture>(tall);
  app.update();
  EXPECT_FALSE(app.world().get<v2a_env::FadeArchitecture>(tall)) << "tagged once";
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
