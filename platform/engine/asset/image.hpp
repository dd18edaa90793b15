#pragma once
// Images: texels on the CPU with the size, mip count, format, usages and sampler the render layer
// uploads them with. Levels are stored largest first, one after another.
//   Image::new_fill(w, h, colour, format), Image::new_render_target(w, h, format)
//   write_region(rect, rgba) changes a rectangle of level 0 and records it, so that only that rectangle
//   is uploaded again; copy_rect moves a rectangle of pixels between two buffers.
// Loaders: PNG (libpng; 8-bit RGBA, sRGB unless the settings say linear) and KTX2 (block-compressed and
// plain formats, all mip levels). encode_png writes an 8-bit RGBA image as PNG.
// ImagePlugin registers Assets<Image> and both loaders.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"

namespace engine::inline asset {

struct Extent3d {
  std::uint32_t width = 1, height = 1, depth_or_array_layers = 1;
  friend bool operator==(const Extent3d&, const Extent3d&) = default;
};

struct UVec2 {
  std::uint32_t x = 0, y = 0;
  friend bool operator==(const UVec2&, const UVec2&) = default;
};
// Half-open rectangle: min inclusive, max exclusive.
struct URect {
  UVec2 min, max;
  std::uint32_t width() const { return max.x > min.x ? max.x - min.x : 0; }
  std::uint32_t height() const { return max.y > min.y ? max.y - min.y : 0; }
  friend bool operator==(const URect&, const URect&) = default;
};

// Copies `rows` rows of `row_bytes` bytes between two buffers whose rows lie `dst_pitch` and `src_pitch`
// bytes apart: a rectangle of pixels cut out of one image or written into another (one copy when both
// hold packed rows of that length).
void copy_rect(std::uint8_t* dst, std::size_t dst_pitch, const std::uint8_t* src, std::size_t src_pitch,
               std::size_t row_bytes, std::size_t rows);

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

enum class TextureFormat : std::uint16_t {
  R8Unorm,
  Rg8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  R16Unorm,
  Rgba16Unorm,
  Rgba16Float,
  R32Float,
  Rgba32Float,
  Depth32Float,
  Bc1RgbaUnorm,
  Bc1RgbaUnormSrgb,
  Bc2RgbaUnorm,
  Bc2RgbaUnormSrgb,
  Bc3RgbaUnorm,
  Bc3RgbaUnormSrgb,
  Bc4RUnorm,
  Bc4RSnorm,
  Bc5RgUnorm,
  Bc5RgSnorm,
  Bc6hRgbUfloat,
  Bc6hRgbFloat,
  Bc7RgbaUnorm,
  Bc7RgbaUnormSrgb,
};

struct FormatInfo {
  std::uint32_t block_width = 1, block_height = 1;
  std::uint32_t block_bytes = 4;
  bool srgb = false;
};
FormatInfo format_info(TextureFormat f);
// Bytes of one level of the given size.
std::uint64_t level_size(TextureFormat f, std::uint32_t width, std::uint32_t height, std::uint32_t depth = 1);

// Bit sets: TextureUsages::COPY_DST | TextureUsages::TEXTURE_BINDING; usage.contains(TextureUsages::COPY_SRC).
template <class Tag>
struct BitFlags {
  std::uint32_t bits = 0;
  constexpr BitFlags(std::uint32_t b = 0) : bits(b) {}  // NOLINT: flags are written as their bits
  constexpr bool contains(BitFlags o) const { return (bits & o.bits) == o.bits; }
  friend constexpr BitFlags operator|(BitFlags a, BitFlags b) { return {a.bits | b.bits}; }
  friend constexpr BitFlags operator&(BitFlags a, BitFlags b) { return {a.bits & b.bits}; }
  constexpr explicit operator bool() const { return bits != 0; }
  friend constexpr bool operator==(BitFlags, BitFlags) = default;
};
struct TextureUsages : BitFlags<TextureUsages> {
  using BitFlags::BitFlags;
  constexpr TextureUsages(BitFlags<TextureUsages> b) : BitFlags(b) {}  // NOLINT
  enum : std::uint32_t { COPY_SRC = 1, COPY_DST = 2, TEXTURE_BINDING = 4, STORAGE_BINDING = 8, RENDER_ATTACHMENT = 16 };
};
// Which worlds keep the image: the main world (CPU texels stay) and the render world (uploaded).
struct RenderAssetUsages : BitFlags<RenderAssetUsages> {
  using BitFlags::BitFlags;
  constexpr RenderAssetUsages(BitFlags<RenderAssetUsages> b) : BitFlags(b) {}  // NOLINT
  enum : std::uint32_t { MAIN_WORLD = 1, RENDER_WORLD = 2 };
  static constexpr RenderAssetUsages default_usages() { return {MAIN_WORLD | RENDER_WORLD}; }
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class SamplerBorderColor : std::uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite, Zero };

struct ImageSamplerDescriptor {
  std::optional<std::string> label;
  AddressMode address_mode_u = AddressMode::ClampToEdge, address_mode_v = AddressMode::ClampToEdge,
              address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest, min_filter = FilterMode::Nearest, mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f, lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare;
  std::uint16_t anisotropy_clamp = 1;
  std::optional<SamplerBorderColor> border_color;
  static ImageSamplerDescriptor linear() {
    ImageSamplerDescriptor d;
    d.mag_filter = d.min_filter = d.mipmap_filter = FilterMode::Linear;
    return d;
  }
  static ImageSamplerDescriptor nearest() { return {}; }
  friend bool operator==(const ImageSamplerDescriptor&, const ImageSamplerDescriptor&) = default;
};

// The image's sampler: the render layer's default one, or its own.
struct ImageSampler {
  std::optional<ImageSamplerDescriptor> descriptor;
  static ImageSampler default_sampler() { return {}; }
  static ImageSampler linear() { return {ImageSamplerDescriptor::linear()}; }
  static ImageSampler nearest() { return {ImageSamplerDescriptor::nearest()}; }
  bool is_default() const { return !descriptor; }
  friend bool operator==(const ImageSampler&, const ImageSampler&) = default;
};

// A 3D image's size.depth_or_array_layers is its depth; its texels go slice after slice (x fastest,
// then y, then z), one level only.
enum class TextureDimension : std::uint8_t { D2, D3 };

// A cube image is a 2D image of six square layers (size.depth_or_array_layers = 6), the faces +X, -X,
// +Y, -Y, +Z, -Z; each level holds its six faces one after another. The render layer uploads every face
// and binds it as a cube texture (gpu::BindingKind::SampledCube).
struct Image {
  std::optional<std::vector<std::uint8_t>> data;
  Extent3d size;
  TextureDimension dimension = TextureDimension::D2;
  bool cube = false;
  std::uint32_t mip_level_count = 1;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  TextureUsages usage{TextureUsages::TEXTURE_BINDING | TextureUsages::COPY_DST};
  ImageSampler sampler;
  RenderAssetUsages asset_usage = RenderAssetUsages::default_usages();
  // Rectangles of level 0 changed by write_region since the render layer last took them; none means
  // the whole image is to be uploaded.
  std::vector<URect> dirty_regions;

