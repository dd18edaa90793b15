#pragma once
// Connects the HD tiles (render3d/hd_tiles.hpp) to the world drawing, through the HD view services, and
// to the host's HD frame record, through its frame sources: the quads, the active tile set's pages and
// images, the viewport and the draw-order map.
namespace morvellian {

/// Installs both at the embedded start-up.
void InstallHdTileServices();

} // namespace morvellian
