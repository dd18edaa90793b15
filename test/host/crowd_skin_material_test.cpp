// The crowd skin material: its pose codes, mesh tags and pose-buffer indexing on the CPU; on the Null
// back-end, which variant each mesh is drawn with and that the part's tag reaches the draw; and on the
// Vulkan back-end (lavapipe, validation on) the walker baked and drawn as a crowd part at three pose
// codes, against the same mesh skinned on the CPU from the clip's own values and drawn plainly, and
// against the engine's own skinned walker of the file paused at the same clip times; and the takeover
// runs' walker drawn by the crowd against its engine-skinned model at the same time of its walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/crowd_gpu/present.hpp"
#include "app/crowd_gpu/registry.hpp"
#include "app/crowd_gpu/skin_material.hpp"
#include "engine/animation/graph.hpp"
#include "engine/animation/player.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

namespace fx = fixtures::gltf_scenes;
using namespace engine;

// Three frames of one slot a frame: frame f translates by (f, 10 f, 0).
std::vector<Mat4> three_frames(std::uint32_t slots) {
  std::vector<Mat4> out;
  for (std::uint32_t f = 0; f < 3; ++f)
    for (std::uint32_t s = 0; s < slots; ++s) {
      Mat4 m;
      m.w_axis = {static_cast<float>(f), 10.0f * f, static_cast<float>(s), 1};
      out.push_back(m);
    }
  return out;
}

TEST(CrowdSkinMaterial, PoseCodesTagsAndTheBufferAsTheShadersReadIt) {
  struct Case {
    const char* name;
    std::uint32_t frame, step;
    std::uint16_t code;
    float x;  // of slot 1's translation at that code
  };
  const Case cases[] = {{"frame 0", 0, 0, 0x0000, 0.0f},
                        {"frame 1 exactly", 1, 0, 0x0010, 1.0f},
                        {"step 15 is frame 2 itself", 1, 15, 0x001F, 2.0f},
                        {"step 8 blends 8/15 of the way", 1, 8, 0x0018, 1.0f + 8.0f / 15.0f},
                        {"the last frame reads itself past the end", 2, 15, 0x002F, 2.0f},
                        {"a frame beyond the buffer reads its last entry", 200, 3, 0x0C83, 2.0f}};
  const auto poses = three_frames(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crowd_pose_code(c.frame, c.step), c.code);
    const Mat4 m = crowd_pose_matrix(poses, 2, 1, c.code);
    EXPECT_NEAR(m.w_axis.x, c.x, 1e-6f);
    EXPECT_NEAR(m.w_axis.y, 10.0f * c.x, 1e-5f);
    EXPECT_EQ(m.w_axis.z, 1.0f) << "slot 1 of every frame";
    EXPECT_EQ(m.x_axis, (Vec4{1, 0, 0, 0}));
  }
  EXPECT_EQ(crowd_pose_entry(3, 0, 2), 2u);
  EXPECT_EQ(crowd_pose_entry(3, 2, 1), 7u);
  EXPECT_EQ(crowd_pose_entry(4096, 4095, 4095), 4096ull * 4096ull - 1);
  EXPECT_EQ(crowd_mesh_tag(0x0018, 0x0010), 0x00100018u);
  EXPECT_EQ(crowd_mesh_tag(0xFFFF, 0xFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(crowd_pose_matrix({}, 3, 0, 0x0010), Mat4::identity());
}

// A triangle with positions and normals, and the crowd's joint attributes as asked.
Mesh triangle(bool joints, bool weights, VertexFormat weight_format = VertexFormat::Float32x4) {
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(3, Vec3{0, 0, 1}));
  if (joints) m.insert_attribute_bytes(kCrowdJointIndex, std::vector<std::uint8_t>(3 * 8, 0));
  if (weights) {
    MeshVertexAttribute a = kCrowdJointWeight;
    a.format = weight_format;
    m.insert_attribute_bytes(a, std::vector<std::uint8_t>(3 * gpu::vertex_format_size(weight_format), 0));
  }
  return m;
}

