// The packed texture table on lavapipe with the validation layers on: a texture table of an sRGB
// texture sampled bilinearly with repeated u and mirrored v, a linear one sampled nearest with an edge-
// clamped u and a bordered v, a block-compressed one where the device takes it, and a slot without a
// texture. Its layout, the read-out pass, and then a compute pass sampling each slot at coordinates
// inside, on and outside the texture both through the device's own samplers and through the packed
// table: the two agree within 1.5 % of full scale. Then what a later change of the images reads out again.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"
#include "varnel/scene/binder/packed_textures.hpp"
#include "varnel/scene/shaders.hpp"

namespace {

using namespace varnel::scene::binder;

constexpr const char* kShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#define PACKED_TEXTURES_BINDING 4
#include "embedded://varnel/scene/packed_textures.glsl"
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform sampler2D slot0;
layout(set = 0, binding = 1) uniform sampler2D slot1;
layout(set = 0, binding = 2) uniform sampler2D slot2;
layout(set = 0, binding = 3) uniform sampler2D slot3;
layout(std430, set = 0, binding = 6) readonly buffer Coordinates { vec2 uvs[]; };
layout(std430, set = 0, binding = 7) writeonly buffer Results { vec4 results[]; };
void main() {
  uint u = gl_GlobalInvocationID.x, slot = gl_GlobalInvocationID.y;
  vec2 uv = uvs[u];
  vec4 device;
  if (slot == 0u) device = textureLod(slot0, uv, 0.0);
  else if (slot == 1u) device = textureLod(slot1, uv, 0.0);
  else if (slot == 2u) device = textureLod(slot2, uv, 0.0);
  else device = textureLod(slot3, uv, 0.0);
  uint at = (slot * uint(uvs.length()) + u) * 2u;
  results[at] = device;
  results[at + 1u] = sample_packed_texture(slot, uv);
}
)";

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint32_t salt) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < w * h * 4; ++i) out.push_back(static_cast<std::uint8_t>((i * 37 + salt * 91) % 251));
  return out;
}

using PackedTexturesGpu = VulkanTest;

