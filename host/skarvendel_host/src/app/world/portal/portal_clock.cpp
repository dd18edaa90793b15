/*
 * Advances the portal clock by choosing one of four cases a frame, in this order: resynchronise,
 * stand still, add whole ticks, or interpolate between ticks.
 */
#include "app/world/portal/portal_clock.hpp"

#include <algorithm>

namespace skarvendel_host::app::portal {

namespace {
constexpr double kTick = 0.05;
}

float step_portal_clock(PortalClock& c, const PortalClockInputs& in) {
  const bool held_now = in.core_paused || (in.menu_open && !in.multiplayer);
  const bool frozen = in.time_travel_hold || held_now;
  // This wraps to a huge number when the tick goes back, which is harmless because that case
  // resynchronises.
  const std::uint32_t delta = in.tick - c.last_tick;
  const bool resync =
      !c.initialised || in.tick < c.last_tick || in.revision != c.last_revision || (delta >= 5 && !held_now && !c.held);
  if (resync) {
    c.seconds = in.tick * kTick;
    c.interpolation = 0;
    c.value = static_cast<float>(c.seconds);
  } else if (frozen) {
    // The interpolated part is folded into the seconds once, so the picture doesn't jump back when
    // the clock stops.
    c.seconds += c.interpolation;
    c.interpolation = 0;
    c.value = static_cast<float>(c.seconds);
  } else if (delta > 0) {
    c.seconds += c.stopped ? kTick : kTick * delta;
    c.interpolation = 0;
    c.value = static_cast<float>(c.seconds);
  } else {
    c.interpolation = std::min(std::max(in.frame_delta, 0.0f) + c.interpolation, static_cast<float>(kTick));
    c.value = static_cast<float>(c.seconds + c.interpolation);
  }
  c.last_tick = in.tick;
  c.last_revision = in.revision;
  c.initialised = true;
  c.stopped = frozen;
  c.held = held_now;
  return c.value;
}

}  // namespace skarvendel_host::app::portal
