/*
 * Turns the level's texture files into mipmapped GPU images and the level contract's materials
 * into standard materials. env_material is the main path: it measures a crop for some wall sheets,
 * then loads each map through load_env_texture, which takes a prefetched image or has
 * prepare_env_texture decode, crop, adjust and downsample the file. EnvTextures holds the shared
 * state: texture and material caches, column crops, parallax maps and the surface values in force.
 * When those values change, rebake_stone_surfaces derives the affected maps again from their
 * files, and restate_stone_blends brings the blended ground materials into line.
 */
#include "app/look/v2a_env_art/textures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "app/world/scene_routines/scene_routines.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/texture_prefetch_services.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env_art";

// Level 0 of an image as tightly packed rows of four bytes per texel; the crop and the filter
// below compute offsets from width alone and rely on there being no row padding.
struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> texels;
};

std::expected<std::vector<std::uint8_t>, std::string> read_all(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  std::ifstream in(path, std::ios::binary);
  // The stream gives no reason for a failed open, so each such failure is reported as permission
  // denied. An empty file is no error here; read_rgba rejects it because it matches neither
  // signature.
  if (!in) return std::unexpected(std::make_error_code(std::errc::permission_denied).message());
  std::vector<std::uint8_t> bytes(size);
  if (size && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return std::unexpected(std::make_error_code(std::errc::io_error).message());
  return bytes;
}

bool is_rgba8(engine::TextureFormat f) {
  return f == engine::TextureFormat::Rgba8Unorm || f == engine::TextureFormat::Rgba8UnormSrgb;
}

// The file decoded by its content (PNG, or KTX2 holding plain 8-bit RGBA), level 0 only.
std::expected<Rgba, std::string> read_rgba(const std::filesystem::path& path) {
  auto bytes = read_all(path);
  if (!bytes) return std::unexpected(bytes.error());
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr std::uint8_t kKtx2[] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
  auto starts = [&](std::span<const std::uint8_t> magic) {
    return bytes->size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes->begin());
  };
  // This error stands when neither signature matches. The file extension plays no part, so a KTX2
  // file named as a PNG still decodes.
  std::expected<engine::Image, std::string> image = std::unexpected(std::string("unrecognised image format"));
  if (starts(kPng))
    image = engine::decode_png(*bytes);
  else if (starts(kKtx2))
    image = engine::decode_ktx2(*bytes);
  if (!image) return std::unexpected(image.error());
  if (!is_rgba8(image->format)) return std::unexpected(std::string("image is not 8-bit RGBA"));
  Rgba out{image->width(), image->height(), {}};
  // Widening before the multiplication keeps large images from overflowing 32 bits. Only the first
  // n bytes are copied, which drops any smaller levels stored after level 0.
  const std::size_t n = std::size_t{out.width} * out.height * 4;
  if (!image->data || image->data->size() < n) return std::unexpected(std::string("image data too short"));
  out.texels.assign(image->data->begin(), image->data->begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

std::uint32_t saturated_round(float v) {
  // The negated test sends NaN as well as zero and negative values to 0. Together with the upper
  // limit this matters because casting a float outside the integer's range is undefined.
  if (!(v > 0.0f)) return 0;
  const double r = std::round(static_cast<double>(v));
  return r >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// Keeps the columns between two fractions of the width, and at least one column even if the range
// is empty or reversed. A 1024 wide image cropped to 0.125..0.75 keeps columns 128 to 767, which
// is 640.
void crop_columns(Rgba& img, ColumnCrop crop) {
  const std::uint32_t w = img.width;
  if (w == 0) return;
  const std::uint32_t x0 = std::min(saturated_round(static_cast<float>(w) * crop.u_start), w - 1);
  const std::uint32_t x1 = saturated_round(static_cast<float>(w) * crop.u_end);
  const std::uint32_t end = x1 < x0 + 1 ? x0 + 1 : std::min(x1, w);
  const std::uint32_t cols = end - x0;
  std::vector<std::uint8_t> out(std::size_t{cols} * img.height * 4);
  engine::copy_rect(out.data(), std::size_t{cols} * 4, img.texels.data() + std::size_t{x0} * 4, std::size_t{w} * 4,
                    std::size_t{cols} * 4, img.height);
  img.texels = std::move(out);
  img.width = cols;
}

// Normal texels with x and y scaled by s, renormalised; (128, 128, *) where they have no direction.
void tune_normals(std::span<std::uint8_t> texels, float s) {
  for (std::size_t i = 0; i + 3 < texels.size(); i += 4) {
    const float x = (texels[i] / 127.5f - 1.0f) * s, y = (texels[i + 1] / 127.5f - 1.0f) * s,
                z = texels[i + 2] / 127.5f - 1.0f;
    // A zero vector makes k infinite and fails the check below. With s at 0, a texel with positive
    // z becomes (128, 128, 255), a flat normal; with s at 1 the texel is only brought back to unit
    // length.
    const float k = 1.0f / std::sqrt(x * x + y * y + z * z);
    if (k > 0.0f && std::isfinite(k)) {
      texels[i] = to_byte(255.0f * (0.5f + 0.5f * x * k));
      texels[i + 1] = to_byte(255.0f * (0.5f + 0.5f * y * k));
      texels[i + 2] = to_byte(255.0f * (0.5f + 0.5f * z * k));
    } else {
      texels[i] = texels[i + 1] = texels[i + 2] = 128;
    }
  }
}

// The weights of a triangle filter from `from` texels to `to` along one axis (edges clamped): for each
// target texel, the first source texel it reads and the weights from there on.
struct Tap {
  std::uint32_t first = 0;
  std::vector<float> weights;
};
// Going from 4 texels to 2, target 0 has its centre at 1 and a radius of 2. Source positions -1 to
// 2 weigh 0.25, 0.75, 0.75 and 0.25; position -1 is clamped onto 0, so first is 0 and the weights
// are 0.5, 0.375 and 0.125.
std::vector<Tap> tent_taps(std::uint32_t from, std::uint32_t to) {
  std::vector<Tap> taps(to);
  const float scale = static_cast<float>(from) / static_cast<float>(to);
  // With a radius of at least 1, an axis that keeps its size gets a single weight of 1 per texel
  // and passes through unchanged.
  const float radius = std::max(scale, 1.0f);
  for (std::uint32_t i = 0; i < to; ++i) {
    const float centre = (static_cast<float>(i) + 0.5f) * scale;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
    Tap& t = taps[i];
    float sum = 0.0f;
    std::vector<std::pair<std::uint32_t, float>> picked;
    for (std::int64_t j = lo; j <= hi; ++j) {
      const float w = 1.0f - std::abs(static_cast<float>(j) + 0.5f - centre) / radius;
      if (w <= 0.0f) continue;
      const auto clamped = static_cast<std::uint32_t>(std::clamp<std::int64_t>(j, 0, from - 1));
      picked.emplace_back(clamped, w);
      sum += w;
    }
    std::uint32_t lo_index = from, hi_index = 0;
    for (auto [j, w] : picked) lo_index = std::min(lo_index, j), hi_index = std::max(hi_index, j);
    t.first = lo_index;
    t.weights.assign(hi_index - lo_index + 1, 0.0f);
    // Clamped positions can name the same edge texel more than once, so their weights add up.
    // Dividing by the sum keeps flat areas at their exact brightness.
    for (auto [j, w] : picked) t.weights[j - lo_index] += w / sum;
  }
  return taps;
}

Rgba half_level(const Rgba& src) {
  // Odd sizes round down, so 5 texels become 2, and a side already at 1 stays there while the
  // other goes on shrinking.
  const std::uint32_t w = std::max(src.width / 2, 1u), h = std::max(src.height / 2, 1u);
  const auto xt = tent_taps(src.width, w), yt = tent_taps(src.height, h);
  // Rows first, in floats, then columns.
  std::vector<float> rows(std::size_t{w} * src.height * 4);
  for (std::uint32_t y = 0; y < src.height; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 4; ++c) {
        float acc = 0.0f;
        const Tap& t = xt[x];
        for (std::size_t k = 0; k < t.weights.size(); ++k)
          acc += t.weights[k] * src.texels[(std::size_t{y} * src.width + t.first + k) * 4 + c];
        // This pass keeps the full source height and unrounded floats; rounding to bytes happens
        // once, after the column pass, so the error does not build up.
        rows[(std::size_t{y} * w + x) * 4 + c] = acc;
      }
  Rgba out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 4; ++c) {
        float acc = 0.0f;
        const Tap& t = yt[y];
        for (std::size_t k = 0; k < t.weights.size(); ++k) acc += t.weights[k] * rows[((t.first + k) * w + x) * 4 + c];
        out.texels[(std::size_t{y} * w + x) * 4 + c] = to_byte(acc);
      }
  return out;
}

std::string lowercase_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  for (char& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return name;
}

}  // namespace

// The class, not the variant, is part of the material cache key, so variants 1 to 199 of a name
// share one entry and those from 200 up share another.
std::uint8_t variant_class(std::uint8_t variant) { return variant == 0 ? 0 : variant < 200 ? 1 : 2; }

std::expected<engine::Image, std::string> prepare_env_texture(const std::filesystem::path& path, bool colour,
                                                              std::optional<SurfaceValues> surfaces,
                                                              std::optional<ColumnCrop> crop) {
  auto decoded = read_rgba(path);
  if (!decoded) return std::unexpected(decoded.error());
  Rgba level = std::move(*decoded);
  // The crop has to come before the mip chain is built, otherwise the removed columns would bleed
  // into the smaller levels.
  if (crop) crop_columns(level, *crop);
  const std::string name = lowercase_file_name(path);
  const bool grassy = name.find("grass") != std::string::npos || name.find("moss") != std::string::npos;
  const bool normal_map = !colour && name.find("_nrm") != std::string::npos;
  if (normal_map) {
    float s = grassy ? 1.08f : 1.35f;
    // Given surface values replace the strength picked by file name. A negative or NaN strength
    // becomes 0, which flattens the map.
    if (surfaces) s = surfaces->normal_strength > 0.0f ? surfaces->normal_strength : 0.0f;
    tune_normals(level.texels, s);
  }
  if (!colour && name.find("_orm") != std::string::npos)
    for (std::size_t i = 1; i < level.texels.size(); i += 4) {
      // Starting at 1 and stepping by 4 touches only green, the roughness channel. Without surface
      // values, a byte of 128 on a map that is not grassy gives 0.48 + 0.5 * 0.502 = 0.731, stored
      // as 186.
      const float g = level.texels[i] / 255.0f;
      float v;
      if (surfaces)
        v = std::min(1.0f, std::max(0.045f, surfaces->roughness_bias + surfaces->roughness_scale * g));
      else
        v = grassy ? 0.7f + 0.28f * g : 0.48f + 0.5f * g;
      level.texels[i] = to_byte(255.0f * v);
    }

  engine::Image image;
  image.size = {level.width, level.height, 1};
  image.format = colour ? engine::TextureFormat::Rgba8UnormSrgb : engine::TextureFormat::Rgba8Unorm;
  image.usage = engine::TextureUsages{engine::TextureUsages::TEXTURE_BINDING | engine::TextureUsages::COPY_SRC |
                                      engine::TextureUsages::COPY_DST};
  engine::ImageSamplerDescriptor sampler = engine::ImageSamplerDescriptor::linear();
  sampler.address_mode_u = sampler.address_mode_v = engine::AddressMode::Repeat;
  sampler.address_mode_w = engine::AddressMode::ClampToEdge;
  sampler.anisotropy_clamp = 8;
  image.sampler = engine::ImageSampler{sampler};
  image.asset_usage = engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD};
  // A copy, not a move, because level is still the source for the next smaller one. The levels
  // follow each other from largest to smallest in one buffer.
  std::vector<std::uint8_t> data = level.texels;
  std::uint32_t levels = 1;
  // Runs until both sides are 1: an 8 by 2 image gives 8x2, 4x1, 2x1 and 1x1, so four levels.
  while (level.width >= 2 || level.height >= 2) {
    level = half_level(level);
    // Averaging shortens normals, so each level is brought back to unit length. The strength stays
    // at 1 because level 0 already carries it, and applying it again would steepen every smaller
    // level further.
    if (normal_map) tune_normals(level.texels, 1.0f);
    data.insert(data.end(), level.texels.begin(), level.texels.end());
    ++levels;
  }
  image.mip_level_count = levels;
  image.data = std::move(data);
  return image;
}

