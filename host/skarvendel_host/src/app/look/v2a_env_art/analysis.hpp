#pragma once
// The classification of a captured classic level for its converted art: which classic triangles stay,
// which go to the converted walls or stairs or become floor decals, and which disappear; a 112 x 112 tile
// grid of floor, water, ground layer and height; each ground layer's classic colour; the places kept, the
// card-model scatter points and the bridge crossings. A pure computation with fixed iteration orders, so
// equal inputs give equal results.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_env/settings.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline constexpr int kGridSize = 112;
inline constexpr std::size_t kGridCells = std::size_t{kGridSize} * kGridSize;

// Vertex flag word bits as the core sets them.
inline constexpr std::uint32_t kFlagKeptA = 0x1;
inline constexpr std::uint32_t kFlagOverlay = 0x8;
inline constexpr std::uint32_t kFlagWater = 0x10;
inline constexpr std::uint32_t kFlagExcluded = 0x20;
inline constexpr std::uint32_t kFlagKeptB = 0x10000;
inline constexpr std::uint32_t kFlagStair = 0x20000;

enum class TriangleClass : std::uint8_t { Other, Excluded, Stair, KeptA, Overlay, Water, KeptB, Ground, Raised };

// The class of a triangle with valid indices from its vertex positions and flag words (first rule wins).
TriangleClass classify_triangle(const std::array<v2a_env::Vec3, 3>& positions,
                                const std::array<std::uint32_t, 3>& flags);

// Brightness and chroma distance of two colours with channels in 0-255.
float colour_distance(const v2a_env::Vec3& a, const v2a_env::Vec3& b);

struct BridgeCandidate {
  float x = 0, z = 0;  // tile units
  std::uint8_t water_in_z = 0;
  friend bool operator==(const BridgeCandidate&, const BridgeCandidate&) = default;
};

struct LayerColour {
  std::uint32_t present = 0;
  float r = 0, g = 0, b = 0;
  friend bool operator==(const LayerColour&, const LayerColour&) = default;
};

using CellPoint = std::array<float, 2>;  // (x, z) in tile units

struct LevelAnalysis {
  std::vector<std::uint64_t> kept_triangles;
  std::vector<std::uint64_t> wall_triangles;
  std::vector<std::uint8_t> floor = std::vector<std::uint8_t>(kGridCells, 0);
  std::vector<std::uint8_t> water = std::vector<std::uint8_t>(kGridCells, 0);
  std::vector<std::uint8_t> layer = std::vector<std::uint8_t>(kGridCells, 0);
  std::vector<float> height = std::vector<float>(kGridCells, 0.0f);
  std::vector<v2a_env::Place> places;
  std::vector<v2a_env::IVec4> hide_rects;
  std::vector<std::vector<CellPoint>> card_points;  // one list per card class
  std::vector<BridgeCandidate> bridges;
  std::vector<LayerColour> layer_colours;  // one per ground layer
  std::vector<std::uint64_t> stair_triangles;
  std::vector<std::uint64_t> decal_triangles;
  std::array<float, 2> grid_offset{};
  std::uint64_t hidden_triangles = 0;
  friend bool operator==(const LevelAnalysis&, const LevelAnalysis&) = default;
};

// `placements`: the (x, z) tile position of every HD pack placement record, in record order.
LevelAnalysis analyze_level(const v2a_env::CapturedLevel& captured, const v2a_env::EnvLevel& entry,
                            v2a_env::Priority priority, std::span<const CellPoint> placements);

}  // namespace skarvendel_host::app::v2a_env_art
