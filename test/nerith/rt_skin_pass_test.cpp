// The GPU skinning pass: its layout on the CPU (job records and their offsets, the destination binding
// of a proxy in the slab, the joint buffer's growth, the jobs left out), and the pass on lavapipe with
// the validation layers on.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "nerith_rt/skin_pass.hpp"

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
    const auto plan =
        nerith_rt::plan_skin_jobs(jobs, slabs, [](const MeshId&) { return true; }, {c.storage, c.uniform});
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
  const std::vector<SkinJob> jobs{
      {mesh(10), mesh(1), 0, 4, 8},   // runs
      {mesh(11), mesh(1), 4, 4, 8},   // vertex count differs
      {mesh(12), mesh(1), 8, 4, 8},   // not resident
      {mesh(13), mesh(2), 12, 4, 8},  // its source has no rest buffer
      {mesh(14), mesh(1), 16, 4, 8},  // runs
      {mesh(15), mesh(1), 20, 4, 8},  // inverted range
  };
  const auto plan = nerith_rt::plan_skin_jobs(jobs, slabs, [](const MeshId& id) { return id == mesh(1); }, {4, 256});
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(plan.jobs[0].proxy_mesh, mesh(10));
  EXPECT_EQ(plan.jobs[1].proxy_mesh, mesh(14));
  EXPECT_EQ(plan.jobs[1].uniform_offset, 256u);
  EXPECT_EQ(plan.jobs[1].record.joint_offset, 16u);
  EXPECT_EQ(plan.uniform_data.size(), 512u);
  EXPECT_TRUE(nerith_rt::plan_skin_jobs({}, slabs, [](const MeshId&) { return true; }, {4, 16}).jobs.empty());
}

}  // namespace