bool has_define(const gpu::RenderPipelineDesc& d, const std::string& name) {
  return std::any_of(d.defines.begin(), d.defines.end(), [&](auto& p) { return p.first == name; });
}

TEST(CrowdSkinMaterial, EachMeshGetsItsVariantAndTheTagReachesTheDraw) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  add_crowd_material(t.app);
  auto poses = t.world().resource_mut<Assets<ShaderStorageBuffer>>().add(ShaderStorageBuffer{});
  CrowdMaterial material;
  material.extension.crowd_poses = poses;
  material.extension.crowd_layout = {3, 0, 2, 0};
  auto handle = t.world().resource_mut<Assets<CrowdMaterial>>().add(material);
  auto target = t.images().add(Image::new_render_target(32, 32, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0.3f, 0.3f, 3));
  struct Case {
    const char* name;
    Mesh mesh;
    bool drawn, skinned;
  };
  Case cases[] = {{"both crowd attributes: the skinned variant", triangle(true, true), true, true},
                  {"joints without weights: the rigid variant", triangle(true, false), true, false},
                  {"no crowd attributes: the rigid variant", triangle(false, false), true, false},
                  {"weights in another format: left out", triangle(true, true, VertexFormat::Float32x2), false, false}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t tag = crowd_mesh_tag(0x0018, 0x0010);
    auto part = t.world().spawn(Mesh3d{t.meshes().add(std::move(c.mesh))}, MeshMaterial3d<CrowdMaterial>{handle},
                                MeshTag{tag}, Transform{});
    t.null()->clear_frames();
    for (int i = 0; i < 3; ++i) t.app.update();
    const auto& draws = t.main_pass().draws;
    ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
    t.world().despawn(part);
    if (!c.drawn) continue;
    EXPECT_EQ(draws[0].first_instance, tag);
    const gpu::RenderPipelineDesc* d = t.null()->pipeline(draws[0].pipeline);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->vertex_shader, kCrowdVertexShader);
    EXPECT_EQ(has_define(*d, "CROWD_SKINNED"), c.skinned);
    std::vector<std::uint32_t> locations;
    for (auto& b : d->vertex_buffers)
      for (auto& a : b.attributes) locations.push_back(a.location);
    const bool crowd_inputs = std::count(locations.begin(), locations.end(), 8u) == 1 &&
                              std::count(locations.begin(), locations.end(), 9u) == 1;
    EXPECT_EQ(crowd_inputs, c.skinned);
  }
  t.expect_no_errors();
}

// The walker with one clip, "bend": the knee slides along +x by 1.5 over 0.1 s, so that baked frame f
// (at f / 30 s) has it 0.5 f along; the hip and its vertices stay.
std::vector<fx::Clip> bend_clip() {
  fx::Curve knee{"knee", "translation", fx::Sampler::Linear, {0.0f, 0.1f}, {0, 1, 0, 1.5f, 1, 0}};
  return {fx::Clip{"bend", {knee}}};
}

// The walker's mesh skinned on the CPU with the knee `shift` along x: each vertex moves by the weights of
// the joints at and below the knee (joints 1 and 2 of the skin hip, knee, ankle).
Mesh skinned_on_cpu(const Mesh& source, float shift) {
  Mesh m(PrimitiveTopology::TriangleList);
  auto positions = *source.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  auto weights = *source.attribute_values<Vec4>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  const auto& joint_bytes = source.attribute(Mesh::ATTRIBUTE_JOINT_INDEX)->bytes;
  std::vector<Vec3> moved(positions.begin(), positions.end());
  for (std::size_t v = 0; v < moved.size(); ++v) {
    std::uint16_t j[4];
    std::memcpy(j, joint_bytes.data() + v * 8, 8);
    const float w[4] = {weights[v].x, weights[v].y, weights[v].z, weights[v].w};
    float below = 0;
    for (int k = 0; k < 4; ++k)
      if (j[k] >= 1) below += w[k];
    moved[v].x += shift * below;
  }
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, moved);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL,
                     std::vector<Vec3>(source.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL)->begin(),
                                       source.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL)->end()));
  if (auto indices = source.indices()) m.insert_indices(*indices);
  return m;
}

