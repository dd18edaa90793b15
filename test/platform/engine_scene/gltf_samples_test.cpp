// The public glTF sample models (read from the shared folder beside the checkout, skipped where it is
// absent; never copied into the repository): every one loads as far as its features allow, a .gltf with
// its buffer beside it included; a missing buffer names the file; strips, fans and loops become lists;
// cameras and morph targets load (and punctual lights, from a file of the test's own); nodes of one name
// are animated each on its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/asset/server.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "scene_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace engine;

fs::path samples_folder() { return fixtures::gltf_scenes::samples_folder(SK_SOURCE_DIR); }

struct Loaded {
  LoadState state;
  const Gltf* gltf = nullptr;
};

// Loads `file` of the model folder through a folder source of its own.
Loaded load_sample(SceneTestApp& t, const fs::path& folder, const std::string& file) {
  register_asset_source(t.app, "sample", folder.string());
  auto h = t.server().load<Gltf>("sample://" + file);
  Loaded out;
  out.state = t.settle(h.untyped_id());
  out.gltf = t.get(h);
  return out;
}

TEST(GltfSamples, EveryPublicSampleModelLoads) {
  const fs::path root = samples_folder();
  if (!fs::is_directory(root)) GTEST_SKIP() << "no sample models at " << root;
  int files = 0;
  for (const auto& model : fs::directory_iterator(root)) {
    if (!model.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(model.path())) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".glb" && ext != ".gltf") continue;
      SCOPED_TRACE(entry.path().filename().string());
      SceneTestApp t;
      const Loaded loaded = load_sample(t, model.path(), entry.path().filename().string());
      ASSERT_TRUE(loaded.state.is_loaded()) << (loaded.state.error ? loaded.state.error->reason : "still loading");
      ASSERT_NE(loaded.gltf, nullptr);
      EXPECT_FALSE(loaded.gltf->meshes.empty() && loaded.gltf->nodes.empty()) << "something came in";
      ++files;
    }
  }
  EXPECT_GT(files, 30);
}

TEST(GltfSamples, ABufferBesideTheGltfFileLoadsAndAMissingOneIsNamed) {
  const fs::path box = samples_folder() / "Box";
  if (!fs::exists(box / "Box.gltf")) GTEST_SKIP() << "no Box sample";
  {
    SceneTestApp t;
    const Loaded loaded = load_sample(t, box, "Box.gltf");
    ASSERT_TRUE(loaded.state.is_loaded()) << (loaded.state.error ? loaded.state.error->reason : "");
    ASSERT_EQ(loaded.gltf->meshes.size(), 1u);
  }
  const fs::path copy = fs::temp_directory_path() / ("sk-gltf-box-" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::create_directories(copy);
  fs::copy_file(box / "Box.gltf", copy / "Box.gltf");
  SceneTestApp t;
  const Loaded missing = load_sample(t, copy, "Box.gltf");
  fs::remove_all(copy);
  ASSERT_TRUE(missing.state.is_failed());
  EXPECT_NE(missing.state.error->reason.find("Box0.bin"), std::string::npos) << missing.state.error->reason;
}

TEST(GltfSamples, StripsFansAndLoopsBecomeLists) {
  const fs::path modes = samples_folder() / "MeshPrimitiveModes";
  if (!fs::exists(modes / "MeshPrimitiveModes.gltf")) GTEST_SKIP() << "no MeshPrimitiveModes sample";
  SceneTestApp t;
  const Loaded loaded = load_sample(t, modes, "MeshPrimitiveModes.gltf");
  ASSERT_TRUE(loaded.state.is_loaded()) << (loaded.state.error ? loaded.state.error->reason : "");
  // The meshes in the file's order: points, lines, line loop, line strip, triangles, triangle strip,
  // triangle fan (the sample's own names).
  std::map<std::string, const Mesh*> by_name;
  for (const auto& mesh_handle : loaded.gltf->meshes) {
    const GltfMesh* mesh = t.get(mesh_handle);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->primitives.size(), 1u) << mesh->name;
    by_name[mesh->name] = t.get(mesh->primitives[0].mesh);
  }
  struct Expect {
    const char* mesh;
    PrimitiveTopology topology;
    std::size_t per_item;
  } expects[] = {{"mesh with POINTS", PrimitiveTopology::PointList, 1},
                 {"mesh with LINES", PrimitiveTopology::LineList, 2},
                 {"mesh with LINE_LOOP", PrimitiveTopology::LineList, 2},
                 {"mesh with LINE_STRIP", PrimitiveTopology::LineList, 2},
                 {"mesh with TRIANGLES", PrimitiveTopology::TriangleList, 3},
                 {"mesh with GL_TRIANGLE_STRIP", PrimitiveTopology::TriangleList, 3},
                 {"mesh with GL_TRIANGLE_FAN", PrimitiveTopology::TriangleList, 3}};
  for (const auto& e : expects) {
    SCOPED_TRACE(e.mesh);
    const Mesh* m = by_name[e.mesh];
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->primitive_topology(), e.topology);
    ASSERT_NE(m->indices(), nullptr);
    EXPECT_EQ(m->indices()->len() % e.per_item, 0u);
    EXPECT_GT(m->indices()->len(), 0u);
  }
  // A loop of n corners is n lines; a strip of n corners n - 1 of them.
  ASSERT_TRUE(by_name["mesh with LINE_LOOP"] && by_name["mesh with LINE_STRIP"]);
  EXPECT_EQ(by_name["mesh with LINE_LOOP"]->indices()->len(), by_name["mesh with LINE_STRIP"]->indices()->len() + 2);
}

