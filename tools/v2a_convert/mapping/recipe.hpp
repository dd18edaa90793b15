// The model mapping recipe (mapping.toml, read with toml++): which sequel units stand for the classic
// game's things. read_mapping_recipe gives one MappingModel for every model key that an entry of the
// kind arrays (player, monster, towner, object, item, unique) refers to, through its "model" or its
// "options", with the unit conversion's settings from the "models" table, in ascending key order.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace v2a_convert::mapping {

template <class T>
using Result = std::expected<T, Error>;

struct MappingModel {
  std::string key;
  std::string unit;
  std::vector<std::string> clips;
  std::vector<std::string> animations;
  std::map<std::string, std::string> parts;
  // The variants that entries request for the key, and the model table's own "variants".
  std::set<std::string> variants;
  std::map<std::string, std::string> attach;
  std::map<std::string, std::string> dye;
  bool all_variants = false;
  bool operator==(const MappingModel&) const = default;
};

Result<std::vector<MappingModel>> read_mapping_recipe(std::string_view text);

}  // namespace v2a_convert::mapping
