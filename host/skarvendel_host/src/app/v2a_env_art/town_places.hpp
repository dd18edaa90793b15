#pragma once
// The town's converted cottages and ruined houses kept clear of the towners: a place whose ground
// rectangle would cover a towner's standing point is moved (the nearest clear spot on rings of half a
// tile out to four tiles) or, failing that, shrunk, so that no towner stands inside a converted house.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "app/v2a_env/env_manifest.hpp"

namespace skarvendel_host::app::v2a_env_art {

struct Towner {
  std::string name;
  float x = 0, z = 0;  // tile units
};

// How far a towner's standing point must stay outside a house's ground rectangle, in tiles.
inline constexpr float kTownerClearance = 0.4f;

// The places with each covering cottage or ruined house moved or rescaled, logging each change (and each
// place that no position clears). Places of other models, and places of unknown models, are kept as given.
std::vector<v2a_env::Place> clear_town_places_of_towners(std::span<const v2a_env::Place> places,
                                                         std::span<const Towner> towners,
                                                         const v2a_env::EnvFile& contract);

}  // namespace skarvendel_host::app::v2a_env_art
