#pragma once
// The small scenes that the environment art's tests share: level mesh vertices, a level drawn cell by cell
// over a palette strip with its colours, ground layers and grid cells, placements, a world that takes the
// details, and a walled dungeon room.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/capture.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::v2a_env_art::v2a_env_art_fixture {

namespace fs = std::filesystem;
using v2a_env::CapturedLevel;
using v2a_env::EnvLevel;
using v2a_env::Priority;
using v2a_env::Vec3;

inline core::LevelMeshVertex vertex(float x, float y, float z, float u = 0, float v = 0, std::uint32_t flags = 0) {
  core::LevelMeshVertex out{};
  const float fields[8] = {x, y, z, u, v, 0, 1, 0};
  std::memcpy(out.bytes.data(), fields, sizeof fields);
  std::memcpy(out.bytes.data() + 32, &flags, 4);
  return out;
}

// A small level drawn cell by cell: every cell a quad of two triangles whose atlas coordinates all name one
// texel of a palette strip (so every sample of the cell reads that colour).
struct LevelSketch {
  CapturedLevel level;
  std::vector<std::array<std::uint8_t, 4>> palette;

  std::size_t colour(std::array<std::uint8_t, 4> rgba) {
    for (std::size_t i = 0; i < palette.size(); ++i)
      if (palette[i] == rgba) return i;
    palette.push_back(rgba);
    return palette.size() - 1;
  }
  // A horizontal quad over cell (x, z) at height y; `half_colour`, when given, paints its second triangle.
  void quad(int x, int z, float y, std::array<std::uint8_t, 4> rgba, std::uint32_t flags = 0,
            std::optional<std::array<std::uint8_t, 4>> half_colour = std::nullopt) {
    const std::size_t a = colour(rgba), b = half_colour ? colour(*half_colour) : a;
    add({{{float(x), y, float(z)}, {x + 1.0f, y, float(z)}, {x + 1.0f, y, z + 1.0f}}}, a, flags);
    add({{{float(x), y, float(z)}, {x + 1.0f, y, z + 1.0f}, {float(x), y, z + 1.0f}}}, b, flags);
  }
  // A vertical quad along the cell's north edge (its centroid inside the cell).
  void wall(int x, int z, std::array<std::uint8_t, 4> rgba) {
    const std::size_t a = colour(rgba);
    const float zz = z + 0.5f;
    add({{{float(x), 0, zz}, {x + 1.0f, 0, zz}, {x + 1.0f, 1, zz}}}, a, 0);
    add({{{float(x), 0, zz}, {x + 1.0f, 1, zz}, {float(x), 1, zz}}}, a, 0);
  }
  void add(const std::array<Vec3, 3>& p, std::size_t texel, std::uint32_t flags) {
    for (const Vec3& q : p) {
      level.indices.push_back(static_cast<std::uint32_t>(level.vertices.size()));
      level.vertices.push_back(vertex(q[0], q[1], q[2], 0, 0, flags));
      texel_of.push_back(texel);
    }
  }
  // Builds the palette strip and points every vertex at the centre of its texel.
  const CapturedLevel& finish() {
    const std::uint32_t w = static_cast<std::uint32_t>(std::max<std::size_t>(palette.size(), 1));
    level.atlas_width = w;
    level.atlas_height = 1;
    level.atlas.clear();
    for (const auto& p : palette) level.atlas.insert(level.atlas.end(), p.begin(), p.end());
    level.atlas.resize(std::size_t{w} * 4, 0);
    for (std::size_t i = 0; i < level.vertices.size(); ++i) {
      const float uv[2] = {(texel_of[i] + 0.5f) / float(w), 0.5f};
      std::memcpy(level.vertices[i].bytes.data() + 12, uv, sizeof uv);
    }
    return level;
  }
  std::vector<std::size_t> texel_of;
};

constexpr std::array<std::uint8_t, 4> kDirt{120, 90, 60, 255}, kRed{200, 30, 30, 255}, kStone{90, 90, 95, 255},
    kBlue{20, 40, 160, 255}, kMoss{60, 120, 40, 255}, kClear{0, 0, 0, 0};

