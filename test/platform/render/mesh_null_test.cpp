// Meshes, bounds, culling, render layers and the standard material's draws on the Null back-end: what
// host modules see of the 3D path without a device.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render_world.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

TEST(MeshData, AttributesIndicesAndReadback) {
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {2, 0, 0}, {0, 4, -1}});
  // A flat list of floats fills a two-float slot pairwise.
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>{0, 0, 1, 0, 0, 1});
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, std::vector<std::array<std::uint16_t, 4>>(3, {1, 2, 3, 4}));
  const MeshVertexAttribute custom{"Vertex_Wind", 1000, VertexFormat::Float32};
  m.insert_attribute(custom, std::vector<float>{0.5f, 0.25f, 0.0f});
  m.insert_indices(Indices::u16({0, 1, 2}));
  EXPECT_EQ(m.count_vertices(), 3u);
  EXPECT_TRUE(m.is_consistent());
  auto uv = m.attribute_values<std::array<float, 2>>(Mesh::ATTRIBUTE_UV_0);
  ASSERT_TRUE(uv);
  EXPECT_EQ((*uv)[1], (std::array<float, 2>{1, 0}));
  EXPECT_EQ((*m.attribute_values<float>(custom))[1], 0.25f);
  EXPECT_FALSE(m.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL));
  // Reading a slot as elements of another size gives nothing.
  EXPECT_FALSE(m.attribute_values<Vec3>(Mesh::ATTRIBUTE_UV_0));
  // Attributes are kept in the order of their ids; inserting again replaces.
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>{9, 9, 9, 9, 9, 9});
  std::vector<std::uint64_t> ids;
  for (auto& a : m.attributes()) ids.push_back(a.attribute.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 2, 7, 1000}));
  EXPECT_EQ((*m.attribute_values<std::array<float, 2>>(Mesh::ATTRIBUTE_UV_0))[0][0], 9.0f);
  EXPECT_EQ(*m.compute_aabb(), Aabb::from_min_max({0, 0, -1}, {2, 4, 0}));
  ASSERT_TRUE(m.indices());
  EXPECT_TRUE(m.indices()->is_u16());
  EXPECT_EQ(m.indices()->bytes().size(), 6u);
  m.insert_indices(Indices::u32({2, 1, 0}));
  EXPECT_EQ(m.indices()->get(0), 2u);
  EXPECT_EQ(m.indices()->bytes().size(), 12u);
  // Values that do not make whole elements of the format are refused.
  EXPECT_THROW(m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<float>{1, 2}), std::invalid_argument);
  EXPECT_THROW(m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<std::uint32_t>{1, 2, 3}),
               std::invalid_argument);
}

TEST(MeshData, InconsistentMeshesAreFound) {
  struct Case {
    const char* name;
    Mesh mesh;
    bool consistent;
  };
  Case cases[] = {
      {"three vertices", quad_mesh(), true},
      {"short normals", quad_mesh().with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(3)), false},
      {"index past the vertices", quad_mesh().with_inserted_indices(Indices::u32({0, 1, 4})), false},
      {"no indices",
       [] {
         Mesh m = quad_mesh();
         m.remove_indices();
         return m;
       }(),
       true},
  };
  for (auto& c : cases) EXPECT_EQ(c.mesh.is_consistent(), c.consistent) << c.name;
}

// A camera at (0, 0, 5) looking down -Z with a 90 degree field of view and far plane at 50.
struct CullScene {
  RenderTestApp t{gpu::Backends::null(), true, true, true};
  Handle<Mesh> quad = t.meshes().add(quad_mesh(0.5f));
  Handle<StandardMaterial> material = t.materials().add(StandardMaterial{});
  ecs::Entity camera =
      t.world().spawn(Camera3d{}, Projection::perspective(1.5707963f, 1.0f, 0.1f, 50.0f), Transform::from_xyz(0, 0, 5));
  ecs::Entity spawn(Vec3 at) {
    return t.world().spawn(Mesh3d{quad}, MeshMaterial3d<StandardMaterial>{material}, Transform::from_translation(at));
  }
  const std::vector<gpu::MeshDraw>& draws() { return t.main_pass().draws; }
  const std::vector<ecs::Entity>& visible() { return t.world().get<VisibleEntities>(camera)->entities; }
};

