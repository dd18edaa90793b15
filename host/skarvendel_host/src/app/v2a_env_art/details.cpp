#include "app/v2a_env_art/details.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "app/v2a_env/light_anchors.hpp"
#include "app/v2a_env_art/apply.hpp"
#include "app/v2a_env_art/detail_assets.hpp"
#include "app/v2a_env_art/mesh_builders.hpp"
#include "engine/pbr/light.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

using engine::Vec3;

// Per anchor kind (house spill, window, doorway, torch, candle, brazier): the light's colour (sRGB) and
// reach in tiles, and the glowing mesh's half extents.
struct KindLook {
  std::array<float, 3> colour;
  float size;
  Vec3 half;
};
constexpr std::array<KindLook, 6> kKinds = {{
    {{1.0f, 0.74f, 0.46f}, 3.5f, {0.05f, 0.05f, 0.05f}},
    {{1.0f, 0.72f, 0.42f}, 3.0f, {0.12f, 0.16f, 0.02f}},
    {{1.0f, 0.70f, 0.40f}, 4.0f, {0.05f, 0.05f, 0.05f}},
    {{1.0f, 0.58f, 0.28f}, 5.0f, {0.04f, 0.12f, 0.04f}},
    {{1.0f, 0.80f, 0.52f}, 1.6f, {0.03f, 0.11f, 0.03f}},
    {{1.0f, 0.52f, 0.22f}, 3.2f, {0.16f, 0.14f, 0.16f}},
}};

bool floor_at(const LevelAnalysis& a, int c, int r) {
  if (c < 0 || r < 0 || c >= kGridSize || r >= kGridSize) return false;
  const std::size_t cell = static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c);
  return a.floor[cell] != 0 && a.water[cell] == 0;
}
float height_at(const LevelAnalysis& a, int c, int r) {
  return a.height[static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c)];
}

// Keeps fixtures of one kind apart: true (and remembered) when no earlier one is within `spacing` tiles.
bool spaced(std::vector<std::array<float, 2>>& taken, float x, float z, float spacing) {
  for (const auto& p : taken)
    if ((p[0] - x) * (p[0] - x) + (p[1] - z) * (p[1] - z) < spacing * spacing) return false;
  taken.push_back({x, z});
  return true;
}

constexpr std::array<std::array<int, 2>, 4> kSides = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

}  // namespace

const DetailAssets& detail_assets(ecs::World& world) {
  if (const auto* assets = world.get_resource<DetailAssets>()) return *assets;
  DetailAssets assets;
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    const BoxEntry glow_box{{0, 0, 0}, kKinds[k].half * 2.0f, 0.0f};
    assets.meshes[k] = meshes.add(build_box_mesh({&glow_box, 1}));
    engine::StandardMaterial glow;
    const auto& c = kKinds[k].colour;
    glow.base_color = engine::Color::srgb(c[0] * 0.3f, c[1] * 0.3f, c[2] * 0.3f);
    glow.emissive = engine::Color::linear_rgba(c[0] * 2.0f, c[1] * 2.0f, c[2] * 2.0f);
    glow.perceptual_roughness = 0.8f;
    assets.materials[k] = materials.add(std::move(glow));
  }
  world.insert_resource(std::move(assets));
  return world.resource<DetailAssets>();
}

ecs::Entity spawn_light_fixture(ecs::World& world, ecs::Entity root, const DetailAssets& assets, engine::Vec3 at,
                                float yaw_radians, std::uint8_t kind, const std::string& name) {
  const std::size_t k = std::min<std::size_t>(kind, kKinds.size() - 1);
  engine::Transform t = engine::Transform::from_xyz(at.x, at.y, at.z);
  t.rotation = engine::Quat::from_rotation_y(yaw_radians);
  const ecs::Entity e = world.spawn(
      V2aEnvEntity{}, v2a_env::EnvironmentLightAnchor{kKinds[k].colour, kKinds[k].size, kind},
      engine::Mesh3d{assets.meshes[k]}, engine::MeshMaterial3d<engine::StandardMaterial>{assets.materials[k]},
      std::move(t), engine::Visibility::Inherited, engine::Name(name), engine::NotShadowCaster{});
  world.insert(e, engine::ChildOf{root});
  return e;
}

