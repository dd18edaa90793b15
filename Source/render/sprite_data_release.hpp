#pragma once
// Reports of sprite data to the installed host render hooks (engine/host_render_hooks.hpp).
//
// Every owner of sprite data calls `NotifySpriteDataFreed` immediately before it frees a buffer, so that
// whatever the HD layer keyed on the buffer's address is dropped before the address can be reused.
// Sprite loaders call `NotifySpriteDataLoaded` once per buffer they produce. With no table installed
// both do nothing.
#include <cstdint>

namespace morvellian {

void NotifySpriteDataFreed(const uint8_t *data, uint64_t byteSize);

/// listCount 0: the buffer is one sprite list; k: a sheet of k lists.
void NotifySpriteDataLoaded(const char *path, const uint8_t *data, uint64_t byteSize, uint16_t listCount);

} // namespace morvellian
