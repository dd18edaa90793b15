#pragma once
// Saving and restoring the running game's state for the host (its time-travel checkpoints and the
// state self-test). A state is the bytes of a complete save archive: the hero's archive with the current
// game, hero and stash written into it, through a scratch file in a per-process cache folder. A state is
// taken at most once per tick (the size query and the copy see the same bytes).
#include <string>

#include "host_interface/host_api.hpp"

namespace morvellian {

/// Drops the cached saved state; called after every tick, when the game moved on.
void InvalidateSavedState();
/// The per-process scratch folder of the states (created on first use), ending in '/'.
[[nodiscard]] const std::string &HostCacheFolder();
/// Deletes the cache folder with everything in it (the host's shutdown).
void RemoveHostCacheFolder();

} // namespace morvellian
