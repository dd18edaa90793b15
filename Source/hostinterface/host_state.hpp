#pragma once
// Saving and restoring the running game's state for the host. The state capture is not built yet: no
// state is produced (size 0) and nothing is restored.
#include <cstdint>

extern "C" {

/// Saves the game state into the buffer; a null buffer asks for the size. Returns the size (0: none).
uint32_t HostSaveState(uint8_t *buffer, uint32_t capacity);
/// Restores a state taken by `HostSaveState`; false when it cannot.
bool HostLoadState(const uint8_t *data, uint32_t size);

} // extern "C"

namespace morvellian {

/// Drops the cached saved state; called after every tick, when the game moved on.
void InvalidateSavedHostState();

} // namespace morvellian
