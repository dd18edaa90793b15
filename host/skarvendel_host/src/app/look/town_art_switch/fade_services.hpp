#pragma once
// What the town-art switch takes from the occlusion fade: its state, whose enabled flag the switch needs
// and whose town share it writes.
#include "app/look/occlusion_fade/occlusion_fade.hpp"

namespace skarvendel_host::app::town_art_switch {

using OcclusionFadeState = occlusion_fade::FadeState;

}  // namespace skarvendel_host::app::town_art_switch
