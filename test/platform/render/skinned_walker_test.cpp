// The skinned walker of the glTF fixtures on the Vulkan back-end (lavapipe in the test run), offscreen,
// at a fixed pose of its walk clip: the same image as the walker skinned on the CPU and drawn as a plain
// mesh, a reviewed golden image, and no validation message; on the Null back-end, the draw's joint palette.
// SK_UPDATE_GOLDEN=1 writes the capture over the golden instead of comparing with it.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "pbr_reference.hpp"
#include "png_reader.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;
namespace fx = fixtures::gltf_scenes;

constexpr std::uint32_t kWidth = 96, kHeight = 96;
constexpr float kPoseTime = 0.4f;  // walk: the hip and knee both bent
const char* const kGolden = SK_RENDER_GOLDEN_DIR "/skinned_walker.png";

using pbr_reference::rotation_to;

// The mesh with every vertex moved by the weighted sum of its joints' matrices, and its normal by that
// sum's inverse transpose (the cofactor matrix, up to a positive factor), as the vertex shader does.
Mesh skinned_on_cpu(const Mesh& mesh, const std::vector<Mat4>& palette) {
  const auto positions = *mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  const auto normals = *mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL);
  const auto joints = *mesh.attribute_values<std::array<std::uint16_t, 4>>(Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto weights = *mesh.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  std::vector<Vec3> moved, turned;
  for (std::size_t v = 0; v < positions.size(); ++v) {
    Vec4 c0{0, 0, 0, 0}, c1 = c0, c2 = c0, c3 = c0;
    for (int k = 0; k < 4; ++k) {
      const Mat4& m = palette[std::min<std::size_t>(joints[v][k], palette.size() - 1)];
      const float w = weights[v][k];
      c0 = c0 + m.x_axis * w;
      c1 = c1 + m.y_axis * w;
      c2 = c2 + m.z_axis * w;
      c3 = c3 + m.w_axis * w;
    }
    const Vec3 p = positions[v], n = normals[v];
    moved.push_back((c0 * p.x + c1 * p.y + c2 * p.z + c3).truncate());
    const Vec3 x = c0.truncate(), y = c1.truncate(), z = c2.truncate();
    const Vec3 cx = y.cross(z), cy = z.cross(x), cz = x.cross(y);
    turned.push_back((cx * n.x + cy * n.y + cz * n.z).normalize_or_zero());
  }
  Mesh out;
  out.insert_attribute(Mesh::ATTRIBUTE_POSITION, moved);
  out.insert_attribute(Mesh::ATTRIBUTE_NORMAL, turned);
  out.insert_indices(*mesh.indices());
  return out;
}

