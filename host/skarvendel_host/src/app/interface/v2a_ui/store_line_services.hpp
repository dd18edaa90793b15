#pragma once
// What the store panel's line keys take from the host embedding interface: the store line record of the
// interaction snapshot.
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_ui {

// One store screen line of the interaction snapshot: its number (0 to 103), layout, text and whether the
// pointer can choose it.
using HostStoreLine = ::SnapshotStoreEntry;

}  // namespace skarvendel_host::app::v2a_ui
