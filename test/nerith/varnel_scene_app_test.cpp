// The ray-traced scene inside an app on lavapipe with the validation layers on: the engine's render and
// PBR plugins and VarnelPlugins, two box meshes in slabs of their own (one box turned, each with its own
// material) and a sun in the main world. One frame takes them through the scene's extraction, the mesh
// allocator's slabs, the structure store, the scene preparation with its packed slab and texture tables
// (lavapipe has no binding arrays), the bind group and the top-level node, which sends the packed top
// level to the device; a compute pass binds the scene bind group as group 0 and traces each pixel
// through the bound structure, reading the hit's vertices from the packed slabs (through the geometry
// ids, the slab bases and the transforms), its material from the bound tables and the plain box's base colour texture from the
// packed texture table. Against an Embree image of the same boxes, the texture's texel found from the
// hit point: at most 1 % of pixels off by more than two levels in base colour or normal. With a
// backend-level builder the top level's set-up pass runs on lavapipe every frame and writes each slot's
// native instance record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "embree_scene.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"
#include "pinhole_camera.hpp"
#include "render_fixture.hpp"
#include "scene_group_compute.hpp"
#include "varnel/plugins.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/shaders.hpp"
#include "varnel/scene/systems.hpp"
#include "varnel/scene/types.hpp"

namespace {

using namespace varnel::scene;
using ray_test::PinholeCamera;
using Triangle9 = std::array<float, 9>;

constexpr std::uint32_t kWidth = 96, kHeight = 64;

// Per pixel: the hit's linear base colour (0..255; its base colour texture sampled at the hit's uv through
// the packed texture table) and its world normal from its mesh's vertices in the packed slab tables (each
// axis as (n + 1) * 127.5); black and (0, 0, 0) on a miss.
constexpr const char* kShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "embedded://varnel/scene/scene_bind_group.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 1, binding = 0) writeonly buffer Pixels { uvec2 pixels[]; };
#include "embedded://test/raytracing/pinhole_camera.glsl"
uint pack(vec3 v) {
  uvec3 c = uvec3(clamp(v * 255.0 + 0.5, 0.0, 255.0));
  return c.x | (c.y << 8) | (c.z << 16) | 0xFF000000u;
}
void main() {
  uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x >= cam.size.x || p.y >= cam.size.y) return;
  TraceHit h;
  uvec2 out_value = uvec2(0xFF000000u, 0xFF000000u);
  if (trace_ray(cam.origin.xyz, camera_ray(p), 0.0, 1e4, 0xFFu, h)) {
    SurfaceFrame s = scene_hit_surface(h);
    Material material = scene_hit_material(h);
    vec3 base_sample = vec3(1.0);
    if (material.base_color_texture_id != TEXTURE_MAP_NONE)
      base_sample = sample_packed_texture(material.base_color_texture_id, s.uv).rgb;
    ResolvedMaterial m = resolve_material_factors(material, base_sample, vec3(1.0), vec3(1.0));
    out_value = uvec2(pack(m.base_color), pack(s.world_normal * 0.5 + 0.5));
  }
  pixels[p.y * cam.size.x + p.x] = out_value;
}
)";

struct Face {
  engine::Vec3 normal, tangent;
};
constexpr Face kFaces[6] = {{{1, 0, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}},
                            {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {-1, 0, 0}}};

engine::Vec3 cross(engine::Vec3 a, engine::Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A unit box around the origin fit for a bottom-level structure: 24 vertices with position, normal,
// first UV and tangent, 36 32-bit indices, two outward-facing triangles per face; triangle t lies on
// kFaces[(t / 2 + first_face) % 6].
engine::Mesh box_mesh(std::uint32_t first_face) {
  using engine::Mesh;
  std::vector<engine::Vec3> positions, normals;
  std::vector<float> uvs, tangents;
  std::vector<std::uint32_t> indices;
  for (std::uint32_t f = 0; f < 6; ++f) {
    const auto [n, t] = kFaces[(f + first_face) % 6];
    const engine::Vec3 b = cross(n, t);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      positions.push_back({0.5f * (n.x + c[0] * t.x + c[1] * b.x), 0.5f * (n.y + c[0] * t.y + c[1] * b.y),
                           0.5f * (n.z + c[0] * t.z + c[1] * b.z)});
      normals.push_back(n);
      uvs.insert(uvs.end(), {(c[0] + 1) / 2, (1 - c[1]) / 2});
      tangents.insert(tangents.end(), {t.x, t.y, t.z, 1.0f});
    }
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(f * 4 + k);
  }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT, tangents);
  m.insert_indices(engine::Indices::u32(std::move(indices)));
  return m;
}

