/*
 * Builds images in memory, patches rectangles of them, and converts between Image and PNG, WebP or
 * KTX2 bytes. Buffer sizes are mostly derived through format_info and level_size, so creation,
 * region writes, PNG encoding and KTX2 decoding agree on how many bytes a level takes. The
 * decoders check the header's claims before they allocate texels, then copy the sampler and asset
 * usage from the loader settings; bad input comes back as an error string, not an exception. PNG
 * and WebP become 8-bit RGBA with a single level, while KTX2 keeps the file's own format and mip
 * chain. The plugin at the end connects the PNG and KTX2 decoders to an app.
 */
#include "engine/asset/image.hpp"

#include <fmt/format.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/asset/asset.hpp"
#include "ktx2/ktx2.hpp"

namespace engine::inline asset {

// Each row is block width, block height, bytes per block and the sRGB flag. Uncompressed formats
// count as 1 x 1 blocks, which lets level_size use one formula for both kinds. A new enumerator
// needs a row here, or it falls through to the defaults.
FormatInfo format_info(TextureFormat f) {
  using F = TextureFormat;
  switch (f) {
    case F::R8Unorm: return {1, 1, 1, false};
    case F::Rg8Unorm: return {1, 1, 2, false};
    case F::Rgba8Unorm: return {1, 1, 4, false};
    case F::Rgba8UnormSrgb: return {1, 1, 4, true};
    case F::Bgra8Unorm: return {1, 1, 4, false};
    case F::Bgra8UnormSrgb: return {1, 1, 4, true};
    case F::R16Unorm: return {1, 1, 2, false};
    case F::Rgba16Unorm: return {1, 1, 8, false};
    case F::Rgba16Float: return {1, 1, 8, false};
    case F::R32Float: return {1, 1, 4, false};
    case F::Rgba32Float: return {1, 1, 16, false};
    case F::Depth32Float: return {1, 1, 4, false};
    case F::Bc1RgbaUnorm: return {4, 4, 8, false};
    case F::Bc1RgbaUnormSrgb: return {4, 4, 8, true};
    case F::Bc2RgbaUnorm: return {4, 4, 16, false};
    case F::Bc2RgbaUnormSrgb: return {4, 4, 16, true};
    case F::Bc3RgbaUnorm: return {4, 4, 16, false};
    case F::Bc3RgbaUnormSrgb: return {4, 4, 16, true};
    case F::Bc4RUnorm: return {4, 4, 8, false};
    case F::Bc4RSnorm: return {4, 4, 8, false};
    case F::Bc5RgUnorm: return {4, 4, 16, false};
    case F::Bc5RgSnorm: return {4, 4, 16, false};
    case F::Bc6hRgbUfloat: return {4, 4, 16, false};
    case F::Bc6hRgbFloat: return {4, 4, 16, false};
    case F::Bc7RgbaUnorm: return {4, 4, 16, false};
    case F::Bc7RgbaUnormSrgb: return {4, 4, 16, true};
  }
  // Reached only for a value that matches no case; the result is then FormatInfo's defaults, a 1 x
  // 1 block of 4 bytes.
  return {};
}

// Sides are rounded up to whole blocks, since a partly covered block is still stored in full. A 5
// x 5 level in Bc1RgbaUnorm takes (5 + 3) / 4 = 2 blocks each way, so 2 * 2 * 8 = 32 bytes. The
// sides are widened to 64 bits before the addition, and a depth of 0 counts as 1.
std::uint64_t level_size(TextureFormat f, std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  const auto i = format_info(f);
  const std::uint64_t bw = (std::uint64_t{width} + i.block_width - 1) / i.block_width;
  const std::uint64_t bh = (std::uint64_t{height} + i.block_height - 1) / i.block_height;
  return bw * bh * i.block_bytes * std::max<std::uint32_t>(depth, 1);
}

namespace {

bool is_rgba8(TextureFormat f) { return f == TextureFormat::Rgba8Unorm || f == TextureFormat::Rgba8UnormSrgb; }
bool is_bgra8(TextureFormat f) { return f == TextureFormat::Bgra8Unorm || f == TextureFormat::Bgra8UnormSrgb; }

// Decoded images above this many bytes are refused rather than allocated.
constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

// Maps the VkFormat number in a KTX2 header to the engine's format, or to nothing when the engine
// has no match. Depth32Float has no entry, so decode_ktx2 never produces it.
std::optional<TextureFormat> format_from_vk(std::uint32_t vk) {
  using F = TextureFormat;
  switch (vk) {
    case 9: return F::R8Unorm;
    case 16: return F::Rg8Unorm;
    case 37: return F::Rgba8Unorm;
    case 43: return F::Rgba8UnormSrgb;
    case 44: return F::Bgra8Unorm;
    case 50: return F::Bgra8UnormSrgb;
    case 70: return F::R16Unorm;
    case 91: return F::Rgba16Unorm;
    case 97: return F::Rgba16Float;
    case 100: return F::R32Float;
    case 109: return F::Rgba32Float;
    // The BC1 variants without and with alpha share one engine format: 131 and 133 are the plain
    // pair, 132 and 134 the sRGB pair.
    case 131:
    case 133: return F::Bc1RgbaUnorm;
    case 132:
    case 134: return F::Bc1RgbaUnormSrgb;
    case 135: return F::Bc2RgbaUnorm;
    case 136: return F::Bc2RgbaUnormSrgb;
    case 137: return F::Bc3RgbaUnorm;
    case 138: return F::Bc3RgbaUnormSrgb;
    case 139: return F::Bc4RUnorm;
    case 140: return F::Bc4RSnorm;
    case 141: return F::Bc5RgUnorm;
    case 142: return F::Bc5RgSnorm;
    case 143: return F::Bc6hRgbUfloat;
    case 144: return F::Bc6hRgbFloat;
    case 145: return F::Bc7RgbaUnorm;
    case 146: return F::Bc7RgbaUnormSrgb;
    default: return std::nullopt;
  }
}

}  // namespace

// The colour is stored in the format's own byte order: {10, 20, 30, 255} becomes 30, 20, 10, 255
// in a BGRA image, and R8Unorm keeps only the 10. Unlike the decoders, this throws for other
// formats, before anything is allocated.
Image Image::new_fill(std::uint32_t width, std::uint32_t height, Rgba8 c, TextureFormat format) {
  std::vector<std::uint8_t> texel;
  if (is_rgba8(format))
    texel = {c.r, c.g, c.b, c.a};
  else if (is_bgra8(format))
    texel = {c.b, c.g, c.r, c.a};
  else if (format == TextureFormat::R8Unorm)
    texel = {c.r};
  else if (format == TextureFormat::Rg8Unorm)
    texel = {c.r, c.g};
  else
    throw std::invalid_argument("Image::new_fill needs an 8-bit colour format");
  Image img;
  img.size = {width, height, 1};
  img.format = format;
  std::vector<std::uint8_t> data;
  data.reserve(std::size_t{width} * height * texel.size());
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) data.insert(data.end(), texel.begin(), texel.end());
  img.data = std::move(data);
  return img;
}

