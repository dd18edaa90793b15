/*
 * Parses the TOML text, then works in two passes: the kind arrays are scanned first to collect the
 * model keys they refer to with the variants asked for, and then the models table is read for
 * exactly those keys. The first pass skips values of the wrong type, while the second fails at the
 * first key that has no entry or no string unit. A model that nothing refers to is neither
 * returned nor checked. The ordered map between the passes merges repeated references and sets the
 * output order.
 */
#include "mapping/recipe.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include <toml++/toml.h>

#include "bounded_toml/bounded_toml.hpp"

namespace v2a_convert::mapping {
namespace {

constexpr std::string_view KINDS[] = {"player", "monster", "towner", "object", "item", "unique"};

// A missing node or one that is no array gives an empty list, so callers can pass the result of
// get() without a check; elements that are not strings are dropped.
std::vector<std::string> strings_of(const toml::node* node) {
  std::vector<std::string> out;
  if (const toml::array* a = node != nullptr ? node->as_array() : nullptr) {
    for (const toml::node& e : *a) {
      if (auto s = e.value<std::string>(); s && e.is_string()) out.push_back(*s);
    }
  }
  return out;
}

// The key and text of a string entry; none for any other kind of value, which is skipped.
std::optional<std::pair<std::string, std::string>> string_entry_pair(const toml::key& key, const toml::node& value) {
  if (!value.is_string()) return std::nullopt;
  return std::pair{std::string(key.str()), *value.value<std::string>()};
}

std::map<std::string, std::string> string_table(const toml::node* node) {
  std::map<std::string, std::string> out;
  if (const toml::table* t = node != nullptr ? node->as_table() : nullptr) {
    for (const auto& [k, v] : *t) {
      if (auto entry = string_entry_pair(k, v)) out.insert_or_assign(std::move(entry->first), std::move(entry->second));
    }
  }
  return out;
}

}  // namespace

Result<std::vector<MappingModel>> read_mapping_recipe(std::string_view text) {
  toml::table root;
  try {
    root = bounded_toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(Error(fmt::format("Invalid mapping recipe: {} (line {}, column {})", e.description(),
                                             e.source().begin.line, e.source().begin.column)));
  }

  std::map<std::string, std::set<std::string>> referenced;
  for (std::string_view kind : KINDS) {
    const toml::array* entries = root[kind].as_array();
    if (entries == nullptr) continue;
    for (const toml::node& element : *entries) {
      const toml::table* entry = element.as_table();
      if (entry == nullptr) continue;
      std::vector<std::string> names;
      if (const toml::node* model = entry->get("model"); model != nullptr && model->is_string()) {
        names.push_back(*model->value<std::string>());
      }
      for (std::string& option : strings_of(entry->get("options"))) names.push_back(std::move(option));
      // The variant counts for the entry's model and for its options alike: model "a", options
      // ["b"] and variant "x" give a: {x} and b: {x}.
      const toml::node* variant = entry->get("variant");
      for (const std::string& name : names) {
        if (name.empty()) continue;
        // The set is created even without a variant, because the presence of the key is what makes
        // the second pass return the model.
        auto& requested = referenced[name];
        if (variant != nullptr && variant->is_string()) requested.insert(*variant->value<std::string>());
      }
    }
  }

  const toml::table* models = root["models"].as_table();
  // Needed even when no entry refers to a model.
  if (models == nullptr) return std::unexpected(Error("Missing models table"));
  std::vector<MappingModel> out;
  for (const auto& [key, requested] : referenced) {
    const toml::node* node = models->get(key);
    if (node == nullptr) return std::unexpected(Error(fmt::format("No model entry for {}", key)));
    const toml::table* spec = node->as_table();
    // An entry that is not a table is reported like a table without a unit.
    const toml::node* unit = spec != nullptr ? spec->get("unit") : nullptr;
    if (unit == nullptr || !unit->is_string()) return std::unexpected(Error(fmt::format("Model {} has no unit", key)));
    MappingModel m;
    m.key = key;
    m.unit = *unit->value<std::string>();
    m.clips = strings_of(spec->get("clips"));
    m.animations = strings_of(spec->get("animations"));
    m.parts = string_table(spec->get("parts"));
    m.variants = requested;
    for (std::string& v : strings_of(spec->get("variants"))) m.variants.insert(std::move(v));
    m.attach = string_table(spec->get("attach"));
    m.dye = string_table(spec->get("dye"));
    const toml::node* all = spec->get("all_variants");
    m.all_variants = all != nullptr && all->is_boolean() && *all->value<bool>();
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace v2a_convert::mapping
