// Bottom-level structure records, their builds and compaction, and the submitted-work-done callback on
// both back-ends.
#include <gtest/gtest.h>

#include "gpu/null_backend.hpp"
#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"

namespace {

using gpu::AccelerationStructureFlags::AllowCompaction;
using gpu::AccelerationStructureFlags::PreferFastBuild;
using gpu::AccelerationStructureFlags::PreferFastTrace;

TEST(AccelerationStructures, BuildsCompactionAndDestructionAreCountedOnTheNullBackEnd) {
  gpu::NullRenderer r;
  const auto& stats = r.acceleration_structure_stats();
  auto fast_trace = r.create_blas({"a", AllowCompaction | PreferFastTrace, {}, false});
  auto fast_build = r.create_blas({"b", PreferFastBuild, {}, false});
  EXPECT_EQ(stats.created, 2u);
  EXPECT_FALSE(fast_trace->raw_handle()) << "the software path has no device object";
  EXPECT_FALSE(fast_trace->built());
  std::vector<gpu::BlasBuildEntry> entries{{fast_trace, {}}, {fast_build, {}}};
  r.build_blases("blas_build_command_encoder", entries);
  r.build_blases("empty", {});  // still an encoder
  EXPECT_TRUE(fast_trace->built() && fast_build->built());
  EXPECT_EQ(stats.builds, 2u);
  EXPECT_EQ(stats.built_entries, 2u);
  EXPECT_EQ(r.build_encoder_labels(), (std::vector<std::string>{"blas_build_command_encoder", "empty"}));

  // Compaction: only where allowed, asked once, ready after the submitted work, a new built copy.
  EXPECT_FALSE(r.request_compaction(fast_build));
  EXPECT_TRUE(r.request_compaction(fast_trace));
  EXPECT_FALSE(r.request_compaction(fast_trace));
  EXPECT_EQ(fast_trace->compaction(), gpu::Blas::Compaction::Pending);
  EXPECT_FALSE(r.compact_blas(*fast_trace));
  ASSERT_TRUE(r.render_frame({}, {}));
  ASSERT_TRUE(fast_trace->compaction_ready());
  auto compacted = r.compact_blas(*fast_trace);
  ASSERT_TRUE(compacted);
  EXPECT_TRUE(compacted->built());
  EXPECT_EQ(compacted->desc().label, "a");
  EXPECT_EQ(stats.compactions, 1u);

  fast_trace.reset();
  EXPECT_EQ(stats.destroyed, 0u) << "the entry list still holds it";
  entries.clear();
  EXPECT_EQ(stats.destroyed, 1u);
}

TEST(AccelerationStructures, NullWorkDoneCallbacksRunWithTheNextFrame) {
  gpu::NullRenderer r;
  int ran = 0;
  r.on_submitted_work_done([&] {
    ++ran;
    r.on_submitted_work_done([&] { ran += 10; });  // registered during the run: waits for the next frame
  });
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(r.render_frame({}, {}));
  EXPECT_EQ(ran, 1);
  ASSERT_TRUE(r.render_frame({}, {}));
  EXPECT_EQ(ran, 11);
}

using AccelerationStructuresVulkan = VulkanTest;

TEST_F(AccelerationStructuresVulkan, AWorkDoneCallbackRunsOnceTheFramesSubmittedBeforeItFinished) {
  bool ran = false;
  renderer_->on_submitted_work_done([&] { ran = true; });
  EXPECT_FALSE(ran);
  // The callback belongs to the frame being prepared; it runs when that frame's slot comes round
  // again, after its fence.
  int frames = 0;
  while (!ran && frames < 4) {
    ASSERT_TRUE(renderer_->render_frame({}, {}));
    ++frames;
  }
  EXPECT_TRUE(ran);
  EXPECT_LE(frames, 3);
}

}  // namespace