std::uint32_t place_environment_details(ecs::World& world, ecs::Entity root, const v2a_env::Place& place, float s) {
  if (place.lights.empty()) return 0;
  const DetailAssets assets = detail_assets(world);  // a copy: spawning may move resources
  const float yaw = place.yaw * std::numbers::pi_v<float> / 180.0f;
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  std::uint32_t n = 0;
  for (const v2a_env::LocalLightAnchor& light : place.lights) {
    // The model frame (metres) turned and scaled as the placed model is.
    const float lx = light.at[0] * s, lz = light.at[2] * s;
    const float wx = lx * cy + lz * sy, wz = lz * cy - lx * sy;
    // The anchor spills away from the structure's middle, or along the structure's own front.
    const float facing = (wx * wx + wz * wz) > 1e-6f ? std::atan2(wx, wz) : yaw;
    spawn_light_fixture(world, root, assets, {place.at[0] + wx, light.at[1] * s, place.at[1] + wz}, facing,
                        static_cast<std::uint8_t>(light.kind), fmt::format("V2A light {} {}", place.label, n));
    ++n;
  }
  return n;
}

std::uint32_t place_light_fixtures(ecs::World& world, ecs::Entity root, const LevelAnalysis& analysis,
                                   const v2a_env::CapturedLevel& captured) {
  if (captured.level_type == 0) return 0;
  std::vector<std::array<float, 2>> taken;
  std::uint32_t n = 0;
  std::optional<DetailAssets> assets;
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      if (!floor_at(analysis, c, r) || lattice_hash(c * 7 + 3, r * 5 + 1) > 0.14f) continue;
      for (const auto& [dc, dr] : kSides) {
        const int wc = c + dc, wr = r + dr;
        if (wc < 0 || wr < 0 || wc >= kGridSize || wr >= kGridSize || floor_at(analysis, wc, wr)) continue;
        // On the wall face, a little above head height, spilling back into the cell.
        const float x = static_cast<float>(c) + 0.5f + 0.44f * static_cast<float>(dc);
        const float z = static_cast<float>(r) + 0.5f + 0.44f * static_cast<float>(dr);
        if (!spaced(taken, x, z, 5.0f)) break;
        if (!assets) assets = detail_assets(world);
        const float facing = std::atan2(-static_cast<float>(dc), -static_cast<float>(dr));
        spawn_light_fixture(world, root, *assets, {x, height_at(analysis, c, r) + 1.35f, z}, facing, 3,
                            fmt::format("V2A wall torch {}", n));
        ++n;
        break;
      }
    }
  return n;
}

DecorCounts place_dungeon_decor(ecs::World& world, ecs::Entity root, const LevelAnalysis& analysis,
                                const v2a_env::CapturedLevel& captured) {
  DecorCounts counts;
  if (captured.level_type == 0) return counts;
  std::vector<std::array<float, 2>> taken;
  std::optional<DetailAssets> assets;
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      if (!floor_at(analysis, c, r) || lattice_hash(c * 3 + 11, r * 13 + 2) > 0.3f) continue;
      // A room corner: walls on two sides at right angles, floor on the two others.
      int dc = 0, dr = 0;
      if (!floor_at(analysis, c + 1, r) && floor_at(analysis, c - 1, r)) dc = 1;
      if (!floor_at(analysis, c - 1, r) && floor_at(analysis, c + 1, r)) dc = -1;
      if (!floor_at(analysis, c, r + 1) && floor_at(analysis, c, r - 1)) dr = 1;
      if (!floor_at(analysis, c, r - 1) && floor_at(analysis, c, r + 1)) dr = -1;
      if (dc == 0 || dr == 0) continue;
      const float x = static_cast<float>(c) + 0.5f + 0.3f * static_cast<float>(dc);
      const float z = static_cast<float>(r) + 0.5f + 0.3f * static_cast<float>(dr);
      if (!spaced(taken, x, z, 6.0f)) continue;
      if (!assets) assets = detail_assets(world);
      const bool candle = lattice_hash(c + 41, r + 43) < 0.5f;
      const float base = height_at(analysis, c, r);
      const float facing = std::atan2(-static_cast<float>(dc), -static_cast<float>(dr));
      spawn_light_fixture(world, root, *assets, {x, base + (candle ? 0.11f : 0.14f), z}, facing, candle ? 4 : 5,
                          fmt::format("V2A corner {} {}", candle ? "candle" : "brazier", counts.corner_sets));
      ++counts.corner_sets;
      ++counts.lit;
      ++(candle ? counts.candles : counts.braziers);
    }
  return counts;
}

bool v2a_decor_enabled() {
  const char* v = std::getenv("SKARVENDEL_V2A_DECOR");
  return !(v && std::string_view(v) == "0");
}

}  // namespace skarvendel_host::app::v2a_env_art
