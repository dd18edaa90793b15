// The crowd skin material: its pose codes, mesh tags and pose-buffer indexing on the CPU; on the Null
// back-end, which variant each mesh is drawn with and that the part's tag reaches the draw; and on the
// Vulkan back-end (lavapipe, validation on) the walker baked and drawn as a crowd part at three pose
// codes, against the same mesh skinned on the CPU from the clip's own values and drawn plainly, and
// against the engine's own skinned walker of the file paused at the same clip times; the takeover
// runs' walker drawn by the crowd against its engine-skinned model at the same time of its walk, unlit and
// in a shadow-casting point light; and the vertex stages' pose and normal rule read back through a compute
// form of their include.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "app/crowd/crowd_gpu/actor_passes.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/look/character_material/character_material.hpp"
#include "app/crowd/crowd_gpu/material_sets.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/crowd/crowd_gpu/skin_material.hpp"
#include "app/world/entities/clips.hpp"
#include "engine/animation/graph.hpp"
#include "engine/animation/player.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"
#include "mesh_shapes.hpp"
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
    const Mat4 m = pose_matrix(poses, 2, 1, c.code);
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
  EXPECT_EQ(pose_matrix({}, 3, 0, 0x0010), Mat4::identity());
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

// The model `glb` asked of the crowd registry as `name` and run through its preparation: frames until
// its bake is done (it runs on its own thread; the cap is far above any bake here). None when it failed.
// With `keep`, the glTF document is loaded into it first and stays loaded.
CrowdReady* baked_walker(RenderTestApp& t, const std::string& name, std::vector<std::uint8_t> glb,
                         Handle<Gltf>* keep = nullptr) {
  t.app.add_plugins(GltfPlugin{});
  add_crowd_preparation(t.app);
  t.world().resource<EmbeddedAssets>().insert(name, std::move(glb));
  const std::string key = "embedded://" + name;
  if (keep) *keep = t.world().resource<AssetServer>().load<Gltf>(key);
  t.world().resource_mut<CrowdRegistry>().ensure(key, t.world().resource<AssetServer>());
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto ready = [&] { return std::get_if<CrowdReady>(&t.world().resource_mut<CrowdRegistry>().models.at(key)); };
  while (!ready() && !std::holds_alternative<CrowdFailed>(t.world().resource_mut<CrowdRegistry>().models.at(key)) &&
         std::chrono::steady_clock::now() < cap) {
    t.app.update();
    std::this_thread::yield();
  }
  return ready();
}