std::vector<Triangle9> world_triangles(const engine::Mesh& mesh, const engine::Affine3& world) {
  const auto positions = *mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto& indices = std::get<std::vector<std::uint32_t>>(mesh.indices()->values);
  std::vector<Triangle9> out;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    Triangle9 t;
    for (int k = 0; k < 3; ++k) {
      const auto p = world.transform_point(positions[indices[i + k]]);
      t[k * 3] = p.x, t[k * 3 + 1] = p.y, t[k * 3 + 2] = p.z;
    }
    out.push_back(t);
  }
  return out;
}

std::array<int, 3> levels(float r, float g, float b) {
  auto q = [](float v) { return static_cast<int>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
  return {q(r), q(g), q(b)};
}

// The render world's systems of the scene plugin, per schedule, in running order.
std::vector<std::string> varnel_systems(engine::App& app, ecs::ScheduleLabel label) {
  std::vector<std::string> out;
  if (auto* schedule = app.render_app()->world().schedules().get(label))
    for (auto& name : schedule->order())
      if (name.starts_with("varnel::scene::")) out.push_back(name);
  return out;
}

TEST(RaytracingSceneApp, OneFrameTakesTwoBoxesFromTheMainWorldToATracedImageThroughTheSceneBindings) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(varnel::VarnelPlugins::group());

  // Slabs of 24 records: each box's vertices fill one.
  t.app.render_app()->world().resource_mut<engine::MeshAllocatorSettings>().slab_bytes = 24 * 48;
  // The second box lists its faces in another order, so that reading the other's slab shows.
  const engine::Mesh box = box_mesh(0), other_box = box_mesh(3);
  const auto mesh = t.meshes().add(box), other_mesh = t.meshes().add(other_box);
  // The plain box's material tints a 2 x 2 texture sampled nearest; the other has no texture.
  const std::array<std::array<std::uint8_t, 4>, 4> texels{
      {{200, 40, 30, 255}, {30, 180, 60, 255}, {40, 60, 220, 255}, {230, 220, 40, 255}}};
  engine::Image checker = engine::Image::new_fill(2, 2, {255, 255, 255, 255}, engine::TextureFormat::Rgba8UnormSrgb);
  checker.data = std::vector<std::uint8_t>();
  for (const auto& texel : texels) checker.data->insert(checker.data->end(), texel.begin(), texel.end());
  checker.sampler = engine::ImageSampler::nearest();
  engine::StandardMaterial stone, clay;
  stone.base_color = engine::Color::srgb(0.9f, 0.9f, 0.8f);
  stone.base_color_texture = t.images().add(std::move(checker));
  clay.base_color = engine::Color::srgb(0.8f, 0.3f, 0.2f);
  const auto stone_handle = t.materials().add(stone), clay_handle = t.materials().add(clay);
  const engine::Transform plain_transform = engine::Transform::from_xyz(-1.0f, 0, 0);
  const engine::Transform turned_transform =
      engine::Transform::from_xyz(1.2f, 0.1f, 0).with_rotation(engine::Quat::from_axis_angle({0, 1, 0}, 0.6f));
  const engine::Affine3 plain = plain_transform.compute_affine(), turned = turned_transform.compute_affine();
  t.world().spawn(RaytracingMesh3d(mesh), engine::MeshMaterial3d<engine::StandardMaterial>(stone_handle),
                  engine::Transform(plain_transform));
  t.world().spawn(RaytracingMesh3d(other_mesh), engine::MeshMaterial3d<engine::StandardMaterial>(clay_handle),
                  engine::Transform(turned_transform));
  t.world().spawn(engine::DirectionalLight{}, engine::Transform::from_xyz(0, 4, 3));
  // A hidden sun lights nothing, as in the raster path: it is no light of the scene.
  t.world().spawn(engine::DirectionalLight{}, engine::Transform::from_xyz(-3, 4, 0), engine::Visibility::Hidden);

  t.app.update();
  // The texture table's read-out pass runs once its pipeline has compiled.
  auto& scene = t.app.render_app()->world().resource<binder::RaytracingSceneBinder>();
  for (int frame = 0; frame < 50 && scene.packed_texture_table.read_outs == 0; ++frame) {
    rd->wait_for_pipelines();
    t.app.update();
  }
  ASSERT_EQ(scene.packed_texture_table.read_outs, 1u) << "the checker texture was not read into the packed table";

  // Registration: every system of the scene, in its schedule, and the top-level node.
  auto& render = t.app.render_app()->world();
  EXPECT_EQ(
      varnel_systems(t.app, engine::RenderStartup),
      (std::vector<std::string>{
          "varnel::scene::blas::insert_blas_store", "varnel::scene::extract::insert_extracted_materials",
          "varnel::scene::binder::insert_scene_binder", "varnel::scene::binder::tlas::insert_tlas_setup_pipeline"}));
  EXPECT_EQ(
      varnel_systems(t.app, engine::ExtractSchedule),
      (std::vector<std::string>{
          "varnel::scene::extract::extract_raytracing_meshes", "varnel::scene::extract::extract_instance_transforms",
          "varnel::scene::extract::extract_mesh_material_changes", "varnel::scene::extract::extract_materials",
          "varnel::scene::extract::extract_environment_map_light"}));
  EXPECT_EQ(varnel_systems(t.app, engine::Render),
            (std::vector<std::string>{"varnel::scene::blas::build_mesh_blas", "varnel::scene::blas::compact_mesh_blas",
                                      "varnel::scene::binder::prepare_scene_bindings",
                                      "varnel::scene::binder::prepare_scene_bind_group",
                                      "varnel::scene::blas::release_retired_blas"}));
  EXPECT_TRUE(render.resource<engine::FrameRenderGraph>().graph.contains(kBuildTlasNode));
  EXPECT_TRUE(render.resource<binder::tlas::TlasSetupPipeline>().pipeline) << "queued on a Vulkan device";
  const auto& settings = render.resource<engine::MeshAllocatorSettings>();
  EXPECT_EQ(settings.extra_buffer_usages, gpu::BufferUsage::Storage | gpu::BufferUsage::AccelerationStructureInput);

  // The frame: the meshes in the allocator's slabs with structures and CPU hierarchies, both boxes as
  // ready instances, the visible sun as the one light, the bind group and the packed top level.
  const auto& allocator = render.resource<engine::MeshAllocator>();
  const auto vertices = allocator.mesh_vertex_slice(mesh.id()), indices = allocator.mesh_index_slice(mesh.id());
  ASSERT_TRUE(vertices && indices);
  EXPECT_EQ(vertices->end - vertices->first, 24u);
  EXPECT_EQ(indices->end - indices->first, 36u);
  EXPECT_TRUE(allocator.slab_usage(vertices->buffer) & gpu::BufferUsage::Storage);
  const auto other_vertices = allocator.mesh_vertex_slice(other_mesh.id());
  ASSERT_TRUE(other_vertices);
  EXPECT_NE(other_vertices->buffer, vertices->buffer);
  EXPECT_EQ(allocator.mesh_index_slice(other_mesh.id())->buffer, indices->buffer);
  const auto& store = render.resource<blas::BlasStore>();
  for (const auto& id : {mesh.id(), other_mesh.id()}) {
    ASSERT_TRUE(store.blases.contains(id));
    EXPECT_EQ(store.blases.at(id)->desc().size.vertex_count, 24u);
    EXPECT_TRUE(render.resource<blas::BlasHierarchies>().meshes.contains(id));
  }
  auto& binder = render.resource_mut<binder::RaytracingSceneBinder>();
  EXPECT_EQ(binder.instances.active_instance_count(), 2);
  EXPECT_EQ(binder.lights.light_count(), 1u);
  ASSERT_TRUE(binder.bind_group);
  const binder::RaytracingSceneBindings group = *binder.bind_group;
  ASSERT_TRUE(group.tlas && group.tlas->packed());
  const auto& packed = *group.tlas->packed();
  EXPECT_EQ(packed.instance_count, 2u);
  auto vertex_slabs = group.vertex_buffers;  // in the order the instances were bound
  std::sort(vertex_slabs.begin(), vertex_slabs.end());
  ASSERT_EQ(vertex_slabs, (std::vector<gpu::BufferId>{std::min(vertices->buffer, other_vertices->buffer),
                                                      std::max(vertices->buffer, other_vertices->buffer)}));
  ASSERT_EQ(group.index_buffers, std::vector<gpu::BufferId>{indices->buffer});
  // The packed tables: both vertex slabs one after the other, the index slab alone; the checker texture.
  if (!binder.packed_slabs) GTEST_SKIP() << "the device binds slab arrays; the trace below reads packed tables";
  ASSERT_TRUE(group.packed_vertices && group.packed_indices && group.vertex_slab_bases && group.index_slab_bases);
  EXPECT_EQ(binder.packed.vertex_bases.elements(), (std::vector<std::uint32_t>{0, 24}));
  EXPECT_EQ(binder.packed.index_bases.elements(), std::vector<std::uint32_t>{0});
  ASSERT_TRUE(binder.packed_textures && group.packed_texels && group.packed_texture_records);

  // The traced frame, from the bind group's buffers and the packed walk.
  register_scene_shaders(gpu::ShaderRegistry::global());
  ray_test::insert_pinhole_camera_glsl();
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/trace_packed_slabs.comp", kShader);
  // The walk reads the structure's own buffers, sent by the top-level node.
  const auto& walk = group.tlas->gpu_buffers().buffers;
  ASSERT_EQ(group.tlas->gpu_buffers().uploads, 1u);
  for (auto buffer : walk) ASSERT_NE(buffer, 0u);
  const std::uint64_t pixel_bytes = std::uint64_t{kWidth} * kHeight * 8;
  auto pixels = rd->create_buffer({pixel_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(pixels);
  const std::array<float, 3> eye{0, 1.5f, 3.2f};
  const PinholeCamera cam = PinholeCamera::towards_origin(eye, 45.0f, kWidth, kHeight);
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {{0, *pixels}};
  const std::vector<std::uint8_t> got =
      run_scene_compute(*rd, "embedded://test/varnel/trace_packed_slabs.comp", "trace_packed_slabs", group, bound, 0,
                        std::as_bytes(std::span(&cam, 1)), (kWidth + 7) / 8, (kHeight + 7) / 8, pixel_bytes);
  ASSERT_EQ(got.size(), pixel_bytes);

  // Embree over both boxes' world triangles: the hit's box gives the colour, its face the normal.
  std::vector<Triangle9> triangles = world_triangles(box, plain);
  const auto second = world_triangles(other_box, turned);
  triangles.insert(triangles.end(), second.begin(), second.end());
  const host_test::EmbreeScene oracle(triangles);
  const std::array<int, 3> colour[2] = {{}, levels(clay.base_color.r, clay.base_color.g, clay.base_color.b)};
  std::size_t off = 0, hits[2] = {0, 0};
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::array<int, 3> want_colour{0, 0, 0}, want_normal{0, 0, 0};
      if (auto h = oracle.cast(eye, cam.ray(x, y), 0, 1e4f)) {
        const bool is_second = h->triangle >= 12;
        ++hits[is_second];
        want_colour = colour[is_second];
        if (!is_second) {
          // The checker's texel at the hit's uv: the face's corner coordinates of the object-space point.
          const auto& face = kFaces[(h->triangle % 12) / 2];
          const auto ray = cam.ray(x, y);
          const engine::Vec3 o = plain_transform.compute_affine().inverse().transform_point(
              {eye[0] + h->distance * ray[0], eye[1] + h->distance * ray[1], eye[2] + h->distance * ray[2]});
          const float c0 = 2 * o.dot(face.tangent), c1 = 2 * o.dot(cross(face.normal, face.tangent));
          const int tx = std::clamp(int(std::floor((c0 + 1) / 2 * 2)), 0, 1);
          const int ty = std::clamp(int(std::floor((1 - c1) / 2 * 2)), 0, 1);
          const auto& texel = texels[ty * 2 + tx];
          const auto linear = [](std::uint8_t v) { return engine::Color::srgb_to_linear(v / 255.0f); };
          want_colour = levels(stone.base_color.r * linear(texel[0]), stone.base_color.g * linear(texel[1]),
                               stone.base_color.b * linear(texel[2]));
        }
        const engine::Vec3 n = kFaces[((h->triangle % 12) / 2 + (is_second ? 3 : 0)) % 6].normal;
        const engine::Vec3 w = (is_second ? turned : plain).transform_vector(n);
        want_normal = levels(w.x * 0.5f + 0.5f, w.y * 0.5f + 0.5f, w.z * 0.5f + 0.5f);
      }
      const std::uint8_t* p = &got[(std::size_t{y} * kWidth + x) * 8];
      bool differs = p[3] != 255 || p[7] != 255;
      for (int k = 0; k < 3; ++k) {
        differs |= std::abs(int(p[k]) - want_colour[k]) > 2;
        differs |= std::abs(int(p[4 + k]) - want_normal[k]) > 2;
      }
      off += differs;
    }
  }
  const std::size_t total = std::size_t{kWidth} * kHeight;
  EXPECT_GT(hits[0], total / 20) << "the camera sees too little of the plain box";
  EXPECT_GT(hits[1], total / 20) << "the camera sees too little of the turned box";
  EXPECT_LT(hits[0] + hits[1], total) << "the camera sees no background";
  EXPECT_LE(off * 100, total) << off << " of " << total << " pixels differ";

  rd->destroy_buffer(*pixels);
  // The validation layers' messages of the traced pass arrive with the next frame, in which nothing
  // moved: the same packing is not sent again.
  const std::uint64_t builds = group.tlas->builds();
  t.app.update();
  t.expect_no_errors();
  ASSERT_TRUE(binder.bind_group && binder.bind_group->tlas);
  EXPECT_EQ(binder.bind_group->tlas->builds(), builds + 1);
  EXPECT_EQ(binder.bind_group->tlas->gpu_buffers().uploads, 1u);
}

