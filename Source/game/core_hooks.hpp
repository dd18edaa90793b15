#pragma once
// The hooks through which the areas below the game read the running game and the host: the whole frame's
// renderers and what a frame asks (a game running, the input device, the host's 3D view, hidden HUD and
// pointer), what the sound requests ask (the local player's class), what the archive release asks (a
// game running, the network game to close) and what the item origin checks read of the monster tables.
namespace morvellian {

/// Installs them all; `CoreMain` does so first.
void InstallCoreHooks();

} // namespace morvellian
