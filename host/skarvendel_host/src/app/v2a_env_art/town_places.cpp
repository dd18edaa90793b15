/*
 * Walks a copy of the places and changes those whose model name begins with one of two prefixes,
 * is known to the contract, and whose ground rectangle comes too near a towner. covers_any is the
 * one test used throughout: first on the place as given, then on ring positions, then on smaller
 * scales, and the search ends at the first clear answer. The result keeps the number and order of
 * the input places.
 */
#include "app/v2a_env_art/town_places.hpp"

#include <array>
#include <cmath>

#include "app/v2a_env/structure.hpp"
#include "log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env_art";

// With start position 0, rfind can match only at the front, so the rest of the string is not
// searched.
bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// `s` is the full scale, the contract's times the place's. The comparisons are strict: for a
// rectangle from x 2 to 5, a towner counts between 1.6 and 5.4, and one exactly on that edge is
// clear. Without towners the answer is false.
bool covers_any(const v2a_env::EnvModel& model, float x, float z, float yaw, float s, std::span<const Towner> towners) {
  const v2a_env::Structure r = v2a_env::structure_from_bounds(model.bounds_min, model.bounds_max, x, z, yaw, s);
  for (const Towner& t : towners)
    if (t.x > r.min_x - kTownerClearance && t.x < r.max_x + kTownerClearance && t.z > r.min_z - kTownerClearance &&
        t.z < r.max_z + kTownerClearance)
      return true;
  return false;
}

// The eight directions tried on each ring, the axis directions first.
constexpr std::array<std::array<float, 2>, 8> kDirections = {{{1, 0},
                                                              {-1, 0},
                                                              {0, 1},
                                                              {0, -1},
                                                              {0.70710678f, 0.70710678f},
                                                              {-0.70710678f, 0.70710678f},
                                                              {0.70710678f, -0.70710678f},
                                                              {-0.70710678f, -0.70710678f}}};
// Each factor applies to the place's own scale, not to the previous try: a scale of 2 gives 1.8,
// 1.6, 1.4 and 1.2.
constexpr std::array<float, 4> kShrink = {0.9f, 0.8f, 0.7f, 0.6f};

}  // namespace

std::vector<v2a_env::Place> clear_town_places_of_towners(std::span<const v2a_env::Place> places,
                                                         std::span<const Towner> towners,
                                                         const v2a_env::EnvFile& contract) {
  std::vector<v2a_env::Place> out(places.begin(), places.end());
  auto log = module_logger(kModule);
  for (v2a_env::Place& place : out) {
    if (!starts_with(place.model, "cottage") && !starts_with(place.model, "ruin_house")) continue;
    const auto it = contract.models.find(place.model);
    if (it == contract.models.end()) continue;
    const v2a_env::EnvModel& model = it->second;
    const float yaw = place.yaw;
    const auto [x0, z0] = place.at;
    if (!covers_any(model, x0, z0, yaw, contract.scale * place.scale, towners)) continue;
    bool cleared = false;
    float x = x0, z = z0, scale = place.scale;
    // The nearest spot first: rings of half a tile, the place keeping its size.
    for (int ring = 1; ring <= 8 && !cleared; ++ring)
      for (const auto& d : kDirections) {
        // Diagonal steps have unit length too, so a ring is a circle: ring 3 is 1.5 tiles out,
        // about 1.06 tiles along each axis on a diagonal.
        const float cx = x0 + d[0] * 0.5f * static_cast<float>(ring);
        const float cz = z0 + d[1] * 0.5f * static_cast<float>(ring);
        if (!covers_any(model, cx, cz, yaw, contract.scale * scale, towners)) {
          x = cx;
          z = cz;
          cleared = true;
          break;
        }
      }
    // Then smaller, where it stands.
    for (const float f : kShrink) {
      // Shrinking is tried only after all 64 ring positions fail; x and z then still hold the
      // starting point, so the place stays put.
      if (cleared) break;
      if (!covers_any(model, x0, z0, yaw, contract.scale * place.scale * f, towners)) {
        scale = place.scale * f;
        cleared = true;
      }
    }
    if (!cleared) {
      log->info("V2A town: {} still covers a towner", place.label);
      continue;
    }
    log->info("V2A town: {} moved ({:.2f}, {:.2f}) -> ({:.2f}, {:.2f}), scale {:.3f} -> {:.3f}, clear of towners",
              place.label, x0, z0, x, z, place.scale, scale);
    place.at = {x, z};
    place.scale = scale;
  }
  return out;
}

}  // namespace skarvendel_host::app::v2a_env_art
