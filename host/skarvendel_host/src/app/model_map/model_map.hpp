#pragma once
// The model map: the host's own rules that pick a model file (with its scene, clip, scale, turn and height
// offset) for the core's entities of a kind, type, variant and animation, and its table of sound files by
// sound id. `ModelMap` is an app resource; the host's audio plays a sound of `sounds` in place of the
// core's own file. Still least here: the file is not read yet (the map stays empty).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

}  // namespace skarvendel_host::app::model_map
