#pragma once
// The packed texture table of devices without binding arrays of sampled textures: in place of bindings
// 2 and 3 (one texture and sampler per texture-table slot), one storage buffer holds every slot's level 0
// one after another in slot order as RGBA8 texels (sRGB-encoded where the texture is sRGB), and a table
// gives each slot's first texel, size and sampling (shaders/packed_textures.glsl samples it). The GPU
// layer copies no textures and the engine keeps no texels on the CPU, so a compute pass reads each
// texture out through a sampler (shaders/pack_texture_texels.comp): whatever the texture's format, block
// compression included, the device decodes it. Texels above 1.0 (floating-point textures) are clamped.
// Per frame, after the texture table: plan_packed_textures (lays the slots out again and marks every
// present slot for read-out when a slot or the prepared images changed; the records go up as sparse
// writes); in the frame's render work, packed_texture_read_out (the pass, once its pipeline is compiled).
//   plan_packed_textures(binder.assets.textures(), sizes, images.generation, device, binder.textures);
//   if (auto pass = packed_texture_read_out(binder.textures, device)) plan.before_views.push_back(*pass);

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/renderer.hpp"
#include "varnel/scene/binder/assets.hpp"
#include "varnel/scene/binder/slot_allocator.hpp"
#include "varnel/scene/binder/sparse_buffer.hpp"
#include "varnel/scene/binder/uploads.hpp"

namespace varnel::scene::binder {

inline constexpr std::string_view kPackTextureShader = "embedded://varnel/scene/pack_texture_texels.comp";
inline constexpr std::string_view kPackTexturesPassLabel = "varnel_pack_scene_textures";
inline constexpr std::uint32_t kPackTextureWorkgroup = 8;

// Flags of a record: bit 0 sRGB texels; bits 1-2 the u address mode, bits 3-4 the v one (0 clamp to edge,
// 1 repeat, 2 mirrored repeat, 3 clamp to a transparent black border); bit 5 bilinear magnification.
inline constexpr std::uint32_t kPackedTextureSrgb = 1u, kPackedTextureLinear = 32u;

struct PackedTextureRecord {
  std::uint32_t first = 0;
  std::uint32_t width = 0;  // 0: the slot holds no texture and samples as plain white
  std::uint32_t height = 0;
  std::uint32_t flags = 0;
  friend bool operator==(const PackedTextureRecord&, const PackedTextureRecord&) = default;
};
static_assert(sizeof(PackedTextureRecord) == 16);

std::uint32_t packed_texture_flags(const gpu::SamplerDesc& sampler, bool srgb);

// What a texture of the table is: its level 0's size, whether its texels are sRGB, and the stamp of the
// last change to its texels (a texture whose stamp moved is read out again).
struct PackedTextureSource {
  std::uint32_t width = 0, height = 0;
  bool srgb = false;
  std::uint64_t changed = 0;
};
using TextureSources = std::function<std::optional<PackedTextureSource>(gpu::TextureId)>;

struct PackedTextures {
  SparseBuffer<PackedTextureRecord> records{"varnel_packed_texture_records"};
  GpuTable gpu_records;
  gpu::BufferId texels = 0;  // texel_capacity RGBA8 texels; 0 before the first layout
  std::uint64_t texel_capacity = 0;
  std::optional<gpu::PipelineId> pipeline;  // the read-out pass's; made with the first layout
  // What the last layout was made from.
  std::vector<std::optional<TextureBinding>> slots;
  std::vector<std::uint64_t> read_stamps;  // by slot: the source's change stamp its texels were read at
  std::uint64_t image_generation = ~std::uint64_t{0};
  std::vector<std::uint32_t> pending;         // slots whose texels are still to be read out
  std::vector<gpu::BindGroupId> read_groups;  // of the last read-out pass, destroyed with the next
  std::uint64_t layouts = 0, read_outs = 0;
};

// After a change of the prepared images (`image_generation`): lays the slots out again where a slot,
// a size or a sampling changed, and then reads every slot out; otherwise reads out only the slots whose
// texels changed since they were read. False when the device refused a buffer or a write (tried again
// next frame).
bool plan_packed_textures(const BindingArrayAllocator<ImageId, TextureBinding>& table, const TextureSources& sources,
                          std::uint64_t image_generation, gpu::Renderer& device, PackedTextures& packed);

// The compute pass reading the pending slots out, one dispatch each; none while nothing is pending or
// the pipeline is still compiling (the slots stay pending).
std::optional<gpu::RenderPass> packed_texture_read_out(PackedTextures& packed, gpu::Renderer& device);

}  // namespace varnel::scene::binder
