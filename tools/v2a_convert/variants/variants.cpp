/*
 * Bakes recoloured copies of a unit's albedo textures, one set per requested variant.
 * build_variants reads the variant table and the models of the selected parts, collects one albedo
 * and mask pair per material name, and passes each pair with the variant's transforms to
 * tint_image, which returns the image that is then encoded as PNG. tint_image samples the mask
 * with tap and runs apply on each pixel, the transforms acting one after another. Materials and
 * decoded images are shared by all variants of one call, while any failed read, decode or lookup
 * ends the call with an error and no partial output.
 */
#include "variants/variants.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "digest/sha256.hpp"
#include "text/text.hpp"
#include "texture/ktx2_output.hpp"
#include "texture/png.hpp"
#include "unit/unit.hpp"
#include "unit_convert/unit_convert.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::variants {
namespace {

using texture::Image;
using value::Value;

// Hue, saturation and value shifts of 0 leave a colour alone; the fourth number is the blend
// weight, so an adjustment without "w" acts at full strength.
constexpr std::array<float, 4> ADJUSTMENT_DEFAULTS{0, 0, 0, 1};
// A fourth number of 0 means no tint, so a transform without "colorTint" skips that step in apply.
constexpr std::array<float, 4> TINT_DEFAULTS{0, 0, 0, 0};
// Shared by three tests: whether a variant changes anything, whether a tint acts, and whether a
// mask texel is strong enough to bother with.
constexpr float THRESHOLD = 0.001f;
// The mask has three channels, so only the first three transforms act.
constexpr std::size_t MAX_TRANSFORMS = 3;

struct Rgb {
  float r, g, b;
};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float wrap01(float v) {
  v = std::fmod(v, 1.0f);
  return v < 0 ? v + 1.0f : v;
}

// One transform on one colour: to hue, saturation and value, adjusted, back, blended by the
// adjustment's weight, then tinted; the result is not clamped yet.
Rgb apply(Rgb c, const std::array<float, 4>& a, const std::array<float, 4>& t) {
  const float v = std::max({c.r, c.g, c.b});
  const float d = v - std::min({c.r, c.g, c.b});
  // Greys have no hue; leaving it at 0 also avoids dividing by a zero spread below.
  float h = 0;
  if (d > 0.000001f) {
    if (v == c.r) {
      // This is negative when blue exceeds green, for example -1/6 for magenta (1, 0, 1), which
      // wrap01 then turns into 5/6.
      h = (c.g - c.b) / d / 6;
    } else if (v == c.g) {
      h = ((c.b - c.r) / d + 2) / 6;
    } else {
      h = ((c.r - c.g) / d + 4) / 6;
    }
    h = wrap01(h);
  }
  const float s = v > 0.000001f ? d / v : 0;

  // The second wrap matters for tiny negative sums: adding 1.0f to them can round to exactly 1.0f,
  // which the outer call brings back to 0 so that the sector below stays under 6.
  const float h2 = wrap01(wrap01(h + a[0]));
  // A positive shift moves saturation towards 1 and a negative one scales it towards 0: from 0.4,
  // a shift of 0.5 gives 0.7 and -0.5 gives 0.2.
  const float s2 = clamp01(a[1] > 0 ? s + a[1] * (1 - s) : s + a[1] * s);
  // The value shift counts by half: 1 multiplies brightness by 1.5, -1 halves it, and -2 or less
  // gives black.
  const float v2 = clamp01(v * (a[2] * 0.5f + 1));

  // The hue circle is cut into six sectors; i is the sector and f the position inside it, which
  // decides which channel holds the maximum v2, the minimum p and the ramp q or u.
  const float e = 6 * h2;
  const float floored = std::floor(e);
  const unsigned i = (floored > 0 ? static_cast<unsigned>(floored) : 0u) % 6;
  const float f = e - static_cast<float>(i);
  const float p = (1 - s2) * v2, q = (1 - s2 * f) * v2, u = (1 - s2 * (1 - f)) * v2;
  Rgb hsv{};
  switch (i) {
    case 0: hsv = {v2, u, p}; break;
    case 1: hsv = {q, v2, p}; break;
    case 2: hsv = {p, v2, u}; break;
    case 3: hsv = {p, q, v2}; break;
    case 4: hsv = {u, p, v2}; break;
    default: hsv = {v2, p, q}; break;
  }
  const float weight = clamp01(a[3]);
  Rgb c1{c.r + (hsv.r - c.r) * weight, c.g + (hsv.g - c.g) * weight, c.b + (hsv.b - c.b) * weight};
  // The tint's fourth number is both its switch and its strength, and k halves it, so a value of 1
  // mixes in 50 percent. The target is the tint colour scaled by 1.6 times the luminance of the
  // adjusted colour, so light and dark areas stay distinct.
  if (t[3] > THRESHOLD) {
    const float luminance = 0.2126f * c1.r + 0.7152f * c1.g + 0.0722f * c1.b;
    const float k = t[3] * 0.5f;
    c1 = {c1.r + (1.6f * luminance * t[0] - c1.r) * k, c1.g + (1.6f * luminance * t[1] - c1.g) * k,
          c1.b + (1.6f * luminance * t[2] - c1.b) * k};
  }
  return c1;
}

bool valid_image(const Image& image) {
  if (image.width == 0 || image.height == 0) return false;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // The bound on pixels is tested first because pixels * 4 would wrap around in 64 bits from 2^62
  // on and could then match a wrong buffer size.
  return pixels < (std::uint64_t{1} << 62) && image.rgba.size() == pixels * 4;
}

// Sampling positions along one axis: the two mask texels and the weight of the second.
struct Tap {
  std::uint32_t first, second;
  float fraction;
};

Tap tap(std::uint32_t at, std::uint32_t size, std::uint32_t mask_size) {
  // Maps the centre of an output pixel into mask texel space. With size 4 and mask_size 2, pixel 0
  // gives -0.25, clamped to 0, and pixel 1 gives 0.25: texels 0 and 1 with a fraction of 0.25.
  float m = (static_cast<float>(at) + 0.5f) * static_cast<float>(mask_size) / static_cast<float>(size) - 0.5f;
  m = std::min(std::max(m, 0.0f), static_cast<float>(mask_size - 1));
  const auto first = static_cast<std::uint32_t>(std::floor(m));
  // At the far edge second equals first, so the blend repeats the last texel and stays inside the
  // mask. mask_size must not be 0, which valid_image ensures in tint_image.
  return {first, std::min(first + 1, mask_size - 1), m - static_cast<float>(first)};
}

struct Material {
  std::string albedo;
  std::string mask;
};

// The kind is tested first, so a number stored as another kind, or a string, does not match.
bool integer_16(const Value& v) {
  return (v.kind() == value::Kind::Uint || v.kind() == value::Kind::Int) && v.as_i64() == 16;
}

// The albedo and tint mask of every material of one decoded model, later bindings replacing earlier ones.
void gather_materials(const Value& root, std::map<std::string, Material>& table) {
  const value::Array* meshes = root["Meshes"].as_array();
  if (meshes == nullptr) return;
  for (const Value& mesh : *meshes) {
    // A mesh without a name is kept; the prefix test is case-sensitive.
    if (const std::string* name = mesh["Name"].as_string(); name != nullptr && name->starts_with("death_")) continue;
    if (integer_16(mesh["ExtendedData"]["meshRenderLayer"])) continue;
    const value::Array* bindings = mesh["MaterialBindings"].as_array();
    if (bindings == nullptr) continue;
    for (const Value& binding : *bindings) {
      const Value& material = binding["Material"];
      const std::string* material_name = material["Name"].as_string();
      if (material_name == nullptr) continue;
      std::optional<std::string> albedo, mask;
      if (const value::Array* maps = material["Maps"].as_array()) {
        for (const Value& map : *maps) {
          const std::string* usage = map["Usage"].as_string();
          const std::string* file = map["Map"]["Texture"]["FromFileName"].as_string();
          if (usage == nullptr || file == nullptr) continue;
          if (*usage == "AlbedoTexture") albedo = *file;
          // A mask counts only if its file name contains "ktint" in any letter case; other mask
          // textures are passed over. Among several matching maps the last one wins.
          if (*usage == "MaskTexture" && text::lower(*file).find("ktint") != std::string::npos) mask = *file;
        }
      }
      // Both textures are needed. A binding that has just one of them adds nothing and leaves an
      // earlier complete entry under the same material name in place.
      if (albedo && mask) table[*material_name] = {*albedo, *mask};
    }
  }
}

Result<Image> read_image(storage::AssetAccess& access, const std::string& path) {
  auto bytes = access.read(path);
  if (!bytes) return std::unexpected(bytes.error());
  return texture::decode(*bytes, 0);
}

}  // namespace