// Adds COPY_SRC and RENDER_ATTACHMENT to the usages an Image has by default, and starts with
// zeroed texels.
Image Image::new_render_target(std::uint32_t width, std::uint32_t height, TextureFormat format) {
  Image img;
  img.size = {width, height, 1};
  img.format = format;
  img.usage = TextureUsages{TextureUsages::TEXTURE_BINDING | TextureUsages::COPY_DST | TextureUsages::COPY_SRC |
                            TextureUsages::RENDER_ATTACHMENT};
  img.data = std::vector<std::uint8_t>(level_size(format, width, height), 0);
  return img;
}

void copy_rect(std::uint8_t* dst, std::size_t dst_pitch, const std::uint8_t* src, std::size_t src_pitch,
               std::size_t row_bytes, std::size_t rows) {
  // Returning here means empty copies never reach memcpy, which must not be given null pointers
  // even for zero bytes.
  if (row_bytes == 0 || rows == 0) return;
  if (dst_pitch == row_bytes && src_pitch == row_bytes) {
    std::memcpy(dst, src, row_bytes * rows);
    return;
  }
  // Each row copies row_bytes only, so padding between rows in dst is left untouched and the last
  // row needs no full pitch behind it. The buffers must not overlap, as memcpy requires.
  for (std::size_t y = 0; y < rows; ++y) std::memcpy(dst + y * dst_pitch, src + y * src_pitch, row_bytes);
}