// The crowd's material set of a baked model, made as the crowd's presentation makes it.
auto material_set_of(RenderTestApp& t, CrowdReady& model) {
  return crowd_material_set(model, {}, t.world().resource<Assets<StandardMaterial>>(),
                            t.world().resource_mut<Assets<CrowdMaterial>>(), t.world().resource<AssetServer>());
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
  // The document is kept for the engine's own walker below (the registry lets its handle go once the model
  // is ready).
  Handle<Gltf> document;
  CrowdReady* model = baked_walker(t, "bend.glb", fx::walker_glb_with(6, bend_clip()), &document);
  ASSERT_TRUE(model) << "the walker did not become ready";
  ASSERT_EQ(model->pending.primitives.size(), 1u);
  auto set = material_set_of(t, *model);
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
  Handle<Gltf> gltf;
  CrowdReady* model = baked_walker(t, "walker.glb", fx::walker_glb_with(6, fx::crowd_walker_curves()), &gltf);
  ASSERT_TRUE(model) << "the walker did not become ready";
  const bake::BakedCrowdClip walk = model->baked.clips.at("walk");
  auto set = material_set_of(t, *model);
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

// The takeover runs' walker twice at `placed` with the `surface` material: as a crowd part (hidden, its
// box the bake's, as the crowd's presentation gives it) and as the engine's skinned model of the file
// (hidden, its walk paused).
struct WalkerPair {
  CrowdReady* model = nullptr;
  bake::BakedCrowdClip walk;
  ecs::Entity part{}, root{}, walker{};
  AnimationNodeIndex node{};
  // Shows one of the two, hides the other, and draws three frames.
  void show(RenderTestApp& t, bool crowd) const {
    *t.world().get_mut<Visibility>(part) = crowd ? Visibility::Visible : Visibility::Hidden;
    *t.world().get_mut<Visibility>(root) = crowd ? Visibility::Hidden : Visibility::Visible;
    for (int i = 0; i < 3; ++i) t.app.update();
  }
  // Both at `code` of the crowd's walk and the model at `time` of its clip.
  void pose(RenderTestApp& t, std::uint16_t code, float time) const {
    t.world().get_mut<MeshTag>(part)->value = crowd_mesh_tag(code, code);
    t.world().get_mut<AnimationPlayer>(walker)->animation_mut(node)->seek_to(time);
  }
};

WalkerPair walker_pair(RenderTestApp& t, const Transform& placed, const StandardMaterial& surface) {
  WalkerPair w;
  Handle<Gltf> gltf;
  w.model = baked_walker(t, "walker.glb", fx::walker_glb_with(6, fx::crowd_walker_curves()), &gltf);
  if (!w.model) return w;
  w.walk = w.model->baked.clips.at("walk");
  auto set = material_set_of(t, *w.model);
  if (!set || set->size() != 1 || w.model->boxes.size() != 1) {
    w.model = nullptr;
    return w;
  }
  t.world().resource_mut<Assets<CrowdMaterial>>().get_mut((*set)[0])->base = surface;
  w.part = t.world().spawn(Mesh3d{w.model->pending.primitives[0].mesh}, MeshMaterial3d<CrowdMaterial>{(*set)[0]},
                           MeshTag{0}, Transform(placed), Visibility::Hidden);
  const Gltf& g = *t.world().resource<Assets<Gltf>>().get(gltf);
  auto [graph, node] = AnimationGraph::from_clip(g.named_animations.at("walk"));
  w.node = node;
  const auto graph_handle = t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
  w.root = t.world().spawn(SceneRoot(*g.default_scene), Transform(placed), Visibility::Hidden);
  t.app.update();
  // Given once the mesh's own bounds are in place, which replace a box given before them.
  t.world().insert(w.part, Aabb{w.model->boxes[0].center, w.model->boxes[0].half_extents});
  w.walker = child_named(t, w.root, "walker");
  const auto body = child_named(t, child_named(t, w.walker, "body"), "body_mesh");
  *t.materials().get_mut(t.world().get<MeshMaterial3d<StandardMaterial>>(body)->handle) = surface;
  t.world().insert(w.walker, AnimationGraphHandle{graph_handle});
  t.world().get_mut<AnimationPlayer>(w.walker)->play(node).pause();
  return w;
}

// Where a hunt's monster stands: far from the origin, turned and scaled.
Transform monster_place(Vec3 at, float yaw) {
  Transform placed = Transform::from_translation(at);
  placed.rotation = Quat::from_rotation_y(yaw);
  placed.scale = Vec3::splat(0.85f);
  return placed;
}

Camera camera_on(Handle<Image> image) {
  Camera cam;
  cam.target = RenderTarget::image(image);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  return cam;
}

// The walker where a hunt's monster stands, lit over a floor by a point light above and beside it that
// casts shadows (the floor takes the walker's, the bent walker its own): drawn as a crowd part at each
// baked frame of its walk and as the engine's skinned model paused at the same frame, the two images
// match within 2 levels but for a few silhouette pixels rounding apart. With the mesh's bind-pose box in
// place of the bake's, the light's cube faces culled the bent limb: 6 to 35 pixels up to 42 levels apart.
TEST(CrowdSkinMaterialGpu, TheCrowdCastsAndTakesTheModelsShadowsInItsLight) {
  constexpr std::uint32_t kSize = 160;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  StandardMaterial surface;
  surface.base_color = Color::linear_rgba(0.6f, 0.7f, 0.8f);
  surface.perceptual_roughness = 0.6f;
  const Vec3 at{57.33203125f, 0, 55.25f};
  const WalkerPair w = walker_pair(t, monster_place(at, -0.785398163f), surface);
  ASSERT_TRUE(w.model) << "the walker did not become ready";
  StandardMaterial floor;
  floor.base_color = Color::linear_rgba(0.5f, 0.45f, 0.4f);
  t.world().spawn(Mesh3d{t.meshes().add(ground_mesh(4))}, MeshMaterial3d<StandardMaterial>{t.materials().add(floor)},
                  Transform::from_translation(at));
  t.world().spawn(PointLight{.intensity = 4000, .range = 20, .shadows_enabled = true},
                  Transform::from_translation(at + Vec3{-1.2f, 1.5f, -0.4f}));
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  t.world().spawn(Camera3d{}, camera_on(target), DepthPrepass{}, Projection::perspective(0.6f, 1.0f, 0.1f, 100.0f),
                  Transform::from_translation(at + Vec3{0.5f, 1.5f, 7}));
  const std::uint64_t frames = w.walk.frame_count;
  ASSERT_GE(frames, 4u);
  for (std::uint64_t f = 0; f + 1 < frames; ++f) {
    const float phase = static_cast<float>(f) / static_cast<float>(frames - 1);
    SCOPED_TRACE(phase);
    w.pose(t, crowd_frame_code(w.walk, phase), entities::clip_frame_time(f, w.walk.duration, frames));
    w.show(t, true);
    const auto by_crowd = t.capture(target);
    w.show(t, false);
    const auto by_model = t.capture(target);
    ASSERT_TRUE(by_crowd && by_model);
    int off = 0, worst = 0, shaded = 0;
    for (std::size_t i = 0; i < by_crowd->data->size(); i += 4) {
      int d = 0;
      for (int k = 0; k < 3; ++k)
        d = std::max(d, std::abs(int((*by_crowd->data)[i + k]) - int((*by_model->data)[i + k])));
      off += d > 2 ? 1 : 0;
      worst = std::max(worst, d);
      shaded += (*by_model->data)[i] > 8 ? 1 : 0;
    }
    EXPECT_GT(shaded, 2000) << "the walker and the floor are lit";
    EXPECT_LE(off, 4) << "pixels more than 2 levels apart (at most " << worst << ")";
  }
  t.expect_no_errors();
}

// The edge light's rim pass drawn over the walker, as a crowd part at every code of its walk (each baked
// frame and two blends towards the next) and as the engine's skinned model at the same times: the rim's
// presence view adds to every pixel its own surface drew, in front of a depth prepass, so that no pixel of
// the walker loses the rim to a depth the rim pass's vertex stage places apart from the prepass's.
TEST(CrowdSkinMaterialGpu, TheRimPassCoversEveryPixelOfTheWalker) {
  constexpr std::uint32_t kSize = 128;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(character_material::CharacterMaterialPlugin{});
  add_crowd_passes(t.app);
  Handle<Gltf> gltf;
  CrowdReady* model = baked_walker(t, "walker.glb", fx::walker_glb_with(6, fx::crowd_walker_curves()), &gltf);
  ASSERT_TRUE(model) << "the walker did not become ready";
  const bake::BakedCrowdClip walk = model->baked.clips.at("walk");
  auto set = material_set_of(t, *model);
  ASSERT_TRUE(set && set->size() == 1);
  // The surface unlit green; the rim's presence view adds red and blue.
  StandardMaterial surface;
  surface.base_color = Color::linear_rgba(0, 0.5f, 0);
  surface.unlit = true;
  character_material::CharacterSurfaceSettings settings;
  settings.debug = character_material::RimDebugView::Presence;
  const character_material::RimMaterial rim =
      character_material::rim_material(surface, character_material::SurfaceClass::Skin, 0.04f, settings);
  CrowdMaterial& skin = *t.world().resource_mut<Assets<CrowdMaterial>>().get_mut((*set)[0]);
  skin.base = surface;
  const CrowdMaterial skin_copy = skin;
  const auto part = t.world().spawn(Mesh3d{model->pending.primitives[0].mesh}, MeshMaterial3d<CrowdMaterial>{(*set)[0]},
                                    MeshTag{0}, Transform{}, Visibility::Hidden);
  const auto part_rim = t.world().spawn(
      Mesh3d{model->pending.primitives[0].mesh},
      MeshMaterial3d<CrowdRimMaterial>{
          t.world().resource_mut<Assets<CrowdRimMaterial>>().add(crowd_form(rim.base, rim.extension, skin_copy))},
      MeshTag{0}, Transform{}, Visibility::Inherited, ChildOf{part});

  const Gltf& g = *t.world().resource<Assets<Gltf>>().get(gltf);
  auto [graph, node] = AnimationGraph::from_clip(g.named_animations.at("walk"));
  const auto graph_handle = t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
  const auto root = t.world().spawn(SceneRoot(*g.default_scene), Transform{}, Visibility::Hidden);
  t.app.update();
  const auto walker = child_named(t, root, "walker");
  const auto body = child_named(t, child_named(t, walker, "body"), "body_mesh");
  *t.materials().get_mut(t.world().get<MeshMaterial3d<StandardMaterial>>(body)->handle) = surface;
  t.world().spawn(Mesh3d{t.world().get<Mesh3d>(body)->handle},
                  MeshMaterial3d<character_material::RimMaterial>{
                      t.world().resource_mut<Assets<character_material::RimMaterial>>().add(rim)},
                  SkinnedMesh{*t.world().get<SkinnedMesh>(body)}, Transform{}, Visibility::Inherited, ChildOf{body});
  t.world().insert(walker, AnimationGraphHandle{graph_handle});
  t.world().get_mut<AnimationPlayer>(walker)->play(node).pause();

  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), DepthPrepass{}, Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0.5f, 1.5f, 7));
  // The walker's pixels, and those of them the rim left out.
  auto holes = [&](bool crowd) -> std::pair<int, int> {
    *t.world().get_mut<Visibility>(part) = crowd ? Visibility::Visible : Visibility::Hidden;
    *t.world().get_mut<Visibility>(root) = crowd ? Visibility::Hidden : Visibility::Visible;
    for (int i = 0; i < 3; ++i) t.app.update();
    const auto shot = t.capture(target);
    if (!shot) return {0, 0};
    int drawn = 0, missed = 0;
    for (std::size_t i = 0; i < shot->data->size(); i += 4) {
      if ((*shot->data)[i + 1] == 0) continue;
      ++drawn;
      if ((*shot->data)[i] == 0) ++missed;
    }
    return {drawn, missed};
  };
  const std::uint32_t steps[] = {0, 5, 11};
  for (std::uint32_t f = 0; f + 1 < walk.frame_count; ++f)
    for (std::uint32_t step : steps) {
      const float phase = (static_cast<float>(f) + static_cast<float>(step) / kCrowdBlendSteps) /
                          static_cast<float>(walk.frame_count - 1);
      SCOPED_TRACE(phase);
      const std::uint16_t code = crowd_clip_code(walk, phase);
      t.world().get_mut<MeshTag>(part)->value = crowd_mesh_tag(code, code);
      t.world().get_mut<MeshTag>(part_rim)->value = crowd_mesh_tag(code, code);
      t.world().get_mut<AnimationPlayer>(walker)->animation_mut(node)->seek_to(phase * walk.duration);
      const auto [crowd_drawn, crowd_missed] = holes(true);
      const auto [model_drawn, model_missed] = holes(false);
      EXPECT_GT(crowd_drawn, 400) << "the crowd's walker is in view";
      EXPECT_GT(model_drawn, 400) << "the model's walker is in view";
      EXPECT_EQ(crowd_missed, 0) << "crowd pixels without the rim, of " << crowd_drawn;
      EXPECT_EQ(model_missed, 0) << "model pixels without the rim, of " << model_drawn;
    }
  t.expect_no_errors();
}

