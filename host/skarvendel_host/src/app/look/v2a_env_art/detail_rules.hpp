#pragma once
// The environment details' placement rules and readers of a converted model's JSON document.
//   is_wall_fixture_spot   a wall spot takes a fixture when it lies more than 2.0 from every spot taken so
//                          far and six samples into the room (0.3 either way along the wall, 0.65 and 1.55
//                          deep) all fall on open floor of the 112 x 112 grid
//   find_doorway_socket    the first socket named exactly "doorway"
//   min_projection,        the smallest and largest projection of points on an axis, preferring numbers to
//   max_projection         NaN; none for no points
//   json_vec3_member       the first three numbers of an array member ("min", "max" of an accessor)
//   json_node_translation  a node's "translation" (every element a number), (0, 0, 0) without one
//   json_mesh              the document's "meshes" element at an index
// The kind of a placement's light anchor is `v2a_env::LocalLightKind`, read by the environment reader.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The level's cells as the details see them: open floor and cells blocked by something standing there, one
// byte each, row by row (z * 112 + x).
struct LevelTopology {
  std::vector<std::uint8_t> floor_cells = std::vector<std::uint8_t>(112 * 112, 0);
  std::vector<std::uint8_t> blocked_cells = std::vector<std::uint8_t>(112 * 112, 0);
};

using FixtureSpot = std::array<float, 2>;  // (x, z) in world units

bool is_wall_fixture_spot(std::span<const FixtureSpot> taken, const LevelTopology& topology, float x, float z,
                          float along_x, float along_z, float out_x, float out_z);
const v2a_env::EnvSocket* find_doorway_socket(std::span<const v2a_env::EnvSocket> sockets);
std::optional<float> min_projection(std::span<const engine::Vec3> points, engine::Vec3 axis);
std::optional<float> max_projection(std::span<const engine::Vec3> points, engine::Vec3 axis);
std::optional<engine::Vec3> json_vec3_member(const nlohmann::json& object, std::string_view key);
std::optional<std::vector<float>> json_node_translation(const nlohmann::json& node);
const nlohmann::json* json_mesh(const nlohmann::json& document, std::size_t index);

}  // namespace skarvendel_host::app::v2a_env_art