// Frames until the asset and its dependencies are in (or a few seconds pass).
bool settle(RenderTestApp& t, UntypedAssetId id) {
  auto& server = t.world().resource<AssetServer>();
  for (int i = 0; i < 4000; ++i) {
    t.app.update();
    if (!server.recursive_dependency_load_state(id).is_loading()) return server.load_state(id).is_loaded();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

ecs::Entity child_named(RenderTestApp& t, ecs::Entity parent, std::string_view name) {
  for (auto c : t.world().get<ecs::Children>(parent)->list)
    if (auto* n = t.world().get<ecs::Name>(c); n && n->value == name) return c;
  ADD_FAILURE() << "no child " << name;
  return parent;
}

// The fixtures' walker spawned under `root`, its walk clip paused at `time`.
struct PosedWalker {
  ecs::Entity root, walker, body;
  AnimationNodeIndex walk;
};
std::optional<PosedWalker> spawn_posed_walker(RenderTestApp& t, float time) {
  t.app.add_plugins(GltfPlugin{});
  t.world().resource<EmbeddedAssets>().insert("walker.glb", fx::walker_glb());
  auto gltf = t.world().resource<AssetServer>().load<Gltf>("embedded://walker.glb");
  if (!settle(t, gltf.untyped_id())) return std::nullopt;
  const Gltf& g = *t.world().resource<Assets<Gltf>>().get(gltf);
  auto [graph, walk] = AnimationGraph::from_clip(g.named_animations.at("walk"));
  auto graph_handle = t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
  PosedWalker w;
  w.walk = walk;
  w.root = t.world().spawn(SceneRoot(*g.default_scene));
  t.app.update();
  w.walker = child_named(t, w.root, "walker");
  w.body = child_named(t, child_named(t, w.walker, "body"), "body_mesh");
  t.world().insert(w.walker, AnimationGraphHandle{graph_handle});
  t.world().get_mut<AnimationPlayer>(w.walker)->play(walk).pause().seek_to(time);
  return w;
}

std::vector<Mat4> palette_of(RenderTestApp& t, ecs::Entity body) {
  const auto* skin = t.world().get<SkinnedMesh>(body);
  if (!skin) return {};
  return joint_matrices(t.world(), *skin,
                        *t.world().resource<Assets<SkinnedMeshInverseBindposes>>().get(skin->inverse_bindposes));
}

class SkinnedWalker : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t_->renderer() || t_->renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(t_->renderer()->validation_enabled()) << "the validation layers are not installed";
    target_ = t_->images().add(Image::new_render_target(kWidth, kHeight, TextureFormat::Rgba8UnormSrgb));
  }
  void TearDown() override {
    if (t_) t_->expect_no_errors();
  }
  std::optional<Image> capture() { return t_->capture(target_); }

  std::unique_ptr<RenderTestApp> t_;
  Handle<Image> target_;
};

TEST_F(SkinnedWalker, PosedWalkerMatchesCpuSkinningAndTheGolden) {
  const auto posed = spawn_posed_walker(*t_, kPoseTime);
  ASSERT_TRUE(posed);

  Camera cam;
  cam.target = RenderTarget::image(target_);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t_->world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.9f, 1.0f, 0.1f, 100.0f),
                    Transform::from_xyz(-0.8f, 1.2f, 4.0f), Exposure{0.0f}, AmbientLight{Color::white(), 0.3f});
  t_->world().spawn(DirectionalLight{Color::white(), 2.5f}, Transform::from_rotation(rotation_to({0.4f, 0.6f, 1.0f})));
  t_->app.update();
  auto skinned = capture();
  ASSERT_TRUE(skinned);

  // The same pose skinned on the CPU from the bones' world transforms, drawn as a plain mesh.
  const auto palette = palette_of(*t_, posed->body);
  ASSERT_EQ(palette.size(), 3u);
  const Mesh& bind = *t_->meshes().get(t_->world().get<Mesh3d>(posed->body)->handle);
  const auto material = t_->world().get<MeshMaterial3d<StandardMaterial>>(posed->body)->handle;
  t_->world().despawn(posed->root);
  t_->world().spawn(Mesh3d{t_->meshes().add(skinned_on_cpu(bind, palette))},
                    MeshMaterial3d<StandardMaterial>{material});
  t_->app.update();
  auto reference = capture();
  ASSERT_TRUE(reference);

  const auto& a = *skinned->data;
  const auto& b = *reference->data;
  ASSERT_EQ(a.size(), std::size_t{kWidth} * kHeight * 4);
  int lit = 0, shifted_edges = 0;
  for (std::size_t p = 0; p < a.size(); p += 4) {
    if (a[p] || a[p + 1] || a[p + 2]) ++lit;
    int worst = 0;
    for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(a[p + ch] - b[p + ch]));
    // Rasterisation of the two may differ by a rounding on the silhouette; inside, only by a level or two.
    if (worst > 3) ++shifted_edges;
  }
  EXPECT_GT(lit, 300) << "the walker covers part of the image";
  EXPECT_LE(shifted_edges, 4) << "the GPU-skinned walker differs from the CPU-skinned one";

  if (std::getenv("SK_UPDATE_GOLDEN")) {
    auto png = encode_png(*skinned);
    ASSERT_TRUE(png) << png.error();
    std::ofstream(kGolden, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    GTEST_SKIP() << "golden written to " << kGolden;
  }
  const auto golden = read_test_png(kGolden);
  ASSERT_TRUE(golden) << "cannot read " << kGolden;
  ASSERT_EQ(golden->width, kWidth);
  ASSERT_EQ(golden->height, kHeight);
  int off = 0;
  for (std::size_t p = 0; p < a.size(); ++p)
    if (std::abs(a[p] - golden->rgba[p]) > 2) ++off;
  EXPECT_EQ(off, 0) << "channels more than 2 levels from the golden";
}

