#pragma once
// The host frame record: after each tick the host reads one `HostFrame` with the level mesh block, the
// entity and light lists, the classic interface as an RGBA layer with the rectangle changed since the
// previous read, and the sound events queued since then (each delivered once).
//
// The interface layer is kept up to date by the game thread at every presented frame; the record is
// filled on the host thread between ticks. Lists are refilled in place and never freed.
#include <cstdint>
#include <span>

#include <SDL.h>

#include "host_interface/frame_lists.hpp"
#include "host_interface/host_api.hpp"

namespace morvellian {

/// Fills the process-wide record and returns it.
HostFrame *BuildHostFrame();

/// On the game thread, once per presented frame: converts the 8-bit output surface through its palette
/// into the RGBA layer and grows the changed rectangle. In the 3D view the game view's black pixels become
/// transparent: the whole surface while the classic interface is hidden, else the rows above the panel.
/// Only the pixels whose index (or coverage) changed since the last update are converted again; a new
/// palette, transparency or size converts the whole layer.
void UpdateHostUiLayer();

/// After the view code cleared the top rows of a surface: when the coverage mask covers that very surface,
/// its first min(rows, mask rows) rows become ' ' (nothing drawn there), so the layer converts them anew.
void MarkClearedViewRows(const SDL_Surface *surface, int rows);

/// Clears the flag that the sound events were handed over in this tick.
void ResetFrameSoundHandover();

/// The lists of the last `BuildHostFrame`.
std::span<const HostEntity> HostEntityList();
std::span<const HostSpriteRef> HostSpriteRefList();

} // namespace morvellian
