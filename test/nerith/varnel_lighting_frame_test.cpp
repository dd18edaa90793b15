// The lighting frame's compute pass as it is recorded, without a device: the dispatch order, groups and
// sizes on the plain and the ReSTIR path, and nothing at all while a pipeline the path needs is still
// compiling or an input is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/resources.hpp"

namespace {

using namespace varnel::realtime;

LightingFramePipelines all_pipelines() { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; }

LightingFrameInputs plain_inputs() {
  LightingFrameInputs in;
  in.scene = 100, in.main = 101, in.restir = 102, in.dispatch = 103;
  in.light_tile_samples = 200, in.light_tile_resolved_samples = 201, in.world_cache = 202, in.dispatch_buffer = 203;
  in.constants = 204;
  in.view_output = 300, in.gbuffer = 301, in.depth = 302;
  in.width = 160, in.height = 90;
  return in;
}

std::vector<gpu::PipelineId> order(const gpu::RenderPass& pass) {
  std::vector<gpu::PipelineId> out;
  for (const auto& d : pass.dispatches) out.push_back(d.pipeline);
  return out;
}

TEST(VarnelLightingFrame, ThePassesRunInTheirOrderWithTheirGroupsAndSizes) {
  const auto ready = [](gpu::PipelineId) { return true; };
  const auto p = all_pipelines();

  // Plain path: tiles, ageing and compaction, refresh, then initial_and_shade on the main group.
  const auto plain = record_varnel_lighting(p, ready, plain_inputs());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->label, "varnel_lighting");
  EXPECT_TRUE(plain->compute);
  EXPECT_EQ(order(*plain), (std::vector<gpu::PipelineId>{8, 1, 2, 3, 4, 5, 6, 7, 11}));
  const std::uint32_t refresh = WORLD_CACHE_SIZE / 64;
  const std::vector<std::uint32_t> xs{128, 1024, 1024, 1, 1024, refresh, refresh, refresh, 20};
  for (std::size_t i = 0; i < plain->dispatches.size(); ++i) {
    const auto& d = plain->dispatches[i];
    EXPECT_EQ(d.x, xs[i]) << "dispatch " << i;
    EXPECT_EQ(d.bind_groups[0], 100u) << "dispatch " << i;
    EXPECT_EQ(d.bind_groups[1], 101u) << "dispatch " << i;
    // Only the compaction steps carry the dispatch record, and the refresh takes its size from it.
    EXPECT_EQ(d.bind_group_count, (i >= 1 && i <= 4) ? 3 : 2) << "dispatch " << i;
    EXPECT_EQ(d.indirect, (i >= 5 && i <= 7) ? 203u : 0u) << "dispatch " << i;
  }
  EXPECT_EQ(plain->dispatches.back().y, 12u);

  // A 1921 x 1081 view: 241 x 136 lighting groups.
  auto odd = plain_inputs();
  odd.width = 1921, odd.height = 1081;
  const auto big = record_varnel_lighting(p, ready, odd);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->dispatches.back().x, 241u);
  EXPECT_EQ(big->dispatches.back().y, 136u);

  // ReSTIR path: both ReSTIR passes on the ReSTIR group, after the same shared steps.
  auto restir = plain_inputs();
  restir.reservoirs = restir.previous_gbuffer = restir.previous_depth = true;
  const auto r = record_varnel_lighting(p, ready, restir);
  ASSERT_TRUE(r);
  EXPECT_EQ(order(*r), (std::vector<gpu::PipelineId>{8, 1, 2, 3, 4, 5, 6, 7, 9, 10}));
  EXPECT_EQ(r->dispatches[8].bind_groups[1], 102u);
  EXPECT_EQ(r->dispatches[9].bind_groups[1], 102u);
  // The reservoirs never swap: pass 1 reads last frame's a and writes b, pass 2 reads b and writes a.
  auto with_reservoirs = restir;
  with_reservoirs.reservoirs_a = 400, with_reservoirs.reservoirs_b = 401;
  with_reservoirs.previous_gbuffer_texture = 303, with_reservoirs.previous_depth_texture = 304;
  const auto rr = record_varnel_lighting(p, ready, with_reservoirs);
  ASSERT_TRUE(rr);
  const auto accesses = [](const gpu::ComputeDispatch& d, gpu::BufferId b) {
    std::vector<gpu::Access> out;
    for (const auto& a : d.accesses)
      if (a.buffer == b) out.push_back(a.access);
    return out;
  };
  using A = gpu::Access;
  EXPECT_EQ(accesses(rr->dispatches[8], 400), std::vector<A>{A::Read});
  EXPECT_EQ(accesses(rr->dispatches[8], 401), std::vector<A>{A::Write});
  EXPECT_EQ(accesses(rr->dispatches[9], 401), std::vector<A>{A::Read});
  EXPECT_EQ(accesses(rr->dispatches[9], 400), std::vector<A>{A::Write});
  const auto reads_texture = [](const gpu::ComputeDispatch& d, gpu::TextureId t) {
    return std::any_of(d.accesses.begin(), d.accesses.end(), [&](const auto& a) { return a.texture == t; });
  };
  EXPECT_TRUE(reads_texture(rr->dispatches[8], 303) && reads_texture(rr->dispatches[8], 304));

  // Reservoirs without previous-frame textures: the plain path.
  auto no_history = restir;
  no_history.previous_depth = false;
  const auto fallback = record_varnel_lighting(p, ready, no_history);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->dispatches.back().pipeline, 11u);
}

