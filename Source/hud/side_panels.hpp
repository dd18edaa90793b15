#pragma once
// The side panels' common rules (which side is open is panels/panel_state.hpp's): opening and closing
// the character panel (which may show another player's hero), and whether the screen has the classic size
// on which the side panels cover half of the view.
namespace morvellian {

/// Closes the quest log, the chat and text input, the stash and the visual store, and opens the
/// character panel.
void OpenCharacterPanel();
/// Closes the character panel; after inspecting another player the local player is shown again and,
/// unless a portrait click started a new inspection, "Stopped inspecting players." is shown for 3500 ms.
void CloseCharacterPanel();

/// The screen is no wider than the main panel and no taller than its height plus 352 (640 x 480).
[[nodiscard]] bool IsClassicViewSize();

} // namespace morvellian