std::array<float, 4> vec4_field(const Value& transform, std::string_view member, std::array<float, 4> defaults) {
  static constexpr std::string_view components[] = {"x", "y", "z", "w"};
  for (std::size_t i = 0; i < 4; ++i) {
    // Each component falls back on its own, so a transform that gives just "x" keeps the defaults
    // of the other three.
    if (auto d = transform[member][components[i]].as_f64()) defaults[i] = static_cast<float>(*d);
  }
  return defaults;
}

bool transforms_neutral(std::span<const Value> transforms) {
  for (const Value& t : transforms) {
    const auto a = vec4_field(t, "colorAdjustment", ADJUSTMENT_DEFAULTS);
    const auto tint = vec4_field(t, "colorTint", TINT_DEFAULTS);
    // Shifts count in both directions, but the tint strength only when positive, matching the test
    // in apply. The adjustment's own weight is not looked at, and an empty list is neutral.
    if (std::abs(a[0]) > THRESHOLD || std::abs(a[1]) > THRESHOLD || std::abs(a[2]) > THRESHOLD || tint[3] > THRESHOLD) {
      return false;
    }
  }
  return true;
}

// Hexadecimal digits let any name, even one with slashes or spaces, serve as a single path
// component of fixed length.
std::string short_digest(std::string_view text) { return digest::sha256_hex(text).substr(0, 24); }

