#pragma once
// The host-drawn inventory and store panels: after each tick the host copies what the panels show into an
// `InteractionSnapshot` and acts on them through revision-checked commands, which run the core's own
// inventory and store code. Which of the two panels the host draws is its choice (`HostSetNativePanels`);
// while it draws one the core does not. Host thread only, while the game thread waits; a demo records the
// commands the core carried out and the panel choice, and a replay carries them out on the game thread.
#include <cstdint>

namespace morvellian {

/// The host draws the inventory panel, and the panels may be shown now.
bool IsHostDrawingInventory();
/// The host draws the store screens, and the panels may be shown now.
bool IsHostDrawingStore();

/// Which panels the host draws: bit 0 the inventory, bit 1 the store screens.
[[nodiscard]] uint8_t NativePanelBits();
/// Takes the host's choice of panels (bits as `NativePanelBits`).
void SetNativePanels(uint32_t bits);
/// Carries out a panel command against the game's state as it stands, without the snapshot's revision
/// check (a replayed command); false when the panels or the command do not allow it now.
bool ApplyHostPanelCommand(uint32_t type, int32_t index, float x, float y, int32_t modifiers);

} // namespace morvellian
