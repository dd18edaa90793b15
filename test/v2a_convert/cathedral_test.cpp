// The authored cathedral: polygon emission and the simple solids, the masonry, roof, spire, tower and
// window builders, the five materials, and the whole building checked against its fixed plan (window
// markers, bounds, triangles per material), fine and coarse, built twice byte for byte.
#include <gtest/gtest.h>

#include <cmath>

#include "cathedral/builders.hpp"
#include "cathedral/cathedral.hpp"
#include "convert_fixture.hpp"
#include "fixtures/v2a_environment/environment_storage.hpp"
#include "glb_checks.hpp"
#include "value/json.hpp"

namespace {

namespace cat = v2a_convert::cathedral;
namespace fx = fixtures::v2a_environment;
using namespace v2a_convert_test;
using cat::MeshAccumulator;
using cat::Vec3;
using v2a_convert::value::Value;

Vec3 position(const MeshAccumulator& m, std::size_t v) {
  return {m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]};
}
void expect_near(const Vec3& a, const Vec3& b, double tolerance = 1e-12) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

TEST(CathedralGeometry, PolygonsTurnTowardsTheirFacingWithTangentFrames) {
  MeshAccumulator floor;
  cat::add_polygon(floor, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, Vec3{0, 1, 0}, std::nullopt, 0.5);
  ASSERT_EQ(floor.vertices(), 4u);
  expect_near(position(floor, 0), {0, 0, 1});
  EXPECT_EQ((std::vector<double>(floor.uvs.begin(), floor.uvs.begin() + 2)), (std::vector<double>{0.07, 0.17}));
  EXPECT_EQ((std::vector<double>(floor.normals.begin(), floor.normals.begin() + 3)), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(floor.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ((std::vector<double>(floor.colors.begin(), floor.colors.begin() + 4)),
            (std::vector<double>{0.5, 0.5, 0.5, 1}));

  MeshAccumulator wall;
  cat::add_polygon(wall, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, Vec3{0, 0, 1}, std::nullopt, 1);
  expect_near(position(wall, 0), {0, 0, 0});
  EXPECT_EQ((std::vector<double>(wall.normals.begin(), wall.normals.begin() + 3)), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ((std::vector<double>(wall.tangents.begin(), wall.tangents.begin() + 4)),
            (std::vector<double>{1, 0, 0, -1}));

  MeshAccumulator pentagon;
  cat::add_polygon(pentagon, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}, std::nullopt,
                   std::vector<cat::Uv>{{0, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}}, 1);
  EXPECT_EQ(pentagon.vertices(), 5u);
  EXPECT_EQ(pentagon.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));

  // Collinear texture coordinates: the tangent is the first edge, made orthogonal to the normal; w = 1.
  MeshAccumulator flat_uv;
  cat::add_polygon(flat_uv, {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}}, std::nullopt,
                   std::vector<cat::Uv>{{0, 0}, {1, 1}, {2, 2}}, 1);
  EXPECT_EQ((std::vector<double>(flat_uv.tangents.begin(), flat_uv.tangents.begin() + 4)),
            (std::vector<double>{0, 1, 0, 1}));

  // Degenerate input adds nothing.
  MeshAccumulator nothing;
  cat::add_polygon(nothing, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, std::nullopt, std::nullopt, 1);
  cat::add_polygon(nothing, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 5, 0}}, std::nullopt, std::nullopt, 1);
  cat::add_polygon(nothing, {{0, 0, 0}, {1, 0, 0}}, std::nullopt, std::nullopt, 1);
  cat::add_beam(nothing, {20, 1, 20}, {20, 5, 20}, 0.2, 1);
  EXPECT_EQ(nothing.vertices(), 0u);
  EXPECT_TRUE(nothing.indices.empty());

  // The plan box (24.5, 0, 20.5)-(25.25, 0.75, 21.25) is the model-space unit cube.
  MeshAccumulator cube;
  cat::add_box(cube, {24.5, 0, 20.5}, {25.25, 0.75, 21.25}, 1);
  EXPECT_EQ(cube.vertices(), 24u);
  EXPECT_EQ(cube.indices.size(), 36u);
  for (double v : cube.positions) EXPECT_TRUE(std::fabs(v) < 1e-12 || std::fabs(v - 1) < 1e-12) << v;
  for (std::size_t face = 0; face < 6; ++face) {
    // Every face's normal points away from the cube's centre.
    const Vec3 n{cube.normals[12 * face], cube.normals[12 * face + 1], cube.normals[12 * face + 2]};
    const Vec3 p = position(cube, 4 * face);
    EXPECT_GT(n[0] * (p[0] - 0.5) + n[1] * (p[1] - 0.5) + n[2] * (p[2] - 0.5), 0) << face;
  }
  MeshAccumulator beam;
  cat::add_beam(beam, {20, 1, 20}, {22, 1, 20}, 0.2, 1);
  EXPECT_EQ(beam.indices.size(), 36u);

  auto g = v2a_convert::gltf::Gltf::create("test");
  const std::vector<double> seven{1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(cat::float_accessor(g, seven, 3, true).error().text, "accessor byte length does not match shape");
  expect_near(cat::to_model_space({24.5, 0.75, 20.5}), {0, 1, 0});
}

