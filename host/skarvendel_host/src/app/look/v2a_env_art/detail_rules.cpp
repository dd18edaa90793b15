/*
 * Tests candidate wall spots against the level grid and reads values out of a model's JSON.
 * Nothing here keeps state or changes its arguments, so calls need no order. The wall test stops
 * at the first failing neighbour or sample. The JSON readers check types before converting, so an
 * unexpected shape gives an empty result or a default rather than an exception.
 */
#include "app/look/v2a_env_art/detail_rules.hpp"

#include <cmath>
#include <limits>

#include "app/world/scene_routines/scene_routines.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

template <class Pick>
std::optional<float> projection(std::span<const engine::Vec3> points, engine::Vec3 axis, Pick pick) {
  std::optional<float> out;
  for (const engine::Vec3& p : points) {
    const float v = p.x * axis.x + p.y * axis.y + p.z * axis.z;
    // The first value seeds the result, so no sentinel is needed and an empty span stays empty.
    // With fmax, -2, 5, 1 goes -2, 5, 5.
    out = out ? pick(*out, v) : v;
  }
  return out;
}

}  // namespace

bool is_wall_fixture_spot(std::span<const FixtureSpot> taken, const LevelTopology& topology, float x, float z,
                          float along_x, float along_z, float out_x, float out_z) {
  for (const FixtureSpot& s : taken) {
    const float d = std::sqrt((s[0] - x) * (s[0] - x) + (s[1] - z) * (s[1] - z));
    // The negated comparison also refuses a NaN distance; exactly 2.0 is refused too.
    if (!(d > 2.0f)) return false;
  }
  constexpr std::array<std::array<float, 2>, 6> kSamples = {
      {{-0.3f, 0.65f}, {-0.3f, 1.55f}, {0.0f, 0.65f}, {0.0f, 1.55f}, {0.3f, 0.65f}, {0.3f, 1.55f}}};
  for (const auto& [a, d] : kSamples) {
    const std::int64_t column = scene_routines::saturating_int(x + a * along_x + d * out_x),
                       row = scene_routines::saturating_int(z + a * along_z + d * out_z);
    if (column < 0 || row < 0 || column > 111 || row > 111) return false;
    // Row 2, column 5 is cell 2 * 112 + 5 = 229. The vectors can be resized, so the index is still
    // checked against both sizes.
    const auto i = static_cast<std::size_t>(row * 112 + column);
    if (i >= topology.floor_cells.size() || i >= topology.blocked_cells.size()) return false;
    if (topology.floor_cells[i] == 0 || topology.blocked_cells[i] != 0) return false;
  }
  return true;
}

const v2a_env::EnvSocket* find_doorway_socket(std::span<const v2a_env::EnvSocket> sockets) {
  // The pointer refers into the caller's span and lasts only as long as that storage.
  for (const v2a_env::EnvSocket& s : sockets)
    if (s.name == "doorway") return &s;
  return nullptr;
}

std::optional<float> min_projection(std::span<const engine::Vec3> points, engine::Vec3 axis) {
  return projection(points, axis, [](float a, float b) { return std::fmin(a, b); });
}

std::optional<float> max_projection(std::span<const engine::Vec3> points, engine::Vec3 axis) {
  return projection(points, axis, [](float a, float b) { return std::fmax(a, b); });
}

std::optional<engine::Vec3> json_vec3_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array() || found->size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (!(*found)[i].is_number()) return std::nullopt;
  return engine::Vec3{(*found)[0].get<float>(), (*found)[1].get<float>(), (*found)[2].get<float>()};
}

std::optional<std::vector<float>> json_node_translation(const nlohmann::json& node) {
  const auto found = node.is_object() ? node.find("translation") : node.end();
  // A missing translation means zero, while a non-number inside one gives nullopt. The array's own
  // length is kept, so check it before indexing.
  if (!node.is_object() || found == node.end() || !found->is_array()) return std::vector<float>{0.0f, 0.0f, 0.0f};
  std::vector<float> out;
  for (const nlohmann::json& v : *found) {
    if (!v.is_number()) return std::nullopt;
    out.push_back(v.get<float>());
  }
  return out;
}

const nlohmann::json* json_mesh(const nlohmann::json& document, std::size_t index) {
  if (!document.is_object()) return nullptr;
  const auto meshes = document.find("meshes");
  if (meshes == document.end() || !meshes->is_array() || index >= meshes->size()) return nullptr;
  return &(*meshes)[index];
}

}  // namespace skarvendel_host::app::v2a_env_art