// A grid of 8,192 triangles in a scattered order, 64 m wide, of which the camera sees about 4 m: its
// main-pass and prepass draws are ranges of its index buffer (whole triangles within it) that hold far
// fewer than all; seen whole, or marked NoFrustumCulling, it is one draw of every index.
TEST(MeshCulling, ALargeMeshDrawsOnlyTheRunsTheViewMaySee) {
  CullScene s;
  s.t.world().insert(s.camera, DepthPrepass{}, Transform::from_xyz(0, 0, 2));
  const Mesh grid = scattered_grid_mesh(32, 4, 128, 32);
  const std::uint32_t all = static_cast<std::uint32_t>(grid.indices()->len());
  const ecs::Entity e = s.t.world().spawn(Mesh3d{s.t.meshes().add(grid)}, MeshMaterial3d<StandardMaterial>{s.material});
  const auto drawn = [&](const gpu::RenderPass& p) {
    std::uint32_t total = 0;
    for (auto& d : p.draws) {
      EXPECT_EQ(d.first % 3, 0u);
      EXPECT_EQ(d.count % 3, 0u);
      EXPECT_LE(d.first + d.count, all);
      total += d.count;
    }
    return total;
  };
  const auto prepass = [&]() -> const gpu::RenderPass& {
    for (auto& p : s.t.null()->frames().back().passes)
      if (p.label == "prepass") return p;
    throw std::runtime_error("no prepass");
  };
  s.t.app.update();
  const std::uint32_t part = drawn(s.t.main_pass());
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, all / 4);
  EXPECT_EQ(drawn(prepass()), part);
  // From 40 m away the whole grid is in view: one draw of all of it.
  s.t.world().insert(s.camera, Transform::from_xyz(0, 0, 40));
  s.t.app.update();
  ASSERT_EQ(s.draws().size(), 1u);
  EXPECT_EQ(s.draws()[0].first, 0u);
  EXPECT_EQ(s.draws()[0].count, all);
  // Exempt from culling, close up again: all of it.
  s.t.world().insert(s.camera, Transform::from_xyz(0, 0, 2));
  s.t.world().insert(e, NoFrustumCulling{});
  s.t.app.update();
  EXPECT_EQ(drawn(s.t.main_pass()), all);
}

TEST(MeshCulling, MeshesOutsideTheFrustumRecordNoDraw) {
  CullScene s;
  struct Case {
    const char* name;
    Vec3 at;
    bool drawn;
  };
  // clang-format off
  const Case cases[] = {
      {"in front", {0, 0, 0}, true},      {"far left", {-20, 0, 0}, false}, {"far right", {20, 0, 0}, false},
      {"above", {0, 20, 0}, false},       {"below", {0, -20, 0}, false},    {"behind the camera", {0, 0, 10}, false},
      {"past the far plane", {0, 0, -60}, false}, {"across the left edge", {-5.4f, 0, 0}, true},
  };
  // clang-format on
  std::vector<ecs::Entity> entities;
  for (auto& c : cases) entities.push_back(s.spawn(c.at));
  s.t.app.update();
  std::size_t expected = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const bool seen = std::find(s.visible().begin(), s.visible().end(), entities[i]) != s.visible().end();
    EXPECT_EQ(seen, cases[i].drawn) << cases[i].name;
    EXPECT_EQ(s.t.world().get<ViewVisibility>(entities[i])->visible, cases[i].drawn) << cases[i].name;
    expected += cases[i].drawn;
  }
  EXPECT_EQ(s.draws().size(), expected);
  // A mesh moved out of view stops drawing; a still scene then marks nothing changed.
  s.t.world().get_mut<Transform>(entities[0])->translation = {40, 0, 0};
  s.t.app.update();
  EXPECT_EQ(s.draws().size(), expected - 1);
  const auto tick = s.t.world().cell<VisibleEntities>(s.camera).ticks->changed;
  s.t.app.update();
  EXPECT_EQ(s.t.world().cell<VisibleEntities>(s.camera).ticks->changed, tick);
  s.t.expect_no_errors();
}

