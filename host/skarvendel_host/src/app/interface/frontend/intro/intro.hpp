#pragma once
// The skippable introduction over the first main menu: a near-black overlay with the animated queen
// portrait, the logo and the hint "ESC / ENTER / CLICK TO SKIP", with an optional voice-over. It plays 6
// seconds of animation time, or until a fresh key, click or pad press; while it plays it takes the whole
// frame's input.
//   advance_intro  start, clock, skip, end, input capture and the voice-over (second of the front-end chain)
//   run_intro      the overlay, rebuilt when the viewport changes (seventh of the chain)
#include <array>

#include "app/interface/frontend/canvas.hpp"
#include "app/interface/frontend/intro/intro_state.hpp"
#include "ecs/world.hpp"

namespace skarvendel_host::app::frontend::intro {

// Marker of the voice-over entity.
struct IntroVoice {};

inline constexpr float kIntroSeconds = 6.0f, kIntroArtWait = 90.0f;
inline constexpr CanvasRect kIntroPortrait{623, 35, 977, 665}, kIntroLogo{510, 625, 1090, 821},
    kIntroHint{1090, 838, 1490, 876};

// The held capture clock: with n = floor(6 fps) (saturating), (min(n - 1, frame) + 0.125) / fps.
float capture_elapsed(float fps, std::uint32_t frame);

// The fresh pad bits of the record folded into the front end's navigation bits.
std::uint32_t intro_nav_bits(std::uint32_t pad_buttons);

void advance_intro(ecs::World& world);
void run_intro(ecs::World& world);

}  // namespace skarvendel_host::app::frontend::intro