// The vertex stages' pose and normal rule read back: a compute dispatch over the very include the crowd's
// vertex stages pose with (crowd_pose.glsl, its bindings at set 1), one vertex an invocation, the posed
// position and normal out.
constexpr const char* kPoseCheckShader = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://skarvendel_host/app/crowd_gpu/crowd_pose.glsl"
layout(local_size_x = 1) in;
// code.x the pose code, code.y 1 for a skinned vertex, 0 for a rigid one.
struct Vertex { vec4 position; vec4 normal; uvec4 joints; vec4 weights; uvec4 code; };
layout(std430, set = 0, binding = 0) readonly buffer Vertices { Vertex vertices[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Posed { vec4 posed[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  Vertex v = vertices[i];
  mat4 pose = v.code.y != 0u ? model_pose(v.joints, v.weights, v.code.x) : crowd_rigid_pose(v.code.x);
  posed[2u * i] = pose * vec4(v.position.xyz, 1.0);
  posed[2u * i + 1u] = vec4(deform_normal(pose, v.normal.xyz), 0.0);
}
)";
constexpr const char* kPoseCheckPath = "embedded://test/crowd_gpu/pose_check.comp";

struct PoseCheckVertex {
  float position[4]{0, 0, 0, 1}, normal[4]{0, 0, 1, 0};
  std::uint32_t joints[4]{0, 0, 0, 0};
  float weights[4]{1, 0, 0, 0};
  std::uint32_t code[4]{0, 1, 0, 0};
};
static_assert(sizeof(PoseCheckVertex) == 80);

struct Posed {
  Vec3 position, normal;
};

// The vertices posed on the GPU with the pose buffer `poses` and the layout; empty when the dispatch failed.
std::vector<Posed> posed_on_gpu(gpu::Renderer& rd, std::span<const Mat4> poses, std::array<std::uint32_t, 4> layout,
                                const std::vector<PoseCheckVertex>& vertices) {
  register_crowd_shaders();
  gpu::ShaderRegistry::global().insert(kPoseCheckPath, kPoseCheckShader);
  auto bytes = [](auto span) { return std::as_bytes(std::span(span)); };
  const gpu::BufferId in = upload_storage(rd, bytes(std::span(vertices)));
  const gpu::BufferId matrices = upload_storage(rd, bytes(poses));
  const std::uint64_t out_bytes = vertices.size() * 2 * 16;
  auto out = rd.create_buffer({out_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  auto uniform = rd.create_buffer({16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  if (!out || !uniform ||
      !rd.write_buffer(*uniform, 0, std::span(reinterpret_cast<const std::uint8_t*>(layout.data()), 16)))
    return {};
  gpu::ComputePipelineDesc pd;
  pd.shader = kPoseCheckPath;
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer}, {1, gpu::BindingKind::StorageBuffer}},
                           {{100, gpu::BindingKind::StorageBuffer}, {101, gpu::BindingKind::UniformBuffer}}};
  auto pipeline = rd.create_compute_pipeline(pd);
  gpu::BindGroupDesc g0, g1;
  g0.entries.push_back({0, gpu::BindingKind::StorageBuffer, in, 0, 0, 0, {}});
  g0.entries.push_back({1, gpu::BindingKind::StorageBuffer, *out, 0, 0, 0, {}});
  g1.entries.push_back({100, gpu::BindingKind::StorageBuffer, matrices, 0, 0, 0, {}});
  g1.entries.push_back({101, gpu::BindingKind::UniformBuffer, *uniform, 0, 0, 0, {}});
  auto group0 = rd.create_bind_group(g0);
  auto group1 = rd.create_bind_group(g1);
  if (!pipeline || !group0 || !group1) return {};
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  if (!rd.compute_pipeline_ready(*pipeline)) return {};
  gpu::ComputeDispatch d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = *group0;
  d.bind_groups[1] = *group1;
  d.bind_group_count = 2;
  d.x = static_cast<std::uint32_t>(vertices.size());
  d.accesses = {{in, 0, gpu::Access::Read},
                {matrices, 0, gpu::Access::Read},
                {*uniform, 0, gpu::Access::Read},
                {*out, 0, gpu::Access::Write}};
  const std::vector<std::uint8_t> got = dispatch_and_read(rd, "crowd_pose_check", std::move(d), *out, out_bytes);
  rd.destroy_bind_group(*group0);
  rd.destroy_bind_group(*group1);
  if (got.size() != out_bytes) return {};
  std::vector<Posed> result(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    float f[8];
    std::memcpy(f, got.data() + i * 32, 32);
    result[i] = {{f[0], f[1], f[2]}, {f[4], f[5], f[6]}};
  }
  return result;
}

float farthest(Vec3 a, Vec3 b) { return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)}); }

