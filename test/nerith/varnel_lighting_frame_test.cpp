// The lighting frame's compute pass as it is recorded, without a device: the dispatch order, groups and
// sizes on the plain and the ReSTIR path, and nothing at all while a pipeline the path needs is still
// compiling or an input is missing.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
