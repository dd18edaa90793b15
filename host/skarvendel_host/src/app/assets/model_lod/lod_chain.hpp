#pragma once
// Simplified index lists of one indexed triangle mesh, each with the geometric error it introduces.
//   build_lod_chain      per request (ratio of the full index count, relative target error), from the full
//                        list: kept when it saves at least 20 % of the indices of the last kept level and its
//                        error is finite; errors never decrease along the chain; empty for a mesh that fails
//                        a check (index count, index bounds, finite positions and normals, normal weight)
//   lod_target_index_count  ratio x count truncated, rounded down to a multiple of 3, at least 3
//   decode_index_words   consecutive little-endian u32 words; a 1-3 byte remainder is ignored
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace skarvendel_host::app::model_lod {

using Vec3f = std::array<float, 3>;

struct LodRequest {
  float ratio = 0;         // wanted share of the full index count, in (0, 1)
  float target_error = 0;  // the simplifier's relative error bound (a fraction of the mesh extent)
};

struct LodLevel {
  std::vector<std::uint32_t> indices;  // into the unchanged vertices of the source mesh
  float error = 0;                     // in the mesh's own units
  friend bool operator==(const LodLevel&, const LodLevel&) = default;
};

// The levels the environment models ask for, and the weight of their normals.
inline constexpr std::array<LodRequest, 3> kModelLodRequests{{{0.5f, 0.004f}, {0.2f, 0.015f}, {0.07f, 0.05f}}};
inline constexpr float kModelLodNormalWeight = 0.02f;

std::size_t lod_target_index_count(float ratio, std::size_t index_count);
// Whether a simplified list of `returned` indices with absolute error `error` is worth a level after one
// of `previous` indices.
bool lod_level_worth_keeping(std::size_t returned, std::size_t previous, float error);

std::vector<LodLevel> build_lod_chain(std::span<const Vec3f> positions, std::optional<std::span<const Vec3f>> normals,
                                      std::span<const std::uint32_t> indices, std::span<const LodRequest> requests,
                                      float normal_weight);

std::vector<std::uint32_t> decode_index_words(std::span<const std::uint8_t> bytes);

}  // namespace skarvendel_host::app::model_lod
