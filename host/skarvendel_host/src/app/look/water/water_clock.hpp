#pragma once
// The water's settings, animation clock and chunk budget.
//   water_settings      from the values of SKARVENDEL_WATER ("0"/"off" in any case: off; "low": 2
//                       subdivisions and 16 river chunks), SKARVENDEL_WATER_WAVES and SKARVENDEL_WATER_FOAM
//                       ("0"/"off": off); null or anything else keeps the defaults
//   step_water_clock    the clock follows the core's 20 Hz tick (0.05 s a tick) plus the frame time since
//                       the tick last advanced, capped at 0.05 s and not grown while the run is held; a first
//                       frame, a new level revision, a tick that goes back or jumps 5 or more resynchronises
//                       (no motion across the jump)
//   select_water_chunks which chunks are drawn: those of shown surfaces whose centre lies less than 26 units
//                       from the focus; basins first, then nearer, then lower entity id; at most 4 basin
//                       chunks and `river_budget` river chunks
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::water {

struct WaterSettings {
  std::uint32_t subdivisions = 4;
  std::uint32_t river_chunk_budget = 24;
  bool enabled = true;
  bool waves = true;
  bool foam = true;
};

WaterSettings water_settings(const char* water, const char* waves, const char* foam);
// The settings from the process environment.
WaterSettings water_settings_from_environment();

struct WaterClock {
  std::uint32_t native_tick = 0;
  std::uint32_t level_revision = 0;
  float interpolation_seconds = 0;
  float clock_seconds = 0;
  float previous_clock_seconds = 0;
  bool initialized = false;
};

void step_water_clock(WaterClock& clock, std::uint32_t tick, std::uint32_t level_revision, bool held,
                      float frame_delta_seconds);

struct ChunkCandidate {
  std::uint64_t entity = 0;  // the chunk entity's id, the last tie-break
  engine::Vec3 center_world;
  bool basin = false;
  bool surface_shown = false;
};

// One flag per chunk, in the order given: selected for drawing this frame.
std::vector<bool> select_water_chunks(const std::vector<ChunkCandidate>& chunks, engine::Vec3 focus, bool active,
                                      std::uint32_t river_budget);

}  // namespace skarvendel_host::app::water