// Spawns the file's first scene under a new entity and runs a frame so that its copy is made.
ecs::Entity spawn_first_scene(SceneTestApp& t, const Gltf& gltf) {
  const auto root = t.world().spawn(SceneRoot(gltf.scenes.at(0)), Name("root"));
  t.app.update();
  return root;
}

// The Cameras sample: a perspective and an orthographic camera, each on a node of its own, load as the
// file gives them and make their nodes cameras (not active: the app chooses one).
TEST(GltfSamples, CamerasLoadOnTheirNodes) {
  const fs::path folder = samples_folder() / "Cameras";
  if (!fs::exists(folder / "Cameras.gltf")) GTEST_SKIP() << "no Cameras sample";
  SceneTestApp t;
  const Loaded loaded = load_sample(t, folder, "Cameras.gltf");
  ASSERT_TRUE(loaded.state.is_loaded()) << (loaded.state.error ? loaded.state.error->reason : "");
  ASSERT_EQ(loaded.gltf->cameras.size(), 2u);
  const GltfCamera& perspective = loaded.gltf->cameras[0];
  EXPECT_TRUE(perspective.perspective);
  EXPECT_FLOAT_EQ(perspective.yfov, 0.7f);
  EXPECT_FLOAT_EQ(perspective.aspect_ratio, 1.0f);
  EXPECT_FLOAT_EQ(perspective.znear, 0.01f);
  EXPECT_FLOAT_EQ(perspective.zfar, 100.0f);
  const GltfCamera& orthographic = loaded.gltf->cameras[1];
  EXPECT_FALSE(orthographic.perspective);
  EXPECT_FLOAT_EQ(orthographic.xmag, 1.0f);
  EXPECT_FLOAT_EQ(orthographic.ymag, 1.0f);
  ASSERT_EQ(loaded.gltf->nodes.size(), 3u);
  EXPECT_EQ(t.get(loaded.gltf->nodes[1])->camera, std::optional<std::uint32_t>(0));
  EXPECT_EQ(t.get(loaded.gltf->nodes[0])->camera, std::nullopt);

  const auto root = spawn_first_scene(t, *loaded.gltf);
  const auto first = t.child_named(root, "GltfNode1"), second = t.child_named(root, "GltfNode2");
  ASSERT_TRUE(first && second) << ::testing::PrintToString(t.child_names(root));
  for (const auto e : {*first, *second}) {
    EXPECT_TRUE(t.world().has<Camera3d>(e));
    ASSERT_TRUE(t.world().get<Camera>(e));
    EXPECT_FALSE(t.world().get<Camera>(e)->is_active);
  }
  const Projection* p = t.world().get<Projection>(*first);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_perspective());
  EXPECT_FLOAT_EQ(p->perspective_values.fov_y, 0.7f);
  EXPECT_FLOAT_EQ(p->perspective_values.near, 0.01f);
  EXPECT_FLOAT_EQ(p->perspective_values.far, 100.0f);
  const Projection* o = t.world().get<Projection>(*second);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->is_perspective());
  EXPECT_FLOAT_EQ(o->orthographic_values.far, 100.0f);
  EXPECT_FLOAT_EQ(o->orthographic_values.area_height, 2.0f);
  EXPECT_FALSE(t.world().has<Camera>(*t.child_named(root, "GltfNode0")));
}

