#pragma once
// What the core state mirror takes from the host embedding interface's frame record: the light entry it
// copies into the mirror's light records.
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::time_travel {

// A light of the host frame: position (x, height, z), radius, colour, ownership flags and owning entity.
using HostLightEntry = ::HostLight;

}  // namespace skarvendel_host::app::time_travel
