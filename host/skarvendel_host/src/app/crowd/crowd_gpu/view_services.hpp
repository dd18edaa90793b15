#pragma once
// What the crowd gameplay takes from the 3D views' setup: whether any light probe lights the views.
#include "app/crowd/impostor/view_signature.hpp"

namespace skarvendel_host::app::crowd_gpu {

inline bool has_light_probes(const impostor::RenderConfig& views) { return impostor::any_light_probe(views); }

}  // namespace skarvendel_host::app::crowd_gpu