  static Image new_fill(std::uint32_t width, std::uint32_t height, Rgba8 colour, TextureFormat format);
  static Image new_render_target(std::uint32_t width, std::uint32_t height, TextureFormat format);
  std::uint32_t width() const { return size.width; }
  std::uint32_t height() const { return size.height; }
  // Copies tightly packed 8-bit RGBA texels into the rectangle of level 0 (converted to the image's
  // 4-byte format). False, changing nothing, when the format is not 8-bit RGBA or BGRA, the
  // rectangle is empty or leaves the image, or the texel count does not match.
  bool write_region(URect rect, std::span<const std::uint8_t> rgba);
  friend bool operator==(const Image&, const Image&) = default;
};

struct ImageLoaderSettings {
  bool is_srgb = true;  // colour texels; false for linear data (normal maps, noise)
  ImageSampler sampler;
  RenderAssetUsages asset_usage = RenderAssetUsages::default_usages();
};

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s = {});
// A still WebP image (lossy or lossless, with or without alpha) as 8-bit RGBA; the error says why not (a file
// cut off, corrupt image data, an animation).
std::expected<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s = {});
std::expected<Image, std::string> decode_ktx2(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s = {});
// PNG of level 0 of an image in an 8-bit RGBA or BGRA format.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);

struct PngImageLoader {
  using Asset = Image;
  using Settings = ImageLoaderSettings;
  std::vector<std::string> extensions() const { return {"png"}; }
  std::expected<Image, std::string> load(std::span<const std::uint8_t> bytes, const Settings& s, LoadContext&) const {
    return decode_png(bytes, s);
  }
};

struct Ktx2ImageLoader {
  using Asset = Image;
  using Settings = ImageLoaderSettings;
  std::vector<std::string> extensions() const { return {"ktx2"}; }
  std::expected<Image, std::string> load(std::span<const std::uint8_t> bytes, const Settings& s, LoadContext&) const {
    return decode_ktx2(bytes, s);
  }
};

struct ImagePlugin : NamedPlugin<ImagePlugin> {
  static constexpr std::string_view kName = "engine::asset::ImagePlugin";
  void build(App& app) override;
};

}  // namespace engine::inline asset