// The walker baked and drawn as a crowd part at three codes against the CPU-skinned reference and against
// the engine's own skinned walker of the same file, its player paused at the clip time of the code; with
// `prepasses` the camera draws depth, normals and motion vectors first, and the main pass shades only what
// the crowd's prepass stage placed at the very same depth.
void expect_posed_by_codes(bool prepasses) {
  constexpr std::uint32_t kSize = 64;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(GltfPlugin{});
  add_crowd_preparation(t.app);
  t.world().resource<EmbeddedAssets>().insert("bend.glb", fx::walker_glb_with(6, bend_clip()));
  const std::string key = "embedded://bend.glb";
  // Kept for the engine's own walker below (the registry lets its handle go once the model is ready).
  const auto document = t.world().resource<AssetServer>().load<Gltf>(key);
  t.world().resource_mut<CrowdRegistry>().ensure(key, t.world().resource<AssetServer>());
  // Frames until the bake is done (it runs on its own thread; the cap is far above any bake here).
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto ready = [&] { return std::get_if<CrowdReady>(&t.world().resource_mut<CrowdRegistry>().models.at(key)); };
  while (!ready() && !std::holds_alternative<CrowdFailed>(t.world().resource_mut<CrowdRegistry>().models.at(key)) &&
         std::chrono::steady_clock::now() < cap) {
    t.app.update();
    std::this_thread::yield();
  }
  CrowdReady* model = ready();
  ASSERT_TRUE(model) << "the walker did not become ready";
  ASSERT_EQ(model->pending.primitives.size(), 1u);
  auto set = crowd_material_set(*model, {}, t.world().resource<Assets<StandardMaterial>>(),
                                t.world().resource_mut<Assets<CrowdMaterial>>(), t.world().resource<AssetServer>());
  ASSERT_TRUE(set && set->size() == 1);
  // Unlit, so that the comparison does not hang on lighting; the pose is what is compared.
  CrowdMaterial* crowd = t.world().resource_mut<Assets<CrowdMaterial>>().get_mut((*set)[0]);
  crowd->base.unlit = true;
  auto plain = t.materials().add(crowd->base);

  // The source mesh of the crowd mesh: the walker's own primitive.
  const Mesh* crowd_mesh = t.meshes().get(model->pending.primitives[0].mesh);
  ASSERT_TRUE(crowd_mesh);
  Mesh source = *crowd_mesh;
  source.insert_attribute_bytes(Mesh::ATTRIBUTE_JOINT_INDEX, crowd_mesh->attribute(kCrowdJointIndex)->bytes);
  source.insert_attribute_bytes(Mesh::ATTRIBUTE_JOINT_WEIGHT, crowd_mesh->attribute(kCrowdJointWeight)->bytes);

  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  const auto camera =
      t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                      Transform::from_xyz(0.5f, 1.5f, 7));
  if (prepasses) t.world().insert(camera, DepthPrepass{}, NormalPrepass{}, MotionVectorPrepass{});
  const auto part = t.world().spawn(Mesh3d{model->pending.primitives[0].mesh}, MeshMaterial3d<CrowdMaterial>{(*set)[0]},
                                    MeshTag{0}, Transform{}, Visibility::Hidden);
  const auto reference = t.world().spawn(Mesh3d{t.meshes().add(skinned_on_cpu(source, 0))},
                                         MeshMaterial3d<StandardMaterial>{plain}, Transform{}, Visibility::Hidden);
  // The engine's skinned walker: the file's scene, its player on "bend", wearing the same unlit surface.
  const Gltf* doc = t.world().resource<Assets<Gltf>>().get(document);
  ASSERT_TRUE(doc);
  auto [bend, bend_node] = AnimationGraph::from_clip(doc->named_animations.at("bend"));
  const auto bend_graph = t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(bend));
  const auto engine_walker = t.world().spawn(SceneRoot(*doc->default_scene), Transform{}, Visibility::Hidden);
  std::optional<ecs::Entity> player;
  for (int i = 0; i < 30 && !player; ++i) {
    t.app.update();
    const auto* kids = t.world().get<ecs::Children>(engine_walker);
    if (kids && !kids->list.empty() && t.world().get<AnimationPlayer>(kids->list.front())) player = kids->list.front();
  }
  ASSERT_TRUE(player) << "the engine's walker did not spawn";
  t.world().insert(*player, AnimationGraphHandle{bend_graph});
  std::vector<ecs::Entity> skinned;
  engine::render::detail::for_each<ecs::Entity, const SkinnedMesh&>(
      t.world(), [&](const auto& item) { skinned.push_back(std::get<0>(item)); });
  ASSERT_EQ(skinned.size(), 1u);
  t.world().get_mut<MeshMaterial3d<StandardMaterial>>(skinned[0])->handle = plain;

  auto shot = [&] {
    for (int i = 0; i < 3; ++i) t.app.update();
    return t.capture(target);
  };
  // Shows one of the three, hides the other two, and takes the frame.
  auto shot_of = [&](ecs::Entity shown) {
    for (const ecs::Entity e : {part, reference, engine_walker})
      *t.world().get_mut<Visibility>(e) = e == shown ? Visibility::Visible : Visibility::Hidden;
    return shot();
  };
  // The largest channel difference, and how many pixels `want` lights.
  auto compare = [](const Image& drawn, const Image& want) {
    int worst = 0, lit = 0;
    for (std::size_t i = 0; i < drawn.data->size(); i += 4)
      for (int k = 0; k < 3; ++k) {
        worst = std::max(worst, std::abs(int((*drawn.data)[i + k]) - int((*want.data)[i + k])));
        if (k == 0 && (*want.data)[i] > 0) ++lit;
      }
    return std::pair{worst, lit};
  };
  struct Case {
    const char* name;
    std::uint16_t code;
    float shift;
    float seconds;  // the clip time the code poses: baked frame f lies at f / 30 s
  };
  const Case cases[] = {
      {"0x0010: frame 1", 0x0010, 0.5f, 1.0f / 30.0f},
      {"0x001F: frame 2", 0x001F, 1.0f, 2.0f / 30.0f},
      {"0x0018: 8/15 from frame 1 to 2", 0x0018, 0.5f + 0.5f * 8.0f / 15.0f, (1.0f + 8.0f / 15.0f) / 30.0f}};
  std::optional<Image> first_crowd;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.world().get_mut<MeshTag>(part)->value = crowd_mesh_tag(c.code, c.code);
    const auto drawn = shot_of(part);
    t.world().get_mut<Mesh3d>(reference)->handle = t.meshes().add(skinned_on_cpu(source, c.shift));
    const auto want = shot_of(reference);
    t.world().get_mut<AnimationPlayer>(*player)->play(bend_node).seek_to(c.seconds).pause();
    const auto engine_drawn = shot_of(engine_walker);
    ASSERT_TRUE(drawn && want && engine_drawn);
    const auto [worst, lit] = compare(*drawn, *want);
    EXPECT_LE(worst, 2);
    EXPECT_GT(lit, 40) << "the walker is in view";
    const auto [engine_worst, engine_lit] = compare(*drawn, *engine_drawn);
    EXPECT_LE(engine_worst, 2) << "against the engine's skinned walker";
    EXPECT_GT(engine_lit, 40) << "the engine's walker is in view";
    if (!first_crowd)
      first_crowd = drawn;
    else
      EXPECT_NE(*first_crowd->data, *drawn->data) << "another code, another pose";
  }
  t.expect_no_errors();
}

