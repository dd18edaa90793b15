#pragma once
// Load timing: named durations in milliseconds that host modules record while the switch
// "SKARVENDEL_LOAD_TIMING" is on (set to anything but exactly "0"; read once per process, at first use).
// With the switch off recording costs one check of a flag and keeps nothing.
// Still least here: the loading screen's summary line, notes, timers and the stage marks between the
// engine's schedules come with the loading screen; until then take_load_timings drains the list.
#include <string>
#include <string_view>
#include <vector>

namespace skarvendel_host::app::loading {

struct LoadTiming {
  std::string name;
  double milliseconds = 0;
};

// The switch's rule for a value of the variable (null when unset).
bool load_timing_switch(const char* value);
bool load_timing_enabled();
void record_load_timing(std::string_view name, double milliseconds);
std::vector<LoadTiming> take_load_timings();

}  // namespace skarvendel_host::app::loading
