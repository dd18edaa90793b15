/*
 * Turns one recipe material into PNG layers plus a manifest object, and supplies the images for
 * model textures. The terrain path settles the albedo path first, because the sibling layers'
 * paths and the output names derive from it, then prefetches the listed layers and decodes,
 * prepares and encodes them one by one. The model path tries the texture's own GPU blocks first
 * and falls back to a decoded PNG. Both end in encode_png_resized, and an error in a listed
 * terrain layer fails the whole material.
 */
#include "environment/terrain_material.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "digest/sha256.hpp"
#include "height_terrain/height_terrain.hpp"
#include "model/helpers.hpp"
#include "text/text.hpp"
#include "texture/ktx2_output.hpp"
#include "texture/png.hpp"
#include "texture/prepare.hpp"
#include "texture/resample.hpp"
#include "unit/unit.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::environment {
namespace {

using value::Value;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Compared with the lower-cased tail of the path, so it must stay lower case. Cutting it from
// "x/rock_alb.texture" leaves the prefix "x/rock_", to which a layer's archive suffix is appended.
constexpr std::string_view ALBEDO_ENDING = "alb.texture";
constexpr std::uint64_t DEFAULT_MATERIAL_EDGE = 1024;

struct Layer {
  // Key in the manifest object and its digests, and the value that selects how the decoded pixels
  // are prepared.
  std::string_view slot;
  std::string_view archive_suffix;
  std::string_view output_suffix;
};
constexpr Layer LAYERS[] = {{"albedo", "ALB", "alb"}, {"normal", "NRM", "nrm"}, {"orm", "ORM", "orm"}};

// The albedo path named by the material, or the "Albedo" of its biome's terrain layer.
Result<std::string> albedo_source(storage::AssetAccess& access, const Value& material) {
  // A named albedo wins outright; biome and layer are then not looked at and may be absent.
  if (const std::string* albedo = material["albedo"].as_string()) return *albedo;
  const std::string* biome = material["biome"].as_string();
  if (biome == nullptr) return fail("material missing biome");
  const std::string* layer = material["layer"].as_string();
  if (layer == nullptr) return fail("material missing layer");
  auto bytes = access.read(fmt::format("data/hd/env/biome/{}.json", *biome));
  if (!bytes) return std::unexpected(bytes.error());
  auto document = value::parse_json_skipping_bom(*bytes);
  if (!document) return std::unexpected(document.error());
  const value::Array* layers = (*document)["terrainDataUltra"]["terrainLayers"].as_array();
  if (layers == nullptr) return fail("biome missing terrain layers");
  for (const Value& candidate : *layers) {
    const std::string* name = candidate["name"].as_string();
    if (name == nullptr || *name != *layer) continue;
    if (const std::string* path = candidate["Albedo"].as_string()) return *path;
    // The first layer with the name decides: if it has no "Albedo" string, the search ends in the
    // same error as an unknown name.
    break;
  }
  return fail(fmt::format("terrain layer {} not found", *layer));
}

// The material's file name: the last component without every ".texture", lower-cased, without "_alb".
std::string material_file_name(std::string_view albedo) {
  std::string_view last = albedo.substr(albedo.rfind('/') == std::string_view::npos ? 0 : albedo.rfind('/') + 1);
  while (last.ends_with(".texture")) last.remove_suffix(8);
  // Lower-casing comes before the "_alb" test so that "_ALB" is cut too: "a/Rock_ALB.texture"
  // becomes "Rock_ALB", then "rock_alb", then "rock".
  std::string name = text::lower(last);
  if (name.ends_with("_alb")) name.resize(name.size() - 4);
  return name;
}

Value copied_or(const Value& material, std::string_view key, Value fallback) {
  return model::has_key(material, key) ? material[key] : std::move(fallback);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_resized(const texture::Image& image, std::uint32_t limit) {
  // Four bytes per pixel, so a 2 x 3 image needs 24. The sum is done in 64 bits with overflow
  // checks because a wrapped product would let a short buffer pass. A longer buffer is accepted
  // and only its first `need` bytes are used.
  std::uint64_t need = 0;
  if (__builtin_mul_overflow(std::uint64_t{image.width}, std::uint64_t{image.height}, &need) ||
      __builtin_mul_overflow(need, std::uint64_t{4}, &need) || image.rgba.size() < need ||
      (image.rgba.empty() && image.width != 0 && image.height != 0))
    return fail("invalid texture pixels");
  const auto [width, height] = texture::fitted_size(image.width, image.height, limit);
  const std::span<const std::uint8_t> pixels(image.rgba.data(), static_cast<std::size_t>(need));
  texture::Image sized{width, height, {}};
  // An image that already fits is copied, which keeps its pixels exact instead of filtering them
  // again.
  if (width == image.width && height == image.height)
    sized.rgba.assign(pixels.begin(), pixels.end());
  else
    sized.rgba = texture::resample(pixels, image.width, image.height, 4, width, height);
  return texture::encode_png(sized);
}

Result<std::vector<std::uint8_t>> fetch_model_texture(storage::AssetAccess& access, std::string_view path,
                                                      std::string_view slot, std::uint32_t limit) {
  limit = std::max<std::uint32_t>(limit, 1);
  auto data = access.read(path);
  if (!data) return std::unexpected(data.error());
  // Three outcomes: an error, bytes that are returned as they are, or an empty optional, which
  // means this texture has to go through decoding and PNG.
  auto gpu = texture::gpu_texture(*data, slot, limit);
  if (!gpu) return std::unexpected(gpu.error());
  if (*gpu) return std::move(**gpu);
  auto image = texture::decode(*data, 0);
  if (!image) return std::unexpected(image.error());
  // Preparation works on the full-size pixels, before encode_png_resized scales them.
  if (slot == "orm") texture::set_opaque(*image);
  if (slot == "normal") texture::rebuild_normals(*image);
  return encode_png_resized(*image, limit);
}

model::TexturePng model_texture_callback(storage::AssetAccess& access, const storage::Listing& listing,
                                         std::uint32_t limit) {
  // The callback holds access and listing by reference, so both must outlive it; the limit is
  // copied.
  return
      [&access, &listing, limit](std::string_view path, std::string_view kind) -> Result<std::optional<model::Image>> {
        if (!unit::listing_contains(listing, path)) return std::nullopt;
        auto bytes = fetch_model_texture(access, path, kind, limit);
        if (!bytes) return std::unexpected(bytes.error());
        return std::optional<model::Image>(std::move(*bytes));
      };
}

Result<TerrainMaterial> convert_terrain_material(storage::AssetAccess& access, const Value& material,
                                                 std::uint32_t limit) {
  auto names = access.listing();
  if (!names) return std::unexpected(names.error());
  // A reference to what `names` points at, so `names` has to stay in scope while the listing is
  // used.
  const storage::Listing& listing = **names;
  auto albedo = albedo_source(access, material);
  if (!albedo) return std::unexpected(albedo.error());
  // The length test must come first: for a shorter path the subtraction of the sizes would wrap
  // around.
  if (albedo->size() < ALBEDO_ENDING.size() ||
      text::ascii_lower(std::string_view(*albedo).substr(albedo->size() - ALBEDO_ENDING.size())) != ALBEDO_ENDING)
    return fail(fmt::format("invalid terrain albedo: {}", *albedo));
  const std::string prefix = albedo->substr(0, albedo->size() - ALBEDO_ENDING.size());
  const std::string name = material_file_name(*albedo);
  // The smaller of the limit and the material's "tex", but at least 1. With a limit of 2048 and no
  // "tex" the edge is 1024; with a limit of 512 and "tex" 4096 it is 512. Comparing in 64 bits
  // keeps a huge "tex" from being cut by the cast.
  const auto edge = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(limit, material["tex"].as_u64().value_or(DEFAULT_MATERIAL_EDGE))));

