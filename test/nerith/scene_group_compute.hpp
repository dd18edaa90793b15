#pragma once
// Runs a compute shader that includes embedded://varnel/scene/scene_bind_group.glsl: the scene's packed
// bind group as set 0 and the test's storage buffers as set 1 (the one at `written` written, the others
// read), with `push` as push constants, in x by y groups; returns `size` bytes of the written buffer, or
// nothing (and a test failure naming the cause) if the group, the pipeline or the frame failed.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu_fixture.hpp"
#include "varnel/scene/binder/packed_bind_group.hpp"

inline std::vector<std::uint8_t> run_scene_compute(gpu::Renderer& rd, const std::string& shader, std::string label,
                                                   const varnel::scene::binder::RaytracingSceneBindings& scene,
                                                   std::span<const std::pair<std::uint32_t, gpu::BufferId>> bound,
                                                   std::uint32_t written, std::span<const std::byte> push,
                                                   std::uint32_t x, std::uint32_t y, std::uint64_t size) {
  const auto scene_desc = varnel::scene::binder::packed_scene_bind_group(scene);
  if (!scene_desc) {
    ADD_FAILURE() << "the scene bind group has no packed form";
    return {};
  }
  gpu::ComputePipelineDesc pd;
  pd.shader = shader;
  pd.bind_group_layouts = {varnel::scene::binder::packed_scene_layout(), {}};
  gpu::BindGroupDesc own;
  for (auto [binding, buffer] : bound) {
    pd.bind_group_layouts[1].push_back({binding, gpu::BindingKind::StorageBuffer});
    own.entries.push_back({binding, gpu::BindingKind::StorageBuffer, buffer, 0, 0, 0, {}});
  }
  pd.push_constant_bytes = static_cast<std::uint32_t>(push.size());
  auto pipeline = rd.create_compute_pipeline(pd);
  if (!pipeline) {
    ADD_FAILURE() << "pipeline: " << pipeline.error().message;
    return {};
  }
  auto scene_group = rd.create_bind_group(*scene_desc);
  if (!scene_group) {
    ADD_FAILURE() << "scene bind group: " << scene_group.error().message;
    return {};
  }
  auto own_group = rd.create_bind_group(own);
  if (!own_group) {
    ADD_FAILURE() << "bind group: " << own_group.error().message;
    rd.destroy_bind_group(*scene_group);
    return {};
  }
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  std::vector<std::uint8_t> out;
  gpu::BufferId target{};
  for (auto [binding, buffer] : bound)
    if (binding == written) target = buffer;
  if (rd.compute_pipeline_ready(*pipeline)) {
    gpu::ComputeDispatch d;
    d.pipeline = *pipeline;
    d.bind_groups[0] = *scene_group;
    d.bind_groups[1] = *own_group;
    d.bind_group_count = 2;
    std::memcpy(d.push_constants.data(), push.data(), push.size());
    d.push_constant_bytes = static_cast<std::uint32_t>(push.size());
    d.x = x;
    d.y = y;
    d.accesses = varnel::scene::binder::packed_scene_reads(scene);
    for (auto [binding, buffer] : bound)
      d.accesses.push_back({buffer, 0, binding == written ? gpu::Access::Write : gpu::Access::Read});
    out = dispatch_and_read(rd, std::move(label), std::move(d), target, size);
  } else {
    ADD_FAILURE() << "the pipeline did not compile";
  }
  rd.destroy_bind_group(*own_group);
  rd.destroy_bind_group(*scene_group);
  return out;
}