TEST(CathedralBuilders, MasonryRoofsTowersAndWindows) {
  MeshAccumulator nave;
  cat::add_masonry_wall(nave, {20.9, 12.6}, {28.15, 12.6}, 0, 7.65, {});
  EXPECT_EQ(nave.vertices(), 4u * 30);
  EXPECT_NEAR(nave.colors[0], 0.88, 1e-12);
  EXPECT_NEAR(nave.colors[4 * 4 * 6], 0.94, 1e-12);  // column 1, row 0 (six rows a column)
  // Cells face away from the wall's left: this wall runs along +x, so it faces -z.
  EXPECT_EQ((std::vector<double>(nave.normals.begin(), nave.normals.begin() + 3)), (std::vector<double>{0, 0, -1}));

  // An opening whose edge lies within 1e-8 of a regular break adds no sliver column.
  MeshAccumulator opened;
  cat::add_masonry_wall(opened, {20.9, 12.6}, {28.15, 12.6}, 0, 7.65, {{1.65 + 0.5 + 5e-9, 1.45, 1, 1.45}});
  EXPECT_EQ(opened.vertices(), 4u * 35);

  MeshAccumulator roof;
  cat::add_tiled_roof(roof, {24.525, 11.55, 12.35}, {-3.95, -3.9, 0}, {0, 0, 13.72}, false, 0);
  EXPECT_EQ(roof.vertices(), 8u * (10 * 36 + 10 * 37));  // 20 rows; every tile a face and an edge strip
  MeshAccumulator coarse_roof;
  cat::add_tiled_roof(coarse_roof, {24.525, 11.55, 12.35}, {-3.95, -3.9, 0}, {0, 0, 13.72}, true, 0);
  EXPECT_EQ(coarse_roof.vertices(), 8u * (6 * 20 + 5 * 21));

  MeshAccumulator spire;
  cat::add_spire(spire, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, {0.5, 2, 0.5}, false);
  // Each side: 13 strips; the last strip's pieces are triangles.
  std::size_t triangles = 0;
  for (std::size_t v = 0; v + 1 < spire.indices.size(); v += 3) ++triangles;
  EXPECT_EQ(spire.indices.size() % 3, 0u);
  EXPECT_GT(triangles, 4u * 13);

  cat::Buckets towers;
  for (const char* name : {"dark", "glass", "slate", "stone", "trim", "wood"}) towers[name];
  cat::Markers markers;
  cat::add_round_entry(towers, markers, "t", {28.05, 26.95}, 1.28, 3.05, false);
  EXPECT_EQ(towers["stone"].vertices(), 4u * (38 * 5 + 2 * 4));  // two window segments keep four bands
  EXPECT_EQ(towers["trim"].vertices(), 4u * (3 * 40 + 8));       // three rings, and the window's frame
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]["name"], Value("t"));
  cat::Buckets coarse;
  for (const char* name : {"dark", "glass", "slate", "stone", "trim", "wood"}) coarse[name];
  cat::add_round_entry(coarse, markers, "u", {22.45, 26.15}, 1.95, 4.3, true);
  EXPECT_EQ(coarse["stone"].vertices(), 4u * (22 * 5 + 2 * 4));

  cat::Buckets window;
  for (const char* name : {"glass", "trim", "wood"}) window[name];
  cat::Markers marks;
  cat::add_window(window, marks, "w", {30.35, 3.35, 15.2}, {1, 0, 0}, 0.62, 1.3);
  EXPECT_EQ(window["glass"].vertices() + window["trim"].vertices() + window["wood"].vertices(), 40u);
  EXPECT_EQ(window["glass"].indices.size() + window["trim"].indices.size() + window["wood"].indices.size(), 60u);
  const Vec3 pane[] = {{30.22, 2.7, 15.51}, {30.22, 2.7, 14.89}, {30.22, 4.0, 14.89}, {30.22, 4.0, 15.51}};
  for (std::size_t k = 0; k < 4; ++k) expect_near(position(window["glass"], k), cat::to_model_space(pane[k]), 1e-12);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]["purpose"], Value("cathedral_window"));
  EXPECT_NEAR(*marks[0]["at"][0].as_f64(), 5.95 / 0.75, 1e-12);
  EXPECT_NEAR(*marks[0]["at"][1].as_f64(), 3.35 / 0.75, 1e-12);
  EXPECT_NEAR(*marks[0]["at"][2].as_f64(), -5.3 / 0.75, 1e-12);
  EXPECT_EQ(v2a_convert::value::to_json(marks[0]["direction"]), "[1.0,0.0,0.0]");
}

