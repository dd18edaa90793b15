#pragma once
// Connects the HD tiles (level_mesh/hd_tiles.hpp) and the HD sprite overlay of heroes and town people
// (host_interface/hd_sprites.hpp) to the world drawing, through the HD view services, and to the host's
// HD frame record, through its frame sources: the quads, the active tile set's pages and
// images, the viewport and the draw-order map; and the HD interface (level_mesh/hd_ui.hpp) the same way: its
// tracker layers, owner map and translation tables, its frame finish and its refreshes.
namespace morvellian {

/// Installs both at the embedded start-up, right after the pack choice; starts the HD interface first.
void InstallHdTileServices();

} // namespace morvellian
