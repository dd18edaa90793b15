#pragma once
// The host's names of host interface records that host_interface/host_api.hpp declares under the core's
// names.
#include <cstddef>
#include <cstdint>

#include "host_interface/host_api.hpp"

// The HD 2D frame record is the core's (host_api.hpp); the host reads it under these names.
using HostHdImageRecord = HdImageRecord;
using HostHdLayerRecord = HdLayerRecord;
using HostHdMap = HdMapRecord;
using HostHdFrame = HdFrameRecord;
