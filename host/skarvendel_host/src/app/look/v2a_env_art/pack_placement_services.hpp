#pragma once
// What the environment application takes from the HD 3D pack's world extras: the pack's model placements,
// whose ground points it keeps clear and whose revision tells it when they changed.
#include "app/world/world_extras/world_extras.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The pack's placement list and its revision counter, which changes when the list changes.
using PackPlacements = world_extras::WorldExtras;

}  // namespace skarvendel_host::app::v2a_env_art
