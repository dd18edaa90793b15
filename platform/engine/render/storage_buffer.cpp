// Storage buffer assets on the GPU: changes read from the store's events at extraction, uploads in the
// asset preparation step.

#include "engine/render/storage_buffer.hpp"

#include <optional>

#include "engine/asset/asset.hpp"
#include "engine/render/formats.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"

namespace engine::inline render {

namespace {

// Holds a copy of the bytes, so that preparation need not reach into the main world's store.
struct StorageBufferChange {
  AssetId<ShaderStorageBuffer> id;
  std::optional<std::vector<std::uint8_t>> data;  // none: removed
};
// The cursor remembers which asset events were read; `changes` is the queue that extraction fills
// and preparation empties.
struct StorageBufferExtract {
  ecs::MessageCursor<AssetEvent<ShaderStorageBuffer>> events;
  std::vector<StorageBufferChange> changes;
};

void extract_storage_buffers(ecs::World& render) {
  auto& state = render.resource_mut<StorageBufferExtract>();
  ecs::World* main = render.resource<MainWorld>().world;
  if (!main) return;
  auto* events = main->get_resource<ecs::Messages<AssetEvent<ShaderStorageBuffer>>>();
  auto* assets = main->get_resource<Assets<ShaderStorageBuffer>>();
  if (!events || !assets) return;
  for (auto& [id, removed] : asset_changes(state.events, *events)) {
    const ShaderStorageBuffer* b = assets->get(id);
    // An event whose asset has since left the store counts as a removal too, as there are no bytes
    // left to upload.
    if (removed || !b) {
      state.changes.push_back({id, std::nullopt});
      continue;
    }
    if (!(detail::usage_bits(b->asset_usage) & RenderAssetUsages::RENDER_WORLD)) continue;
    state.changes.push_back({id, b->data});
  }
}

void prepare_storage_buffers(ecs::World& render) {
  auto& state = render.resource_mut<StorageBufferExtract>();
  auto* device = render.get_resource<RenderDevice>();
  // Leaving before the clear at the end keeps the queue, so changes gathered while there is no
  // device are applied in order once there is one.
  if (!device || !device->renderer || !rendering_active(render)) return;
  auto& r = *device->renderer;
  auto& gpu = render.resource_mut<GpuStorageBuffers>();
  bool made = false;
  for (auto& c : state.changes) {
    auto it = gpu.buffers.find(c.id);
    if (!c.data) {
      if (it != gpu.buffers.end()) {
        r.destroy_buffer(it->second.buffer);
        gpu.buffers.erase(it);
        made = true;
      }
      continue;
    }
    // A buffer is never empty on the GPU: shaders may index its first vector.
    const std::uint64_t size = std::max<std::uint64_t>(c.data->size(), 16);
    // Sizes are compared after the 16-byte floor: going from 4 to 12 bytes stays at 16 and
    // rewrites in place, while 20 bytes need a new buffer.
    if (it == gpu.buffers.end() || it->second.size != size) {
      auto nb =
          r.create_buffer({size, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
      if (!nb) {
        report_render_error(render, nb.error());
        continue;
      }
      // The old buffer goes only once its successor exists; a failed creation has already moved on
      // and left the old entry as it was.
      if (it != gpu.buffers.end()) r.destroy_buffer(it->second.buffer);
      gpu.buffers[c.id] = {*nb, size};
      made = true;
      // Data below the floor is padded, so 4 bytes are followed by 12 zero bytes.
      std::vector<std::uint8_t> bytes(size, 0);
      std::copy(c.data->begin(), c.data->end(), bytes.begin());
      if (auto ok = r.write_buffer(*nb, 0, bytes); !ok) report_render_error(render, ok.error());
      continue;
    }
    if (!c.data->empty())
      if (auto ok = r.write_buffer(it->second.buffer, 0, *c.data); !ok) report_render_error(render, ok.error());
  }
  state.changes.clear();
  // One step per run, however many buffers were made or removed. In-place rewrites do not count,
  // because the buffer id stays the same.
  if (made) ++gpu.generation;
}

}  // namespace

void add_storage_buffers(App& app) {
  init_asset<ShaderStorageBuffer>(app);
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(GpuStorageBuffers{});
  rw.insert_resource(StorageBufferExtract{});
  rw.schedules()
      .entry(ExtractSchedule)
      .add_systems(ecs::system(&extract_storage_buffers, "engine::render::extract_storage_buffers"));
  rw.schedules().entry(Render).add_systems(
      ecs::system(&prepare_storage_buffers, "engine::render::prepare_storage_buffers")
          .in_set(RenderSet::PrepareAssets));
}

bool write_storage_buffer(ecs::World& render, const AssetId<ShaderStorageBuffer>& id,
                          std::span<const std::uint8_t> bytes) {
  auto* device = render.get_resource<RenderDevice>();
  auto* gpu = render.get_resource<GpuStorageBuffers>();
  if (!device || !device->renderer || !gpu || !rendering_active(render)) return false;
  const GpuStorageBuffer* b = gpu->get(id);
  // `size` is the size on the GPU, so an asset of 4 bytes accepts up to 16 here; a shorter write
  // leaves the bytes after it unchanged.
  if (!b || b->size < bytes.size()) return false;
  if (auto ok = device->renderer->write_buffer(b->buffer, 0, bytes); !ok) {
    report_render_error(render, ok.error());
    return false;
  }
  return true;
}

}  // namespace engine::inline render
