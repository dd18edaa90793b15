#pragma once
// The model map: the host's own rules that pick a model file (with its scene, clip, scale, turn and height
// offset) for the core's entities of a kind, type, variant and animation, and its table of sound files by
// sound id. `ModelMap` is an app resource; the host's audio plays a sound of `sounds` in place of the
// core's own file. The file is RON or TOML by its extension:
//   read_model_map(text, "ron" | "toml") -> the map or "RON: ..." / "TOML: ..." (unknown, duplicate and
//     missing fields, integers out of their field's range, syntax); any error fails the whole file
//   read_model_map_file(path): the same with the file read, errors prefixed with the path
//   mapping_path(--mapping option, assets folder): the option, else assets/model_map.ron if present
//   load_model_map(path): the map, or an empty one with the warning "model mapping ignored: ..."
//   find_model_rule: the matching rule of highest score (type 4, variant 2, animation 1; the later of equals)
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvendel_host::app::model_map {

enum class EntityKind : std::uint8_t { Player, Monster, Towner, Object, Item, Missile, Corpse };

struct ModelRule {
  EntityKind kind = EntityKind::Player;
  std::optional<std::uint32_t> type_id, variant;
  std::optional<std::uint16_t> anim;
  std::string model;
  std::uint64_t scene = 0;
  std::optional<std::string> clip;
  std::optional<std::uint64_t> clip_index;
  float scale = 1.0f, yaw_degrees = 0.0f, y_offset = 0.0f;
  friend bool operator==(const ModelRule&, const ModelRule&) = default;
};

struct ModelMap {
  std::vector<ModelRule> rules;
  std::map<std::uint32_t, std::string> sounds;
  friend bool operator==(const ModelMap&, const ModelMap&) = default;
};

std::expected<ModelMap, std::string> read_model_map(std::string_view text, std::string_view extension);
std::expected<ModelMap, std::string> read_model_map_file(const std::filesystem::path& path);
std::optional<std::filesystem::path> mapping_path(const std::optional<std::string>& option,
                                                  const std::filesystem::path& assets_dir);
ModelMap load_model_map(const std::optional<std::filesystem::path>& path);
const ModelRule* find_model_rule(const ModelMap& map, EntityKind kind, std::uint32_t type_id, std::uint32_t variant,
                                 std::uint16_t anim);

}  // namespace skarvendel_host::app::model_map
