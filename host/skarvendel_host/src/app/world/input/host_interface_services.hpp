#pragma once
// What the autoplay driver and the hover picking take from the host embedding interface: the core frame's
// 40-byte entity entry, under the name their code uses for it.
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::input {

using HostEntityEntry = HostEntity;

}  // namespace skarvendel_host::app::input
