#pragma once
// What the occluded-actor silhouettes take from the render mode: the host's current mode, the silhouettes
// showing only in the 3D view.
#include "app/frame/render_mode/render_mode.hpp"

namespace skarvendel_host::app::occluded_silhouette {

using RenderModeState = render_mode::RenderMode;

}  // namespace skarvendel_host::app::occluded_silhouette
