#pragma once
// The shared clock of the portal cards: the core's 20 Hz tick (0.05 s a tick) with the frame time since the
// tick last advanced, capped at one tick. It resynchronises to tick x 0.05 on the first step, on a new level
// revision, when the tick goes back and after a jump of 5 or more ticks outside a hold. While frozen (the
// time-travel view holds the core, the core is paused, or the single-player in-game menu is open) it stands
// where the interpolation had brought it; the first running step after a stop adds one tick however many
// ticks passed.
#include <cstdint>

namespace skarvendel_host::app::portal {

struct PortalClock {
  double seconds = 0;
  std::uint32_t last_tick = 0;
  std::uint32_t last_revision = 0;
  float interpolation = 0;
  float value = 0;
  bool stopped = false;
  bool held = false;
  bool initialised = false;
};

struct PortalClockInputs {
  std::uint32_t tick = 0, revision = 0;
  bool core_paused = false;       // the core's interface reports the game paused
  bool menu_open = false;         // the in-game menu or a Survivors modal is open
  bool multiplayer = false;       // an open menu does not stop a multiplayer game
  bool time_travel_hold = false;  // the time-travel view holds the core
  float frame_delta = 0;
};

// Advances the clock by one frame; returns the value handed to the shader.
float step_portal_clock(PortalClock& clock, const PortalClockInputs& in);

}  // namespace skarvendel_host::app::portal