TEST(VarnelLightingFrame, NothingIsRecordedWhileAPipelineCompilesOrAnInputIsMissing) {
  const auto p = all_pipelines();
  auto restir = plain_inputs();
  restir.reservoirs = restir.previous_gbuffer = restir.previous_depth = true;
  struct Case {
    const char* what;
    std::set<gpu::PipelineId> compiling;
    LightingFrameInputs in;
    bool records;
  };
  auto without = [](auto field) {
    auto in = plain_inputs();
    field(in);
    return in;
  };
  const std::vector<Case> cases{
      {"every pipeline ready", {}, plain_inputs(), true},
      {"a compaction pipeline compiling", {3}, plain_inputs(), false},
      {"the presampling compiling", {8}, plain_inputs(), false},
      {"initial_and_shade compiling", {11}, plain_inputs(), false},
      {"ReSTIR's passes compiling do not stop the plain path", {9, 10}, plain_inputs(), true},
      {"ReSTIR with spatial_and_shade compiling", {10}, restir, false},
      {"ReSTIR with initial_and_shade compiling", {11}, restir, true},
      {"no G-buffer", {}, without([](LightingFrameInputs& in) { in.gbuffer = 0; }), false},
      {"no depth", {}, without([](LightingFrameInputs& in) { in.depth = 0; }), false},
      {"no scene bind group", {}, without([](LightingFrameInputs& in) { in.scene = 0; }), false},
  };
  for (const auto& c : cases) {
    const auto ready = [&](gpu::PipelineId id) { return !c.compiling.contains(id); };
    EXPECT_EQ(record_varnel_lighting(p, ready, c.in).has_value(), c.records) << c.what;
  }
  // Every pipeline of the path is asked even when the first is not ready, so that all compile at once.
  std::set<gpu::PipelineId> asked;
  EXPECT_FALSE(record_varnel_lighting(
      p, [&](gpu::PipelineId id) { return asked.insert(id), id != 1; }, plain_inputs()));
  EXPECT_EQ(asked, (std::set<gpu::PipelineId>{1, 2, 3, 4, 5, 6, 7, 8, 11}));
  // A pipeline that was never made counts as not ready.
  auto unmade = p;
  unmade.sample_gi = 0;
  EXPECT_FALSE(record_varnel_lighting(
      unmade, [](gpu::PipelineId) { return true; }, plain_inputs()));
}

// The record maps a jittered frame's depth back to the surface it was drawn from: the depth and the
// G-buffer come from the jittered projection, and a record built through the plain one puts every
// reconstructed point off its surface by up to half a pixel's depth slope.
TEST(VarnelLightingFrame, TheViewRecordTakesTheDrawnDepthBackThroughTheJitteredProjection) {
  const auto p = engine::Projection::perspective(0.8f, 16.0f / 9.0f, 0.1f, 100).clip_from_view();
  const auto pitched = engine::Quat::from_axis_angle({1, 0, 0}, -0.7f);
  const auto world_from_view = engine::Affine3::from_scale_rotation_translation({1, 1, 1}, pitched, {1, 6, 8});
  for (const engine::Vec2 jitter : {engine::Vec2{}, engine::Vec2{2 * 0.5f / 160, -2 * 0.25f / 90},
                                    engine::Vec2{-2 * 0.375f / 160, 2 * 0.125f / 90}}) {
    engine::ExtractedView v;
    v.clip_from_view = p;
    v.world_from_view = world_from_view;
    v.jitter = jitter;
    // As the engine's jitter system leaves the view.
    v.clip_from_world = engine::jittered_clip(p * engine::Mat4::from_affine(world_from_view.inverse()), jitter);
    const LightingViewUniform record = lighting_view_record(v, 160, 90, 0.25f, {3, 2, 1});
    EXPECT_EQ(record.viewport, (std::array<float, 4>{0, 0, 160, 90}));
    EXPECT_EQ(record.exposure, 0.25f);
    EXPECT_EQ(record.ambient, (std::array<float, 3>{3, 2, 1}));
    EXPECT_EQ(record.world_position, (std::array<float, 4>{1, 6, 8, 1}));
    std::array<float, 16> cols{};
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) cols[c * 4 + r] = record.world_from_clip[c][r];
    const auto back = engine::Mat4::from_cols_array(cols.data());
    for (const engine::Vec3 point : {engine::Vec3{0, 0, 0}, engine::Vec3{2.5f, 0.3f, -1}, engine::Vec3{-1, 0, 3}}) {
      const engine::Vec4 drawn = v.clip_from_world * engine::Vec4{point.x, point.y, point.z, 1};
      const engine::Vec4 h = back * (drawn * (1.0f / drawn.w));
      EXPECT_NEAR(h.x / h.w, point.x, 1e-3f) << jitter.x << " " << jitter.y;
      EXPECT_NEAR(h.y / h.w, point.y, 1e-3f) << jitter.x << " " << jitter.y;
      EXPECT_NEAR(h.z / h.w, point.z, 1e-3f) << jitter.x << " " << jitter.y;
    }
  }
}

}  // namespace
