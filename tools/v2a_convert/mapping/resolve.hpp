// Resolution of the model mapping once every recipe model is converted: mapping.resolved.json, which
// tells the host, for every game thing of the recipe (players, monsters, towners, objects, items,
// uniques), which GLB it shows, which converted clip plays each of its animations, which textures its
// variant uses and which alternative models it offers; and the identity that ties a glb folder's
// models to one recipe and one game build.
//   find_clip        one clip spec ("a|b", "{wc}" for the weapon class, "*" for the unit stem, then as a
//                    wildcard) against a model's clip names
//   resolve_mapping  the document and its warnings (sorted, each once)
//   mapping_identity SHA-256 of the build fingerprint, the texture-format tag and the recipe text
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::mapping {

std::optional<std::string> find_clip(std::string_view spec, std::span<const std::string> clips,
                                     std::optional<std::string_view> weapon_class, std::string_view unit_stem);

struct Resolved {
  value::Value document;
  std::vector<std::string> warnings;
};

// `converted`: model key to that model's summary ("source", "clips", "variants" are read).
std::expected<Resolved, Error> resolve_mapping(std::string_view recipe_text, std::string_view glb_dir,
                                               const std::map<std::string, value::Value>& converted);

std::string mapping_identity(std::string_view fingerprint, std::string_view recipe_text);

}  // namespace v2a_convert::mapping