TEST(MeshCulling, HiddenMeshesAndMeshesWithoutBoundsOrMaterials) {
  CullScene s;
  auto hidden = s.spawn({0, 0, 0});
  s.t.world().insert(hidden, Visibility::Hidden);
  // Without a box (a mesh without positions) an entity is never culled, wherever it is.
  Mesh no_positions;
  no_positions.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(3));
  auto boxless = s.t.world().spawn(Mesh3d{s.t.meshes().add(std::move(no_positions))}, Transform::from_xyz(100, 0, 0));
  s.t.app.update();
  EXPECT_EQ(s.visible(), (std::vector<ecs::Entity>{boxless}));
  EXPECT_FALSE(s.t.world().get<ViewVisibility>(hidden)->visible);
  // Neither draws: the hidden one is not visible, the other has no material and no positions.
  EXPECT_TRUE(s.draws().empty());
}

TEST(MeshCulling, NoFrustumCullingDrawsAMeshOutOfView) {
  CullScene s;
  auto culled = s.spawn({1e6f, 1e6f, 1e6f});
  auto kept = s.spawn({1e6f, 1e6f, 1e6f});
  s.t.world().insert(kept, NoFrustumCulling{});
  s.t.app.update();
  EXPECT_EQ(s.visible(), (std::vector<ecs::Entity>{kept}));
  EXPECT_FALSE(s.t.world().get<ViewVisibility>(culled)->visible);
  EXPECT_EQ(s.draws().size(), 1u);
  s.t.expect_no_errors();
}

TEST(MeshCulling, ACameraDrawsOnlyTheLayersItNames) {
  CullScene s;
  auto on_default = s.spawn({0, 0, 0});
  auto on_two = s.spawn({0.1f, 0, 0});
  s.t.world().insert(on_two, RenderLayers::layer(2));
  auto on_both = s.spawn({0.2f, 0, 0});
  s.t.world().insert(on_both, RenderLayers::layer(0).with(2));
  auto on_seventy = s.spawn({0.3f, 0, 0});
  s.t.world().insert(on_seventy, RenderLayers::layer(70));
  s.t.app.update();
  EXPECT_EQ(s.visible(), (std::vector<ecs::Entity>{on_default, on_both}));
  s.t.world().insert(s.camera, RenderLayers::layer(2).with(70));
  s.t.app.update();
  EXPECT_EQ(s.visible().size(), 3u);
  EXPECT_EQ(std::count(s.visible().begin(), s.visible().end(), on_default), 0);
  EXPECT_EQ(s.draws().size(), 3u);
  EXPECT_TRUE(RenderLayers::layer(3).without(3) == RenderLayers::none());
  EXPECT_FALSE(RenderLayers::none().intersects(RenderLayers{}));
}

// What the draws carry: the mesh's buffers and index count, the entity's transform in the push
// constants, the view and material bind groups; the camera's Msaa sets the pass's samples, over a depth
// prepass too.
TEST(MeshDraws, DrawsCarryBuffersTransformsAndBindGroups) {
  CullScene s;
  auto e = s.spawn({0.25f, -0.5f, 1});
  s.t.world().insert(s.camera, Msaa::Sample4);
  s.t.app.update();
  ASSERT_EQ(s.draws().size(), 1u);
  const auto& d = s.draws()[0];
  EXPECT_EQ(d.count, 6u);
  EXPECT_EQ(d.index_format, gpu::IndexFormat::Uint16);
  EXPECT_EQ(d.vertex_buffer_count, 3);  // position, normal, first UVs
  EXPECT_EQ(d.bind_group_count, 2);
  float model[16];
  std::memcpy(model, d.push_constants.data(), sizeof model);
  EXPECT_EQ(model[12], 0.25f);
  EXPECT_EQ(model[13], -0.5f);
  EXPECT_EQ(model[14], 1.0f);
  const auto* pipeline = s.t.null()->pipeline(d.pipeline);
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(pipeline->cull, gpu::CullMode::Back);
  EXPECT_EQ(s.t.main_pass().samples, 4u);
  // Over a depth prepass the main pass keeps its samples (it draws depth samples of its own).
  s.t.world().insert(s.camera, DepthPrepass{});
  s.t.app.update();
  s.t.app.update();
  EXPECT_EQ(s.t.main_pass().samples, 4u) << "over a depth prepass";
  // A double-sided material without culling and a blended one get other pipelines; equal ones share.
  StandardMaterial open;
  open.cull_mode = std::nullopt;
  open.alpha_mode = AlphaMode::blend();
  s.t.world().insert(e, MeshMaterial3d<StandardMaterial>{s.t.materials().add(open)});
  s.spawn({0, 0, 0});
  s.t.app.update();
  ASSERT_EQ(s.draws().size(), 2u);
  // Opaque first, the blended one last.
  const auto* last = s.t.null()->pipeline(s.draws()[1].pipeline);
  EXPECT_EQ(last->cull, gpu::CullMode::None);
  EXPECT_EQ(last->blend, gpu::BlendMode::Alpha);
  EXPECT_FALSE(last->depth_write);
  EXPECT_NE(s.draws()[0].pipeline, s.draws()[1].pipeline);
  // A 2D camera over the same window draws no 3D meshes.
  Camera overlay;
  overlay.order = 1;
  overlay.clear_color = ClearColorConfig::none();
  s.t.world().spawn(Camera2d{}, std::move(overlay));
  s.t.app.update();
  const auto passes = main_passes(s.t.null()->frames().back());
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0]->draws.size(), 2u);
  EXPECT_TRUE(passes[1]->draws.empty());
  s.t.expect_no_errors();
}