std::expected<engine::Image, std::string> load_ground_image(const std::filesystem::path& path, bool colour) {
  return prepare_env_texture(path, colour, std::nullopt, std::nullopt);
}

std::optional<engine::Handle<engine::Image>> load_env_texture(EnvTextureContext& ctx,
                                                              const std::optional<std::string>& path, bool colour) {
  if (!path) return std::nullopt;
  // The colour flag is part of the key because the same file gives an sRGB image for colour and a
  // linear one for data.
  const auto key = std::pair{*path, colour};
  if (auto it = ctx.textures.texture_cache.find(key); it != ctx.textures.texture_cache.end()) return it->second;
  if (!ctx.root) return std::nullopt;
  const std::filesystem::path full = *ctx.root / *path;
  const std::optional<ColumnCrop> crop = column_crop_of(ctx.textures, *path);
  std::expected<engine::Image, std::string> image = std::unexpected(std::string());
  // The prefetch is asked by path and colour flag alone and knows nothing of surface values or
  // crops, so it serves only textures that have neither.
  if (!ctx.surfaces && !crop) {
    if (std::optional<GroundImage> ready = take_prefetched_texture(full, colour)) image = std::move(*ready);
    if (!image) image = load_ground_image(full, colour);
  } else {
    image = prepare_env_texture(full, colour, ctx.surfaces, crop);
  }
  if (!image) {
    module_logger(kModule)->warn("V2A environment: {}: {}", full.string(), image.error());
    // A failure is not cached, so the next request for this path tries the file again and may warn
    // again.
    return std::nullopt;
  }
  auto handle = ctx.images.add(std::move(*image));
  ctx.textures.texture_cache.emplace(key, handle);
  return handle;
}

