#pragma once
// The ground item labels' services from the running game (store, menu, pause, death, a held mouse
// action, Alt, the 3D view, the world view's height, the language), and the 3D host view's label
// collector: every labelled floor item on a visible tile, projected with the host camera.
namespace morvellian {

/// Installs the game's item label services (once; tests that installed their own keep them).
void InstallGameItemLabelServices();

/// The 3D host view: queues a label for each floor item that should show one, at its projected tile
/// centre, when that lies inside the world view (width x rows of the interface canvas).
void QueueItemLabelsFor3DView(int width, int rows);

} // namespace morvellian