// A lit quad facing the camera drawn as a rigid crowd part whose pose mirrors it or flattens it: its
// normal stays towards the camera and the light, so it is lit as under the identity pose (a normal taken
// through the cofactors alone would point away from both and leave it dark).
TEST(CrowdSkinMaterialGpu, MirroredAndFlattenedPosesKeepTheNormalOutward) {
  constexpr std::uint32_t kSize = 32;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  add_crowd_material(t.app);
  Mesh quad(PrimitiveTopology::TriangleList);
  quad.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
  quad.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 0, 1}));
  quad.insert_indices(Indices::u32({0, 1, 2, 0, 2, 3}));
  auto mesh = t.meshes().add(std::move(quad));
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 3), Exposure{0.0f}, AmbientLight{Color::white(), 0.0f});
  t.world().spawn(DirectionalLight{Color::white(), 2.0f}, Transform{});  // shines along -Z, onto the quad
  struct Case {
    const char* name;
    Vec3 scale;
  };
  const Case cases[] = {{"identity", {1, 1, 1}}, {"mirrored in x", {-1, 1, 1}}, {"flattened in z", {1, 1, 0}}};
  std::optional<int> lit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slot 0 of two frames, both the pose; code 0 reads frame 0 and frame 1.
    Mat4 pose;
    pose.x_axis.x = c.scale.x;
    pose.y_axis.y = c.scale.y;
    pose.z_axis.z = c.scale.z;
    ShaderStorageBuffer buffer;
    buffer.data.resize(2 * sizeof(float) * 16);
    for (int f = 0; f < 2; ++f) std::memcpy(buffer.data.data() + f * 64, pose.to_cols_array().data(), 64);
    CrowdMaterial material;
    material.base.base_color = Color::linear_rgba(0.5f, 0.5f, 0.5f);
    material.base.perceptual_roughness = 1.0f;
    material.base.cull_mode = std::nullopt;
    material.extension.crowd_poses = t.world().resource_mut<Assets<ShaderStorageBuffer>>().add(std::move(buffer));
    material.extension.crowd_layout = {1, 0, 0, 0};
    auto part = t.world().spawn(
        Mesh3d{mesh}, MeshMaterial3d<CrowdMaterial>{t.world().resource_mut<Assets<CrowdMaterial>>().add(material)},
        MeshTag{0}, Transform{});
    for (int i = 0; i < 3; ++i) t.app.update();
    const auto shot = t.capture(target);
    t.world().despawn(part);
    ASSERT_TRUE(shot);
    const int centre = (*shot->data)[(std::size_t{kSize / 2} * kSize + kSize / 2) * 4];
    if (!lit) {
      lit = centre;
      EXPECT_GT(centre, 40) << "the light reaches the quad";
    }
    EXPECT_NEAR(centre, *lit, 2);
  }
  t.expect_no_errors();
}