// A standard material's pipelines are built for the texture slots it has: the define MATERIAL_FEATURES
// clears the flags of its empty slots (a normal map's with its two-component and flipped-green flags), so
// that their look-ups are not compiled in, and keeps every other flag. A slot whose image is still on its
// way counts as had: the image arriving binds it without making another pipeline. With every slot
// filled there is no define.
TEST(MeshDraws, AMaterialsPipelinesLeaveOutTheTexturesItHasNotAndKeepThemWhileOneLoads) {
  CullScene s;
  const auto features_of = [&](gpu::PipelineId id) -> std::optional<std::uint32_t> {
    const auto* desc = s.t.null()->pipeline(id);
    EXPECT_NE(desc, nullptr);
    if (!desc) return std::nullopt;
    for (auto& [name, value] : desc->defines)
      if (name == "MATERIAL_FEATURES") return static_cast<std::uint32_t>(std::stoul(value));
    return std::nullopt;
  };
  StandardMaterial textured;
  const Handle<Image> coming = s.t.images().reserve_handle();
  textured.base_color_texture = coming;
  const ecs::Entity e = s.spawn({0, 0, 0});
  s.t.world().insert(e, MeshMaterial3d<StandardMaterial>{s.t.materials().add(textured)});
  s.t.app.update();
  ASSERT_EQ(s.draws().size(), 1u);
  const gpu::PipelineId before = s.draws()[0].pipeline;
  const auto features = features_of(before);
  ASSERT_TRUE(features.has_value());
  // Base colour 1; emissive 2, metallic-roughness 4, occlusion 8, normal map 16, two-component 32,
  // flipped green 1024, depth map 2048.
  EXPECT_EQ(*features, ~std::uint32_t{2 | 4 | 8 | 16 | 32 | 1024 | 2048});
  const gpu::BindGroupId group = s.draws()[0].bind_groups[1];
  s.t.images().insert(coming.id(), Image::new_fill(2, 2, {255, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb));
  for (int i = 0; i < 3; ++i) s.t.app.update();
  ASSERT_EQ(s.draws().size(), 1u);
  EXPECT_EQ(s.draws()[0].pipeline, before);
  EXPECT_NE(s.draws()[0].bind_groups[1], group) << "the arrived image is bound";
  // Every slot filled: the pipeline of the material as it always was.
  StandardMaterial full;
  const Handle<Image> white = s.t.images().add(Image::new_fill(2, 2, {255, 255, 255, 255}, TextureFormat::Rgba8Unorm));
  full.base_color_texture = full.emissive_texture = full.metallic_roughness_texture = full.occlusion_texture =
      full.normal_map_texture = full.depth_map = white;
  s.t.world().insert(e, MeshMaterial3d<StandardMaterial>{s.t.materials().add(full)});
  s.t.app.update();
  ASSERT_EQ(s.draws().size(), 1u);
  EXPECT_FALSE(features_of(s.draws()[0].pipeline).has_value());
  s.t.expect_no_errors();
}

// A main-pass draw's pipeline keeps only the light lists that can reach it (the define LIGHT_LISTS): a
// black light is in no list, and a point light's list only where its range meets the draw's box. Lit,
// the black light's list comes back for every draw.
TEST(MeshDraws, ADrawsPipelineLeavesOutTheLightListsThatCannotReachIt) {
  CullScene s;
  PointLight lamp;
  lamp.range = 1.5f;
  s.t.world().spawn(PointLight{lamp}, Transform::from_xyz(0, 0, 0));
  DirectionalLight moon;
  moon.illuminance = 0;
  const ecs::Entity sky = s.t.world().spawn(DirectionalLight{moon}, Transform{});
  s.spawn({0, 0, 0});
  s.spawn({3, 0, 0});
  s.t.app.update();
  const auto defines = [&]() {
    std::vector<std::string> out;
    for (const auto& d : s.draws()) {
      const auto* desc = s.t.null()->pipeline(d.pipeline);
      std::string lists = "all";
      for (auto& [name, value] : desc->defines)
        if (name == "LIGHT_LISTS") lists = value;
      out.push_back(lists);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // 32: one cascade a directional shadow (the default); 8: point and spot lights without a shadow map,
  // which the quad beyond the lamp's range has not.
  EXPECT_EQ(defines(), (std::vector<std::string>{"32", "40"}));
  moon.illuminance = 100;
  s.t.world().insert(sky, DirectionalLight{moon});
  s.t.app.update();
  // 2: directional lights without a shadow map, for both.
  EXPECT_EQ(defines(), (std::vector<std::string>{"34", "42"}));
  s.t.expect_no_errors();
}

// Changing one material's colour writes that material's uniform again and nothing else.
TEST(MeshDraws, ChangingOneMaterialsColourReuploadsOnlyItsUniform) {
  CullScene s;
  std::vector<Handle<StandardMaterial>> materials;
  for (int i = 0; i < 4; ++i) {
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.1f * i, 0.5f, 0.5f);
    materials.push_back(s.t.materials().add(m));
    s.t.world().spawn(Mesh3d{s.quad}, MeshMaterial3d<StandardMaterial>{materials.back()},
                      Transform::from_xyz(0.1f * i, 0, 0));
  }
  s.t.app.update();
  s.t.app.update();
  auto* null = s.t.null();
  auto writes_of_last_frame = [&] {
    std::vector<gpu::NullRenderer::BufferWrite> out;
    for (auto& w : null->buffer_writes())
      if (w.before_frame == null->frame_count() - 1) out.push_back(w);
    return out;
  };
  EXPECT_TRUE(writes_of_last_frame().empty()) << "a still scene uploads nothing";
  s.t.materials().get_mut(materials[2])->base_color = Color::linear_rgba(1, 0, 0);
  s.t.app.update();
  const auto writes = writes_of_last_frame();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, 0u);
  EXPECT_EQ(writes[0].size, 64u);
  const auto& bytes = *null->buffer_bytes(writes[0].buffer);
  float colour[4];
  std::memcpy(colour, bytes.data(), sizeof colour);
  EXPECT_EQ(colour[0], 1.0f);
  EXPECT_EQ(colour[1], 0.0f);
  // Touching a material without changing it uploads nothing.
  (void)s.t.materials().get_mut(materials[1]);
  s.t.app.update();
  EXPECT_TRUE(writes_of_last_frame().empty());
}

TEST(MeshAssets, RemovedMeshFreesItsBuffersAndBadMeshesAreRefused) {
  CullScene s;
  auto e = s.spawn({0, 0, 0});
  s.t.app.update();
  const auto buffers = s.t.null()->buffer_count();
  const auto before = s.t.null()->memory().used_bytes;
  auto& allocator = s.t.app.render_app()->world().resource<MeshAllocator>();
  const auto slabs = allocator.slab_count();
  auto sphere = s.t.meshes().add(sphere_mesh(0.5f, 8, 4));
  s.t.world().insert(e, Mesh3d{sphere});
  s.t.app.update();
  // Its vertex and index buffers, and any slab the mesh allocator made for it.
  EXPECT_EQ(s.t.null()->buffer_count(), buffers + 2 + (allocator.slab_count() - slabs));
  EXPECT_GT(s.t.null()->memory().used_bytes, before);
  s.t.world().insert(e, Mesh3d{s.quad});
  s.t.meshes().remove(sphere.id());
  s.t.app.update();
  s.t.app.update();
  EXPECT_EQ(s.t.null()->buffer_count(), buffers);
  EXPECT_EQ(s.t.null()->memory().used_bytes, before);
  // A mesh whose index passes its vertices never reaches the GPU, so it cannot be drawn.
  auto bad = s.t.meshes().add(quad_mesh().with_inserted_indices(Indices::u16({0, 1, 9})));
  s.t.world().insert(e, Mesh3d{bad});
  s.t.app.update();
  EXPECT_EQ(s.t.null()->buffer_count(), buffers);
  EXPECT_TRUE(s.draws().empty());
}

// A mesh whose index list is empty names no triangles: it reaches the GPU (what waits for its upload
// is answered) and draws nothing, rather than its vertices taken three by three.
TEST(MeshAssets, AMeshWithAnEmptyIndexListDrawsNothing) {
  CullScene s;
  auto e = s.spawn({0, 0, 0});
  s.t.app.update();
  ASSERT_EQ(s.draws().size(), 1u);
  auto empty = s.t.meshes().add(quad_mesh().with_inserted_indices(Indices::u32({})));
  s.t.world().insert(e, Mesh3d{empty});
  s.t.app.update();
  EXPECT_NE(s.t.app.render_app()->world().resource<GpuMeshes>().get(empty.id()), nullptr);
  EXPECT_TRUE(s.draws().empty());
  s.t.expect_no_errors();
}

// A mesh kept only for the render world is uploaded, then its CPU data goes; its bounds stay.
TEST(MeshAssets, RenderWorldOnlyMeshGivesUpItsCpuData) {
  CullScene s;
  Mesh m = quad_mesh(0.5f);
  m.asset_usage = RenderAssetUsages::RENDER_WORLD;
  auto h = s.t.meshes().add(std::move(m));
  auto e = s.t.world().spawn(Mesh3d{h}, MeshMaterial3d<StandardMaterial>{s.material}, Transform::from_xyz(0, 0, 0));
  s.t.app.update();
  s.t.app.update();
  const Mesh* kept = s.t.meshes().get(h);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->data_released());
  EXPECT_THROW((void)kept->attribute(Mesh::ATTRIBUTE_POSITION), std::logic_error);
  EXPECT_EQ(kept->count_vertices(), 4u);
  EXPECT_EQ(*kept->compute_aabb(), Aabb::from_min_max({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}));
  EXPECT_TRUE(s.t.world().get<Aabb>(e));
  EXPECT_EQ(s.draws().size(), 1u);
}