bool column_has_flat_patches(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                             std::uint32_t block) {
  // Asks for the single strip numbered block; an empty answer counts as not flat.
  const std::vector<bool> flat = scene_routines::flat_strips(rgba, width, height, block, block + 1);
  return !flat.empty() && flat[0];
}

// Finds the span from the first to the last 16-column block that is not flat; flat blocks between
// them stay in. In a 1024 wide sheet with blocks 0 to 7 and 60 to 63 flat, the span is 128/1024 to
// 960/1024, or 0.125..0.9375.
std::optional<ColumnCrop> measure_clean_columns(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height) {
  if (width < 64 || height < 20 || rgba.size() < std::size_t{width} * height * 4) return std::nullopt;
  const std::uint32_t blocks = width / 16;
  const std::vector<bool> flat = scene_routines::flat_strips(rgba, width, height, 0, blocks);
  std::optional<std::uint32_t> first, last;
  for (std::uint32_t b = 0; b < blocks; ++b)
    if (!flat[b]) {
      if (!first) first = b;
      last = b;
    }
  // No crop is given when every block is flat or when both outer blocks are already clean.
  if (!first || (*first == 0 && *last == blocks - 1)) return std::nullopt;
  const ColumnCrop crop{static_cast<float>(16 * *first) / static_cast<float>(width),
                        static_cast<float>(16 * (*last + 1)) / static_cast<float>(width)};
  // A crop that would leave less than half of the sheet is refused.
  if (crop.u_end - crop.u_start < 0.5f) return std::nullopt;
  return crop;
}