using CrowdVertexStageGpu = VulkanTest;

// The walker baked by the registry, every vertex of its crowd mesh at code 37 (frame 2, 5/15 of the way to
// frame 3 of its walk): the positions are the engine's CPU skinning with the palette of frames 2 and 3
// blended at t = 1/3, the normals that palette's sum moved by the C++ form of the rule, within 1e-4.
TEST_F(CrowdVertexStageGpu, APartAtCode37IsTheCpuBlendOfFrames2And3Skinned) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  CrowdReady* model = baked_walker(t, "walker.glb", fx::walker_glb_with(6, fx::crowd_walker_curves()));
  ASSERT_TRUE(model) << "the walker did not become ready";
  ASSERT_EQ(model->pending.primitives.size(), 1u);
  const bake::BakedCrowdClip& walk = model->baked.clips.at("walk");
  ASSERT_EQ(walk.first_frame, 0u);
  ASSERT_GE(walk.frame_count, 4u);
  auto set = material_set_of(t, *model);
  ASSERT_TRUE(set && set->size() == 1);
  const std::array<std::uint32_t, 4> layout =
      t.world().resource<Assets<CrowdMaterial>>().get((*set)[0])->extension.crowd_layout;
  const ShaderStorageBuffer* buffer = t.world().resource<Assets<ShaderStorageBuffer>>().get(model->pose_buffer);
  ASSERT_TRUE(buffer);
  std::vector<Mat4> poses(buffer->data.size() / 64);
  for (std::size_t i = 0; i < poses.size(); ++i)
    poses[i] = Mat4::from_cols_array(reinterpret_cast<const float*>(buffer->data.data() + i * 64));
  ASSERT_EQ(layout[0], model->slots_per_frame);
  ASSERT_GE(poses.size(), std::size_t{4} * layout[0]);

  const Mesh& crowd_mesh = *t.meshes().get(model->pending.primitives[0].mesh);
  const auto positions = *crowd_mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  const auto normals = *crowd_mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL);
  const auto joints = *crowd_mesh.attribute_values<std::array<std::uint16_t, 4>>(kCrowdJointIndex);
  const auto weights = *crowd_mesh.attribute_values<std::array<float, 4>>(kCrowdJointWeight);
  std::uint32_t joint_count = 0;
  std::vector<PoseCheckVertex> vertices(positions.size());
  const std::uint16_t code = crowd_pose_code(2, 5);
  ASSERT_EQ(code, 37u);
  for (std::size_t v = 0; v < positions.size(); ++v) {
    PoseCheckVertex& c = vertices[v];
    const float p[4] = {positions[v].x, positions[v].y, positions[v].z, 1},
                n[4] = {normals[v].x, normals[v].y, normals[v].z, 0};
    std::memcpy(c.position, p, 16);
    std::memcpy(c.normal, n, 16);
    for (int k = 0; k < 4; ++k) {
      c.joints[k] = joints[v][k];
      c.weights[k] = weights[v][k];
      joint_count = std::max<std::uint32_t>(joint_count, joints[v][k] + 1u);
    }
    c.code[0] = code;
  }
  const std::vector<Posed> gpu = posed_on_gpu(*renderer_, poses, layout, vertices);
  ASSERT_EQ(gpu.size(), vertices.size());

  // The palette of a frame f blended towards f + 1 by t, read from the buffer as the layout lays it out.
  auto palette = [&](std::uint32_t frame, float blend) {
    std::vector<Mat4> out(joint_count);
    for (std::uint32_t j = 0; j < joint_count; ++j) {
      const Mat4& a = poses[frame * layout[0] + layout[1] + j];
      const Mat4& b = poses[(frame + 1) * layout[0] + layout[1] + j];
      auto mix = [blend](Vec4 x, Vec4 y) { return x * (1 - blend) + y * blend; };
      out[j].x_axis = mix(a.x_axis, b.x_axis);
      out[j].y_axis = mix(a.y_axis, b.y_axis);
      out[j].z_axis = mix(a.z_axis, b.z_axis);
      out[j].w_axis = mix(a.w_axis, b.w_axis);
    }
    return out;
  };
  Mesh source = crowd_mesh;
  source.insert_attribute_bytes(Mesh::ATTRIBUTE_JOINT_INDEX, crowd_mesh.attribute(kCrowdJointIndex)->bytes);
  source.insert_attribute_bytes(Mesh::ATTRIBUTE_JOINT_WEIGHT, crowd_mesh.attribute(kCrowdJointWeight)->bytes);
  const std::vector<Mat4> blended = palette(2, 5.0f / 15.0f);
  const auto skinned = skinned_positions(source, blended);
  const auto frame2 = skinned_positions(source, palette(2, 0));
  const auto frame3 = skinned_positions(source, palette(3, 0));
  ASSERT_TRUE(skinned && frame2 && frame3);
  float worst_position = 0, worst_normal = 0, from2 = 0, from3 = 0, turned = 0;
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    Mat4 sum;
    sum.x_axis = sum.y_axis = sum.z_axis = sum.w_axis = Vec4{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const Mat4& m = blended[joints[v][k]];
      const float w = weights[v][k];
      sum.x_axis = sum.x_axis + m.x_axis * w;
      sum.y_axis = sum.y_axis + m.y_axis * w;
      sum.z_axis = sum.z_axis + m.z_axis * w;
      sum.w_axis = sum.w_axis + m.w_axis * w;
    }
    const Vec3 normal = deform_normal(sum, normals[v]);
    worst_position = std::max(worst_position, farthest(gpu[v].position, (*skinned)[v]));
    worst_normal = std::max(worst_normal, farthest(gpu[v].normal, normal));
    from2 = std::max(from2, farthest((*skinned)[v], (*frame2)[v]));
    from3 = std::max(from3, farthest((*skinned)[v], (*frame3)[v]));
    turned = std::max(turned, farthest(normal, normals[v]));
  }
  EXPECT_LE(worst_position, 1e-4f);
  EXPECT_LE(worst_normal, 1e-4f);
  // The walk moves the walker between frames 2 and 3, and its pose turns the normals.
  EXPECT_GT(from2, 1e-3f);
  EXPECT_GT(from3, 1e-3f);
  EXPECT_GT(turned, 1e-2f);
}

