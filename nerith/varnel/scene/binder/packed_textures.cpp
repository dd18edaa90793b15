/*
 * Lays the textures of the slot table out one after another in a single storage buffer and builds
 * the compute pass that fills it. Planning compares the table with the last layout, then either
 * queues single slots or replaces the layout and queues all present ones; the pending list carries
 * that work to the read-out. The read-out may find the pipeline still compiling and then leaves
 * the list alone, so planning has to run first and both must share one PackedTextures.
 */
#include "varnel/scene/binder/packed_textures.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace varnel::scene::binder {

// Packs the sampling into one word. For example sRGB, Repeat in u, MirrorRepeat in v and linear
// magnification give 1 | 1 << 1 | 2 << 3 | 32 = 51.
std::uint32_t packed_texture_flags(const gpu::SamplerDesc& sampler, bool srgb) {
  auto mode = [](gpu::AddressMode m) -> std::uint32_t {
    switch (m) {
      case gpu::AddressMode::Repeat: return 1;
      case gpu::AddressMode::MirrorRepeat: return 2;
      case gpu::AddressMode::ClampToBorder: return 3;
      case gpu::AddressMode::ClampToEdge: break;
    }
    return 0;
  };
  // Level 0 is sampled with the magnification filter.
  return (srgb ? kPackedTextureSrgb : 0u) | mode(sampler.address_u) << 1 | mode(sampler.address_v) << 3 |
         (sampler.mag == gpu::Filter::Linear ? kPackedTextureLinear : 0u);
}

namespace {

gpu::ComputePipelineDesc read_out_pipeline() {
  gpu::ComputePipelineDesc desc;
  desc.shader = std::string(kPackTextureShader);
  desc.bind_group_layouts = {{{0, gpu::BindingKind::SampledImage}, {1, gpu::BindingKind::StorageBuffer}}};
  // Four 32-bit words, the push array filled in packed_texture_read_out; the two sizes must change
  // together.
  desc.push_constant_bytes = 16;
  return desc;
}

}  // namespace

bool plan_packed_textures(const BindingArrayAllocator<ImageId, TextureBinding>& table, const TextureSources& sources,
                          std::uint64_t image_generation, gpu::Renderer& device, PackedTextures& packed) {
  std::vector<std::optional<TextureBinding>> slots;
  // Copies the values without their holder counts, so a further holder of the same texture does
  // not cause a new layout.
  for (const auto& slot : table.slots()) slots.push_back(slot.value);
  if (slots.empty()) slots.emplace_back();  // one empty record keeps the table bindable
  if (slots != packed.slots || image_generation != packed.image_generation) {
    std::vector<PackedTextureRecord> records(slots.size());
    std::vector<std::uint64_t> stamps(slots.size(), 0);
    std::vector<std::uint32_t> present;
    std::uint64_t at = 0;
    for (std::size_t s = 0; s < slots.size(); ++s) {
      const auto source = slots[s] && slots[s]->texture ? sources(slots[s]->texture) : std::nullopt;
      // A skipped slot keeps the zero record and takes up no texels: a 4x4 texture, an empty slot
      // and a 2x2 texture start at 0, 0 and 16, for 20 texels in total.
      if (!source || source->width == 0 || source->height == 0) continue;
      records[s] = {static_cast<std::uint32_t>(at), source->width, source->height,
                    packed_texture_flags(slots[s]->sampler, source->srgb)};
      stamps[s] = source->changed;
      at += std::uint64_t{source->width} * source->height;
      present.push_back(static_cast<std::uint32_t>(s));
    }
    // The same slots in the same places: only the textures whose texels changed are read out again
    // (an image changing elsewhere, e.g. one written every frame, costs nothing here).
    bool same_layout = packed.texels != 0 && slots == packed.slots && records.size() == packed.records.size();
    for (std::size_t s = 0; same_layout && s < records.size(); ++s) same_layout = packed.records[s] == records[s];
    if (same_layout) {
      // A slot may still be waiting from an earlier frame while the pipeline compiles, so it is
      // looked up first to avoid reading it out twice.
      for (const std::uint32_t s : present)
        if (stamps[s] != packed.read_stamps[s] &&
            std::find(packed.pending.begin(), packed.pending.end(), s) == packed.pending.end())
          packed.pending.push_back(s);
    } else {
      const std::uint64_t needed = std::max<std::uint64_t>(at, 1);
      if (packed.texels == 0 || needed > packed.texel_capacity) {
        auto made = device.create_buffer({.size = needed * 4, .usage = gpu::BufferUsage::Storage});
        // Nothing in packed has changed yet, so the next call sees the same difference and tries
        // again.
        if (!made) return false;
        if (packed.texels) device.destroy_buffer(packed.texels);
        packed.texels = *made;
        packed.texel_capacity = needed;
      }
      for (std::size_t s = 0; s < records.size(); ++s) packed.records.set(s, records[s]);
      if (!packed.pipeline)
        if (auto pipeline = device.create_compute_pipeline(read_out_pipeline())) packed.pipeline = *pipeline;
      // First texels may have moved, or the buffer may be new and unfilled, so all present slots
      // are read out.
      packed.pending = std::move(present);
      packed.slots = std::move(slots);
      ++packed.layouts;
    }
    packed.read_stamps = std::move(stamps);
    packed.image_generation = image_generation;
  }
  return write_table(device, packed.records, packed.gpu_records);
}