bool Image::write_region(URect rect, std::span<const std::uint8_t> rgba) {
  const bool bgra = is_bgra8(format);
  if (!(is_rgba8(format) || bgra) || !data) return false;
  const auto w = rect.width(), h = rect.height();
  // width() and height() give 0 for an inverted rectangle, so past this line min lies below max
  // and max lies within the image.
  if (w == 0 || h == 0 || rect.max.x > size.width || rect.max.y > size.height) return false;
  if (rgba.size() != std::size_t{w} * h * 4) return false;
  // data and size are public fields that can disagree, so the buffer length is checked before a
  // pointer into it is formed.
  if (data->size() < level_size(format, size.width, size.height)) return false;
  // Level 0 comes first in data, so no level offset is needed. In an image 8 texels wide, min (2,
  // 3) starts at byte (3 * 8 + 2) * 4 = 104.
  auto* const first = data->data() + (std::size_t{rect.min.y} * size.width + rect.min.x) * 4;
  const std::size_t pitch = std::size_t{size.width} * 4, row_bytes = std::size_t{w} * 4;
  if (!bgra) {
    copy_rect(first, pitch, rgba.data(), row_bytes, row_bytes, h);
  } else {
    for (std::uint32_t y = 0; y < h; ++y) {
      auto* dst = first + y * pitch;
      const auto* src = rgba.data() + y * row_bytes;
      for (std::uint32_t x = 0; x < w; ++x) {
        dst[x * 4 + 0] = src[x * 4 + 2];
        dst[x * 4 + 1] = src[x * 4 + 1];
        dst[x * 4 + 2] = src[x * 4 + 0];
        dst[x * 4 + 3] = src[x * 4 + 3];
      }
    }
  }
  // Recorded only after the texels are written, so a refused call leaves the list as it was.
  // Rectangles are appended without merging, and overlapping ones stay separate.
  dirty_regions.push_back(rect);
  return true;
}

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return std::unexpected(fmt::format("invalid PNG: {}", png.message));
  // Must be set between the begin and finish calls: it makes libpng convert palette, grey or
  // 16-bit files to 8-bit RGBA, which is why the size below uses 4 bytes per texel.
  png.format = PNG_FORMAT_RGBA;
  const std::uint64_t total = std::uint64_t{png.width} * png.height * 4;
  // The limit itself is allowed: 16384 x 16384 x 4 is exactly 1 << 30 and passes, while one more
  // column is refused.
  if (png.width == 0 || png.height == 0 || total > kMaxDecodedBytes) {
    png_image_free(&png);
    return std::unexpected(fmt::format("PNG too large: {} x {}", png.width, png.height));
  }
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(total));
  if (!png_image_finish_read(&png, nullptr, texels.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return std::unexpected(fmt::format("invalid PNG: {}", why));
  }
  Image img;
  img.size = {png.width, png.height, 1};
  // is_srgb only chooses the format label; the decoded bytes are the same either way.
  img.format = s.is_srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
  img.data = std::move(texels);
  img.sampler = s.sampler;
  img.asset_usage = s.asset_usage;
  return img;
}

namespace {

std::string_view webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends before its image does";
    case VP8_STATUS_BITSTREAM_ERROR: return "its image data is corrupt";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "it uses a feature the decoder does not support";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    default: return "it cannot be decoded";
  }
}

}  // namespace

std::expected<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s) {
  WebPBitstreamFeatures features;
  if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features); status != VP8_STATUS_OK)
    return std::unexpected(fmt::format("invalid WebP: {}", webp_status_text(status)));
  if (features.has_animation) return std::unexpected(std::string("invalid WebP: an animation, not a still image"));
  const std::uint64_t total = std::uint64_t(features.width) * std::uint64_t(features.height) * 4;
  if (features.width <= 0 || features.height <= 0 || total > kMaxDecodedBytes)
    return std::unexpected(fmt::format("WebP too large: {} x {}", features.width, features.height));
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(total));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected(std::string("invalid WebP: the decoder does not start"));
  config.output.colorspace = MODE_RGBA;
  // The decoder writes straight into texels, so that vector must keep its size and storage until
  // WebPDecode returns. WebPFreeDecBuffer leaves external memory alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = texels.data();
  config.output.u.RGBA.stride = features.width * 4;
  config.output.u.RGBA.size = texels.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  // Runs before the status is checked, so success and failure both release what the decoder holds.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::unexpected(fmt::format("invalid WebP: {}", webp_status_text(status)));
  Image img;
  img.size = {static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), 1};
  img.format = s.is_srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
  img.data = std::move(texels);
  img.sampler = s.sampler;
  img.asset_usage = s.asset_usage;
  return img;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  const bool bgra = is_bgra8(image.format);
  if (!(is_rgba8(image.format) || bgra)) return std::unexpected(std::string("PNG needs an 8-bit RGBA or BGRA image"));
  if (!image.data || image.data->size() < level_size(image.format, image.size.width, image.size.height))
    return std::unexpected(std::string("the image has no texels"));
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.size.width;
  png.height = image.size.height;
  // libpng reorders BGRA itself, so the const image needs no swapped copy. sRGB and linear formats
  // are written alike, so whoever decodes the file must supply is_srgb again.
  png.format = bgra ? PNG_FORMAT_BGRA : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed; the second call writes the file,
  // and out is then trimmed to the size it reports.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.data->data(), 0, nullptr))
    return std::unexpected(fmt::format("cannot write PNG: {}", png.message));
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.data->data(), 0, nullptr))
    return std::unexpected(fmt::format("cannot write PNG: {}", png.message));
  out.resize(size);
  return out;
}