// Posed normals against the rule, on the GPU and in its C++ form, each case a joint of its own (weight 1)
// whose pose is the 3x3 part given, the same in frames 0 and 1; the last case reads the mirroring joint
// as the rigid node.
TEST_F(CrowdVertexStageGpu, MirroredPosesFlipNormalsAndDegenerateOnesKeepThem) {
  struct Case {
    const char* name;
    Vec3 x, y, z;  // the pose's columns
    Vec3 normal, want;
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {"identity", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}},
      {"turned a quarter about z and scaled by 2: turned, half as long",
       {0, 2, 0},
       {-2, 0, 0},
       {0, 0, 2},
       {1, 0, 0},
       {0, 0.5f, 0}},
      {"stretched along x: the inverse transpose, not normalised",
       {2, 0, 0},
       {0, 1, 0},
       {0, 0, 1},
       {s, s, 0},
       {0.5f * s, s, 0}},
      {"mirrored in x: the mirror image, not turned inwards",
       {-1, 0, 0},
       {0, 1, 0},
       {0, 0, 1},
       {0.6f, 0, 0.8f},
       {-0.6f, 0, 0.8f}},
      {"mirrored in x and y: no mirror", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0.6f, 0, 0.8f}, {-0.6f, 0, 0.8f}},
      {"flattened in z: the plain product", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0.6f, 0, 0.8f}, {1, 0, 0}},
      {"flattened along the normal: the input normal", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}},
      {"all zero: the input normal", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}},
      {"determinant 1e-7, below 1e-6: the plain product",
       {1, 0, 0},
       {0, 1, 0},
       {0, 0, 1e-7f},
       {0.6f, 0, 0.8f},
       {1, 0, 0}},
      {"a stretch of 1e7 along the normal: below 1e-12 det squared, the plain product",
       {1e7f, 0, 0},
       {0, 1, 0},
       {0, 0, 1},
       {1, 0, 0},
       {1, 0, 0}},
  };
  constexpr std::uint32_t kMirror = 3;
  const std::uint32_t slots = static_cast<std::uint32_t>(std::size(cases));
  std::vector<Mat4> poses(2 * slots);
  std::vector<PoseCheckVertex> vertices;
  for (std::uint32_t i = 0; i < slots; ++i) {
    for (std::uint32_t f = 0; f < 2; ++f) {
      Mat4& m = poses[f * slots + i];
      m.x_axis = {cases[i].x.x, cases[i].x.y, cases[i].x.z, 0};
      m.y_axis = {cases[i].y.x, cases[i].y.y, cases[i].y.z, 0};
      m.z_axis = {cases[i].z.x, cases[i].z.y, cases[i].z.z, 0};
      m.w_axis = {1, 2, 3, 1};
    }
    PoseCheckVertex v;
    const float n[4] = {cases[i].normal.x, cases[i].normal.y, cases[i].normal.z, 0};
    std::memcpy(v.normal, n, 16);
    v.joints[0] = i;
    vertices.push_back(v);
  }
  PoseCheckVertex rigid = vertices[kMirror];
  rigid.joints[0] = 0;
  rigid.code[1] = 0;
  vertices.push_back(rigid);
  const std::vector<Posed> gpu = posed_on_gpu(*renderer_, poses, {slots, 0, kMirror, 0}, vertices);
  ASSERT_EQ(gpu.size(), vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const std::size_t k = i < slots ? i : kMirror;
    const Case& c = cases[k];
    SCOPED_TRACE(i < slots ? c.name : "the mirroring pose as the rigid node");
    const Vec3 cpu = deform_normal(poses[k], c.normal);
    EXPECT_LE(farthest(gpu[i].normal, c.want), 1e-5f)
        << gpu[i].normal.x << " " << gpu[i].normal.y << " " << gpu[i].normal.z;
    EXPECT_LE(farthest(cpu, c.want), 1e-5f) << cpu.x << " " << cpu.y << " " << cpu.z;
    EXPECT_LE(farthest(gpu[i].position, {1, 2, 3}), 1e-6f) << "the origin goes by the pose's translation";
  }
}

