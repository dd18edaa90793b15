// Render-world GPU objects kept up to date with the fewest writes (render_world.hpp).

#include <algorithm>

#include "engine/render/render_world.hpp"

namespace engine::inline render {

// Brings `buffer` up to `bytes`, with `held` as the CPU copy of what was last written. The buffer
// is made at the exact size, so a change of size calls for a new one; equal bytes cost no GPU
// call. `replaced` tells the caller that the id changed and that bind groups naming the old one
// are out of date.
bool sync_uniform(ecs::World& render, gpu::Renderer& r, gpu::BufferId& buffer, std::vector<std::uint8_t>& held,
                  std::vector<std::uint8_t> bytes, bool* replaced) {
  if (replaced) *replaced = false;
  if (!buffer || held.size() != bytes.size()) {
    auto b = r.create_buffer({bytes.size(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!b) {
      report_render_error(render, b.error());
      return false;
    }
    // Destroyed only once the new buffer exists, so a failed creation leaves the old one and
    // `held` as they were.
    if (buffer) r.destroy_buffer(buffer);
    buffer = *b;
    held.clear();
    if (replaced) *replaced = true;
  }
  if (bytes == held) return true;
  if (auto ok = r.write_buffer(buffer, 0, bytes); !ok) {
    report_render_error(render, ok.error());
    return false;
  }
  // Recorded only after the write succeeded, so a failed write is tried again on the next call.
  held = std::move(bytes);
  return true;
}

bool sync_storage(ecs::World& render, gpu::Renderer& r, StorageBuffer& b, std::vector<std::uint8_t> bytes,
                  std::uint64_t minimum, bool* replaced) {
  if (replaced) *replaced = false;
  const std::uint64_t need = std::max<std::uint64_t>(bytes.size(), minimum);
  if (!b.buffer || b.capacity < need) {
    // Grows by doubling and does not shrink: from 256 bytes, a need of 600 gives 1024. Doubling
    // starts from `minimum` for a first buffer, so that must be above zero.
    std::uint64_t capacity = std::max<std::uint64_t>(b.capacity, minimum);
    while (capacity < need) capacity *= 2;
    auto nb = r.create_buffer({capacity, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    if (!nb) {
      report_render_error(render, nb.error());
      return false;
    }
    if (b.buffer) r.destroy_buffer(b.buffer);
    b.buffer = *nb;
    b.capacity = capacity;
    b.bytes.clear();
    if (replaced) *replaced = true;
  }
  if (!bytes.empty() && bytes != b.bytes) {
    if (auto ok = r.write_buffer(b.buffer, 0, bytes); !ok) {
      report_render_error(render, ok.error());
      return false;
    }
  }
  // An empty list is recorded without a write; the buffer then still holds its older contents.
  b.bytes = std::move(bytes);
  return true;
}

bool replace_bind_group(ecs::World& render, gpu::Renderer& r, gpu::BindGroupId& group, const gpu::BindGroupDesc& desc) {
  auto bg = r.create_bind_group(desc);
  if (!bg) {
    report_render_error(render, bg.error());
    return false;
  }
  if (group) r.destroy_bind_group(group);
  group = *bg;
  return true;
}

gpu::BindGroupId CachedBindGroup::get(ecs::World& render, gpu::Renderer& r, std::vector<gpu::BindGroupEntry> want) {
  if (group && want == entries) return group;
  // On failure the old group and its entries stay, so the next call with the same `want` tries
  // again; 0 stands for no group.
  if (!replace_bind_group(render, r, group, gpu::BindGroupDesc{want})) return 0;
  entries = std::move(want);
  return group;
}

void CachedBindGroup::release(gpu::Renderer& r) {
  if (group) r.destroy_bind_group(group);
  group = 0;
  entries.clear();
}

}  // namespace engine::inline render
