#pragma once
// What the level art application takes from the load timing: the timer of the whole application and the
// laps of its phases, recorded only while load timing is switched on.
#include <optional>
#include <string_view>

#include "app/frame/load_timing.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The named timer started now; none while load timing is off.
inline std::optional<loading::LoadTimer> begin_load_timer(std::string_view name) {
  return loading::start_load_timer(name);
}

// The time since `mark` recorded under the phase's name, and `mark` moved to now.
inline void mark_load_phase(loading::LoadClock::time_point& mark, std::string_view phase) {
  loading::record_load_lap(mark, phase);
}

}  // namespace skarvendel_host::app::v2a_env_art