// Block-compressed images: kept compressed where the device takes them, decoded to RGBA8 otherwise.
TEST(ImageUpload, BlockCompressedImagesAreDecodedWhereTheDeviceLacksThem) {
  for (bool compression : {true, false}) {
    SCOPED_TRACE(compression);
    App app;
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, AssetPlugin{}, ImagePlugin{}, MeshPlugin{},
                    RenderPlugin{GpuSettings{gpu::Backends::null(), PowerPreference::HighPerformance, false}});
    // The plugin made a Null renderer with compression; swap in one without where asked.
    auto& device = app.render_app()->world().resource_mut<RenderDevice>();
    device.renderer = std::make_shared<gpu::NullRenderer>(gpu::NullRenderer::Options{compression});
    Image img;
    img.size = {4, 4, 1};
    img.format = TextureFormat::Bc1RgbaUnormSrgb;
    // c0 = pure red, c1 = pure blue, every texel index 3: one third red, two thirds blue.
    img.data = std::vector<std::uint8_t>{0x00, 0xF8, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    auto handle = app.world().resource_mut<Assets<Image>>().add(std::move(img));
    app.update();
    app.update();
    auto* null = dynamic_cast<gpu::NullRenderer*>(device.renderer.get());
    ASSERT_EQ(null->texture_count(), 1u);
    const auto id = null->texture_ids()[0];
    if (compression) {
      EXPECT_EQ(null->texture_desc(id)->format, gpu::Format::Bc1RgbaSrgb);
    } else {
      EXPECT_EQ(null->texture_desc(id)->format, gpu::Format::Rgba8Srgb);
      const auto texels = *null->read_texture(id);
      ASSERT_EQ(texels.size(), 64u);
      EXPECT_EQ((std::vector<std::uint8_t>(texels.begin(), texels.begin() + 4)),
                (std::vector<std::uint8_t>{85, 0, 170, 255}));
    }
  }
}

}  // namespace