ecs::Entity child_named(RenderTestApp& t, ecs::Entity parent, std::string_view name) {
  for (auto c : t.world().get<ecs::Children>(parent)->list)
    if (auto* n = t.world().get<ecs::Name>(c); n && n->value == name) return c;
  ADD_FAILURE() << "no child " << name;
  return parent;
}

// The walker of the takeover runs, its walk's hip translation a step curve (jumps at 0.25, 0.5 and 0.75
// s), drawn as a crowd part at the code of a phase and as the engine's skinned model with its walk paused
// at the same time, both unlit: at a baked frame's time the two are the same image; between frames only
// a few silhouette pixels may round the other way (the crowd blends its samples of the cubic knee).
// Within the 1/30 s spans round the jumps the crowd drew the hip partway between its two heights, tens
// to hundreds of pixels off.
TEST(CrowdSkinMaterialGpu, TheCrowdDrawsTheWalkerAsItsEngineSkinnedModel) {
  constexpr std::uint32_t kSize = 128;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(GltfPlugin{});
  add_crowd_preparation(t.app);
  t.world().resource<EmbeddedAssets>().insert("walker.glb", fx::walker_glb_with(6, fx::crowd_walker_curves()));
  const std::string key = "embedded://walker.glb";
  t.world().resource_mut<CrowdRegistry>().ensure(key, t.world().resource<AssetServer>());
  const auto gltf = t.world().resource<AssetServer>().load<Gltf>(key);
  // Frames until the bake is done (it runs on its own thread; the cap is far above any bake here).
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto ready = [&] { return std::get_if<CrowdReady>(&t.world().resource_mut<CrowdRegistry>().models.at(key)); };
  while (!ready() && !std::holds_alternative<CrowdFailed>(t.world().resource_mut<CrowdRegistry>().models.at(key)) &&
         std::chrono::steady_clock::now() < cap) {
    t.app.update();
    std::this_thread::yield();
  }
  CrowdReady* model = ready();
  ASSERT_TRUE(model) << "the walker did not become ready";
  const bake::BakedCrowdClip walk = model->baked.clips.at("walk");
  auto set = crowd_material_set(*model, {}, t.world().resource<Assets<StandardMaterial>>(),
                                t.world().resource_mut<Assets<CrowdMaterial>>(), t.world().resource<AssetServer>());
  ASSERT_TRUE(set && set->size() == 1);
  t.world().resource_mut<Assets<CrowdMaterial>>().get_mut((*set)[0])->base.unlit = true;
  const auto part = t.world().spawn(Mesh3d{model->pending.primitives[0].mesh}, MeshMaterial3d<CrowdMaterial>{(*set)[0]},
                                    MeshTag{0}, Transform{}, Visibility::Hidden);

  const Gltf& g = *t.world().resource<Assets<Gltf>>().get(gltf);
  auto [graph, node] = AnimationGraph::from_clip(g.named_animations.at("walk"));
  const auto graph_handle = t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
  const auto root = t.world().spawn(SceneRoot(*g.default_scene), Transform{}, Visibility::Hidden);
  t.app.update();
  const auto walker = child_named(t, root, "walker");
  const auto body = child_named(t, child_named(t, walker, "body"), "body_mesh");
  t.materials().get_mut(t.world().get<MeshMaterial3d<StandardMaterial>>(body)->handle)->unlit = true;
  t.world().insert(walker, AnimationGraphHandle{graph_handle});
  t.world().get_mut<AnimationPlayer>(walker)->play(node).pause();

  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0.5f, 1.5f, 7));
  auto shot = [&](bool crowd) {
    *t.world().get_mut<Visibility>(part) = crowd ? Visibility::Visible : Visibility::Hidden;
    *t.world().get_mut<Visibility>(root) = crowd ? Visibility::Hidden : Visibility::Visible;
    for (int i = 0; i < 3; ++i) t.app.update();
    return t.capture(target);
  };
  struct Case {
    float phase;
    int edge_pixels;  // the most pixels that may differ by more than 2 levels
  };
  const Case cases[] = {{0.1f, 0},  {0.3f, 0},   {0.6f, 0},  {0.24f, 4}, {0.26f, 4},
                        {0.48f, 4}, {0.499f, 4}, {0.74f, 4}, {0.76f, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    const std::uint16_t code = crowd_clip_code(walk, c.phase);
    t.world().get_mut<MeshTag>(part)->value = crowd_mesh_tag(code, code);
    t.world().get_mut<AnimationPlayer>(walker)->animation_mut(node)->seek_to(c.phase * walk.duration);
    const auto by_crowd = shot(true);
    const auto by_model = shot(false);
    ASSERT_TRUE(by_crowd && by_model);
    int off = 0, lit = 0;
    for (std::size_t i = 0; i < by_crowd->data->size(); i += 4) {
      int d = 0;
      for (int k = 0; k < 3; ++k)
        d = std::max(d, std::abs(int((*by_crowd->data)[i + k]) - int((*by_model->data)[i + k])));
      off += d > 2 ? 1 : 0;
      lit += (*by_model->data)[i] > 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 400) << "the walker is in view";
    EXPECT_LE(off, c.edge_pixels) << "pixels more than 2 levels apart, of " << lit;
  }
  t.expect_no_errors();
}

TEST(CrowdSkinMaterialGpu, TheWalkerIsPosedByItsPoseCodes) { expect_posed_by_codes(false); }
TEST(CrowdSkinMaterialGpu, ThePrepassPlacesThePartWhereTheMainPassShadesIt) { expect_posed_by_codes(true); }

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
