#pragma once
// The marker on the entity root of a portal missile: the entity spawner (app/world/entities) sets it on the
// roots of the core's town portal (missile type 10, class 0) and red quest portal (type 65, class 1);
// the portal module gives each marked root its aperture card. A header of its own beside the modules, so
// that neither module includes the other.
#include <cstdint>

namespace skarvendel_host::app::portal {

inline constexpr std::uint32_t kTownPortalType = 10, kRedPortalType = 65;

struct PortalVisual {
  bool red = false;  // the red portal (class 1); else the town portal (class 0)
};

}  // namespace skarvendel_host::app::portal