std::expected<Image, std::string> decode_ktx2(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s) {
  auto fail = [](std::string why) { return std::unexpected(std::move(why)); };
  if (!ktx2::has_identifier(bytes)) return fail("not a KTX2 file");
  auto h = ktx2::read_header(bytes);
  if (!h) return fail("truncated KTX2 header");
  auto format = format_from_vk(h->vk_format);
  if (!format) return fail(fmt::format("unsupported KTX2 format {}", h->vk_format));
  // Level bytes are copied out as they are, so only files without supercompression can be read.
  if (h->supercompression != 0) return fail(fmt::format("unsupported KTX2 supercompression {}", h->supercompression));
  // A layer count or depth of 0 passes, because KTX2 uses 0 for images that are not arrays or not
  // 3D.
  if (h->face_count != 1 || h->layer_count > 1 || h->depth > 1)
    return fail("only single 2D KTX2 images are supported (no faces, layers or depth)");
  if (h->width == 0) return fail("KTX2 image without width");
  const std::uint32_t height = std::max<std::uint32_t>(h->height, 1);
  const std::uint32_t levels = std::max<std::uint32_t>(h->level_count, 1);
  std::uint32_t max_levels = 1;
  // Counts the levels down to 1 x 1: for 300 x 200, halving 300 eight times reaches 1, giving 9.
  // The limit never exceeds 32, which also keeps the shifts by i below valid for 32-bit sides.
  for (auto d = std::max(h->width, height); d > 1; d >>= 1) ++max_levels;
  if (levels > max_levels)
    return fail(fmt::format("KTX2 level count {} too large for {} x {}", levels, h->width, height));

  std::uint64_t total = 0;
  // Sides stop shrinking at 1, and small block-compressed levels still cost a whole block: 8 x 8
  // Bc1RgbaUnorm with 4 levels needs 32 + 8 + 8 + 8 = 56 bytes.
  for (std::uint32_t i = 0; i < levels; ++i)
    total += level_size(*format, std::max<std::uint32_t>(h->width >> i, 1), std::max<std::uint32_t>(height >> i, 1));
  if (total > bytes.size() || total > kMaxDecodedBytes) return fail("KTX2 levels larger than the file");
  std::vector<std::uint8_t> data;
  data.reserve(static_cast<std::size_t>(total));
  // Going by level index puts the largest level first, as Image requires, wherever the file places
  // each level's bytes.
  for (std::uint32_t i = 0; i < levels; ++i) {
    auto entry = ktx2::read_level_entry(bytes, i);
    if (!entry) return fail(fmt::format("truncated KTX2 level index at level {}", i));
    auto view = ktx2::level_data(bytes, *entry);
    if (view.fault) return fail(fmt::format("KTX2 level {} lies outside the file", i));
    const auto want =
        level_size(*format, std::max<std::uint32_t>(h->width >> i, 1), std::max<std::uint32_t>(height >> i, 1));
    // Image keeps no level offsets, so a level of any other length would shift those after it.
    if (view.bytes.size() != want)
      return fail(fmt::format("KTX2 level {} has {} bytes, expected {}", i, view.bytes.size(), want));
    data.insert(data.end(), view.bytes.begin(), view.bytes.end());
  }
  Image img;
  img.size = {h->width, height, 1};
  img.mip_level_count = levels;
  // The sRGB choice comes from the file's format here; s.is_srgb is not consulted.
  img.format = *format;
  img.data = std::move(data);
  img.sampler = s.sampler;
  img.asset_usage = s.asset_usage;
  return img;
}

// Both loaders are stateless and forward to decode_png and decode_ktx2, so a decoder's error text
// is also the loader's.
void ImagePlugin::build(App& app) {
  init_asset<Image>(app);
  register_asset_loader(app, PngImageLoader{});
  register_asset_loader(app, Ktx2ImageLoader{});
}

}  // namespace engine::inline asset
