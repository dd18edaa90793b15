#pragma once
// What the sequel-art environment tells other modules. `CapturedLevel`: the environment's copy of the last
// level mesh the core delivered, with the level's identity; `generation` (0 = nothing captured) changes
// only when the content differs from the previous capture, so the level module reuses its mesh entity and
// the level art reuses its dressing while it stays the same. `SceneStream`: the counters of its scene
// streamer, which the loading screen waits for (still least: nothing inserts it yet).
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/frame/core/frame_views.hpp"

namespace skarvendel_host::app::v2a_env {

struct CapturedLevel {
  std::optional<std::pair<std::int64_t, std::int64_t>> open_floor;  // the open floor's offset, when it has one
  std::vector<core::LevelMeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint8_t> atlas;  // RGBA, rows top to bottom
  std::uint32_t atlas_width = 0, atlas_height = 0;
  std::uint64_t generation = 0;
  std::uint32_t revision = 0;
  std::uint32_t open_floor_value = 0;
  bool fresh = false;  // set by every capture, cleared by the level art application
  std::uint8_t level_type = 0, level_number = 0;
};

struct SceneStream {
  std::uint64_t near_pending = 0, pending = 0, shown = 0;
};

}  // namespace skarvendel_host::app::v2a_env
