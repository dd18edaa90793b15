// Model variants: the named recolourings in a unit's variant table, baked into finished textures.
// build_variants finds the table beside the unit, gathers the albedo and tint-mask textures of the
// unit's selected parts' materials, and for each requested variant recolours every such albedo through
// the variant's transforms (hue, saturation and value adjustment and an optional tint; the first
// transform acts through the mask's red channel, the second through green, the third through blue). The
// PNG files come back under "variants/{model}/{variant}/{material}.png", each name a short digest,
// with a table from variant to material to file path.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "storage/asset_access.hpp"
#include "texture/texture.hpp"
#include "value/value.hpp"

namespace v2a_convert::variants {

template <class T>
using Result = std::expected<T, Error>;

struct VariantOutput {
  // Relative path to PNG bytes.
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Variant name to material name to relative path; a variant that changes nothing maps to nothing.
  std::map<std::string, std::map<std::string, std::string>> variants;
  bool operator==(const VariantOutput&) const = default;
};

Result<VariantOutput> build_variants(storage::AssetAccess& access, std::string_view unit_path,
                                     std::string_view model_key, const std::map<std::string, std::string>& parts,
                                     bool all_variants, const std::set<std::string>& requested, std::uint32_t limit);

// The albedo recoloured through the transforms; the mask is sampled at the albedo's pixel centres.
Result<texture::Image> tint_image(const texture::Image& albedo, const texture::Image& mask,
                                  std::span<const value::Value> transforms);
// True when no transform can change a colour.
bool transforms_neutral(std::span<const value::Value> transforms);
// The first 24 lower-case hexadecimal digits of the SHA-256 of the text.
std::string short_digest(std::string_view text);
// The "x", "y", "z" and "w" numbers of a transform's member, each defaulting when absent.
std::array<float, 4> vec4_field(const value::Value& transform, std::string_view member, std::array<float, 4> defaults);

}  // namespace v2a_convert::variants
