/*
 * Translates texture formats, usage bits and sampler settings from the engine's assets to the GPU
 * layer, and formats back again. Both format lookups scan the one table, so a new format needs a
 * single entry to work in both directions. The functions keep no state and can be called in any
 * order.
 */
#include "engine/render/formats.hpp"

namespace engine::inline render::detail {

namespace {
struct Pair {
  TextureFormat engine;
  gpu::Format gpu;
};
// Each format stands once on either side, so converting there and back gives the format it began
// with. Should a format ever appear twice, the first entry wins.
constexpr Pair kFormats[] = {
    {TextureFormat::R8Unorm, gpu::Format::R8Unorm},
    {TextureFormat::Rg8Unorm, gpu::Format::Rg8Unorm},
    {TextureFormat::Rgba8Unorm, gpu::Format::Rgba8Unorm},
    {TextureFormat::Rgba8UnormSrgb, gpu::Format::Rgba8Srgb},
    {TextureFormat::Bgra8Unorm, gpu::Format::Bgra8Unorm},
    {TextureFormat::Bgra8UnormSrgb, gpu::Format::Bgra8Srgb},
    {TextureFormat::R16Unorm, gpu::Format::R16Unorm},
    {TextureFormat::Rgba16Unorm, gpu::Format::Rgba16Unorm},
    {TextureFormat::Rgba16Float, gpu::Format::Rgba16Float},
    {TextureFormat::R32Float, gpu::Format::R32Float},
    {TextureFormat::Rgba32Float, gpu::Format::Rgba32Float},
    {TextureFormat::Depth32Float, gpu::Format::Depth32Float},
    {TextureFormat::Bc1RgbaUnorm, gpu::Format::Bc1RgbaUnorm},
    {TextureFormat::Bc1RgbaUnormSrgb, gpu::Format::Bc1RgbaSrgb},
    {TextureFormat::Bc2RgbaUnorm, gpu::Format::Bc2RgbaUnorm},
    {TextureFormat::Bc2RgbaUnormSrgb, gpu::Format::Bc2RgbaSrgb},
    {TextureFormat::Bc3RgbaUnorm, gpu::Format::Bc3RgbaUnorm},
    {TextureFormat::Bc3RgbaUnormSrgb, gpu::Format::Bc3RgbaSrgb},
    {TextureFormat::Bc4RUnorm, gpu::Format::Bc4RUnorm},
    {TextureFormat::Bc4RSnorm, gpu::Format::Bc4RSnorm},
    {TextureFormat::Bc5RgUnorm, gpu::Format::Bc5RgUnorm},
    {TextureFormat::Bc5RgSnorm, gpu::Format::Bc5RgSnorm},
    {TextureFormat::Bc6hRgbUfloat, gpu::Format::Bc6hRgbUfloat},
    {TextureFormat::Bc6hRgbFloat, gpu::Format::Bc6hRgbSfloat},
    {TextureFormat::Bc7RgbaUnorm, gpu::Format::Bc7RgbaUnorm},
    {TextureFormat::Bc7RgbaUnormSrgb, gpu::Format::Bc7RgbaSrgb},
};
}  // namespace

std::optional<gpu::Format> to_gpu_format(TextureFormat f) {
  for (auto& p : kFormats)
    if (p.engine == f) return p.gpu;
  // The caller has to handle a format without a GPU counterpart; no near match is substituted.
  return std::nullopt;
}

std::optional<TextureFormat> from_gpu_format(gpu::Format f) {
  for (auto& p : kFormats)
    if (p.gpu == f) return p.engine;
  return std::nullopt;
}

// Builds the GPU usage bit by bit, as the two sets need not share bit positions; a bit that is not
// tested here is dropped.
std::uint32_t to_gpu_usage(std::uint32_t u, bool has_data) {
  std::uint32_t out = 0;
  if (u & TextureUsages::TEXTURE_BINDING) out |= gpu::TextureUsage::Sampled;
  if (u & TextureUsages::COPY_DST) out |= gpu::TextureUsage::CopyDst;
  if (u & TextureUsages::COPY_SRC) out |= gpu::TextureUsage::CopySrc;
  if (u & TextureUsages::STORAGE_BINDING) out |= gpu::TextureUsage::Storage;
  // Render targets can always be read back (screenshots).
  if (u & TextureUsages::RENDER_ATTACHMENT) out |= gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc;
  // An image that brings data needs to be a copy target even if its usages lack COPY_DST:
  // TEXTURE_BINDING alone, with data, gives Sampled | CopyDst.
  if (has_data) out |= gpu::TextureUsage::CopyDst;
  return out;
}

gpu::SamplerDesc to_gpu_sampler(const ImageSampler& sampler) {
  gpu::SamplerDesc out;
  // No descriptor means the defaults of gpu::SamplerDesc, untouched.
  if (!sampler.descriptor) return out;
  const auto& d = *sampler.descriptor;
  // Whatever is not Linear becomes Nearest.
  auto filter = [](FilterMode f) { return f == FilterMode::Linear ? gpu::Filter::Linear : gpu::Filter::Nearest; };
  auto address = [](AddressMode m) {
    switch (m) {
      case AddressMode::Repeat: return gpu::AddressMode::Repeat;
      case AddressMode::MirrorRepeat: return gpu::AddressMode::MirrorRepeat;
      case AddressMode::ClampToBorder: return gpu::AddressMode::ClampToBorder;
      // Takes ClampToEdge and any mode not listed above, so the lambda returns a value on every
      // path.
      default: return gpu::AddressMode::ClampToEdge;
    }
  };
  out.mag = filter(d.mag_filter);
  out.min = filter(d.min_filter);
  out.mipmap = filter(d.mipmap_filter);
  out.address_u = address(d.address_mode_u);
  out.address_v = address(d.address_mode_v);
  out.address_w = address(d.address_mode_w);
  out.lod_min = d.lod_min_clamp;
  out.lod_max = d.lod_max_clamp;
  out.anisotropy = d.anisotropy_clamp;
  return out;
}

}  // namespace engine::inline render::detail