// On the Null back-end: the skinned body draws with the skinning pipeline, its joint palette bound as a
// third group; the palette buffer holds the joints' matrices and is written again only when they move.
TEST(SkinnedWalkerDraws, PaletteIsBoundAndWrittenOnlyWhenAJointMoves) {
  RenderTestApp t{gpu::Backends::null(), true, true, true};
  ASSERT_TRUE(t.null());
  const auto posed = spawn_posed_walker(t, kPoseTime);
  ASSERT_TRUE(posed);
  t.world().spawn(Camera3d{}, Projection::perspective(0.9f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(-0.8f, 1.2f, 4.0f));
  t.app.update();
  t.app.update();
  auto skinned_draw = [&]() -> const gpu::MeshDraw* {
    for (auto& d : t.main_pass().draws)
      if (d.bind_group_count == 3) return &d;
    return nullptr;
  };
  const auto* draw = skinned_draw();
  ASSERT_TRUE(draw) << "no draw with a joint palette";
  const auto* pipeline = t.null()->pipeline(draw->pipeline);
  ASSERT_TRUE(pipeline);
  EXPECT_NE(std::find(pipeline->defines.begin(), pipeline->defines.end(),
                      std::pair<std::string, std::string>{"SKINNED", "1"}),
            pipeline->defines.end());
  EXPECT_EQ(draw->vertex_buffer_count, 4) << "positions, normals, joints, weights";
  const auto* group = t.null()->bind_group(draw->bind_groups[2]);
  ASSERT_TRUE(group);
  const gpu::BufferId palette_buffer = group->entries.at(0).buffer;
  auto expect_palette = [&](const char* what) {
    const auto palette = palette_of(t, posed->body);
    ASSERT_EQ(palette.size(), 3u) << what;
    // The bounds pass's palette is the one drawn: one palette per frame.
    const auto* stored = t.world().get<SkinPalette>(posed->body);
    ASSERT_TRUE(stored) << what;
    EXPECT_EQ(stored->matrices, palette) << what;
    std::vector<float> want;
    for (const Mat4& m : palette)
      for (float f : m.to_cols_array()) want.push_back(f);
    const auto* bytes = t.null()->buffer_bytes(palette_buffer);
    ASSERT_TRUE(bytes && bytes->size() == want.size() * 4) << what;
    std::vector<float> got(want.size());
    std::memcpy(got.data(), bytes->data(), bytes->size());
    EXPECT_EQ(got, want) << what;
  };
  expect_palette("posed");
  auto writes = [&] {
    return std::count_if(t.null()->buffer_writes().begin(), t.null()->buffer_writes().end(),
                         [&](const auto& w) { return w.buffer == palette_buffer; });
  };
  const auto still = writes();
  for (int i = 0; i < 3; ++i) t.app.update();
  EXPECT_EQ(writes(), still) << "a still pose is not written again";
  t.world().get_mut<AnimationPlayer>(posed->walker)->animation_mut(posed->walk)->seek_to(0.8f);
  t.app.update();
  t.app.update();
  EXPECT_EQ(writes(), still + 1);
  expect_palette("moved");
  // Without its joints' palette the body draws as a plain mesh.
  t.world().remove<SkinnedMesh>(posed->body);
  t.app.update();
  EXPECT_FALSE(skinned_draw());
}

}  // namespace
