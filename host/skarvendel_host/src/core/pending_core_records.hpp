#pragma once
// The host interface's records and entry functions that the host reads but hostinterface/host_api.hpp
// does not declare yet. When host_api.hpp gains them, this header is replaced by its declarations and
// the host's stand-ins of the missing entries (pending_core_entries.cpp) go away with it.
#include <cstddef>
#include <cstdint>

#include "hostinterface/host_api.hpp"

// The HD 2D frame record is the core's (host_api.hpp); the host reads it under these names.
using HostHdImageRecord = HdImageRecord;
using HostHdLayerRecord = HdLayerRecord;
using HostHdMap = HdMapRecord;
using HostHdFrame = HdFrameRecord;

extern "C" {

/// The entity id of the nearest object of the type (-1: any closed door) that the local hero can walk to;
/// 0 when there is none or no game runs.
uint32_t HostFindNearestObject(int32_t objectType);

}  // extern "C"
