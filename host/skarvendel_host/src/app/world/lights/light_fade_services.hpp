#pragma once
// What the game lights and the environment spills take from the look's light weighting: the smooth fade
// of a light's intensity.
#include "nerith_look/light_weighting.hpp"

namespace skarvendel_host::app::lights {

// x clamped to 0..1, then x * x * (3 - 2x).
inline float smoothstep01(float x) { return nerith_look::smooth_fade(x); }

}  // namespace skarvendel_host::app::lights
