/*
 * Scatters grass sites over the level grid, repeatably for the same level data. Noise and a cell
 * hash thin out the cells, then two jittered points per surviving cell are tested, first against
 * the ground and then against obstacles. Sites are emitted row by row, and that order matters
 * later: the colony selection breaks distance ties by site index.
 */
#include "app/look/v2a_env_art/grass.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::uint32_t kA = 0x8DA6B343u, kB = 0xD8163841u, kM = 0x85EBCA6Bu;

// Leaves out the closing h ^= h >> 16, which the callers apply themselves, in one case after first
// taking the upper half.
std::uint32_t mix(std::uint32_t h) {
  h ^= h >> 13;
  h *= kM;
  return h;
}

bool grassy(const std::string& material) {
  return material.find("grass") != std::string::npos || material.find("moss") != std::string::npos;
}

float keep_out_radius(const std::string& model) {
  if (model == "forge") return 4.2f;
  if (model == "wagon") return 3.0f;
  if (model == "fountain") return 4.0f;
  if (model == "log_pile") return 2.2f;
  // A distance is never below zero, so other models are kept clear by their bounds alone.
  return 0.0f;
}

bool on_grass(const LevelAnalysis& a, std::span<const v2a_env::GroundLayer> layers, float px, float pz) {
  const float fc = std::floor(px), fr = std::floor(pz);
  // Written as a negated range test so that NaN fails too, before the casts to an unsigned index.
  if (!(fc >= 0 && fc < kGridSize && fr >= 0 && fr < kGridSize)) return false;
  const std::size_t cell = static_cast<std::size_t>(fr) * kGridSize + static_cast<std::size_t>(fc);
  if (!a.floor[cell] || a.water[cell] || std::fabs(a.height[cell]) > 0.03f) return false;
  if (layers.empty()) return false;
  std::size_t shown = 0;
  // Searches from the last layer down to layer 1 for one with at least half weight; layer 0 is the
  // fallback and is not weighed. With three layers the order is 2, 1, then 0 by default.
  for (std::size_t k = layers.size(); k-- > 1;)
    if (ground_layer_weight(a, k, layers, px, pz) >= 0.5f) {
      shown = k;
      break;
    }
  return grassy(layers[shown].material);
}

bool kept_out(const LevelAnalysis& a, const v2a_env::EnvFile& contract, std::span<const ::HostEntity> entities, float x,
              float z) {
  // The rectangles hold inclusive cell indices, so the far edge is one cell further on: 0.8 of
  // margin becomes 1.8 there. Cells 10 to 12 block 9.2 to 13.8.
  for (const v2a_env::IVec4& r : a.hide_rects)
    if (x >= static_cast<float>(r[0]) - 0.8f && x <= static_cast<float>(r[2]) + 1.8f &&
        z >= static_cast<float>(r[1]) - 0.8f && z <= static_cast<float>(r[3]) + 1.8f)
      return true;
  for (const v2a_env::Place& p : a.places) {
    const float dx = x - p.at[0], dz = z - p.at[1];
    if (std::hypot(dx, dz) < keep_out_radius(p.model)) return true;
    const auto model = contract.models.find(p.model);
    if (model == contract.models.end()) continue;
    // Turns the offset into the model's own axes, so that its unrotated bounds, scaled and widened
    // by 0.7, can be tested directly.
    const float theta = p.yaw * std::numbers::pi_v<float> / 180.0f, cs = std::cos(theta), sn = std::sin(theta);
    const float lx = dx * cs - dz * sn, lz = dx * sn + dz * cs;
    const float s = p.scale * contract.scale;
    const v2a_env::Vec3& lo = model->second.bounds_min;
    const v2a_env::Vec3& hi = model->second.bounds_max;
    if (lx > lo[0] * s - 0.7f && lx < hi[0] * s + 0.7f && lz > lo[2] * s - 0.7f && lz < hi[2] * s + 0.7f) return true;
  }
  for (const BridgeCandidate& b : a.bridges)
    if (std::hypot(x - b.x, z - b.z) < 2.6f) return true;
  for (const ::HostEntity& e : entities)
    if ((e.kind == 0 || e.kind == 2) && std::hypot(x - e.x, z - e.z) < 1.2f) return true;
  return false;
}

}  // namespace

std::vector<GrassSite> scatter_grass_sites(const LevelAnalysis& a, std::span<const v2a_env::GroundLayer> layers,
                                           const v2a_env::EnvFile& contract, std::span<const ::HostEntity> entities) {
  std::vector<GrassSite> sites;
  for (std::uint32_t d = 1; d <= 110; ++d)
    for (std::uint32_t c = 1; c <= 110; ++c) {
      const float fc = static_cast<float>(c), fd = static_cast<float>(d);
      // The slow noise forms broad patches and the faster one roughens their edges; the weights
      // add up to 1.
      const float n = 0.78f * value_noise(0.16f * fc + 11.7f, 0.16f * fd - 3.1f) +
                      0.22f * value_noise(0.67f * fc - 5.0f, 0.67f * fd + 9.2f);
      if (!(n > 0.49f)) continue;
      std::uint32_t h = mix((c * kA + 824452009u) ^ (d * kB - 2055495517u));
      h ^= h >> 16;
      // Drops three of the thirteen remainders, which leaves gaps inside the patches.
      if (h % 13 < 3) continue;
      // Integer division gives a block of 5 by 5 cells one shared hash and so one base variant:
      // cell (7, 12) falls in block (1, 2).
      const std::uint32_t p = mix(((c / 5) * kA - 2090906119u) ^ ((d / 5) * kB - 1223977675u));
      const std::uint32_t patch = (p ^ (p >> 16)) % 5;
      for (std::uint32_t j = 0; j < 2; ++j) {
        std::uint32_t s = mix((h * kA) ^ (j * kB - 299263481u));
        const std::uint32_t k = s >> 16;
        s ^= k;
        // The jitter of 0.18 to 0.78 keeps the point inside its cell, while the probes, 0.24
        // further out, can reach into the neighbouring cells.
        const float x = fc + 0.18f + static_cast<float>(s % 61) * 0.01f;
        const float z = fd + 0.18f + static_cast<float>((s >> 8) % 61) * 0.01f;
        const float probes[5][2] = {{x, z}, {x + 0.24f, z}, {x - 0.24f, z}, {x, z + 0.24f}, {x, z - 0.24f}};
        bool ok = true;
        for (const auto& q : probes)
          if (!on_grass(a, layers, q[0], q[1])) {
            ok = false;
            break;
          }
        if (!ok || kept_out(a, contract, entities, x, z)) continue;
        GrassSite site;
        // One remainder in eleven takes the next variant; patch is at most 4, so the result stays
        // within 0 to 5.
        site.variant = s % 11 == 0 ? patch + 1 : patch;
        site.x = x;
        // The index is in range because on_grass has already accepted this cell for the centre
        // probe.
        site.y = a.height[std::size_t{d} * kGridSize + c] + 0.006f;
        site.z = z;
        site.yaw = static_cast<float>(s % 360) * std::numbers::pi_v<float> / 180.0f;
        site.scale = static_cast<float>(k % 57) * 0.01f + 0.72f;
        sites.push_back(site);
      }
    }
  module_logger("skarvendel_host::app::v2a_env_art")
      ->info("V2A grass: {} authored-surface clump sites; at most {} rendered", sites.size(), kGrassColonyPool);
  return sites;
}

}  // namespace skarvendel_host::app::v2a_env_art
