/*
 * Decides whether one component of the converted art is complete and stops at the first problem,
 * whose text becomes the status message. check_converted_component parses the manifest, lets
 * kind_problem test the entries its kind must hold, then collects the referenced files and checks
 * each on disk. The entries are tested first because the collector passes silently over what is
 * absent or of the wrong type. Nothing is kept between calls.
 */
#include "assets/converted_cache.hpp"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "assets/hd_pack.hpp"

namespace launcher::assets {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kUiImages[] = {"panel_background",     "button_sprint",       "options_background",
                                          "options_pause_button", "options_tabs",        "options_checkbox",
                                          "options_slider_track", "options_slider_thumb"};
constexpr std::string_view kPortalTextures[] = {"t_fx_noise_cells_conviction",
                                                "t_fx_noise_cells_conviction_glow_02_hilights",
                                                "t_fx_noise_goopy_03_meshdissolve", "t_fx_portal_gradient_03"};
constexpr std::string_view kLevels[] = {"town", "cathedral", "catacombs", "caves", "hell"};

// The first key of `keys` that the object `name` of the manifest lacks.
template <std::size_t N>
std::optional<std::string_view> first_missing(const json& manifest, const char* name,
                                              const std::string_view (&keys)[N]) {
  // When the manifest is no object, `object` is only a placeholder and the loop reports the first
  // key of the table. A manifest without "images" is likewise reported as missing
  // panel_background.
  const auto object = manifest.is_object() ? manifest.find(name) : manifest.end();
  for (std::string_view key : keys) {
    if (!manifest.is_object() || object == manifest.end() || !object->is_object() ||
        !object->contains(std::string(key))) {
      return key;
    }
  }
  return std::nullopt;
}

// An empty string counts as absent here, so an entry with "model": "" needs no GLB; has_string
// accepts an empty one.
bool non_empty_string(const json& owner, const char* key) {
  if (!owner.is_object()) return false;
  const auto it = owner.find(key);
  return it != owner.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool has_string(const json& owner, const char* key) {
  if (!owner.is_object()) return false;
  const auto it = owner.find(key);
  return it != owner.end() && it->is_string();
}

std::string model_text(const json& item) {
  // The const operator[] must not be given an absent key, so presence is tested before it is used.
  // dump keeps the quotes around a string.
  if (!item.is_object() || !item.contains("model")) return "null";
  return item["model"].dump();
}

// A clip without animation of a model that is not static; talk and town_ clips may be missing.
std::optional<std::string> unresolved_clip(const json& item) {
  if (!item.is_object()) return std::nullopt;
  // Only the boolean true exempts a model; a "static" of 1 or "true" does not.
  if (const auto s = item.find("static"); s != item.end() && s->is_boolean() && s->get<bool>()) return std::nullopt;
  const auto clips = item.find("clips");
  if (clips == item.end() || !clips->is_object()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [name, value] : clips->items()) {
    // With walk, attack, talk and town_idle all null, walk and attack are collected, and attack,
    // first in sorted order, is the one named.
    if (value.is_null() && name != "talk" && !name.starts_with("town_")) names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  return fmt::format("Model {} has an unresolved {} animation", model_text(item), names.front());
}

std::optional<std::string> mapping_problem(const json& manifest) {
  const auto entries = manifest.is_object() ? manifest.find("entries") : manifest.end();
  if (!manifest.is_object() || entries == manifest.end() || !entries->is_array() || entries->empty()) {
    return "V2A mapping contains no entries";
  }
  // Within one entry, a missing conversion of the model or of an option is reported before a
  // missing clip of either. An entry that names no model needs no GLB.
  for (const json& entry : *entries) {
    if (non_empty_string(entry, "model") && !has_string(entry, "glb")) {
      return fmt::format("Unconverted mapping model: {}", entry["model"].dump());
    }
    const json* options = nullptr;
    if (entry.is_object()) {
      if (const auto it = entry.find("options"); it != entry.end() && it->is_array()) options = &*it;
    }
    if (options != nullptr) {
      for (const json& option : *options) {
        if (non_empty_string(option, "model") && !has_string(option, "glb"))
          return "A hero option has not been converted";
      }
    }
    if (auto clip = unresolved_clip(entry)) return clip;
    if (options != nullptr) {
      for (const json& option : *options) {
        if (auto clip = unresolved_clip(option)) return clip;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> kind_problem(const json& manifest, std::string_view kind) {
  if (kind == "ui") {
    if (auto key = first_missing(manifest, "images", kUiImages)) return fmt::format("V2A UI is missing {}", *key);
  } else if (kind == "portal") {
    if (auto key = first_missing(manifest, "textures", kPortalTextures))
      return fmt::format("Portal is missing {}", *key);
  } else if (kind == "environment") {
    if (auto key = first_missing(manifest, "levels", kLevels)) return fmt::format("Environment is missing {}", *key);
    // first_missing returned nothing, which it does only for an object that holds all the levels,
    // so find may be called on the manifest here.
    const auto models = manifest.find("models");
    if (models == manifest.end() || !models->is_object() || models->empty()) return "Environment has no models";
  } else if (kind == "mapping") {
    return mapping_problem(manifest);
  }
  return std::nullopt;
}

}  // namespace

SetupStatus check_converted_component(const std::optional<fs::path>& cache, std::string_view manifest,
                                      std::string_view kind) {
  if (!cache) return {"Select or import the converted V2A cache", std::nullopt, false};
  auto not_ok = [&](std::string message) { return SetupStatus{std::move(message), cache, false}; };
  const fs::path manifest_path = *cache / manifest;
  auto parsed = read_manifest_json(manifest_path);
  if (!parsed) return not_ok(parsed.error().text);
  if (auto problem = kind_problem(*parsed, kind)) return not_ok(*problem);
  // A set, so a file that several entries share is checked once and counted once in the final
  // message.
  std::set<std::string> references;
  collect_referenced_files(*parsed, kind, references);
  // References of the ui manifest start from its own folder: for ui/manifest.json, panel.png means
  // ui/panel.png in the cache. For the other kinds the same reference means panel.png directly in
  // the cache.
  const fs::path base = kind == "ui" ? manifest_path.parent_path() : *cache;
  for (const std::string& reference : references) {
    // The false asks for the import rules, under which a link on the way from `base` to the file
    // is refused.
    if (auto checked = resolve_hd_reference(base, reference, false); !checked) return not_ok(checked.error().text);
  }
  if (references.empty()) return not_ok("Manifest contains no referenced assets");
  return {fmt::format("{}: manifest and {} referenced files found", kind, references.size()), cache, true};
}

}  // namespace launcher::assets