inline v2a_env::GroundLayer layer(std::string material, std::optional<std::array<std::uint8_t, 4>> c) {
  v2a_env::GroundLayer g;
  g.material = std::move(material);
  if (c) g.color = Vec3{float((*c)[0]), float((*c)[1]), float((*c)[2])};
  return g;
}

inline std::size_t cell(int x, int z) { return std::size_t(z) * kGridSize + x; }

inline v2a_env::Place placed(const char* model, const char* label, float x, float z) {
  v2a_env::Place p;
  p.model = model;
  p.label = label;
  p.at = {x, z};
  return p;
}

struct DetailWorld {
  ecs::World world;
  ecs::Entity root;
  DetailWorld() {
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    root = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
  }
  struct Fixture {
    std::string name;
    engine::Vec3 at;
    float yaw;
    std::uint8_t kind;
  };
  // The physical fixtures: the light anchors that carry the fixture's bracket and flame.
  std::vector<Fixture> fixtures() {
    std::set<ecs::Entity> bodies;
    engine::render::detail::for_each<const engine::Name&, const engine::ChildOf&, ecs::With<engine::Mesh3d>>(
        world, [&](auto item) {
          auto& [n, parent] = item;
          if (n.value == "V2A physical light fixture") bodies.insert(parent.parent);
        });
    std::vector<Fixture> out;
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&,
                                     const v2a_env::EnvironmentLightAnchor&, ecs::With<V2aEnvEntity>>(
        world, [&](auto item) {
          auto& [e, n, t, a] = item;
          if (bodies.contains(e))
            out.push_back({n.value, t.translation, 2.0f * std::atan2(t.rotation.y, t.rotation.w), a.kind});
        });
    return out;
  }
  std::size_t named(std::string_view name) {
    std::size_t n = 0;
    engine::render::detail::for_each<const engine::Name&>(world, [&](auto item) {
      if (item.value == name) ++n;
    });
    return n;
  }
  EnvironmentDetailAssets assets() {
    return build_environment_detail_assets(world.resource_mut<engine::Assets<engine::Mesh>>(),
                                           world.resource_mut<engine::Assets<engine::StandardMaterial>>());
  }
};

// A dungeon room of 30 x 10 floor cells, x 10..40 and z 10..20, walled by quads 2 high, rock around it.
struct WalledRoom {
  LevelAnalysis analysis;
  v2a_env::CapturedLevel captured;
  WalledRoom() : WalledRoom(10, 10, 30, 10) {}
  WalledRoom(int c0, int r0, int w, int h) {
    room(c0, r0, w, h);
    captured.level_type = 1;
  }
  // Floor cells c0..c0+w, r0..r0+h and the four walls around them.
  void room(int c0, int r0, int w, int h) {
    for (int r = r0; r < r0 + h; ++r)
      for (int c = c0; c < c0 + w; ++c) analysis.floor[static_cast<std::size_t>(r) * kGridSize + c] = 1;
    const auto f = [](int v) { return static_cast<float>(v); };
    wall(true, f(r0), f(c0), f(c0 + w));
    wall(true, f(r0 + h), f(c0), f(c0 + w));
    wall(false, f(c0), f(r0), f(r0 + h));
    wall(false, f(c0 + w), f(r0), f(r0 + h));
  }
  void wall(bool along_x, float at, float from, float to) {
    const auto first = static_cast<std::uint32_t>(captured.vertices.size());
    for (const auto& [a, y] : {std::pair{from, 0.0f}, {to, 0.0f}, {to, 2.0f}, {from, 2.0f}})
      captured.vertices.push_back(along_x ? vertex(a, y, at) : vertex(at, y, a));
    const auto t = static_cast<std::uint64_t>(captured.indices.size() / 3);
    captured.indices.insert(captured.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    analysis.wall_triangles.insert(analysis.wall_triangles.end(), {t, t + 1});
  }
  WallInputs inputs(const LevelTopology& t) const { return {analysis.wall_triangles, t}; }
};

}  // namespace skarvendel_host::app::v2a_env_art::v2a_env_art_fixture
