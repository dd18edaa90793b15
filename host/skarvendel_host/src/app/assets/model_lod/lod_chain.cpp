/*
 * Turns one triangle mesh into a chain of shorter index lists over the same vertices.
 * build_lod_chain checks the mesh, simplifies the full list once per request, drops results that
 * save too little and reorders the kept ones for the vertex cache. Starting from the full list
 * each time keeps errors from adding up between levels.
 */
#include "app/assets/model_lod/lod_chain.hpp"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>

namespace skarvendel_host::app::model_lod {

namespace {

bool all_finite(std::span<const Vec3f> v) {
  return std::all_of(v.begin(), v.end(),
                     [](const Vec3f& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); });
}

// Finite and not negative; negative zero passes.
bool finite_non_negative(float x) { return std::isfinite(x) && x >= 0.0f; }

}  // namespace

// A ratio of 0.07 on 1000 indices wants 70 and gives 69, that is 23 triangles. The floor of 3 asks
// for one triangle at least.
std::size_t lod_target_index_count(float ratio, std::size_t index_count) {
  const float wanted = ratio * static_cast<float>(index_count);
  const std::size_t count = wanted > 0.0f ? static_cast<std::size_t>(wanted) : 0;
  return std::max<std::size_t>(count / 3 * 3, 3);
}

// After a level of 500 indices the next may have at most 400; 420 is refused.
bool lod_level_worth_keeping(std::size_t returned, std::size_t previous, float error) {
  return returned > 0 && static_cast<float>(returned) <= 0.8f * static_cast<float>(previous) && std::isfinite(error);
}

std::vector<LodLevel> build_lod_chain(std::span<const Vec3f> positions, std::optional<std::span<const Vec3f>> normals,
                                      std::span<const std::uint32_t> indices, std::span<const LodRequest> requests,
                                      float normal_weight) {
  const std::size_t vertices = positions.size();
  if (vertices == 0 || indices.empty() || indices.size() % 3 != 0) return {};
  if (std::any_of(indices.begin(), indices.end(), [&](std::uint32_t i) { return i >= vertices; })) return {};
  if (!all_finite(positions)) return {};
  if (normals && (normals->size() != vertices || !all_finite(*normals))) return {};
  if (!finite_non_negative(normal_weight)) return {};
  // The simplifier reports errors relative to the mesh extent; this factor turns them into mesh
  // units.
  const float scale = meshopt_simplifyScale(positions.data()->data(), vertices, sizeof(Vec3f));
  // Finite positions can still lie so far apart that their extent overflows.
  if (!std::isfinite(scale)) return {};

  // The simplifier at hand weighs positions only: the normals take part in the checks above and in the
  // cache key, not in the choice of edges to collapse.
  std::vector<LodLevel> chain;
  std::size_t previous = indices.size();
  float running = 0.0f;
  // The simplifier may need room for the whole input list, whatever the target.
  std::vector<std::uint32_t> scratch(indices.size());
  for (const LodRequest& request : requests) {
    // The negated range test also rejects a NaN ratio.
    if (!(request.ratio > 0.0f && request.ratio < 1.0f) || !finite_non_negative(request.target_error)) continue;
    const std::size_t target = lod_target_index_count(request.ratio, indices.size());
    float result_error = 0.0f;
    // Locked borders keep open edges in place, so neighbouring primitives that meet there do not
    // come apart.
    const std::size_t n =
        meshopt_simplify(scratch.data(), indices.data(), indices.size(), positions.data()->data(), vertices,
                         sizeof(Vec3f), target, request.target_error, meshopt_SimplifyLockBorder, &result_error);
    const float error = result_error * scale;
    // `previous` stays as it was on a skip, so the next request is measured against the last kept
    // level.
    if (!lod_level_worth_keeping(n, previous, error)) continue;
    LodLevel level;
    level.indices.resize(n);
    meshopt_optimizeVertexCache(level.indices.data(), scratch.data(), n, vertices);
    // Raw errors of 0.02 then 0.01 are stored as 0.02 and 0.02. select_lod_by_error stops at the
    // first level that fails, which needs this order.
    running = std::max(running, error);
    level.error = running;
    previous = n;
    chain.push_back(std::move(level));
  }
  return chain;
}

std::vector<std::uint32_t> decode_index_words(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::uint8_t* b = bytes.data() + 4 * k;
    words[k] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  }
  return words;
}

}  // namespace skarvendel_host::app::model_lod
