#pragma once
// The occlusion fade as the modules below it see it: how far the cover between the camera and the hero is
// faded (0 solid .. 1 fully faded). The occlusion fade (app/look/occlusion_fade) keeps `OcclusionFadeShown`
// up to date whenever it decides the cover; a missing one counts as solid.
namespace skarvendel_host::app::occlusion_fade {

struct OcclusionFadeShown {
  float strength = 0;
};

}  // namespace skarvendel_host::app::occlusion_fade
