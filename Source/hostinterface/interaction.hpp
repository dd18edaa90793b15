#pragma once
// The host-drawn inventory and store panels: after each tick the host copies what the panels show into an
// `InteractionSnapshot` and acts on them through revision-checked commands, which run the core's own
// inventory and store code. Which of the two panels the host draws is its choice (`HostSetNativePanels`);
// while it draws one the core does not. Host thread only, while the game thread waits.
namespace morvellian {

/// The host draws the inventory panel, and the panels may be shown now.
bool IsHostDrawingInventory();
/// The host draws the store screens, and the panels may be shown now.
bool IsHostDrawingStore();

} // namespace morvellian