class Cathedral : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, bytes] : fx::environment_storage().files) {
      if (path.find("monastry") != std::string::npos || path.find("shops_roof") != std::string::npos ||
          path.find("structure04") != std::string::npos)
        access.files[path] = bytes;
    }
  }
  MemoryAccess access;
};

// Triangles per mesh of a built cathedral, by mesh name.
std::map<std::string, std::uint64_t> triangles_by_mesh(const std::vector<std::uint8_t>& glb) {
  const tinygltf::Model model = load_glb(glb);
  std::map<std::string, std::uint64_t> out;
  for (const tinygltf::Mesh& mesh : model.meshes)
    out[mesh.name] = model.accessors.at(static_cast<std::size_t>(mesh.primitives.at(0).indices)).count / 3;
  return out;
}

TEST_F(Cathedral, TheFixedPlanGivesItsMarkersBoundsAndTriangles) {
  auto fine = cat::convert_cathedral(0, access, 1024);
  ASSERT_TRUE(fine) << fine.error().text;
  std::vector<std::string> names;
  for (const Value& m : fine->markers) names.push_back(*m["name"].as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"v1_aisle_window_0", "v1_clerestory_window_0", "v1_aisle_window_1",
                                             "v1_clerestory_window_1", "v1_aisle_window_2", "v1_clerestory_window_2",
                                             "v1_aisle_window_3", "v1_clerestory_window_3", "v1_belfry_1_0_0",
                                             "v1_belfry_1_0_1", "v1_belfry_1_1_0", "v1_belfry_1_1_1", "v1_belfry_0_0_0",
                                             "v1_belfry_0_0_1", "v1_belfry_0_1_0", "v1_belfry_0_1_1",
                                             "v1_round_entry_left", "v1_round_entry_right"}));
  EXPECT_EQ(v2a_convert::value::to_json(fine->markers[12]["direction"]), "[0.0,0.0,1.0]");

  // Bounds in model space: down to the ground, up to the lifted spire apex; from the outer aisle
  // roof's lifted eave to the buttresses, from the ridge beam to the right tower's cone.
  const auto lifted = [](double ax, double ay) {  // the unit normal of a slope (ax, ay, 0) x (0, 0, l), upwards
    double nx = ay, ny = -ax;
    if (ny < 0) nx = -nx, ny = -ny;
    const double l = std::hypot(nx, ny);
    return std::pair{nx / l, ny / l};
  };
  const double apex_lift = 0.012 * 7.96 / std::hypot(7.96, 8.778);  // every spire side leans alike
  const Vec3 lo = cat::to_model_space({20.98 - 2.43 + 0.017 * lifted(-2.43, -2.45).first, 0, 12.3});
  const Vec3 hi = cat::to_model_space({30.35 + 0.78, 18.75 + apex_lift, 26.95 + 1.28 + 0.23});
  for (std::size_t axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(fine->bounds_min[axis], lo[axis], 1e-6) << axis;
    EXPECT_NEAR(fine->bounds_max[axis], hi[axis], 1e-6) << axis;
  }

  // Triangles per material: panes, mullions, rafters and battens, the floor, and the trim (window
  // frames, buttresses, string courses, beams and the towers' rings); the total is their sum.
  auto meshes = triangles_by_mesh(fine->glb);
  EXPECT_EQ(meshes.at("V1 cathedral glass"), 36u);
  EXPECT_EQ(meshes.at("V1 cathedral wood"), 36u + 8 * 12 + 3 * 12);
  EXPECT_EQ(meshes.at("V1 cathedral dark"), 12u);
  EXPECT_EQ(meshes.at("V1 cathedral trim"), 18u * 16 + 5 * (36 + 2) + 5 * 12 + 3 * 12 + 2 * 3 * 40 * 2);
  std::uint64_t sum = 0;
  for (const auto& [name, count] : meshes) sum += count;
  EXPECT_EQ(meshes.size(), 6u);
  EXPECT_EQ(fine->triangles, sum);

  // Levels 0 and 1 are the fine form, 2 and up the coarse one: roofs, spire and towers only.
  EXPECT_EQ(cat::convert_cathedral(0, access, 1024)->glb, fine->glb);  // the same bytes every time
  auto one = cat::convert_cathedral(1, access, 1024);
  EXPECT_EQ(one->glb, fine->glb);
  auto coarse = cat::convert_cathedral(2, access, 1024);
  ASSERT_TRUE(coarse);
  auto coarse_meshes = triangles_by_mesh(coarse->glb);
  EXPECT_EQ(coarse_meshes.at("V1 cathedral trim"), meshes.at("V1 cathedral trim") - 2 * 3 * 16 * 2);
  EXPECT_EQ(coarse_meshes.at("V1 cathedral glass"), meshes.at("V1 cathedral glass"));
  EXPECT_LT(coarse_meshes.at("V1 cathedral slate"), meshes.at("V1 cathedral slate"));
  EXPECT_EQ(v2a_convert::value::to_json(Value(coarse->markers)), v2a_convert::value::to_json(Value(fine->markers)));
  EXPECT_EQ(cat::convert_cathedral(5, access, 1024)->glb, coarse->glb);

  // The document: the root and one node per bucket, five materials with the emissive extension.
  const Value doc = glb_json(fine->glb);
  EXPECT_EQ(doc["nodes"][0]["name"], Value("root"));
  EXPECT_EQ(doc["nodes"][0]["children"].size(), 6u);
  EXPECT_EQ(doc["extensionsUsed"][0], Value("KHR_materials_emissive_strength"));
  ASSERT_EQ(doc["materials"].size(), 5u);
  EXPECT_EQ(doc["materials"][1]["name"], Value("V1 cathedral V2A blue slate"));
  EXPECT_EQ(doc["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"]["index"], Value(3));
  EXPECT_EQ(doc["materials"][2]["occlusionTexture"]["index"], Value(8));
  EXPECT_EQ(doc["materials"][2]["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"], Value(8));
  EXPECT_EQ(doc["materials"][0]["normalTexture"]["scale"], Value(0.85));
  EXPECT_EQ(doc["materials"][4]["extensions"]["KHR_materials_emissive_strength"]["emissiveStrength"], Value(0.7));
  EXPECT_EQ(doc["images"][3]["name"], Value("data/hd/env/texture/act2/town/act2_town_shops_roof01_blue_alb.texture"));
  EXPECT_EQ(doc["samplers"].size(), 1u);
  EXPECT_EQ(doc["meshes"][0]["primitives"][0]["material"], Value(3));  // dark: the interior matter
  expect_valid_glb(fine->glb);
}

TEST_F(Cathedral, ATextureThatCannotBeReadEndsTheBuild) {
  access.files.erase("data/hd/env/texture/act2/town/act2_town_shops_roof01_nrm.texture");
  auto built = cat::convert_cathedral(0, access, 1024);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text,
            "Could not read data/hd/env/texture/act2/town/act2_town_shops_roof01_nrm.texture: missing");
  EXPECT_EQ(cat::cathedral_texture_paths().size(), 9u);
  EXPECT_EQ(cat::cathedral_texture_paths()[3], "data/hd/env/texture/act2/town/act2_town_shops_roof01_blue_alb.texture");
}

}  // namespace