// A backend-level builder whose scratch is a plain storage buffer: it lets the backend path run on a
// device without acceleration structures up to the build, which it cannot record there.
class ScratchOnlyBuilder final : public binder::tlas::TlasBackendBuilder {
 public:
  gpu::Backend backend() const override { return gpu::Backend::Vulkan; }
  std::optional<std::uint64_t> scratch_size(gpu::Renderer&, gpu::BufferId, std::uint32_t) const override { return 256; }
  std::optional<gpu::BufferId> create_scratch(gpu::Renderer& device, std::uint64_t size) const override {
    auto made = device.create_buffer({size, gpu::BufferUsage::Storage});
    return made ? std::optional(*made) : std::nullopt;
  }
};

// With that builder the set-up pass runs in every frame's plan on lavapipe: the descriptor buffer holds
// each slot's record (its transform rows, the slot under mask 0xFF, its structure's reference) exactly
// as the pass's CPU form writes it from the tables, and follows a box that moved in the next frame.
TEST(RaytracingSceneApp, OnLavapipeTheSetUpPassWritesEverySlotsInstanceRecordEachFrame) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(varnel::VarnelPlugins::group());
  t.app.update();
  auto& render = t.app.render_app()->world();
  auto& binder = render.resource_mut<binder::RaytracingSceneBinder>();
  binder.tlas.backend_builder = std::make_shared<ScratchOnlyBuilder>();
  const auto mesh = t.meshes().add(box_mesh(0));
  const auto material = t.materials().add(engine::StandardMaterial{});
  ecs::Entity boxes[2];
  for (int i = 0; i < 2; ++i)
    boxes[i] = t.world().spawn(RaytracingMesh3d(mesh), engine::MeshMaterial3d<engine::StandardMaterial>(material),
                               engine::Transform::from_xyz(float(i) * 2.0f - 1.0f, 0, 0));
  t.world().spawn(engine::DirectionalLight{}, engine::Transform::from_xyz(0, 4, 3));
  for (int frame = 0; frame < 50 && !binder.tlas.build_encoder; ++frame) {
    rd->wait_for_pipelines();
    t.app.update();
  }
  ASSERT_TRUE(binder.tlas.build_encoder) << "the set-up pass never ran";
  ASSERT_EQ(binder.instances.next_slot(), 2u);
  ASSERT_TRUE(binder.tlas.descriptors);

  // The records after the next frame, against the CPU form over the tables that frame uploaded.
  const auto records_after_next_frame = [&] {
    std::vector<binder::tlas::TlasInstance> got(2);
    auto id = rd->read_buffer_later(*binder.tlas.descriptors, 0, sizeof(binder::tlas::TlasInstance) * 2);
    t.app.update();
    EXPECT_TRUE(id);
    if (!id) return got;
    rd->wait_for_submitted(60'000'000'000ull);
    const auto read = rd->take_readback(*id);
    EXPECT_EQ(read.state, gpu::BufferReadback::State::Ready);
    if (read.bytes.size() == sizeof(binder::tlas::TlasInstance) * 2)
      std::memcpy(got.data(), read.bytes.data(), read.bytes.size());
    return got;
  };
  const auto want = [&] {
    std::vector<binder::tlas::TlasInstance> out(2);
    binder::tlas::setup_tlas_instances(binder.instances.transforms().elements(),
                                       binder.instances.blas_refs().elements(), out);
    return out;
  };
  EXPECT_EQ(records_after_next_frame(), want());
  for (const auto& r : want()) EXPECT_NE(r.blas_ref, 0u) << "each slot names its structure";
  t.world().get_mut<engine::Transform>(boxes[1])->translation.y = 0.75f;
  const auto moved = records_after_next_frame();
  EXPECT_EQ(moved, want());
  EXPECT_FLOAT_EQ(
      moved[binder.instances.record(render.resource<extract::RaytracingRenderEntities>().to_render.at(boxes[1].bits))
                ->slot]
          .transform.rows[1][3],
      0.75f);
  t.expect_no_errors();
}

}  // namespace