// A pose scaled by s moves a normal in the same direction, 1/s as far, on the GPU and in its C++ form,
// whatever s: a rig authored in centimetres (its poses' determinants below 1e-6) is shaded as one in metres,
// not by the plain product that only a pose singular for its size takes. Each pose a joint of its own.
TEST_F(CrowdVertexStageGpu, ANormalMovesAlikeAtEveryScaleOfThePose) {
  struct Base {
    const char* name;
    Vec3 x, y, z;
  };
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  const Base bases[] = {
      {"stretched along x", {2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"turned about z and squashed in y", {c, s, 0}, {-0.5f * s, 0.5f * c, 0}, {0, 0, 1}},
      {"sheared", {1, 0, 0}, {0.6f, 1, 0}, {0, 0.3f, 1}},
      {"mirrored in x and stretched along z", {-1, 0, 0}, {0, 1, 0}, {0, 0, 1.5f}},
      // Two joints 0.7 apart about z blended half and half, as a limb's vertex between them is posed.
      {"two turned joints blended", {0.5f * (1 + c), 0.5f * s, 0}, {-0.5f * s, 0.5f * (1 + c), 0}, {0, 0, 1}},
  };
  const float scales[] = {1.0f, 0.01f, 0.004f, 100.0f};
  const Vec3 normal{0.6f, 0.48f, 0.64f};
  const std::uint32_t slots = static_cast<std::uint32_t>(std::size(bases) * std::size(scales));
  std::vector<Mat4> poses(2 * slots);
  std::vector<PoseCheckVertex> vertices;
  for (std::uint32_t i = 0; i < slots; ++i) {
    const Base& b = bases[i / std::size(scales)];
    const float k = scales[i % std::size(scales)];
    for (std::uint32_t f = 0; f < 2; ++f) {
      Mat4& m = poses[f * slots + i];
      m.x_axis = {b.x.x * k, b.x.y * k, b.x.z * k, 0};
      m.y_axis = {b.y.x * k, b.y.y * k, b.y.z * k, 0};
      m.z_axis = {b.z.x * k, b.z.y * k, b.z.z * k, 0};
      m.w_axis = {0, 0, 0, 1};
    }
    PoseCheckVertex v;
    const float n[4] = {normal.x, normal.y, normal.z, 0};
    std::memcpy(v.normal, n, 16);
    v.joints[0] = i;
    vertices.push_back(v);
  }
  const std::vector<Posed> gpu = posed_on_gpu(*renderer_, poses, {slots, 0, 0, 0}, vertices);
  ASSERT_EQ(gpu.size(), vertices.size());
  for (std::uint32_t i = 0; i < slots; ++i) {
    const std::uint32_t unscaled = i - i % static_cast<std::uint32_t>(std::size(scales));
    const float k = scales[i % std::size(scales)];
    SCOPED_TRACE(std::string(bases[i / std::size(scales)].name) + " scaled by " + std::to_string(k));
    const Vec3 want = deform_normal(poses[unscaled], normal);
    const float tolerance = 1e-5f * std::sqrt(want.dot(want));
    const Vec3 cpu = deform_normal(poses[i], normal) * k;
    const Vec3 on_gpu = gpu[i].normal * k;
    EXPECT_LE(farthest(cpu, want), tolerance) << cpu.x << " " << cpu.y << " " << cpu.z;
    EXPECT_LE(farthest(on_gpu, want), tolerance) << on_gpu.x << " " << on_gpu.y << " " << on_gpu.z;
  }
}

TEST(CrowdSkinMaterialGpu, TheWalkerIsPosedByItsPoseCodes) { expect_posed_by_codes(false); }
TEST(CrowdSkinMaterialGpu, ThePrepassPlacesThePartWhereTheMainPassShadesIt) { expect_posed_by_codes(true); }

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
