#pragma once
// What the actor presentation takes from the crowd's CPU profile: the sample of one system run.
#include <optional>
#include <string_view>

#include "app/crowd/crowd_gpu/profile.hpp"

namespace skarvendel_host::app::crowd_gpu {

// Adds the time since `start` under `system` (nothing without a start) and reports it in the profile's
// log line when its window is over.
inline void profile_crowd_system(std::string_view system, std::optional<CrowdClock::time_point> start,
                                 CrowdCpuProfile& profile) {
  record(profile, system, start);
}

}  // namespace skarvendel_host::app::crowd_gpu