// The morph samples: each primitive's mesh holds its targets' displacements, and its entity the default
// weights (SimpleMorph's mesh gives 0.5 and 0.5).
TEST(GltfSamples, MorphTargetsAndTheirWeightsLoad) {
  struct Sample {
    const char* folder;
    const char* file;
    std::vector<float> weights;
  };
  for (const Sample& sample : {Sample{"SimpleMorph", "SimpleMorph.gltf", {0.5f, 0.5f}},
                               Sample{"AnimatedMorphCube", "AnimatedMorphCube.glb", {}}}) {
    SCOPED_TRACE(sample.file);
    const fs::path folder = samples_folder() / sample.folder;
    if (!fs::exists(folder / sample.file)) GTEST_SKIP() << "no " << sample.folder << " sample";
    SceneTestApp t;
    const Loaded loaded = load_sample(t, folder, sample.file);
    ASSERT_TRUE(loaded.state.is_loaded()) << (loaded.state.error ? loaded.state.error->reason : "");
    const GltfMesh* mesh = t.get(loaded.gltf->meshes.at(0));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->primitives.size(), 1u);
    EXPECT_EQ(mesh->primitives[0].morph_target_count, 2u);
    const Mesh* data = t.get(mesh->primitives[0].mesh);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->morph_targets().size(), 2u);
    for (const MorphTarget& target : data->morph_targets()) {
      EXPECT_EQ(target.positions.size(), data->count_vertices());
      EXPECT_TRUE(std::any_of(target.positions.begin(), target.positions.end(), [](const Vec3& d) {
        return d.length() > 0;
      })) << "a target that moves nothing";
    }
    EXPECT_EQ(mesh->weights.size(), 2u);
    if (!sample.weights.empty()) {
      EXPECT_EQ(mesh->weights, sample.weights);
    }
    // The primitive's entity carries the weights.
    const auto root = spawn_first_scene(t, *loaded.gltf);
    std::vector<ecs::Entity> stack{root};
    const MeshMorphWeights* weights = nullptr;
    while (!stack.empty() && weights == nullptr) {
      const auto e = stack.back();
      stack.pop_back();
      weights = t.world().get<MeshMorphWeights>(e);
      if (auto* kids = t.world().get<ecs::Children>(e)) stack.insert(stack.end(), kids->list.begin(), kids->list.end());
    }
    ASSERT_NE(weights, nullptr) << "no entity carries the morph weights";
    EXPECT_EQ(weights->weights, mesh->weights);
  }
}

