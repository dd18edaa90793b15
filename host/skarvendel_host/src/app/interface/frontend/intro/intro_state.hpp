#pragma once
// The introduction's state: its clock, its overlay's entities and its flags, with the start values of
// the two environment switches. `SKARVENDEL_SKIP_INTRO` exactly "1" or "true" skips the introduction;
// `SKARVENDEL_INTRO_CAPTURE_FRAME` (an unsigned decimal below 1200, one optional "+") holds an offscreen
// capture run on that frame.
#include <array>
#include <cstdint>
#include <optional>

#include "ecs/world.hpp"

namespace skarvendel_host::app::frontend::intro {

struct IntroState {
  std::optional<std::uint32_t> capture_frame;
  std::optional<ecs::Entity> root, portrait, logo;
  std::array<float, 2> layout_size{0, 0};  // viewport the overlay was laid out for
  float elapsed = 0;                       // intro clock, seconds
  float waited = 0;                        // seconds played while the art was not loaded
  std::uint32_t last_pad_buttons = 0;
  bool playing = false;
  bool input_held = false;  // the intro, or an open front-end modal, took this frame's input
  bool armed = false;       // the intro starts the next time the core shows its main menu
  bool voice_started = false;
};

// The state for these switch values (null: unset).
IntroState intro_state_from_values(const char* skip_intro, const char* capture_frame);
// The state from the process environment, read once when the resource is made.
IntroState intro_state_from_env();

}  // namespace skarvendel_host::app::frontend::intro
