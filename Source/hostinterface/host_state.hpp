#pragma once
// Saving and restoring the running game's state for the host (its time-travel checkpoints and the
// state self-test). A state is the bytes of a complete save archive: the hero's archive with the current
// game, hero and stash written into it, through a scratch file in a per-process cache folder. A state is
// taken at most once per tick (the size query and the copy see the same bytes).
#include <cstdint>
#include <string>

extern "C" {

/// Saves the game state into the buffer; a null buffer or a short capacity asks for the size. Returns
/// the size, 0 when no state can be taken (no level runs, multiplayer, a Survivors run, no local player).
uint32_t HostSaveState(uint8_t *buffer, uint32_t capacity);
/// Restores a state taken by `HostSaveState`; false (with the reason logged) when it cannot.
bool HostLoadState(const uint8_t *data, uint32_t size);

} // extern "C"

namespace morvellian {

/// Drops the cached saved state; called after every tick, when the game moved on.
void InvalidateSavedHostState();
/// The per-process scratch folder of the states (created on first use), ending in '/'.
[[nodiscard]] const std::string &HostCacheFolder();
/// Deletes the cache folder with everything in it (the host's shutdown).
void RemoveHostCacheFolder();

} // namespace morvellian
