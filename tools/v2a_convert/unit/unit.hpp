// The sequel's unit description files. load condenses one into a Unit: its name, its mesh parts with
// each part's model file and rigid attachment, the skeleton file, the combined animation file, the root
// scale and the attach points' default transforms; it consults the storage listing to find model and
// animation files that exist. select_unit_parts picks which part records a conversion uses: one variant
// of every part (a caller's choice, else lit, med, hvy, else the smallest name) or every variant.
// lod_model_path names the level-of-detail file of a model that the storage holds.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "storage/asset_access.hpp"
#include "value/value.hpp"

namespace v2a_convert::unit {

template <class T>
using Result = std::expected<T, Error>;

using storage::Listing;
using Vec3 = std::array<double, 3>;

// Whether the name, with "\" turned into "/" and lower-cased, is listed.
bool listing_contains(const Listing& listing, std::string_view name);

struct AttachTransform {
  Vec3 translation{0, 0, 0};
  Vec3 rotation{0, 0, 0};
  Vec3 scale{1, 1, 1};
  bool operator==(const AttachTransform&) const = default;
};

struct UnitAttachment {
  std::string file;
  std::string override_bone;
  AttachTransform transform;
  bool operator==(const UnitAttachment&) const = default;
};

struct UnitPart {
  std::string part;
  std::string variant;
  std::optional<std::string> model;
  std::optional<UnitAttachment> attachment;
  bool operator==(const UnitPart&) const = default;
};

struct Unit {
  std::string name;
  std::vector<UnitPart> parts;
  std::optional<std::string> skeleton;
  std::optional<std::string> animation_pack;
  Vec3 root_scale{1, 1, 1};
  // Keyed by the lower-cased attach-point name.
  std::map<std::string, AttachTransform> default_transforms;
};

Result<Unit> read_unit(std::string_view path, storage::AssetAccess& access, const Listing& listing);

// A unit or state machine JSON file: a leading byte-order mark skipped; "Invalid unit JSON: {}".
Result<value::Value> parse_unit_json(std::span<const std::uint8_t> bytes);
// The text under a key, or empty text when the value is no object or the entry no text.
std::string text_field(const value::Value& v, std::string_view key);
// The three named members as numbers, each defaulting when missing or not a number.
Vec3 vec3_value(const std::array<std::string_view, 3>& names, const value::Value& v, double fallback);
// "x", "y" and "z", as the unit file's translations, rotations and scales give them.
inline Vec3 vec3_field(const value::Value& v, double fallback) { return vec3_value({"x", "y", "z"}, v, fallback); }

// Every ".model" turned into "_lod0.model".
std::string lod0_name(std::string_view name);
std::string lod_model_path(std::string_view path, std::uint64_t lod, const Listing& listing);

// The part records to convert; a choice of "none" leaves the part out. Fails with
// "part {}: no variant {}" when a chosen variant does not exist (one variant per part only).
Result<std::vector<UnitPart>> select_unit_parts(std::span<const UnitPart> parts,
                                                const std::map<std::string, std::string>& choices, bool all_variants);

}  // namespace v2a_convert::unit
