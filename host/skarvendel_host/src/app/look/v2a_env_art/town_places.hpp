#pragma once
// The town's converted cottages, ruined houses and cathedral kept clear of the towners. The towners' tiles
// come from the host's copy of the towner table (tab-separated text, header first):
//   town_towner_positions   each towner's tile centre (column + 0.5), in table order; none when the header
//                           lacks "position_x" or "position_y"
//   parse_towner_position   one line's position from the cells at the two indices, trimmed; none when a
//                           cell is missing or not a number
//   clear_town_placements   a selected placement ("cottage..." or "ruin_house..." or exactly "cathedral", of
//                           a model with bounds) whose footprint (the bounds at scale x world scale, turned
//                           by the yaw) reaches within 0.5 tile of a towner is shifted along x or z by the
//                           shortest of the towners' clearing shifts (0.51 tile past the edge, at most 3
//                           tiles) or else shrunk by 0.95 steps while above half its scale; each change is
//                           logged, and a placement nothing clears is restored with a warning
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"

namespace skarvendel_host::app::v2a_env_art {

struct TownerPosition {
  float x = 0, y = 0;  // town tile units, the tile's centre
  friend bool operator==(const TownerPosition&, const TownerPosition&) = default;
};

// The built-in towner table: the header and the twelve towners of the classic town.
std::string_view builtin_towner_table();
std::vector<TownerPosition> town_towner_positions(std::string_view table = builtin_towner_table());
std::optional<TownerPosition> parse_towner_position(std::string_view line, std::size_t x_index, std::size_t y_index);

void clear_town_placements(std::span<v2a_env::Place> placements, const v2a_env::EnvFile& contract, float world_scale,
                           std::span<const TownerPosition> towners);

}  // namespace skarvendel_host::app::v2a_env_art