// Punctual lights (KHR_lights_punctual; no public sample here has them): a point, a spot and a directional
// light on three nodes, with the file's colours, ranges and angles, the intensities in the engine's units.
TEST(GltfLights, PunctualLightsLoadOnTheirNodes) {
  const std::string text = R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_lights_punctual"],)"
                           R"("extensions":{"KHR_lights_punctual":{"lights":[)"
                           R"({"name":"lamp","type":"point","color":[1,0.5,0.25],"intensity":2,"range":7},)"
                           R"({"type":"spot","intensity":3,"spot":{"innerConeAngle":0.2,"outerConeAngle":0.6}},)"
                           R"({"type":"directional","color":[0.9,0.9,1],"intensity":1500}]}},)"
                           R"("scene":0,"scenes":[{"nodes":[0,1,2,3]}],"nodes":[)"
                           R"({"name":"p","extensions":{"KHR_lights_punctual":{"light":0}}},)"
                           R"({"name":"s","extensions":{"KHR_lights_punctual":{"light":1}}},)"
                           R"({"name":"d","extensions":{"KHR_lights_punctual":{"light":2}}},{"name":"none"}]})";
  SceneTestApp t;
  t.add_file("lights.gltf", std::vector<std::uint8_t>(text.begin(), text.end()));
  auto h = t.server().load<Gltf>("embedded://lights.gltf");
  const LoadState state = t.settle(h.untyped_id());
  ASSERT_TRUE(state.is_loaded()) << (state.error ? state.error->reason : "");
  const Gltf* gltf = t.get(h);
  ASSERT_EQ(gltf->lights.size(), 3u);
  EXPECT_EQ(gltf->lights[0].name, "lamp");
  EXPECT_EQ(gltf->lights[0].range, std::optional<float>(7.0f));
  EXPECT_EQ(gltf->lights[1].range, std::nullopt);
  const auto root = spawn_first_scene(t, *gltf);
  const auto node = [&](const char* name) { return *t.child_named(root, name); };
  const PointLight* point = t.world().get<PointLight>(node("p"));
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->intensity, 2 * 4 * 3.14159265f, 1e-3f) << "candela become lumens";
  EXPECT_EQ(point->color, Color::linear_rgba(1, 0.5f, 0.25f));
  EXPECT_FLOAT_EQ(point->range, 7.0f);
  const SpotLight* spot = t.world().get<SpotLight>(node("s"));
  ASSERT_TRUE(spot);
  EXPECT_FLOAT_EQ(spot->inner_angle, 0.2f);
  EXPECT_FLOAT_EQ(spot->outer_angle, 0.6f);
  EXPECT_EQ(spot->color, Color::white());
  EXPECT_FLOAT_EQ(spot->range, SpotLight{}.range) << "an unlimited range is the engine's default";
  const DirectionalLight* sun = t.world().get<DirectionalLight>(node("d"));
  ASSERT_TRUE(sun);
  EXPECT_FLOAT_EQ(sun->illuminance, 1500.0f);
  EXPECT_FALSE(t.world().has<PointLight>(node("none")) || t.world().has<SpotLight>(node("none")) ||
               t.world().has<DirectionalLight>(node("none")));

  // A node that names a light the file lacks, and a spot whose cone is not a cone, fail the load.
  for (const auto& [from, to, reason] :
       {std::tuple{std::string(R"("light":2)"), std::string(R"("light":9)"),
                   "node 2 names a light that does not exist"},
        std::tuple{std::string(R"("innerConeAngle":0.2)"), std::string(R"("innerConeAngle":0.8)"),
                   "light 1 has invalid values"}}) {
    std::string bad = text;
    bad.replace(bad.find(from), from.size(), to);
    auto parsed = parse_gltf(std::vector<std::uint8_t>(bad.begin(), bad.end()));
    ASSERT_FALSE(parsed) << reason;
    EXPECT_EQ(parsed.error(), reason);
  }
}

// Three sibling nodes of one name, one channel on the second: each node is a target of its own, so the
// channel moves that node only.
TEST(GltfAnimationTargets, NodesOfOneNameAreTargetsOfTheirOwn) {
  const std::string text =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"rig","children":[1,2,3]},{"name":"leg"},{"name":"leg"},{"name":"leg"}],"buffers":[{"byteLength":32,"uri":"data:application/octet-stream;base64,AAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAACAPwAAAAA="}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":8},{"buffer":0,"byteOffset":8,"byteLength":24}],"accessors":[{"bufferView":0,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},{"bufferView":1,"componentType":5126,"count":2,"type":"VEC3"}],"animations":[{"channels":[{"sampler":0,"target":{"node":2,"path":"translation"}}],"samplers":[{"input":0,"output":1}]}]})";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto parsed = parse_gltf(bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->nodes.size(), 4u);
  ASSERT_TRUE(parsed->nodes[1].target && parsed->nodes[2].target && parsed->nodes[3].target);
  EXPECT_NE(*parsed->nodes[1].target, *parsed->nodes[2].target);
  EXPECT_NE(*parsed->nodes[2].target, *parsed->nodes[3].target);
  EXPECT_NE(*parsed->nodes[1].target, *parsed->nodes[3].target);
  // A uniquely named node keeps the plain path of names, as clips made for another file name it.
  const std::vector<std::string> plain{"rig", "leg"};
  EXPECT_EQ(*parsed->nodes[1].target, AnimationTargetId::from_names(plain));
}

}  // namespace