  // The layers the storage holds, fetched by the archive tool in one run.
  std::vector<std::string> present;
  for (const Layer& layer : LAYERS) {
    std::string path = fmt::format("{}{}.texture", prefix, layer.archive_suffix);
    // The listing is asked in lower case, while the path is fetched in its own case.
    if (listing.contains(text::lower(path))) present.push_back(std::move(path));
  }
  if (auto fetched = access.prefetch(present); !fetched) return std::unexpected(fetched.error());

  TerrainMaterial out;
  Value result = Value::object();
  Value digests = Value::object();
  for (const Layer& layer : LAYERS) {
    const std::string path = fmt::format("{}{}.texture", prefix, layer.archive_suffix);
    // An unlisted layer is skipped here; only a missing albedo is an error, tested after the loop.
    if (!listing.contains(text::lower(path))) continue;
    auto data = access.read(path);
    if (!data) return std::unexpected(data.error());
    auto image = texture::decode(*data, 0);
    if (!image) return std::unexpected(image.error());
    if (layer.slot == "albedo") {
      // The height map has to be built before set_opaque, which overwrites the alpha it is taken
      // from.
      if (model::has_key(material, "height")) {
        auto height = height_terrain::build_height_terrain(*image, material["height"], edge);
        if (!height) return std::unexpected(height.error());
        const std::string height_path = fmt::format("env/terrain/{}_height.png", name);
        digests.set("height", digest::sha256_hex(height->png));
        result.set("height", height_path);
        result.set("height_contract", height_terrain::to_value(height->contract));
        out.files[height_path] = std::move(height->png);
      }
      texture::set_opaque(*image);
    } else if (layer.slot == "normal") {
      texture::rebuild_normals(*image);
    }
    auto png = encode_png_resized(*image, edge);
    if (!png) return std::unexpected(png.error());
    const std::string output = fmt::format("env/terrain/{}_{}.png", name, layer.output_suffix);
    // The digest covers the final PNG bytes and must be taken before they are moved into the file
    // map.
    digests.set(layer.slot, digest::sha256_hex(*png));
    result.set(layer.slot, output);
    out.files[output] = std::move(*png);
  }
  if (!model::has_key(result, "albedo")) return fail(fmt::format("terrain albedo is missing: {}", *albedo));

  // Describes the meaning of all four possible textures, whichever of them were written for this
  // material.
  Value channels = Value::object();
  channels.set("albedo", "srgb");
  channels.set("height", "linear");
  channels.set("normal", "linear");
  channels.set("orm", "linear: R=AO G=roughness B=metallic A=height (white raised)");
  result.set("base_color_lighting", "source_authored_unverified");
  result.set("channels", std::move(channels));
  result.set("coverage", "separate_material_weight");
  result.set("emission", "none");
  result.set("normal_convention", "v2a_directx");
  result.set("repeat_m", copied_or(material, "repeat_m", 4.0));
  result.set("roughness", copied_or(material, "roughness", 0.9));
  result.set("source", *albedo);
  result.set("texture_sha256", std::move(digests));
  result.set("tint", copied_or(material, "tint", Value(value::Array{1.0, 1.0, 1.0})));
  out.material = std::move(result);
  return out;
}

}  // namespace v2a_convert::environment
