#pragma once
// Storage buffers as assets: bytes that shaders read, shared by every material that binds them
// (MaterialBindings::storage).
//   auto h = buffers.add(ShaderStorageBuffer::zeroed(64, "my values"));
//   buffers.get_mut(h)->data = bytes;   // the GPU side is rewritten in the next frame's asset preparation
// GpuStorageBuffers (render world): each buffer's GPU side, made when its asset is added, rewritten in
// place when its bytes change at the same size, made anew when its size changes; `generation` counts the
// frames in which a GPU buffer was made or removed, so that bind groups naming one are made again.
// write_storage_buffer writes bytes at offset 0 from a render-world system, for values that change every
// frame without a change of the asset.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline render {

struct ShaderStorageBuffer {
  std::vector<std::uint8_t> data;
  std::string label;
  RenderAssetUsages asset_usage = RenderAssetUsages::default_usages();
  static ShaderStorageBuffer zeroed(std::size_t size, std::string label) {
    return {std::vector<std::uint8_t>(size, 0), std::move(label), RenderAssetUsages::default_usages()};
  }
  friend bool operator==(const ShaderStorageBuffer&, const ShaderStorageBuffer&) = default;
};

struct GpuStorageBuffer {
  gpu::BufferId buffer = 0;
  std::uint64_t size = 0;
};
struct GpuStorageBuffers {
  std::unordered_map<AssetId<ShaderStorageBuffer>, GpuStorageBuffer> buffers;
  std::uint64_t generation = 0;
  const GpuStorageBuffer* get(const AssetId<ShaderStorageBuffer>& id) const {
    auto it = buffers.find(id);
    return it == buffers.end() ? nullptr : &it->second;
  }
};

// Registers Assets<ShaderStorageBuffer> and, with a render sub-app, their extraction and upload
// (the render plugin calls it).
void add_storage_buffers(App& app);
// Writes `bytes` at offset 0 of the prepared buffer `id`; false when it is not prepared yet, is smaller
// than the bytes, or the GPU refused (reported).
bool write_storage_buffer(ecs::World& render, const AssetId<ShaderStorageBuffer>& id,
                          std::span<const std::uint8_t> bytes);

}  // namespace engine::inline render
