// The world cache on lavapipe with the validation layers on, in a cache buffer of the real size: a query
// through the shader library creates its cell at the jittered point, a query whose three probed slots
// belong to other cells changes nothing, one frame's ageing and compaction leave the live cells listed
// in slot order with their count where the diagnostics read it, and the blend of the refreshed cells
// follows the temporal rules (none refreshed with a soft target of 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"
#include "varnel/scene/shaders.hpp"
#include "varnel/realtime/mirrors.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/realtime/pipelines.hpp"
#include "varnel/realtime/view.hpp"
#include "varnel/realtime/world_cache.hpp"
#include "varnel/scene/binder/packed_bind_group.hpp"

namespace {

using namespace varnel::realtime;
namespace layout = world_cache_layout;
namespace m = mirror;

// Invocation i queries point i of the table with lifetime 10 and its own random state, and writes what
// the query returned and the prepared point.
constexpr const char* kQueryShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#define WORLD_CACHE_BINDING 8
float world_cache_base_cell_size() { return 0.15; }
float world_cache_lod_scale() { return 15.0; }
#include "embedded://varnel/realtime/world_cache_query.glsl"
layout(local_size_x = 1) in;
struct Query { vec4 position; vec4 normal; vec4 view; uvec4 rng; };
layout(std430, set = 1, binding = 0) readonly buffer Queries { Query queries[]; };
layout(std430, set = 1, binding = 1) writeonly buffer Results { vec4 results[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  Query q = queries[i];
  uint rng = q.rng.x;
  PreparedWorldCacheQuery p = prepare_world_cache_query(q.position.xyz, q.normal.xyz, q.view.xyz, 1.0, rng);
  vec3 irradiance = query_prepared_world_cache(p, q.normal.xyz, WORLD_CACHE_CELL_LIFETIME);
  results[i * 2u] = vec4(irradiance, p.cell_size);
  results[i * 2u + 1u] = vec4(p.world_position, 0.0);
}
)";

// Has to match the shader's Query block byte for byte: three vec4 and a uvec4 at offsets 0, 16, 32
// and 48, 64 bytes in total. The shader reads only the first word of rng as the seed.
struct alignas(16) Query {
  float position[4], normal[4], view[4];
  std::uint32_t rng[4];
};

// Gives each test a zeroed cache buffer of the full layout size, helpers to plant words in it, and
// a run that returns the whole buffer after the dispatches. Tests seed the table by byte offset,
// run, then compare words with the CPU mirror.
class WorldCacheGpu : public VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // A skip or fatal failure in the base set-up returns only from that function, so it has to be
    // tested here before renderer_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Pipelines find their shaders by registry path, so both sets are registered before a test
    // creates any.
    varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
    register_lighting_shaders(gpu::ShaderRegistry::global());
    auto& rd = *renderer_;
    auto c = rd.create_buffer(
        {layout::size, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
    ASSERT_TRUE(c);
    cache_ = *c;
    // The table is cleared in pieces of 1 MiB, the last one cut to what remains. A zero checksum
    // marks a free slot, so leftover bytes would look like cells that belong to someone.
    const std::vector<std::uint8_t> zeros(1u << 20, 0);
    for (std::uint64_t at = 0; at < layout::size; at += zeros.size())
      ASSERT_TRUE(rd.write_buffer(cache_, at,
                                  std::span(zeros.data(), std::min<std::uint64_t>(zeros.size(), layout::size - at))));
    // The query, compaction and blend pipelines keep their data in set 1 and up, and this group
    // without entries fills their set 0.
    auto e = rd.create_bind_group({});
    ASSERT_TRUE(e) << e.error().message;
    empty_ = *e;
  }
  // Writes one word at a byte offset into the cache; floats go in through bit_cast. A failed
  // assertion here leaves this helper only, not the test that called it.
  void put_u32(std::uint64_t offset, std::uint32_t v) {
    ASSERT_TRUE(renderer_->write_buffer(cache_, offset, std::span(reinterpret_cast<const std::uint8_t*>(&v), 4)));
  }
  // Short form for tests that need nothing but the cache read back.
  std::vector<std::uint8_t> run_dispatches(std::vector<gpu::ComputeDispatch> dispatches) {
    return run(std::move(dispatches));
  }
  // Runs the dispatches as one compute pass and reads the whole cache back.
  std::vector<std::uint8_t> run(std::vector<gpu::ComputeDispatch> dispatches, gpu::BufferId extra = 0,
                                std::vector<std::uint8_t>* extra_bytes = nullptr, std::uint64_t extra_size = 0) {
    auto& rd = *renderer_;
    // Waits first, so that a pipeline still not ready in the next loop is a failure and not a
    // matter of timing.
    rd.wait_for_pipelines();
    for (auto& d : dispatches) EXPECT_TRUE(rd.compute_pipeline_ready(d.pipeline));
    gpu::RenderPass pass;
    pass.label = "varnel_lighting/world_cache";
    pass.compute = true;
    pass.dispatches = std::move(dispatches);
    // The readbacks are requested before the frame is rendered, and their bytes show the buffers
    // as the dispatches left them.
    auto id = rd.read_buffer_later(cache_, 0, layout::size);
    std::optional<gpu::ReadbackId> extra_id;
    // Id 0 means no second buffer. When one is given, extra_bytes must point to an empty vector,
    // because the loop below takes emptiness to mean that the data has not arrived.
    if (extra) extra_id = *rd.read_buffer_later(extra, 0, extra_size);
    EXPECT_TRUE(id);
    if (!id) return {};
    const std::vector<gpu::RenderPass> passes{pass};
    EXPECT_TRUE(rd.render_frame(passes, {}));
    std::vector<std::uint8_t> out;
    // Polls for a limited number of frames and stops early once both results are in. A result
    // already taken is not asked for again.
    for (int frame = 0; frame < 8 && (out.empty() || (extra_id && extra_bytes->empty())); ++frame) {
      EXPECT_TRUE(rd.wait_for_submitted(60'000'000'000ull));
      if (out.empty()) {
        auto rb = rd.take_readback(*id);
        if (rb.state == gpu::BufferReadback::State::Ready) out = std::move(rb.bytes);
      }
      if (extra_id && extra_bytes->empty()) {
        auto rb = rd.take_readback(*extra_id);
        if (rb.state == gpu::BufferReadback::State::Ready) *extra_bytes = std::move(rb.bytes);
      }
      (void)rd.render_frame({}, {});
    }
    // On a failure the returned vector is too short, so the tests assert its size before they read
    // from it.
    EXPECT_EQ(out.size(), layout::size);
    return out;
  }
  // Copies the word out, which avoids an unaligned or wrongly typed read. Offsets are not checked:
  // the caller must keep offset + 4 within the buffer.
  static std::uint32_t u32(const std::vector<std::uint8_t>& b, std::uint64_t offset) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
  }
  static float f32(const std::vector<std::uint8_t>& b, std::uint64_t offset) {
    return std::bit_cast<float>(u32(b, offset));
  }
  gpu::BufferId cache_ = 0;
  gpu::BindGroupId empty_ = 0;
};

TEST_F(WorldCacheGpu, AQueryCreatesItsCellAndThreeForeignSlotsChangeNothing) {
  auto& rd = *renderer_;
  const m::Vec3 n{0, 1, 0}, view{0, 2, 0};
  const m::Vec3 fresh{1.3f, 0, -2.7f}, crowded{-4.1f, 0, 3.35f};
  const std::uint32_t rng_fresh = 77, rng_crowded = 1234;
  // Where the mirror puts the two queries.
  std::uint32_t r = rng_fresh;
  // 0.15 and 15 repeat the base cell size and LOD scale defined at the top of the query shader. If
  // one side changes alone, the mirror names other slots than the shader does. The random state is
  // set to its own seed before each call, as each invocation loads its own.
  const auto pf = m::prepare_world_cache_query(fresh, n, view, 0.15f, 15.0f, r);
  r = rng_crowded;
  const auto pc = m::prepare_world_cache_query(crowded, n, view, 0.15f, 15.0f, r);
  // The slot follows from the jittered point that the prepared query holds, not from the point
  // that was asked for, so the seed has a part in which slot is hit.
  auto slot_of = [&](const m::PreparedWorldCacheQuery& p) {
    return m::world_cache_key(m::quantize_position(p.world_position, p.cell_size), m::quantize_normal(n), p.cell_size,
                              WORLD_CACHE_SIZE);
  };
  const std::uint32_t fresh_slot = slot_of(pf), crowded_slot = slot_of(pc);
  // With equal slots the planted foreign cells would also stand in the way of the fresh query.
  ASSERT_NE(fresh_slot, crowded_slot);
  // The crowded query's slot and the two after it belong to other cells, each with five frames to live.
  for (std::uint32_t k = 0; k < 3; ++k) {
    // The mask wraps the probe past the end of the table, so that the slot after the last is slot
    // 0. This needs a table size that is a power of two.
    const std::uint32_t s = (crowded_slot + k) & (WORLD_CACHE_SIZE - 1);
    // The three checksums are nonzero, so the slots count as taken, and differ from each other, so
    // a mixed-up slot would be noticed.
    put_u32(layout::checksums + 4ull * s, 0xABC0 + k);
    put_u32(layout::life + 4ull * s, 5);
  }

  std::vector<Query> queries(2);
  auto fill = [](Query& q, m::Vec3 p, m::Vec3 nn, m::Vec3 v, std::uint32_t seed) {
    q = Query{{p.x, p.y, p.z, 1}, {nn.x, nn.y, nn.z, 0}, {v.x, v.y, v.z, 1}, {seed, 0, 0, 0}};
  };
  fill(queries[0], fresh, n, view, rng_fresh);
  fill(queries[1], crowded, n, view, rng_crowded);
  const gpu::BufferId qbuf = upload_storage(rd, std::as_bytes(std::span(queries)));
  // Two vec4 for each query, 32 bytes; CopySrc allows the readback.
  auto results = rd.create_buffer({queries.size() * 32, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(results);
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/world_cache_query.comp", kQueryShader);
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/varnel/world_cache_query.comp";
  pd.defines = lighting_shader_defines(false);
  // Set 0 is empty. In set 1 the cache has to sit at 8, the number the shader defines as
  // WORLD_CACHE_BINDING before its include.
  pd.bind_group_layouts = {{},
                           {{0, gpu::BindingKind::StorageBuffer},
                            {1, gpu::BindingKind::StorageBuffer},
                            {8, gpu::BindingKind::StorageBuffer}}};
  auto pipeline = rd.create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline);
  gpu::BindGroupDesc g;
  g.entries.push_back({0, gpu::BindingKind::StorageBuffer, qbuf, 0, 0, 0, {}});
  g.entries.push_back({1, gpu::BindingKind::StorageBuffer, *results, 0, 0, 0, {}});
  g.entries.push_back({8, gpu::BindingKind::StorageBuffer, cache_, 0, 0, 0, {}});
  auto group = rd.create_bind_group(g);
  ASSERT_TRUE(group);
  rd.compute_pipeline_ready(*pipeline);
  gpu::ComputeDispatch d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = empty_;
  d.bind_groups[1] = *group;
  d.bind_group_count = 2;
  // The local size is 1, so the group count is the number of queries and each invocation handles
  // one.
  d.x = static_cast<std::uint32_t>(queries.size());
  // The cache is declared read and write because a query both looks up cells and creates them.
  d.accesses = {{qbuf, 0, gpu::Access::Read}, {*results, 0, gpu::Access::Write}, {cache_, 0, gpu::Access::ReadWrite}};
  std::vector<std::uint8_t> result_bytes;
  std::vector<gpu::ComputeDispatch> ds;
  ds.push_back(std::move(d));
  const auto cache = run(std::move(ds), *results, &result_bytes, queries.size() * 32);
  ASSERT_EQ(cache.size(), layout::size);
  ASSERT_EQ(result_bytes.size(), queries.size() * 32);
  // 64 bytes make 16 floats, 8 for each query: irradiance at 0 to 2, cell size at 3, prepared
  // point at 4 to 6. The crowded query therefore starts at index 8.
  std::vector<float> res(result_bytes.size() / 4);
  std::memcpy(res.data(), result_bytes.data(), result_bytes.size());

  // The first query: zero back, its cell in the slot the mirror names, alive for 10 frames, at the
  // jittered point with the query's normal.
  EXPECT_EQ(res[0], 0.0f);
  EXPECT_EQ(res[1], 0.0f);
  EXPECT_EQ(res[2], 0.0f);
  EXPECT_FLOAT_EQ(res[3], pf.cell_size);
  EXPECT_NEAR(res[4], pf.world_position.x, 1e-5f);
  EXPECT_NEAR(res[6], pf.world_position.z, 1e-5f);
  // Checksum and slot come from the same quantised position, normal and cell size, so a match here
  // shows that shader and mirror agree on all three.
  EXPECT_EQ(u32(cache, layout::checksums + 4ull * fresh_slot),
            m::world_cache_checksum(m::quantize_position(pf.world_position, pf.cell_size), m::quantize_normal(n),
                                    pf.cell_size));
  EXPECT_EQ(u32(cache, layout::life + 4ull * fresh_slot), 10u);
  // A geometry record takes 32 bytes: the position at 0 and the normal at 16. Offset 20 is thus
  // the normal's y, which is 1 for the upward normal.
  const std::uint64_t geo = layout::geometry_data + 32ull * fresh_slot;
  EXPECT_NEAR(f32(cache, geo + 0), pf.world_position.x, 1e-5f);
  EXPECT_NEAR(f32(cache, geo + 4), pf.world_position.y, 1e-5f);
  EXPECT_NEAR(f32(cache, geo + 8), pf.world_position.z, 1e-5f);
  EXPECT_EQ(f32(cache, geo + 20), 1.0f);
  // The jitter moved the point within half a cell in the tangent plane.
  EXPECT_LE(std::abs(pf.world_position.x - fresh.x), pf.cell_size * 0.5f + 1e-6f);
  // The normal points along y, so the jitter can move only x and z, and y has to come through
  // exactly.
  EXPECT_EQ(pf.world_position.y, fresh.y);

  // The crowded query: zero back and nothing else in the table changed, not even a life.
  EXPECT_EQ(res[8], 0.0f);
  std::uint32_t used = 0;
  // Goes through the entire table, since a cell created in some unexpected slot would be missed by
  // looking only at the known ones.
  for (std::uint64_t s = 0; s < WORLD_CACHE_SIZE; ++s)
    if (u32(cache, layout::checksums + 4 * s) != 0) ++used;
  EXPECT_EQ(used, 4u);  // the fresh cell and the three foreign ones
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t s = (crowded_slot + k) & (WORLD_CACHE_SIZE - 1);
    EXPECT_EQ(u32(cache, layout::checksums + 4ull * s), 0xABC0 + k);
    // Still 5: a query that finds no slot must not renew the life of the cells it probed.
    EXPECT_EQ(u32(cache, layout::life + 4ull * s), 5u);
  }
}

TEST_F(WorldCacheGpu, AgeingAndCompactionListTheLiveCellsAndTheirCount) {
  auto& rd = *renderer_;
  // Slots across block edges; the one with a single frame left dies in this frame's ageing.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cells{
      {0, 10}, {1, 3}, {1023, 2}, {1024, 1}, {1025, 7}, {5000, 10}, {700000, 4}, {WORLD_CACHE_SIZE - 1, 9}};
  for (const auto& [slot, life] : cells) {
    // The offset of 100 keeps the checksum of slot 0 from being zero, which would mark that cell
    // as free.
    put_u32(layout::checksums + 4ull * slot, 100 + slot);
    put_u32(layout::life + 4ull * slot, life);
    // Radiance records are 16 bytes a slot. Nonzero radiance and delta are planted so that the
    // clearing of the dying cell can be seen.
    put_u32(layout::radiance + 16ull * slot, std::bit_cast<std::uint32_t>(2.0f));
    put_u32(layout::luminance_deltas + 4ull * slot, std::bit_cast<std::uint32_t>(0.5f));
  }
  auto dispatch =
      rd.create_buffer({12, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
  ASSERT_TRUE(dispatch);
  // Old values in all three words show whether the pass writes the whole group count, including
  // the two ones.
  const std::array<std::uint32_t, 3> stale{77, 77, 77};
  ASSERT_TRUE(rd.write_buffer(*dispatch, 0, std::span(reinterpret_cast<const std::uint8_t*>(stale.data()), 12)));
  const std::vector<gpu::BindGroupLayoutEntry> group1{{8, gpu::BindingKind::StorageBuffer}};
  auto pipelines = create_world_cache_compact_pipelines(rd, {}, group1, false);
  ASSERT_TRUE(pipelines) << pipelines.error().message;
  gpu::BindGroupDesc g1;
  g1.entries.push_back({8, gpu::BindingKind::StorageBuffer, cache_, 0, 0, 0, {}});
  gpu::BindGroupDesc g2;
  // The group-count buffer sits apart in set 2, while the cache stays at binding 8 of set 1.
  g2.entries.push_back({0, gpu::BindingKind::StorageBuffer, *dispatch, 0, 0, 0, {}});
  auto b1 = rd.create_bind_group(g1);
  auto b2 = rd.create_bind_group(g2);
  ASSERT_TRUE(b1 && b2);
  for (auto id : {pipelines->decay, pipelines->single_block, pipelines->blocks, pipelines->write_active_cells})
    rd.compute_pipeline_ready(id);
  std::vector<std::uint8_t> dispatch_bytes;
  // The buffer of group counts appears twice: first as an output of the compaction, then as the
  // second readback of 12 bytes.
  const auto cache = run(world_cache_compact_dispatches(*pipelines, empty_, *b1, *b2, cache_, *dispatch), *dispatch,
                         &dispatch_bytes, 12);
  ASSERT_EQ(cache.size(), layout::size);

  // Filled in the order of the table above, which is sorted by slot. Keep it sorted: the compacted
  // list is compared entry by entry and comes out in slot order.
  std::vector<std::uint32_t> live;
  for (const auto& [slot, life] : cells) {
    // Every planted cell loses one frame, so the cell at 1024 drops from 1 to 0 and leaves the
    // list, while the one at 1023 goes from 2 to 1 and stays.
    EXPECT_EQ(u32(cache, layout::life + 4ull * slot), life - 1) << slot;
    if (life > 1) {
      live.push_back(slot);
      EXPECT_EQ(u32(cache, layout::checksums + 4ull * slot), 100 + slot);
    } else {
      // Emptied: checksum, radiance with its sample count, and luminance delta all zero.
      EXPECT_EQ(u32(cache, layout::checksums + 4ull * slot), 0u);
      EXPECT_EQ(f32(cache, layout::radiance + 16ull * slot), 0.0f);
      EXPECT_EQ(f32(cache, layout::luminance_deltas + 4ull * slot), 0.0f);
    }
  }
  const std::uint32_t count = u32(cache, layout::active_cells_count);
  EXPECT_EQ(count, live.size());
  // Slot 1024 is gone from the list without a gap, so slot 1025 is entry 3, right after 1023.
  for (std::size_t i = 0; i < live.size(); ++i)
    EXPECT_EQ(u32(cache, layout::active_cell_indices + 4 * i), live[i]) << i;
  ASSERT_EQ(dispatch_bytes.size(), 12u);
  std::array<std::uint32_t, 3> size{};
  std::memcpy(size.data(), dispatch_bytes.data(), 12);
  // One group for up to 64 live cells, rounded up: the 7 here give (7 + 63) / 64 = 1, while 65
  // would give 2.
  EXPECT_EQ(size, (std::array<std::uint32_t, 3>{(count + 63) / 64, 1, 1}));
  // The block sums: blocks 0 and 1 hold 3 and 1 live cells (1024 died), so block 2 starts after 4.
  EXPECT_EQ(u32(cache, layout::b + 4 * 1), 3u);
  EXPECT_EQ(u32(cache, layout::b + 4 * 2), 4u);
}

TEST_F(WorldCacheGpu, TheBlendKeepsFewerSamplesWhereLightChangesAndTakesTheEstimateWholeOnAReset) {
  auto& rd = *renderer_;
  // What the blend reads for one cell: the stored colour with its sample count, the luminance
  // delta, and the new estimate of this frame.
  struct Cell {
    std::uint32_t slot;
    m::Vec3 rgb;
    float samples, delta;
    m::Vec3 estimate;
  };
  // A new cell; a steady one with three samples; one whose luminance changed by its own luminance; one
  // at the sample cap.
  const std::vector<Cell> cells{{5, {1, 1, 1}, 0, 0, {4, 2, 0}},
                                {9, {2, 2, 2}, 3, 0, {6, 2, 2}},
                                {100, {1, 1, 1}, 5, 1.0f, {3, 3, 3}},
                                {4000, {1, 2, 3}, 32, 0.01f, {0, 0, 0}}};
  auto pipeline = create_world_cache_blend_pipeline(
      rd, {}, {{8, gpu::BindingKind::StorageBuffer}, {9, gpu::BindingKind::UniformBuffer}}, false);
  ASSERT_TRUE(pipeline) << pipeline.error().message;
  // Has to hold everything that uniform_bytes returns, as the full span is written into it on each
  // run.
  auto constants = rd.create_buffer({48, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  ASSERT_TRUE(constants);
  gpu::BindGroupDesc g1;
  g1.entries.push_back({8, gpu::BindingKind::StorageBuffer, cache_, 0, 0, 0, {}});
  g1.entries.push_back({9, gpu::BindingKind::UniformBuffer, *constants, 0, 0, 0, {}});
  auto b1 = rd.create_bind_group(g1);
  ASSERT_TRUE(b1);
  rd.compute_pipeline_ready(*pipeline);

  struct Run {
    bool reset;
    std::uint32_t soft_target;
  };
  // The same cells go through a normal frame, a reset frame, and a frame whose soft target lets no
  // cell be refreshed.
  for (const Run run : {Run{false, 40000}, Run{true, 40000}, Run{false, 0}}) {
    SCOPED_TRACE(std::string("reset ") + (run.reset ? "1" : "0") + ", soft target " + std::to_string(run.soft_target));
    // The cell data is planted again on every run, because the blend before it has overwritten the
    // table.
    put_u32(layout::active_cells_count, static_cast<std::uint32_t>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const auto& c = cells[i];
      put_u32(layout::active_cell_indices + 4 * i, c.slot);
      const std::array<float, 4> old{c.rgb.x, c.rgb.y, c.rgb.z, c.samples},
          e{c.estimate.x, c.estimate.y, c.estimate.z, 0};
      for (int k = 0; k < 4; ++k) {
        // Old radiance is found by slot, but the new estimate by the cell's place in the active
        // list. The third cell, slot 100, has its radiance at byte 1600 of its table and its
        // estimate at byte 32 of the other. Mixing the two indices would blend the wrong cells.
        put_u32(layout::radiance + 16ull * c.slot + 4 * k, std::bit_cast<std::uint32_t>(old[k]));
        put_u32(layout::active_cells_new_radiance + 16 * i + 4 * k, std::bit_cast<std::uint32_t>(e[k]));
      }
      put_u32(layout::luminance_deltas + 4ull * c.slot, std::bit_cast<std::uint32_t>(c.delta));
    }
    VarnelLighting settings;
    settings.reset = run.reset;
    settings.world_cache_cell_updates_soft_target = run.soft_target;
    const auto bytes = uniform_bytes(lighting_uniforms(settings, 0, false));
    ASSERT_TRUE(rd.write_buffer(*constants, 0, std::span(bytes.data(), bytes.size())));
    std::vector<gpu::ComputeDispatch> ds;
    ds.push_back(world_cache_blend_dispatch(*pipeline, empty_, *b1, cache_, *constants));
    const auto cache = run_dispatches(std::move(ds));
    ASSERT_EQ(cache.size(), layout::size);
    for (const auto& c : cells) {
      SCOPED_TRACE("slot " + std::to_string(c.slot));
      // With a target of 0 the stored values must come back as they were. Otherwise the mirror
      // gives the expected result, with 32 as the sample cap.
      const auto want = run.soft_target == 0
                            ? m::BlendedCell{c.rgb, c.samples, c.delta}  // no cell refreshed
                            : m::blend_world_cache_cell(c.rgb, c.samples, c.estimate, c.delta, 32.0f, run.reset);
      const std::uint64_t at = layout::radiance + 16ull * c.slot;
      EXPECT_NEAR(f32(cache, at + 0), want.rgb.x, 1e-5f);
      EXPECT_NEAR(f32(cache, at + 4), want.rgb.y, 1e-5f);
      EXPECT_NEAR(f32(cache, at + 8), want.rgb.z, 1e-5f);
      // Sample counts are small whole numbers, which a float holds exactly, so no tolerance is
      // needed.
      EXPECT_EQ(f32(cache, at + 12), want.samples);
      EXPECT_NEAR(f32(cache, layout::luminance_deltas + 4ull * c.slot), want.luminance_delta, 1e-6f);
    }
    // The fixed numbers below describe refreshed cells, and this run has none.
    if (run.soft_target == 0) continue;
    // What the rules say, whichever side computed them.
    const auto fresh = m::blend_world_cache_cell(cells[0].rgb, 0, cells[0].estimate, 0, 32, run.reset);
    EXPECT_EQ(fresh.rgb.x, 4.0f);  // a new cell takes its first estimate outright
    const auto changing = m::blend_world_cache_cell(cells[2].rgb, 5, cells[2].estimate, 1.0f, 32, run.reset);
    EXPECT_EQ(changing.rgb.x, 3.0f);  // alpha 1: replaced by the estimate
    const auto steady = m::blend_world_cache_cell(cells[1].rgb, 3, cells[1].estimate, 0, 32, run.reset);
    EXPECT_EQ(steady.samples, 4.0f);  // the count grows on a reset frame too
    // The fourth sample has a weight of 1/4: red goes from 2 to 2 + (6 - 2) / 4 = 3. On a reset
    // frame the estimate of 6 replaces it whole.
    EXPECT_EQ(steady.rgb.x, run.reset ? 6.0f : 3.0f);
    if (run.reset) {
      EXPECT_EQ(steady.luminance_delta, 0.0f);
    }
  }
}

TEST_F(WorldCacheGpu, TheDirectRefreshResamplesItsTileAndAnEscapingIndirectRayAddsNothing) {
  auto& rd = *renderer_;
  namespace binder = varnel::scene::binder;
  // An empty scene: every table one small buffer, the walk all zeros (an empty leaf).
  const std::vector<std::uint32_t> filler(64, 0);
  // One buffer of 64 zero words stands behind every scene table, including the three passed to the
  // packed bind group.
  const gpu::BufferId table = upload_storage(rd, std::as_bytes(std::span(filler)));
  binder::RaytracingSceneBindings scene;
  scene.fallback_buffer = scene.materials = scene.transforms = scene.geometry_ids = scene.material_ids = table;
  scene.light_sources = scene.environment_map_light = table;
  scene.light_source_bytes = 8;
  const auto scene_desc = binder::packed_scene_bind_group(scene, {table, table, table});
  ASSERT_TRUE(scene_desc);
  auto scene_group = rd.create_bind_group(*scene_desc);
  ASSERT_TRUE(scene_group);

  // Every tile entry is one directional sample.
  constexpr float kExposure = 0.5f;
  m::ResolvedLightSample sun;
  // The direction is scaled to unit length: l is about 0.995, which makes its y about 0.905. That
  // y is the cosine used at the end of the test.
  const float l = std::sqrt(0.3f * 0.3f + 0.9f * 0.9f + 0.3f * 0.3f);
  sun.world_position = {0.3f / l, 0.9f / l, 0.3f / l};
  sun.w = 0;
  sun.world_normal = {-sun.world_position.x, -sun.world_position.y, -sun.world_position.z};
  sun.radiance = {3, 2, 1};
  sun.inverse_pdf = 0.5f;
  // Packed with the same exposure that goes into the view uniform and into the unpacking at the
  // end. The three have to agree, or the radiance would come back scaled.
  const auto packed = m::pack_resolved_light_sample(sun, kExposure);
  // With identical records it does not matter which ones the random resampling picks, so the
  // result can be compared with a fixed value.
  const std::vector<m::ResolvedLightSamplePacked> tiles(131072, packed);
  const gpu::BufferId resolved = upload_storage(rd, std::as_bytes(std::span(tiles)));
  const std::vector<std::uint32_t> samples(131072 * 2, 0);
  const gpu::BufferId references = upload_storage(rd, std::as_bytes(std::span(samples)));
  LightingViewUniform view;
  view.exposure = kExposure;
  // Uses EXPECT because the lambda returns a value, and the ASSERT macros work only in functions
  // that return void.
  auto uniform = [&](std::span<const std::uint8_t> bytes) {
    auto b = rd.create_buffer({bytes.size(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    EXPECT_TRUE(b);
    EXPECT_TRUE(rd.write_buffer(*b, 0, bytes));
    return *b;
  };
  const gpu::BufferId view_buffer = uniform(std::span(reinterpret_cast<const std::uint8_t*>(&view), sizeof view));
  VarnelLighting settings;
  const auto constant_bytes = uniform_bytes(lighting_uniforms(settings, 0, false));
  const gpu::BufferId constants = uniform(constant_bytes);
  using K = gpu::BindingKind;
  gpu::BindGroupDesc g1;
  // The pipeline layout is derived from this description further down, so bindings changed here
  // change there too, and must still match the numbers in the shaders.
  g1.entries = {{1, K::StorageBuffer, references, 0, 0, 0, {}},
                {2, K::StorageBuffer, resolved, 0, 0, 0, {}},
                {6, K::UniformBuffer, view_buffer, 0, 0, 0, {}},
                {8, K::StorageBuffer, cache_, 0, 0, 0, {}},
                {9, K::UniformBuffer, constants, 0, 0, 0, {}}};
  auto b1 = rd.create_bind_group(g1);
  ASSERT_TRUE(b1) << b1.error().message;

  // Two live cells: one facing the sun, one facing away; active number 2 lies past the count.
  const std::uint32_t slots[2] = {7, 11};
  // Both cells get the same position, so only their opposite normals can make their results
  // differ.
  const std::array<float, 4> normals[2] = {{0, 1, 0, 0}, {0, -1, 0, 0}};
  put_u32(layout::active_cells_count, 2);
  for (int i = 0; i < 2; ++i) {
    put_u32(layout::active_cell_indices + 4 * i, slots[i]);
    const std::array<float, 4> position{1, 2, 3, 0};
    for (int k = 0; k < 4; ++k) {
      put_u32(layout::geometry_data + 32ull * slots[i] + 4 * k, std::bit_cast<std::uint32_t>(position[k]));
      put_u32(layout::geometry_data + 32ull * slots[i] + 16 + 4 * k, std::bit_cast<std::uint32_t>(normals[i][k]));
    }
  }
  // Byte 32 is the third 16-byte entry, one past the two live cells. The planted 9s reveal any
  // write beyond the count.
  for (int k = 0; k < 4; ++k)
    put_u32(layout::active_cells_new_radiance + 32 + 4 * k, std::bit_cast<std::uint32_t>(9.0f));

  const auto specs = lighting_pipeline_specs(false);
  std::vector<gpu::ComputeDispatch> ds;
  // The direct pass goes first and the indirect one second, on the same entries. What is read back
  // therefore includes anything the indirect pass added, which must be nothing when its rays
  // escape.
  for (const auto* entry : {"sample_di", "sample_gi"}) {
    // Both entry names have to exist in the specs, since the search result is dereferenced
    // directly.
    const auto spec = *std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.entry == entry; });
    gpu::ComputePipelineDesc pd;
    pd.shader = std::string(spec.module);
    pd.defines = spec.defines;
    pd.bind_group_layouts = {binder::packed_scene_layout(), gpu::layout_of(g1)};
    auto pipeline = rd.create_compute_pipeline(pd);
    ASSERT_TRUE(pipeline) << pipeline.error().message;
    rd.compute_pipeline_ready(*pipeline);
    gpu::ComputeDispatch d;
    d.pipeline = *pipeline;
    d.bind_groups = {*scene_group, *b1};
    d.bind_group_count = 2;
    // The group count follows the table size and not the two live cells, so the shaders themselves
    // have to stop at the stored count.
    d.x = WORLD_CACHE_SIZE / 64;
    d.accesses = {{cache_, 0, gpu::Access::ReadWrite}, {resolved, 0, gpu::Access::Read}};
    ds.push_back(std::move(d));
  }
  const auto cache = run_dispatches(std::move(ds));
  ASSERT_EQ(cache.size(), layout::size);
  // Here i is the place in the active list, not the slot: 0 is slot 7, 1 is slot 11, and 2 is the
  // unused entry.
  auto new_radiance = [&](int i, int k) {
    return std::bit_cast<float>(u32(cache, layout::active_cells_new_radiance + 16ull * i + 4 * k));
  };
  // All candidates alike: the estimate is the sample's radiance times the cell's cosine times its
  // inverse pdf (the tile's record, as unpacked), with nothing in the way.
  const auto got = m::unpack_resolved_light_sample(packed, kExposure);
  const float cosine = sun.world_position.y;
  // For red this is about 3 * 0.905 * 0.5 = 1.36. The cosine is simply the direction's y, because
  // the first cell's normal is (0, 1, 0).
  const float want[3] = {got.radiance.x * cosine * got.inverse_pdf, got.radiance.y * cosine * got.inverse_pdf,
                         got.radiance.z * cosine * got.inverse_pdf};
  for (int k = 0; k < 3; ++k) {
    // The tolerance is relative, 0.2 percent of the value, or about 0.003 for red.
    EXPECT_NEAR(new_radiance(0, k), want[k], 2e-3f * want[k]) << "channel " << k;
    // Its normal gives a cosine of about -0.905, which has to count as zero and not as negative
    // light.
    EXPECT_EQ(new_radiance(1, k), 0.0f) << "the cell facing away, channel " << k;
    EXPECT_EQ(new_radiance(2, k), 9.0f) << "past the count, channel " << k;
  }
  rd.destroy_bind_group(*b1);
  rd.destroy_bind_group(*scene_group);
}

}  // namespace
