// The GPU skinning pass: its layout on the CPU (job records and their offsets, the destination binding
// of a proxy in the slab, the joint buffer's growth, the jobs left out), and the pass on lavapipe with
// the validation layers on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/mesh/skinning.hpp"
#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/bvh.hpp"
#include "gpu_tracer.hpp"
#include "nerith_rt/skin_pass.hpp"
#include "ray_compare.hpp"
#include "render_fixture.hpp"
#include "skinned_leg.hpp"
#include "varnel/scene/binder/packed_slabs.hpp"
#include "varnel/scene/plugin.hpp"
#include "varnel/scene/systems.hpp"

namespace {

using nerith_rt::MeshId;
using nerith_rt::SkinJob;
namespace blas = varnel::scene::blas;

class FakeSlabs : public blas::MeshSlabs {
 public:
  std::map<std::uint32_t, blas::MeshRange> vertices;  // by mesh index
  std::optional<blas::MeshRange> vertex_range(const MeshId& id) const override {
    auto it = vertices.find(id.index()->index);
    return it == vertices.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<blas::MeshRange> index_range(const MeshId&) const override { return std::nullopt; }
};

MeshId mesh(std::uint32_t index) { return MeshId::from_index({index, 1}); }

// Every source mesh has a rest buffer of `n` vertices.
auto every_rest(std::size_t n) {
  return [n](const MeshId&) { return std::optional<std::size_t>(n); };
}

nerith_rt::SkinJobRecord record_at(const std::vector<std::uint8_t>& data, std::uint32_t offset) {
  nerith_rt::SkinJobRecord r;
  std::memcpy(&r, data.data() + offset, sizeof r);
  return r;
}

TEST(SkinPassLayout, TheDevicesAlignmentsHaveFloorsOf4And16) {
  EXPECT_EQ(nerith_rt::skin_alignments(0, 0), (nerith_rt::SkinAlignments{4, 16}));
  EXPECT_EQ(nerith_rt::skin_alignments(1, 4), (nerith_rt::SkinAlignments{4, 16}));
  EXPECT_EQ(nerith_rt::skin_alignments(256, 64), (nerith_rt::SkinAlignments{256, 64}));
  gpu::DeviceLimits limits;
  limits.min_storage_buffer_offset_alignment = 32;
  limits.min_uniform_buffer_offset_alignment = 8;
  EXPECT_EQ(nerith_rt::skin_alignments(limits), (nerith_rt::SkinAlignments{32, 16}));
}

TEST(SkinPassLayout, JobRecordsDestinationsAndTheJointBuffersGrowth) {
  struct Case {
    const char* name;
    std::uint64_t storage, uniform;
    std::vector<std::uint32_t> firsts;  // slab element of each proxy's first vertex
    std::uint32_t vertex_count;
    std::uint64_t uniform_bytes;
    std::vector<nerith_rt::SkinDestination> destinations;
  };
  const Case cases[] = {
      {"three jobs at U 256", 4, 256, {0, 10, 20}, 10, 768, {{0, 480, 0}, {480, 480, 0}, {960, 480, 0}}},
      {"three jobs at U 16", 4, 16, {0, 10, 20}, 10, 48, {{0, 480, 0}, {480, 480, 0}, {960, 480, 0}}},
      // Element 7 is byte 336: the binding starts at 256 with the 80 bytes before the vertex.
      {"element 7 at S 256", 256, 16, {7}, 5, 16, {{256, 80 + 48 * 5, 20}}},
      {"element 7 at S 16", 16, 16, {7}, 5, 16, {{336, 240, 0}}},
      {"element 1 at S 32", 32, 16, {1}, 3, 16, {{32, 16 + 144, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSlabs slabs;
    std::vector<SkinJob> jobs;
    for (std::uint32_t k = 0; k < c.firsts.size(); ++k) {
      slabs.vertices[10 + k] = {77, c.firsts[k], c.firsts[k] + c.vertex_count};
      jobs.push_back({mesh(10 + k), mesh(1), 40 * k, 40, c.vertex_count});
    }
    const auto plan = nerith_rt::plan_skin_jobs(jobs, slabs, every_rest(c.vertex_count), 40 * c.firsts.size(),
                                                {c.storage, c.uniform});
    ASSERT_EQ(plan.jobs.size(), c.firsts.size());
    EXPECT_EQ(plan.uniform_data.size(), c.uniform_bytes);
    for (std::uint32_t k = 0; k < plan.jobs.size(); ++k) {
      const auto& job = plan.jobs[k];
      EXPECT_EQ(job.uniform_offset, k * c.uniform);
      EXPECT_EQ(job.destination, c.destinations[k]);
      EXPECT_EQ(job.slab, 77u);
      EXPECT_EQ(job.proxy_mesh, mesh(10 + k));
      const nerith_rt::SkinJobRecord want{c.vertex_count, 40 * k, c.destinations[k].dst_offset, 40};
      EXPECT_EQ(job.record, want);
      EXPECT_EQ(record_at(plan.uniform_data, job.uniform_offset), want);
      // The padding after a record is zero.
      for (std::uint64_t b = job.uniform_offset + 16; b < job.uniform_offset + c.uniform; ++b)
        EXPECT_EQ(plan.uniform_data[b], 0) << b;
    }
  }
  // 100 matrices fit in 6400 bytes, 101 need 6464: the buffer goes to 8192 and stays there.
  EXPECT_EQ(nerith_rt::joint_buffer_bytes(0, 100), 8192u);
  EXPECT_EQ(nerith_rt::joint_buffer_bytes(0, 0), 64u);
  EXPECT_EQ(nerith_rt::joint_buffer_bytes(6400, 100), 6400u);
  EXPECT_EQ(nerith_rt::joint_buffer_bytes(6400, 101), 8192u);
  EXPECT_EQ(nerith_rt::joint_buffer_bytes(8192, 100), 8192u);
  EXPECT_EQ(nerith_rt::joint_buffer_bytes(8192, 129), 16384u);
}

TEST(SkinPassLayout, JobsThatCannotRunAreLeftOutAndTheOthersCloseUp) {
  FakeSlabs slabs;
  slabs.vertices[10] = {5, 0, 8};
  slabs.vertices[11] = {5, 8, 15};  // 7 vertices where the job has 8
  slabs.vertices[13] = {5, 20, 28};
  slabs.vertices[14] = {5, 30, 38};
  slabs.vertices[15] = {5, 40, 30};  // an inverted range holds no vertices
  slabs.vertices[16] = {5, 50, 58};
  slabs.vertices[17] = {5, 60, 68};
  slabs.vertices[18] = {5, 70, 78};
  slabs.vertices[19] = {5, 80, 88};
  const std::vector<SkinJob> jobs{
      {mesh(10), mesh(1), 0, 4, 8},               // runs
      {mesh(11), mesh(1), 4, 4, 8},               // vertex count differs
      {mesh(12), mesh(1), 8, 4, 8},               // not resident
      {mesh(13), mesh(2), 12, 4, 8},              // its source has no rest buffer
      {mesh(14), mesh(1), 16, 4, 8},              // runs: its joints end at the frame's last matrix
      {mesh(15), mesh(1), 16, 4, 8},              // inverted range
      {mesh(16), mesh(3), 0, 4, 8},               // its rest buffer holds 7 vertices
      {mesh(17), mesh(1), 17, 4, 8},              // its joints pass the frame's 20 matrices
      {mesh(18), mesh(1), 0, 0, 8},               // no joints
      {mesh(19), mesh(1), 0xFFFFFFF0u, 0x20, 8},  // a joint range that wraps
  };
  const auto rest_vertices = [](const MeshId& id) -> std::optional<std::size_t> {
    if (id == mesh(1)) return 8;
    if (id == mesh(3)) return 7;
    return std::nullopt;
  };
  const auto plan = nerith_rt::plan_skin_jobs(jobs, slabs, rest_vertices, 20, {4, 256});
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(plan.jobs[0].proxy_mesh, mesh(10));
  EXPECT_EQ(plan.jobs[1].proxy_mesh, mesh(14));
  EXPECT_EQ(plan.jobs[1].uniform_offset, 256u);
  EXPECT_EQ(plan.jobs[1].record.joint_offset, 16u);
  EXPECT_EQ(plan.uniform_data.size(), 512u);
  EXPECT_TRUE(nerith_rt::plan_skin_jobs({}, slabs, every_rest(8), 20, {4, 16}).jobs.empty());
}

}  // namespace

// ---- on lavapipe

namespace {

using namespace skin_test;
using engine::Mat4;
using engine::Mesh;
using engine::Vec3;
using engine::Vec4;
using nerith_rt::RestVertex;

// An app on lavapipe with the ray-traced scene and the skinning pass, whose slabs can be read back.
struct SkinApp {
  RenderTestApp t{gpu::Backends::vulkan(), false, true, true};
  gpu::Renderer* rd = t.renderer();
  SkinApp() {
    if (!rd || rd->backend() != gpu::Backend::Vulkan) return;
    t.app.add_plugins(varnel::scene::RaytracingScenePlugin{});
    nerith_rt::add_skin_pass(t.app);
    render().resource_mut<engine::MeshAllocatorSettings>().extra_buffer_usages |= gpu::BufferUsage::CopySrc;
  }
  ecs::World& render() { return t.app.render_app()->world(); }
  const engine::MeshAllocator& allocator() { return render().resource<engine::MeshAllocator>(); }
  // Adds the mesh in a frame of its own, so that the slab places the meshes one after the other.
  MeshId place(Mesh mesh, bool dynamic) {
    const auto handle = t.meshes().add(std::move(mesh));
    handles.push_back(handle);
    if (dynamic) render().resource_mut<blas::DynamicRaytracingMeshes>().meshes.insert(handle.id());
    t.app.update();
    return handle.id();
  }
  // Frames until the pass has dispatches (its pipeline compiles off the frame).
  bool run_until_dispatched() {
    for (int frame = 0; frame < 50; ++frame) {
      rd->wait_for_pipelines();
      t.app.update();
      if (!render().resource<nerith_rt::SkinGpu>().dispatches.empty()) return true;
    }
    return false;
  }
  // The slab's first `bytes` bytes after the next frame.
  std::vector<std::uint8_t> read_slab(gpu::BufferId slab, std::uint64_t bytes) {
    auto id = rd->read_buffer_later(slab, 0, bytes);
    if (!id) return {};
    for (int frame = 0; frame < 8; ++frame) {
      t.app.update();
      if (!rd->wait_for_submitted(60'000'000'000ull)) return {};
      auto got = rd->take_readback(*id);
      if (got.state == gpu::BufferReadback::State::Ready) return got.bytes;
      if (got.state == gpu::BufferReadback::State::Unknown) return {};
    }
    return {};
  }
  std::vector<engine::Handle<Mesh>> handles;
};

std::array<float, 12> vertex_at(const std::vector<std::uint8_t>& slab, std::uint32_t element) {
  std::array<float, 12> v;
  std::memcpy(v.data(), slab.data() + std::size_t{element} * 48, 48);
  return v;
}

std::vector<std::array<float, 12>> bind_pose(const Mesh& proxy) {
  const auto bytes = engine::interleaved_vertices(proxy);
  std::vector<std::array<float, 12>> out(bytes.size() / 48);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST(SkinPassGpu, OnLavapipeTheProxiesArePosedInTheSlabAsTheCpuPosesThemAndTheirRaysHitWhereEmbreeHits) {
  SkinApp a;
  if (!a.rd || a.rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  // The pass's least alignments raised to 256 (a multiple of any device's), so that on any device a
  // proxy that starts inside an aligned block binds from the block and writes from its offset.
  a.render().resource_mut<nerith_rt::SkinGpu>().alignment_floors = {256, 256};
  a.t.app.update();

  // In slab order: a 7-vertex bystander, the 65-vertex strip (slab element 7, byte 336), a 3-vertex
  // bystander right after it, then the leg.
  const SkinnedFixture strip = strip65(), walker = leg();
  const Mesh before = bystander(7, 1), after = bystander(3, 2);
  const MeshId before_id = a.place(before, false), strip_id = a.place(proxy_form(strip), true);
  const MeshId after_id = a.place(after, false), leg_id = a.place(proxy_form(walker), true);
  const auto vb = a.allocator().mesh_vertex_slice(before_id), vs = a.allocator().mesh_vertex_slice(strip_id);
  const auto va = a.allocator().mesh_vertex_slice(after_id), vl = a.allocator().mesh_vertex_slice(leg_id);
  ASSERT_TRUE(vb && vs && va && vl);
  ASSERT_EQ(vb->first, 0u);
  ASSERT_EQ(vs->first, 7u);
  ASSERT_EQ(va->first, vs->end);
  ASSERT_EQ(vs->buffer, vl->buffer);
  ASSERT_EQ(vb->buffer, va->buffer);
  ASSERT_EQ(vs->buffer, va->buffer);

  // The frame: the leg's 4 matrices, then the strip's 40.
  const auto leg_palette = walking_palette(), strip_matrices = strip_palette();
  auto& frame = a.render().resource_mut<nerith_rt::SkinFrame>();
  frame.joint_matrices = leg_palette;
  frame.joint_matrices.insert(frame.joint_matrices.end(), strip_matrices.begin(), strip_matrices.end());
  const MeshId leg_source = MeshId::from_index({900, 1}), strip_source = MeshId::from_index({901, 1});
  frame.jobs = {{leg_id, leg_source, 0, 4, static_cast<std::uint32_t>(vl->end - vl->first)},
                {strip_id, strip_source, 4, 40, 65}};
  frame.rest_sources = {{leg_source, rest_of(walker)}, {strip_source, rest_of(strip)}};
  ASSERT_TRUE(a.run_until_dispatched());
  const auto& skin = a.render().resource<nerith_rt::SkinGpu>();
  ASSERT_EQ(skin.dispatches.size(), 2u);
  EXPECT_EQ(skin.dispatches[1].uniform_offset, 256u);
  EXPECT_EQ(skin.skinned_meshes, (std::vector<MeshId>{leg_id, strip_id}));
  EXPECT_EQ(skin.rest_buffers.size(), 2u);

  const auto slab = a.read_slab(vl->buffer, std::uint64_t{std::max(vl->end, va->end)} * 48);
  ASSERT_FALSE(slab.empty());
  const auto close = [](const std::array<float, 12>& got, const std::array<float, 12>& want) {
    for (int k = 0; k < 12; ++k)
      if (!(std::fabs(got[k] - want[k]) <= 1e-4f)) return false;
    return true;
  };
  // The strip: vertex i as joint 300 (clamped to 39) or i mod 40 moves it; 65 vertices, no more.
  const auto strip_want = cpu_posed(strip, strip_matrices);
  for (std::uint32_t i = 0; i < 65; ++i)
    EXPECT_TRUE(close(vertex_at(slab, vs->first + i), strip_want[i])) << "strip vertex " << i;
  const Vec3 clamped = (strip_matrices[39] * Vec4{0, 0, 0, 1}).truncate();
  EXPECT_NEAR(vertex_at(slab, vs->first)[0], clamped.x, 1e-4f);
  EXPECT_NEAR(vertex_at(slab, vs->first)[1], clamped.y, 1e-4f);
  // Vertex 5 follows the collapsing joint 5: its normal is (0, 1, 0) and its tangent (1, 0, 0).
  EXPECT_EQ(vertex_at(slab, vs->first + 5), (std::array<float, 12>{1, 2, 3, 0, 1, 0, 0.5f, 0.25f, 1, 0, 0, 1}));
  // The bystanders on both sides keep their vertices bit for bit.
  const auto before_pose = bind_pose(before), after_pose = bind_pose(after);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(vertex_at(slab, i), before_pose[i]) << "before " << i;
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(vertex_at(slab, va->first + i), after_pose[i]) << "after " << i;
  // The leg: positions as the engine skins them, unit normals and tangents, uvs and handedness kept.
  const auto leg_want = cpu_posed(walker, leg_palette);
  std::vector<std::uint8_t> leg_bytes(slab.begin() + std::size_t{vl->first} * 48,
                                      slab.begin() + std::size_t{vl->end} * 48);
  for (std::uint32_t i = 0; i < leg_want.size(); ++i)
    EXPECT_TRUE(close(vertex_at(leg_bytes, i), leg_want[i])) << "leg vertex " << i;

  // The leg's structures: a current and a standby one that swap every frame, rebuilt in the pass's own
  // encoder.
  const auto& store = a.render().resource<blas::BlasStore>();
  ASSERT_TRUE(store.blases.contains(leg_id) && store.standby_blases.contains(leg_id));
  ASSERT_TRUE(store.blases.contains(strip_id) && store.standby_blases.contains(strip_id));
  const auto current = store.blases.at(leg_id);
  a.t.app.update();
  EXPECT_EQ(store.standby_blases.at(leg_id), current);
  EXPECT_NE(store.blases.at(leg_id), current);
  EXPECT_TRUE(store.blases.at(leg_id)->built());
  EXPECT_EQ(a.rd->build_encoder_labels().back(), nerith_rt::kSkinPassLabel);
  const auto order = engine::graph_of(a.t.app).order();
  const auto at = [&](std::string_view label) { return std::ranges::find(order, label) - order.begin(); };
  EXPECT_LT(at(nerith_rt::kSkinPassLabel), at(varnel::scene::kBuildTlasNode));
  EXPECT_LT(at(varnel::scene::kBuildTlasNode), static_cast<std::ptrdiff_t>(order.size()));

  // 4,096 rays against the posed leg's hierarchy walked in compute, against Embree over the CPU-posed
  // leg: the hierarchy built from the slab's records read back, and the one the scene traces on the
  // software path (posed on the CPU by the pass, as its slab mirror is).
  std::vector<ray_test::Triangle9> posed;
  for (std::size_t k = 0; k < walker.indices.size(); k += 3) {
    ray_test::Triangle9 tri;
    for (int c = 0; c < 3; ++c)
      for (int d = 0; d < 3; ++d) tri[c * 3 + d] = leg_want[walker.indices[k + c]][d];
    posed.push_back(tri);
  }
  const host_test::EmbreeScene oracle(posed);
  const auto centre = (leg_palette[2] * Vec4{0, -1, 0, 1}).truncate();
  const auto rays = ray_test::seeded_rays(4096, 147, {centre.x, centre.y, centre.z}, 3.0f, 0.8f);
  const auto expect_rays_as_embree = [&](const gpu::bvh::Blas& hierarchy) {
    const gpu::bvh::Instance instance{};
    const auto packed = gpu::bvh::pack_scene(std::span(&hierarchy, 1), std::span(&instance, 1));
    ASSERT_TRUE(packed);
    ray_test::GpuTracer tracer(*a.rd, *packed);
    ASSERT_TRUE(tracer.ready());
    const auto traced = tracer.trace(rays, 0);
    ASSERT_EQ(traced.size(), rays.size());
    std::vector<ray_test::TraceResult> got;
    for (const auto& r : traced) got.push_back({r.hit != 0, r.t, r.u, r.v});
    EXPECT_EQ(ray_test::mismatches(oracle, posed, rays, got), "");
  };
  const auto read_back = gpu::bvh::build_blas(std::as_bytes(std::span(leg_bytes)), walker.indices);
  ASSERT_TRUE(read_back);
  {
    SCOPED_TRACE("read back");
    expect_rays_as_embree(*read_back);
  }
  ASSERT_EQ(a.rd->ray_tracing_report()[gpu::RayFeature::RayQuery], gpu::RayFeatureSupport::Software);
  const auto& scene_hierarchy = a.render().resource<blas::BlasHierarchies>().meshes.at(leg_id);
  {
    SCOPED_TRACE("the scene's");
    expect_rays_as_embree(*scene_hierarchy);
  }
  if (const auto* mirrors = a.render().get_resource<varnel::scene::binder::SlabMirrors>()) {
    const auto& records = mirrors->vertices.at(vl->buffer);
    ASSERT_GE(records.size(), vl->end);
    for (std::uint32_t i = 0; i < leg_want.size(); ++i) {
      std::array<float, 12> mirrored;
      std::memcpy(mirrored.data(), &records[vl->first + i], 48);
      EXPECT_TRUE(close(mirrored, leg_want[i])) << "mirrored leg vertex " << i;
    }
  }
  a.t.app.update();
  a.t.expect_no_errors();
}

}  // namespace

// ---- the pass's life on the Null back-end

namespace {

// An app on the Null back-end with the skinning pass, a BLAS store and meshes placed in the slabs (the
// ray-traced scene itself does not start without a device).
struct NullSkinApp {
  RenderTestApp t{gpu::Backends::null()};
  NullSkinApp() {
    nerith_rt::add_skin_pass(t.app);
    auto& settings = render().resource_mut<engine::MeshAllocatorSettings>();
    settings.place_meshes = true;
    settings.extra_buffer_usages |= gpu::BufferUsage::Storage;
    render().insert_resource(blas::BlasStore{});
  }
  ecs::World& render() { return t.app.render_app()->world(); }
  const nerith_rt::SkinGpu& skin() { return render().resource<nerith_rt::SkinGpu>(); }
  nerith_rt::SkinFrame& frame() { return render().resource_mut<nerith_rt::SkinFrame>(); }
  MeshId add(const Mesh& mesh) {
    handles.push_back(t.meshes().add(mesh));
    return handles.back().id();
  }
  // The "rt_skin" pass of the last recorded frame, or null.
  const gpu::RenderPass* pass() {
    const auto& frames = t.null()->frames();
    if (frames.empty()) return nullptr;
    for (const auto& p : frames.back().passes)
      if (p.label == nerith_rt::kSkinPassLabel) return &p;
    return nullptr;
  }
  std::vector<engine::Handle<Mesh>> handles;
};

TEST(SkinPassNull, OneDispatchPerResidentProxyWithOneRestBufferPerSourceMesh) {
  NullSkinApp a;
  const SkinnedFixture strip = strip65();
  const MeshId first = a.add(proxy_form(strip)), second = a.add(proxy_form(strip));
  const MeshId missing = MeshId::from_index({777, 1});  // never uploaded
  const MeshId source = MeshId::from_index({900, 1});
  a.t.app.update();
  auto& frame = a.frame();
  frame.joint_matrices = strip_palette();
  frame.joint_matrices.insert(frame.joint_matrices.end(), 40, Mat4::identity());
  frame.jobs = {{first, source, 0, 40, 65}, {missing, source, 0, 40, 65}, {second, source, 40, 40, 65}};
  frame.rest_sources = {{source, rest_of(strip)}};
  a.t.app.update();
  const auto& skin = a.skin();
  EXPECT_EQ(skin.rest_buffers.size(), 1u);
  ASSERT_EQ(skin.dispatches.size(), 2u);
  EXPECT_EQ(skin.skinned_meshes, (std::vector<MeshId>{first, second})) << "the missing proxy is not handed on";
  EXPECT_NE(skin.dispatches[0].bind_group, skin.dispatches[1].bind_group);
  EXPECT_EQ(skin.dispatches[1].uniform_offset, 256u) << "the Null device aligns uniform offsets to 256";
  const auto* pass = a.pass();
  ASSERT_TRUE(pass);
  EXPECT_TRUE(pass->compute);
  ASSERT_EQ(pass->dispatches.size(), 2u);
  for (const auto& d : pass->dispatches) {
    EXPECT_EQ(d.x, 2u) << "65 vertices take two groups of 64";
    EXPECT_EQ(d.bind_group_count, 1);
  }
}

TEST(SkinPassNull, RestBuffersFollowTheSharedArraysIdentityAndTheJointBufferOnlyGrows) {
  NullSkinApp a;
  const SkinnedFixture strip = strip65();
  const MeshId proxy = a.add(proxy_form(strip)), source = MeshId::from_index({900, 1});
  a.t.app.update();
  const auto rest = rest_of(strip);
  const auto set_frame = [&](nerith_rt::RestArray array, std::size_t matrices) {
    auto& frame = a.frame();
    frame.joint_matrices.assign(matrices, Mat4::identity());
    frame.jobs = {{proxy, source, 0, 40, 65}};
    frame.rest_sources = {{source, std::move(array)}};
  };
  const auto rest_buffer = [&] { return a.skin().rest_buffers.at(source).buffer; };
  set_frame(rest, 100);
  a.t.app.update();
  const gpu::BufferId uploaded = rest_buffer();
  ASSERT_TRUE(a.skin().joint_buffer);
  EXPECT_EQ(a.skin().joint_buffer->second, 8192u);
  const gpu::BufferId joints = a.skin().joint_buffer->first;
  // The same array: the same buffer. An equal copy is another array: a new upload.
  set_frame(rest, 101);
  a.t.app.update();
  EXPECT_EQ(rest_buffer(), uploaded);
  EXPECT_EQ(a.skin().joint_buffer->first, joints) << "101 matrices still fit in 8192 bytes";
  set_frame(std::make_shared<std::vector<RestVertex>>(*rest), 129);
  a.t.app.update();
  EXPECT_NE(rest_buffer(), uploaded);
  EXPECT_EQ(a.skin().joint_buffer->second, 16384u);
  const gpu::BufferId grown = a.skin().joint_buffer->first;
  set_frame(rest, 100);
  a.t.app.update();
  EXPECT_EQ(a.skin().joint_buffer->first, grown) << "it never shrinks";
  EXPECT_EQ(a.skin().joint_buffer->second, 16384u);
  // A frame without jobs releases every rest buffer; the next one with jobs uploads again.
  a.frame().clear();
  a.t.app.update();
  EXPECT_TRUE(a.skin().rest_buffers.empty());
  EXPECT_TRUE(a.skin().dispatches.empty());
  EXPECT_FALSE(a.pass());
  set_frame(rest, 40);
  a.t.app.update();
  EXPECT_EQ(a.skin().rest_buffers.size(), 1u);
  EXPECT_EQ(a.skin().dispatches.size(), 1u);
  // Without the scene's store nothing is prepared, and the rest buffers stay.
  a.render().remove_resource<blas::BlasStore>();
  a.t.app.update();
  EXPECT_TRUE(a.skin().dispatches.empty());
  EXPECT_TRUE(a.skin().skinned_meshes.empty());
  EXPECT_EQ(a.skin().rest_buffers.size(), 1u);
  EXPECT_FALSE(a.pass());
  a.t.expect_no_errors();
}

}  // namespace
