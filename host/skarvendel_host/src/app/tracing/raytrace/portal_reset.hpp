#pragma once
// A town portal closing near the player changes the lit scene at once: the lighting's temporal history
// would smear the vanished light over many frames. reset_histories_on_portal_expiry tracks the portal
// missiles (types 10 and 65) within 14 units of the focus and, when one that stood still is gone, resets
// the lighting's, the denoiser's and the anti-aliasing's histories on the main camera once.
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

namespace skarvendel_host::app::raytrace {

struct TrackedPortal {
  std::uint32_t id = 0;
  engine::Vec3 position;
  bool stationary = false;
};

struct PortalTracking {
  std::vector<TrackedPortal> portals;
  bool valid = false;
  std::uint32_t level_generation = 0;
  std::uint8_t level_type = 0, level_number = 0;
};

// One frame of the tracking: the new list replaces `tracking`; true when a tracked stationary portal
// near `focus` vanished from `current` (id, position) in the same scene.
bool track_portals(PortalTracking& tracking, const std::vector<std::pair<std::uint32_t, engine::Vec3>>& current,
                   engine::Vec3 focus, std::uint32_t level_generation, std::uint8_t level_type,
                   std::uint8_t level_number);

void reset_histories_on_portal_expiry(ecs::World& world);

}  // namespace skarvendel_host::app::raytrace
