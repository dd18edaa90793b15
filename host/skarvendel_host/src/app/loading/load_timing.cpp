/*
 * Gathers named durations from any thread in one mutex-guarded list, as long as an environment
 * variable read once per process switches it on.
 */
#include "app/loading/load_timing.hpp"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "files/utf8.hpp"

namespace skarvendel_host::app::loading {

namespace {

std::mutex& timing_mutex() {
  // Built on first use, so recording also works during static initialisation.
  static std::mutex m;
  return m;
}

std::vector<LoadTiming>& timing_list() {
  static std::vector<LoadTiming> list;
  return list;
}

}  // namespace

bool load_timing_switch(const char* value) {
  // Unset, invalid UTF-8 and exactly "0" mean off; "00" or "false" mean on.
  return value != nullptr && files::is_valid_utf8(value) && std::string_view(value) != "0";
}

bool load_timing_enabled() {
  static const bool enabled = load_timing_switch(std::getenv("SKARVENDEL_LOAD_TIMING"));
  return enabled;
}

void record_load_timing(std::string_view name, double milliseconds) {
  if (!load_timing_enabled()) return;
  std::lock_guard lock(timing_mutex());
  timing_list().push_back({std::string(name), milliseconds});
}

std::vector<LoadTiming> take_load_timings() {
  std::lock_guard lock(timing_mutex());
  // Empties the list under the lock, so an entry is handed out once.
  return std::exchange(timing_list(), {});
}

}  // namespace skarvendel_host::app::loading