Result<Image> tint_image(const Image& albedo, const Image& mask, std::span<const Value> transforms) {
  // The index arithmetic below relies on this: non-zero sides and exactly four bytes per pixel in
  // both images.
  if (!valid_image(albedo) || !valid_image(mask)) return std::unexpected(Error("Invalid image dimensions"));
  struct Transform {
    std::array<float, 4> adjustment, tint;
  };
  std::vector<Transform> acting;
  // The transforms are parsed once here rather than per pixel, since vec4_field looks members up
  // by name.
  for (std::size_t k = 0; k < transforms.size() && k < MAX_TRANSFORMS; ++k) {
    acting.push_back({vec4_field(transforms[k], "colorAdjustment", ADJUSTMENT_DEFAULTS),
                      vec4_field(transforms[k], "colorTint", TINT_DEFAULTS)});
  }
  // Starting from a copy keeps the albedo's alpha, because the loop writes just the first three
  // bytes of each pixel.
  Image out = albedo;
  const std::uint32_t w = albedo.width, h = albedo.height;
  // The horizontal positions are the same in every row, so they are worked out once.
  std::vector<Tap> columns(w);
  for (std::uint32_t x = 0; x < w; ++x) columns[x] = tap(x, w, mask.width);
  auto texel = [&](std::uint32_t x, std::uint32_t y, std::size_t channel) {
    return static_cast<float>(mask.rgba[(std::size_t{y} * mask.width + x) * 4 + channel]) / 255.0f;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const Tap row = tap(y, h, mask.height);
    for (std::uint32_t x = 0; x < w; ++x) {
      const Tap& col = columns[x];
      std::uint8_t* px = out.rgba.data() + (std::size_t{y} * w + x) * 4;
      Rgb c{px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f};
      // Transform k reads mask channel k and works on the colour left by the ones before it, so
      // their order affects the result where channels overlap.
      for (std::size_t k = 0; k < acting.size(); ++k) {
        const float top = texel(col.first, row.first, k) +
                          (texel(col.second, row.first, k) - texel(col.first, row.first, k)) * col.fraction;
        const float bottom = texel(col.first, row.second, k) +
                             (texel(col.second, row.second, k) - texel(col.first, row.second, k)) * col.fraction;
        const float weight = top + (bottom - top) * row.fraction;
        if (weight < THRESHOLD) continue;
        const Rgb changed = apply(c, acting[k].adjustment, acting[k].tint);
        // The changed colour is clamped before blending, which keeps c within 0 to 1 as input for
        // the next transform.
        c = {c.r + (clamp01(changed.r) - c.r) * weight, c.g + (clamp01(changed.g) - c.g) * weight,
             c.b + (clamp01(changed.b) - c.b) * weight};
      }
      // Adding 0.5 before the cast rounds to nearest, as the cast alone would cut off: 0.5 gives
      // 127.5 and is stored as 128.
      px[0] = static_cast<std::uint8_t>(clamp01(c.r) * 255.0f + 0.5f);
      px[1] = static_cast<std::uint8_t>(clamp01(c.g) * 255.0f + 0.5f);
      px[2] = static_cast<std::uint8_t>(clamp01(c.b) * 255.0f + 0.5f);
    }
  }
  return out;
}

