#pragma once
// The limits of a renderer's device that users sizing buffers, bind groups and vertex layouts check.
//   if (auto l = gpu::device_limits(renderer); l && l->max_vertex_attributes >= 10) ...
// Vulkan reports its device's own limits (a bind group's bindings are bounded by the resources one
// stage may see); the Null back-end, which has no device, reports the portable defaults of a current
// GPU API (256 MiB buffers, 128 MiB storage bindings, 1000 bindings per group, 16 vertex attributes,
// 8 storage buffers per stage, offsets of bound buffer ranges aligned to 256 bytes, 16 KiB of compute shared
// memory).
#include <cstdint>
#include <optional>

namespace gpu {

class Renderer;

struct DeviceLimits {
  std::uint64_t max_buffer_size = 0;
  std::uint64_t max_storage_buffer_binding_size = 0;
  std::uint32_t max_bindings_per_bind_group = 0;
  std::uint32_t max_vertex_attributes = 0;
  std::uint32_t max_storage_buffers_per_shader_stage = 0;
  // What the byte offset of a bound uniform or storage buffer range must be a multiple of.
  std::uint64_t min_uniform_buffer_offset_alignment = 256;
  std::uint64_t min_storage_buffer_offset_alignment = 256;
  // The bytes of shared memory one compute workgroup may declare (16 KiB on every Vulkan device).
  std::uint32_t max_compute_shared_memory_bytes = 16384;
};

DeviceLimits null_device_limits();
// None for a renderer of neither back-end.
std::optional<DeviceLimits> device_limits(const Renderer& renderer);

}  // namespace gpu