std::optional<gpu::RenderPass> packed_texture_read_out(PackedTextures& packed, gpu::Renderer& device) {
  // Runs before the early return, so the last pass's groups go even when nothing is pending.
  for (auto group : packed.read_groups) device.destroy_bind_group(group);
  packed.read_groups.clear();
  if (packed.pending.empty() || !packed.pipeline || !device.compute_pipeline_ready(*packed.pipeline))
    return std::nullopt;
  gpu::RenderPass pass;
  pass.label = std::string(kPackTexturesPassLabel);
  pass.compute = true;
  for (const std::uint32_t s : packed.pending) {
    // Pending slots had a source when they were planned, so their binding holds a value.
    const TextureBinding& binding = *packed.slots[s];
    const PackedTextureRecord& record = packed.records[s];
    gpu::BindGroupDesc desc;
    // Texel fetches ignore the sampler's filter and address modes.
    desc.entries.push_back({0, gpu::BindingKind::SampledImage, 0, 0, 0, binding.texture, {}});
    desc.entries.push_back({1, gpu::BindingKind::StorageBuffer, packed.texels, 0, 0, 0, {}});
    auto group = device.create_bind_group(desc);
    if (!group) continue;  // the texture went; the next layout drops it
    packed.read_groups.push_back(*group);
    gpu::ComputeDispatch d;
    d.pipeline = *packed.pipeline;
    d.bind_groups[0] = *group;
    d.bind_group_count = 1;
    const std::uint32_t push[4] = {record.first, record.width, record.height, record.flags & kPackedTextureSrgb};
    std::memcpy(d.push_constants.data(), push, sizeof push);
    d.push_constant_bytes = sizeof push;
    // Rounds up so that a partial workgroup covers the edge: width 20 gives (20 + 7) / 8 = 3
    // groups.
    d.x = (record.width + kPackTextureWorkgroup - 1) / kPackTextureWorkgroup;
    d.y = (record.height + kPackTextureWorkgroup - 1) / kPackTextureWorkgroup;
    d.accesses.push_back({0, binding.texture, gpu::Access::Read});
    d.accesses.push_back({packed.texels, 0, gpu::Access::Write});
    pass.dispatches.push_back(std::move(d));
  }
  packed.pending.clear();
  packed.read_outs += pass.dispatches.size();
  if (pass.dispatches.empty()) return std::nullopt;
  return pass;
}

}  // namespace varnel::scene::binder
