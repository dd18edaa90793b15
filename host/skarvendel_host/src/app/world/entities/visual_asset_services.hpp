#pragma once
// What the entity visuals' spawner takes from the module's shared visual resources: the fire plate's mesh
// and material, under the name the spawner uses for them.
#include "app/world/entities/visuals.hpp"

namespace skarvendel_host::app::entities {

using FireAssets = FirePlateAssets;

}  // namespace skarvendel_host::app::entities