Result<VariantOutput> build_variants(storage::AssetAccess& access, std::string_view unit_path,
                                     std::string_view model_key, const std::map<std::string, std::string>& parts,
                                     bool all_variants, const std::set<std::string>& requested, std::uint32_t limit) {
  VariantOutput out;
  // With nothing requested the storage is not touched, so a unit without a variant table is no
  // error here.
  if (requested.empty()) return out;
  auto names = access.listing();
  if (!names) return std::unexpected(names.error());
  const unit::Listing& listing = **names;

  const std::string stem(unit_path.ends_with(".json") ? unit_path.substr(0, unit_path.size() - 5) : unit_path);
  // Without a slash rfind yields npos, and npos + 1 wraps to 0, so the whole stem is the name. For
  // "a/knight.json" the candidates are "a/knight/knight_variant.json" and then
  // "a/knight_variant.json".
  const std::string unit_name = stem.substr(stem.rfind('/') + 1);
  std::string table_path;
  for (std::string candidate : {stem + "/" + unit_name + "_variant.json", stem + "_variant.json"}) {
    if (unit::listing_contains(listing, candidate)) {
      table_path = std::move(candidate);
      break;
    }
  }
  if (table_path.empty()) return std::unexpected(Error(fmt::format("Variant table unavailable for {}", unit_path)));

  auto table_bytes = access.read(table_path);
  if (!table_bytes) return std::unexpected(table_bytes.error());
  auto table = value::parse_json_skipping_bom(*table_bytes);
  if (!table) return std::unexpected(table.error());
  std::map<std::string, value::Array> variant_map;
  if (const value::Array* entries = (*table)["entries"].as_array()) {
    for (const Value& entry : *entries) {
      const std::string* name = entry["name"].as_string();
      if (name == nullptr) continue;
      const value::Array* transforms = entry["transforms"].as_array();
      // A repeated name replaces the earlier entry; one without a transform array is kept as an
      // empty list, so requesting it yields an unchanged variant instead of an error.
      variant_map[*name] = transforms != nullptr ? *transforms : value::Array{};
    }
  }

  auto unit = unit::read_unit(unit_path, access, listing);
  if (!unit) return std::unexpected(unit.error());
  auto selected = unit::select_unit_parts(unit->parts, parts, all_variants);
  if (!selected) return std::unexpected(selected.error());

  std::map<std::string, Material> materials;
  for (const unit::UnitPart& part : *selected) {
    if (!part.model) continue;
    const std::string model = unit::lod_model_path(*part.model, 0, listing);
    // A model the listing lacks is skipped, while one that is listed but fails to load ends the
    // call.
    if (!unit::listing_contains(listing, model)) continue;
    auto root = unit_convert::load_granny_root(access, model);
    if (!root) return std::unexpected(root.error());
    gather_materials(*root, materials);
  }

  std::vector<std::string> textures;
  for (const auto& [name, material] : materials) {
    textures.push_back(material.albedo);
    textures.push_back(material.mask);
  }
  // All textures are announced in one go before the single reads in the loop below.
  if (auto fetched = access.prefetch(textures); !fetched) return std::unexpected(fetched.error());

  // Each material's images are decoded once, when the first variant needs them.
  struct Decoded {
    Image albedo, mask;
  };
  std::map<std::string, Decoded> decoded;
  const std::string model_digest = short_digest(model_key);
  for (const std::string& variant : requested) {
    const auto found = variant_map.find(variant);
    if (found == variant_map.end()) {
      return std::unexpected(Error(fmt::format("Variant {} missing in {}", variant, table_path)));
    }
    // The entry is created before the neutral test, so a variant that changes nothing still
    // appears in the result, with an empty table.
    auto& textures_of_variant = out.variants[variant];
    if (transforms_neutral(found->second)) continue;
    for (const auto& [name, material] : materials) {
      auto images = decoded.find(name);
      if (images == decoded.end()) {
        auto albedo = read_image(access, material.albedo);
        if (!albedo) return std::unexpected(albedo.error());
        // Only the albedo is resized to the limit; the mask keeps its decoded size because
        // tint_image scales sampling positions between the two.
        auto bounded = texture::resize(std::move(*albedo), limit);
        if (!bounded) return std::unexpected(bounded.error());
        auto mask = read_image(access, material.mask);
        if (!mask) return std::unexpected(mask.error());
        images = decoded.emplace(name, Decoded{std::move(*bounded), std::move(*mask)}).first;
      }
      auto tinted = tint_image(images->second.albedo, images->second.mask, found->second);
      if (!tinted) return std::unexpected(tinted.error());
      auto png = texture::encode_png(*tinted);
      if (!png) return std::unexpected(png.error());
      std::string path = fmt::format("variants/{}/{}/{}.png", model_digest, short_digest(variant), short_digest(name));
      out.files[path] = std::move(*png);
      // The path is moved last, after it has served as the key in files, so both tables hold the
      // same text.
      textures_of_variant[name] = std::move(path);
    }
  }
  return out;
}

}  // namespace v2a_convert::variants
