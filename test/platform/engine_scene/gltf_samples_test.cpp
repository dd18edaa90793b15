// The public glTF sample models (read from the shared folder beside the checkout, skipped where it is
// absent; never copied into the repository): every one loads as far as its features allow, a .gltf with
// its buffer beside it included; a missing buffer names the file; strips, fans and loops become lists;
// nodes of one name are animated each on its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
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