std::optional<ColumnCrop> column_crop_of(const EnvTextures& textures, const std::string& path) {
  const auto it = textures.column_crops.find(path);
  if (it == textures.column_crops.end()) return std::nullopt;
  return it->second;
}

std::optional<engine::Handle<engine::StandardMaterial>> env_material(const std::string& name, std::uint8_t variant,
                                                                     EnvMaterialContext& ctx) {
  const auto key = std::pair{name, variant_class(variant)};
  if (auto it = ctx.textures.material_cache.find(key); it != ctx.textures.material_cache.end()) return it->second;
  const auto found = ctx.contract.materials.find(name);
  if (found == ctx.contract.materials.end()) return std::nullopt;
  const v2a_env::EnvMaterial& m = found->second;
  const bool stone = v2a_env::level_uses_material(ctx.contract, name);
  const SurfaceValues surfaces = ctx.textures.applied_surfaces.value_or(SurfaceValues{});

  // The crop has to be recorded before the maps are loaded below, since load_env_texture looks it
  // up by path. Albedo, normal and ORM get the same crop so that their texels stay aligned.
  if (variant >= 200 && m.albedo && ctx.root)
    if (auto sheet = read_rgba(*ctx.root / *m.albedo))
      if (auto crop = measure_clean_columns(sheet->texels, sheet->width, sheet->height)) {
        module_logger(kModule)->info(
            "V2A environment: wall {} cropped to the clean columns {:.3f}..{:.3f} of its sheet", name, crop->u_start,
            crop->u_end);
        for (const auto* path : {&m.albedo, &m.normal, &m.orm})
          if (*path) ctx.textures.column_crops[**path] = *crop;
      }

  // Only materials the level uses get surface values; the others pass none and can therefore take
  // prefetched textures.
  EnvTextureContext tc{ctx.textures, ctx.root, stone ? std::optional(surfaces) : std::nullopt, ctx.images};
  engine::StandardMaterial mat;
  mat.base_color_texture = load_env_texture(tc, m.albedo, true);
  mat.normal_map_texture = load_env_texture(tc, m.normal, false);
  mat.metallic_roughness_texture = load_env_texture(tc, m.orm, false);
  mat.occlusion_texture = mat.metallic_roughness_texture;
  std::optional<std::pair<engine::Handle<engine::Image>, float>> parallax;
  // Parallax needs a validated height map in which white is recessed, with a depth of at most
  // 0.04. Dividing by the repeat turns the depth into a share of one tile: 0.02 over a repeat of 2
  // gives 0.01, while 0.04 over 2 gives 0.02 and is held at 0.012.
  if ((variant == 0 || variant >= 200) && m.height_contract && m.height && m.height_contract->validated &&
      m.height_contract->polarity == "white_recessed" && m.height_contract->depth_scale_m > 0.0f &&
      std::isfinite(m.height_contract->depth_scale_m) && m.height_contract->depth_scale_m <= 0.04f &&
      m.repeat_m > 0.0f && std::isfinite(m.repeat_m))
    if (auto height = load_env_texture(tc, m.height, false))
      parallax = std::pair{*height, std::min(m.height_contract->depth_scale_m / m.repeat_m, 0.012f)};

  const v2a_env::Vec3 factor = name == "a1_mud"    ? v2a_env::Vec3{0.80f, 0.79f, 0.72f}
                               : name == "a1_dirt" ? v2a_env::Vec3{0.86f, 0.82f, 0.75f}
                                                   : v2a_env::Vec3{1.0f, 1.0f, 1.0f};
  mat.base_color = engine::Color::srgb(factor[0] * m.tint[0], factor[1] * m.tint[1], factor[2] * m.tint[2]);
  mat.flip_normal_map_y = m.normal_convention != "tangent_positive_y";
  mat.perceptual_roughness = m.roughness;
  mat.metallic = 0.0f;
  mat.reflectance = stone ? surfaces.reflectance : 0.25f;
  mat.emissive = engine::Color::black();
  mat.depth_bias = variant >= 1 && variant < 200 ? variant + 1 : 0;
  // Variants from 200 up show both faces, so culling is off and double_sided is set along with it.
  mat.cull_mode = variant >= 200 ? std::nullopt : std::optional(engine::Face::Back);
  mat.double_sided = variant >= 200;
  mat.alpha_mode = engine::AlphaMode::opaque();
  auto handle = ctx.materials.add(std::move(mat));
  if (parallax) ctx.textures.parallax_maps.emplace(handle.id(), std::move(*parallax));
  ctx.textures.material_cache.emplace(key, handle);
  return handle;
}

