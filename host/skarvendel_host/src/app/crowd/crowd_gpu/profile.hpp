#pragma once
// CPU time of the GPU crowd's systems, reported per system every two seconds. Each system keeps its own
// CrowdCpuProfile between runs: it takes crowd_profile_start() at the beginning of a run (an instant only
// while SKARVENDEL_GPU_CROWD_PROFILE is set, to any value, also an empty one) and hands it to record()
// with its name at the end. The first sample at least 2 whole seconds after a window opened writes
//   GPU crowd CPU: system=prepare_models samples=125 mean_ms=0.412 max_ms=1.930
// at info level to skarvendel_host::app::crowd_gpu and opens the next window.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace skarvendel_host::app::crowd_gpu {

inline constexpr std::string_view kCrowdLog = "skarvendel_host::app::crowd_gpu";
inline constexpr const char* kCrowdProfileVariable = "SKARVENDEL_GPU_CROWD_PROFILE";

using CrowdClock = std::chrono::steady_clock;

struct CrowdCpuProfile {
  std::optional<CrowdClock::time_point> window_start;  // none until the first sample
  std::uint64_t samples = 0;
  std::chrono::nanoseconds total{0}, maximum{0};
};

// Now, when the profile variable is present (looked up on every call); none otherwise.
std::optional<CrowdClock::time_point> crowd_profile_start();

// The clock readings the profile has taken in this process (without the variable there are none).
std::uint64_t crowd_profile_clock_reads();

// Adds the sample from `start` to now (nothing without a start) and reports when the window is over.
void record(CrowdCpuProfile& profile, std::string_view system, std::optional<CrowdClock::time_point> start);
// The same with the end of the sample given.
void record_until(CrowdCpuProfile& profile, std::string_view system, std::optional<CrowdClock::time_point> start,
                  CrowdClock::time_point now);

}  // namespace skarvendel_host::app::crowd_gpu
