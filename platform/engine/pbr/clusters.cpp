// The lists of lights a view's fragments evaluate, grouped so that the shader runs each group through a
// loop of its own and samples shadow maps only for lights that have one: on a device that runs every
// branch of a fragment shader for all its lanes (the software renderer does), a light without a map then
// costs no shadow taps. Directional lights are listed once for every fragment. Clustered (a ClusterConfig),
// each froxel lists the point and spot lights whose range sphere meets its box in view space; unclustered,
// one froxel over the whole view lists them all; either way those with a shadow map come first.

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "engine/pbr/pbr_internal.hpp"

namespace engine::inline pbr::detail {

namespace {

// A point of the view at normalised device (x, y) and view depth d (positive, along -Z).
Vec3 unproject(const ExtractedView& v, float x, float y, float d) {
  const Mat4& p = v.clip_from_view;
  if (v.orthographic) return {(x - p.w_axis.x) / p.x_axis.x, (y - p.w_axis.y) / p.y_axis.y, -d};
  return {x * d / p.x_axis.x, y * d / p.y_axis.y, -d};
}

}  // namespace

std::vector<std::uint32_t> cluster_lists(const ExtractedView& view, const std::optional<ClusterConfig>& config,
                                         const std::vector<ExtractedLight>& lights, std::span<const int> light_maps) {
  std::vector<std::uint32_t> out(kClusterHeaderWords, 0);
  const auto mapped = [&](std::size_t i) { return i < light_maps.size() && light_maps[i] >= 0; };
  const auto local = [&](std::size_t i) { return lights[i].is_point() || lights[i].is_spot(); };
  // The directional lights, those with a shadow map and those without, listed for every fragment.
  std::vector<std::uint32_t> indices;
  for (int with_map = 1; with_map >= 0; --with_map) {
    out[with_map ? 8 : 10] = static_cast<std::uint32_t>(indices.size());
    for (std::uint32_t i = 0; i < lights.size(); ++i)
      if (!local(i) && sends_light(lights[i]) && mapped(i) == (with_map == 1)) indices.push_back(i);
    out[with_map ? 9 : 11] = static_cast<std::uint32_t>(indices.size()) - out[with_map ? 8 : 10];
  }
  // The point and spot lights in the order each froxel lists them: those with a shadow map first.
  std::vector<std::uint32_t> order;
  for (int with_map = 1; with_map >= 0; --with_map)
    for (std::uint32_t i = 0; i < lights.size(); ++i)
      if (local(i) && sends_light(lights[i]) && mapped(i) == (with_map == 1)) order.push_back(i);
  const auto mapped_count = [&](const std::vector<std::uint32_t>& list) {
    return static_cast<std::uint32_t>(
        std::count_if(list.begin(), list.end(), [&](std::uint32_t i) { return mapped(i); }));
  };
  if (!config || !config->enabled) {
    // One froxel over the whole view that lists every point and spot light (its depth bounds only keep
    // the shader's slice arithmetic finite).
    out[0] = out[1] = out[2] = 1;
    out[4] = std::bit_cast<std::uint32_t>(1.0f);
    out[5] = std::bit_cast<std::uint32_t>(2.0f);
    out[6] = std::bit_cast<std::uint32_t>(std::log(2.0f));
    out.insert(out.end(), {static_cast<std::uint32_t>(indices.size()), static_cast<std::uint32_t>(order.size()),
                           mapped_count(order)});
    out.insert(out.end(), indices.begin(), indices.end());
    out.insert(out.end(), order.begin(), order.end());
    return out;
  }
  const std::uint32_t nx = std::clamp(config->x, 1u, 64u), ny = std::clamp(config->y, 1u, 64u),
                      nz = std::clamp(config->z, 1u, 128u);
  const float near = std::max(config->near, 1e-4f), far = std::max(config->far, near * 1.001f);
  const float log_ratio = std::log(far / near);
  out[0] = nx;
  out[1] = ny;
  out[2] = nz;
  out[3] = 1u | (config->debug_light_counts ? 2u : 0u);
  out[4] = std::bit_cast<std::uint32_t>(near);
  out[5] = std::bit_cast<std::uint32_t>(far);
  out[6] = std::bit_cast<std::uint32_t>(log_ratio);
  const std::size_t clusters = std::size_t{nx} * ny * nz;
  // The depth bounds of a slice: the first starts at the camera, the last runs on without end.
  auto slice_depth = [&](std::uint32_t k) { return near * std::exp(log_ratio * static_cast<float>(k) / nz); };
  const Affine3 view_from_world = view.world_from_view.inverse();
  // A froxel's box in view space, between view depths d0 and d1.
  auto froxel_box = [&](std::uint32_t j, std::uint32_t t, float d0, float d1) {
    const float x0 = -1 + 2.0f * t / nx, x1 = -1 + 2.0f * (t + 1) / nx;
    const float y0 = -1 + 2.0f * j / ny, y1 = -1 + 2.0f * (j + 1) / ny;
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (float dd : {d0, d1})
      for (float yy : {y0, y1})
        for (float xx : {x0, x1}) {
          const Vec3 q = unproject(view, xx, yy, dd);
          lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
          hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    return std::pair{lo, hi};
  };
  // The boxes of every slice but the last (whose far side each light that reaches it sets), worked out
  // once, when a light first reaches their slice.
  std::vector<std::pair<Vec3, Vec3>> boxes(clusters);
  std::vector<bool> slice_boxed(nz, false);
  std::vector<std::vector<std::uint32_t>> lists(clusters);
  for (std::uint32_t i : order) {
    const auto& l = lights[i];
    const Vec3 c = view_from_world.transform_point({l.position.x, l.position.y, l.position.z});
    const float r = l.range, d = -c.z;
    if (d + r <= 0) continue;  // wholly behind the camera
    // The slices the sphere's depth reaches.
    auto slice_of = [&](float depth) -> std::uint32_t {
      if (depth <= near) return 0;
      return std::min(nz - 1, static_cast<std::uint32_t>(std::floor(std::log(depth / near) / log_ratio * nz)));
    };
    const std::uint32_t k0 = slice_of(d - r), k1 = slice_of(d + r);
    for (std::uint32_t k = k0; k <= k1; ++k) {
      const bool last = k + 1 == nz;
      const float d0 = k == 0 ? 0.0f : slice_depth(k), d1 = last ? std::max(far, d + r) : slice_depth(k + 1);
      const std::size_t first = std::size_t{k} * ny * nx;
      if (!last && !slice_boxed[k]) {
        for (std::uint32_t j = 0; j < ny; ++j)
          for (std::uint32_t t = 0; t < nx; ++t) boxes[first + std::size_t{j} * nx + t] = froxel_box(j, t, d0, d1);
        slice_boxed[k] = true;
      }
      for (std::uint32_t j = 0; j < ny; ++j)
        for (std::uint32_t t = 0; t < nx; ++t) {
          const std::size_t n = first + std::size_t{j} * nx + t;
          const auto [lo, hi] = last ? froxel_box(j, t, d0, d1) : boxes[n];
          // The squared distance from the sphere's centre to the box.
          const float ex = std::max({lo.x - c.x, 0.0f, c.x - hi.x}), ey = std::max({lo.y - c.y, 0.0f, c.y - hi.y}),
                      ez = std::max({lo.z - c.z, 0.0f, c.z - hi.z});
          if (ex * ex + ey * ey + ez * ez <= r * r) lists[n].push_back(i);
        }
    }
  }
  // Triples (offset, count, those with a map), then the indices: the global lists' first.
  const std::size_t triples = out.size();
  out.resize(triples + clusters * 3, 0);
  for (std::size_t n = 0; n < clusters; ++n) {
    out[triples + 3 * n] = static_cast<std::uint32_t>(indices.size());
    out[triples + 3 * n + 1] = static_cast<std::uint32_t>(lists[n].size());
    out[triples + 3 * n + 2] = mapped_count(lists[n]);
    indices.insert(indices.end(), lists[n].begin(), lists[n].end());
  }
  out.insert(out.end(), indices.begin(), indices.end());
  return out;
}

ViewLightReach view_light_reach(std::span<const std::uint32_t> lists, const std::vector<ExtractedLight>& lights,
                                std::span<const int> light_maps, std::uint32_t cascades) {
  ViewLightReach reach;
  if (lists.size() < kClusterHeaderWords) return reach;
  reach.lists = cascades == 1 ? std::uint32_t{kOneCascade} : 0u;
  if (lists[9]) reach.lists |= kDirectionalMappedLights;
  if (lists[11]) reach.lists |= kDirectionalUnmappedLights;
  const std::size_t clusters = std::size_t{lists[0]} * lists[1] * lists[2];
  const std::size_t indices = kClusterHeaderWords + 3 * clusters;
  if (lists.size() < indices) return ViewLightReach{};
  if (clusters > 1) reach.lists |= kFroxelLists;
  std::vector<bool> listed(lights.size(), false);
  for (std::size_t n = 0; n < clusters; ++n) {
    const std::uint32_t offset = lists[kClusterHeaderWords + 3 * n], count = lists[kClusterHeaderWords + 3 * n + 1],
                        with_map = lists[kClusterHeaderWords + 3 * n + 2];
    if (with_map) reach.lists |= kLocalMappedLights;
    if (count > with_map) reach.lists |= kLocalUnmappedLights;
    for (std::uint32_t k = 0; k < count && indices + offset + k < lists.size(); ++k)
      if (const std::uint32_t i = lists[indices + offset + k]; i < lights.size()) listed[i] = true;
  }
  for (std::size_t i = 0; i < lights.size(); ++i)
    if (listed[i]) {
      const Vec4& p = lights[i].position;
      reach.locals.push_back({{p.x, p.y, p.z}, lights[i].range, i < light_maps.size() && light_maps[i] >= 0});
    }
  return reach;
}

std::uint32_t ViewLightReach::lists_for(const std::optional<Aabb>& box) const {
  if (!box) return lists;
  std::uint32_t out = lists & (kDirectionalMappedLights | kDirectionalUnmappedLights | kFroxelLists | kOneCascade);
  const Vec3 lo = box->min(), hi = box->max();
  for (const Sphere& s : locals) {
    const std::uint32_t bit = s.mapped ? kLocalMappedLights : kLocalUnmappedLights;
    if (out & bit) continue;
    // The squared distance from the centre to the box; a range that is not a number reaches everything.
    const float ex = std::max({lo.x - s.center.x, 0.0f, s.center.x - hi.x}),
                ey = std::max({lo.y - s.center.y, 0.0f, s.center.y - hi.y}),
                ez = std::max({lo.z - s.center.z, 0.0f, s.center.z - hi.z});
    if (!(ex * ex + ey * ey + ez * ez > s.range * s.range)) out |= bit;
  }
  return out & lists;
}

Aabb world_box(const Aabb& local, const Affine3& m) {
  return {m.transform_point(local.center), m.x_axis.abs() * local.half_extents.x +
                                               m.y_axis.abs() * local.half_extents.y +
                                               m.z_axis.abs() * local.half_extents.z};
}

}  // namespace engine::inline pbr::detail