// Returns nothing when the values are unchanged, otherwise the number of maps rewritten, which can
// be 0. Two cached classes of one material can share a file, and it then counts once for each.
std::optional<std::size_t> rebake_stone_surfaces(EnvMaterialContext& ctx, const SurfaceValues& surfaces) {
  if (ctx.textures.applied_surfaces.value_or(SurfaceValues{}) == surfaces) {
    ctx.textures.applied_surfaces = surfaces;
    return std::nullopt;
  }
  // Stored before the loop, so materials built later by env_material start from the same values as
  // those updated here.
  ctx.textures.applied_surfaces = surfaces;
  std::size_t maps = 0;
  for (const auto& [key, handle] : ctx.textures.material_cache) {
    if (!v2a_env::level_uses_material(ctx.contract, key.first)) continue;
    const auto found = ctx.contract.materials.find(key.first);
    engine::StandardMaterial* material = ctx.materials.get_mut(handle);
    if (found == ctx.contract.materials.end() || !material) continue;
    material->reflectance = surfaces.reflectance;
    if (!ctx.root) continue;
    // Starts again from the file because the loaded bytes already carry the previous adjustment,
    // and a second one would add to it. If the file cannot be prepared, the old image stays in
    // use.
    const auto rederive = [&](const std::optional<std::string>& path,
                              const std::optional<engine::Handle<engine::Image>>& slot) {
      if (!path || !slot) return;
      auto image = prepare_env_texture(*ctx.root / *path, false, surfaces, column_crop_of(ctx.textures, *path));
      if (!image) {
        module_logger(kModule)->warn("V2A environment: {}: {}", (*ctx.root / *path).string(), image.error());
        return;
      }
      // Replacing the image under its existing id lets every material that holds the handle pick
      // up the new map without being changed itself.
      ctx.images.insert(slot->id(), std::move(*image));
      ++maps;
    };
    rederive(found->second.normal, material->normal_map_texture);
    rederive(found->second.orm, material->metallic_roughness_texture);
  }
  return maps;
}

// A blended material holds its own copy of the top layer, so the reflectance set by
// rebake_stone_surfaces does not reach it and is written here. Ids whose material is gone are
// dropped first, which keeps the list from growing.
void restate_stone_blends(EnvTextures& textures, engine::Assets<TerrainMaterial>& blends, float reflectance) {
  std::erase_if(textures.stone_blends,
                [&](const engine::AssetId<TerrainMaterial>& id) { return !blends.contains(id); });
  for (const auto& id : textures.stone_blends)
    if (TerrainMaterial* blend = blends.get_mut(id)) blend->base.reflectance = reflectance;
}

}  // namespace skarvendel_host::app::v2a_env_art