TEST_F(PackedTexturesGpu, SlotsSampleThroughThePackedTableAsThroughTheDevicesSamplers) {
  varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/packed_textures.comp", kShader);
  auto& rd = *renderer_;

  struct Source {
    gpu::TextureDesc desc;
    std::vector<std::uint8_t> texels;
    gpu::SamplerDesc sampler;
  };
  std::vector<Source> sources;
  gpu::SamplerDesc bilinear_wrapped;
  bilinear_wrapped.mag = bilinear_wrapped.min = gpu::Filter::Linear;
  bilinear_wrapped.address_u = gpu::AddressMode::Repeat;
  bilinear_wrapped.address_v = gpu::AddressMode::MirrorRepeat;
  gpu::SamplerDesc nearest_clamped;
  nearest_clamped.address_v = gpu::AddressMode::ClampToBorder;
  sources.push_back({{5, 3, 1, gpu::Format::Rgba8Srgb}, pattern(5, 3, 1), bilinear_wrapped});
  sources.push_back({{4, 4, 1, gpu::Format::Rgba8Unorm}, pattern(4, 4, 2), nearest_clamped});
  const std::uint32_t sampled = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst;
  const bool compressed = rd.supports_format(gpu::Format::Bc1RgbaUnorm, sampled);
  if (compressed) {
    // Four 8-byte blocks of an 8 x 8 texture.
    sources.push_back({{8, 8, 1, gpu::Format::Bc1RgbaUnorm}, pattern(4, 2, 3), bilinear_wrapped});
  }

  BindingArrayAllocator<ImageId, TextureBinding> table;
  std::map<gpu::TextureId, PackedTextureSource> known;
  std::vector<gpu::TextureId> textures;
  for (std::uint32_t i = 0; i < sources.size(); ++i) {
    auto& s = sources[i];
    s.desc.usage = sampled;
    auto t = rd.create_texture(s.desc);
    ASSERT_TRUE(t);
    ASSERT_TRUE(rd.write_texture(*t, 0, {0, 0, s.desc.width, s.desc.height}, s.texels));
    textures.push_back(*t);
    known[*t] = {s.desc.width, s.desc.height, gpu::is_srgb(s.desc.format)};
    ASSERT_EQ(table.acquire(ImageId::from_index({i, 1}), 5000, TextureBinding{*t, s.sampler}), i);
  }
  // A slot without a texture samples as plain white, as texture 0 does on the device.
  const std::uint32_t empty_slot = static_cast<std::uint32_t>(sources.size());
  ASSERT_EQ(table.acquire(ImageId::from_index({empty_slot, 1}), 5000, TextureBinding{0, {}}), empty_slot);
  const TextureSources lookup = [&](gpu::TextureId t) -> std::optional<PackedTextureSource> {
    auto it = known.find(t);
    return it == known.end() ? std::nullopt : std::optional(it->second);
  };

  PackedTextures packed;
  ASSERT_TRUE(plan_packed_textures(table, lookup, 7, rd, packed));
  EXPECT_EQ(packed.layouts, 1u);
  EXPECT_EQ(packed.pending.size(), sources.size());
  EXPECT_EQ(packed.records[0], (PackedTextureRecord{0, 5, 3, kPackedTextureSrgb | 1u << 1 | 2u << 3 | 32u}));
  EXPECT_EQ(packed.records[1], (PackedTextureRecord{15, 4, 4, 3u << 3}));
  EXPECT_EQ(packed.records[empty_slot].width, 0u);
  // Nothing changed: no new layout and nothing to read out again.
  ASSERT_TRUE(plan_packed_textures(table, lookup, 7, rd, packed));
  EXPECT_EQ(packed.layouts, 1u);

  ASSERT_TRUE(packed.pipeline);
  rd.compute_pipeline_ready(*packed.pipeline);
  rd.wait_for_pipelines();
  auto pass = packed_texture_read_out(packed, rd);
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->dispatches.size(), sources.size());
  EXPECT_TRUE(packed.pending.empty());
  const std::vector<gpu::RenderPass> read_out{*pass};
  ASSERT_TRUE(rd.render_frame(read_out, {}));
  EXPECT_FALSE(packed_texture_read_out(packed, rd)) << "nothing is pending any more";

  const std::vector<std::array<float, 2>> uvs = {{0.1f, 0.2f},    {0.5f, 0.5f},     {0.3f, 0.5f},  {-0.37f, 1.21f},
                                                 {1.63f, -0.45f}, {0.999f, 0.001f}, {2.25f, 3.1f}, {0.05f, 0.95f},
                                                 {0.71f, 0.16f},  {-1.2f, -2.6f}};
  const gpu::BufferId uv_buffer = upload_storage(rd, std::as_bytes(std::span(uvs)));
  const std::uint32_t slots = empty_slot + 1;
  const std::uint64_t out_bytes = std::uint64_t{slots} * uvs.size() * 2 * 16;
  auto results = rd.create_buffer({out_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(results);
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/varnel/packed_textures.comp";
  pd.bind_group_layouts.emplace_back();
  gpu::BindGroupDesc g;
  for (std::uint32_t s = 0; s < 4; ++s) {
    pd.bind_group_layouts[0].push_back({s, gpu::BindingKind::SampledImage});
    const TextureBinding b = s < slots ? *table.slots()[s].value : TextureBinding{};
    g.entries.push_back({s, gpu::BindingKind::SampledImage, 0, 0, 0, b.texture, b.sampler});
  }
  const std::pair<std::uint32_t, gpu::BufferId> buffers[] = {
      {4, packed.texels}, {5, packed.gpu_records.buffer}, {6, uv_buffer}, {7, *results}};
  for (auto [binding, buffer] : buffers) {
    pd.bind_group_layouts[0].push_back({binding, gpu::BindingKind::StorageBuffer});
    g.entries.push_back({binding, gpu::BindingKind::StorageBuffer, buffer, 0, 0, 0, {}});
  }
  auto pipeline = rd.create_compute_pipeline(pd);
  auto group = rd.create_bind_group(g);
  ASSERT_TRUE(pipeline && group);
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  ASSERT_TRUE(rd.compute_pipeline_ready(*pipeline));
  gpu::ComputeDispatch d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = *group;
  d.bind_group_count = 1;
  d.x = static_cast<std::uint32_t>(uvs.size());
  d.y = slots;
  for (auto t : textures) d.accesses.push_back({0, t, gpu::Access::Read});
  for (auto [binding, buffer] : buffers)
    d.accesses.push_back({buffer, 0, binding == 7 ? gpu::Access::Write : gpu::Access::Read});
  const std::vector<std::uint8_t> got = dispatch_and_read(rd, "packed_textures", std::move(d), *results, out_bytes);
  ASSERT_EQ(got.size(), out_bytes);
  std::vector<float> f(got.size() / 4);
  std::memcpy(f.data(), got.data(), got.size());
  for (std::uint32_t s = 0; s < slots; ++s)
    for (std::size_t u = 0; u < uvs.size(); ++u) {
      const float* device = &f[((s * uvs.size() + u) * 2) * 4];
      const float* table_value = device + 4;
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(table_value[k], device[k], 0.015f)
            << "slot " << s << " at (" << uvs[u][0] << ", " << uvs[u][1] << ") channel " << k;
    }
  rd.destroy_bind_group(*group);
  rd.destroy_buffer(*results);
  rd.destroy_buffer(uv_buffer);

  // Other images prepared, none of the table's changed: no new layout, nothing read out again.
  ASSERT_TRUE(plan_packed_textures(table, lookup, 8, rd, packed));
  EXPECT_EQ(packed.layouts, 1u);
  EXPECT_TRUE(packed.pending.empty());
  // One texture's texels written again: only its slot is read out again, in the same place.
  known[textures[1]].changed = 5;
  ASSERT_TRUE(plan_packed_textures(table, lookup, 9, rd, packed));
  EXPECT_EQ(packed.layouts, 1u);
  EXPECT_EQ(packed.pending, std::vector<std::uint32_t>{1});
  // A texture of another size: every slot is laid out and read out again.
  known[textures[0]].width = 6;
  ASSERT_TRUE(plan_packed_textures(table, lookup, 10, rd, packed));
  EXPECT_EQ(packed.layouts, 2u);
  EXPECT_EQ(packed.pending.size(), sources.size());
  EXPECT_EQ(packed.records[1].first, 18u);
  if (!compressed) GTEST_SKIP() << "the device takes no BC1 textures; the other slots were checked";
}

}  // namespace
