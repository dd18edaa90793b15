#pragma once
// The gold-split box: a right click on a gold pile in the inventory asks how many of its coins to take
// into the hand. Digits and Backspace edit the amount (never above the pile), Enter takes that many
// (nothing for 0), Escape closes the box. Whether it is open is the panel flag `OpenPanels.goldDrop`.
#include <cstdint>
#include <string_view>

#include <SDL.h>

#include "engine/surface.hpp"

namespace morvellian {

/// Opens the box for the pile at the inventory location (7..46) holding `maximum` coins.
void OpenGoldSplit(int location, int32_t maximum);
void CloseGoldSplit();
/// While the box is open: the event goes to its number field; true when consumed.
bool HandleGoldSplitTextEvent(const SDL_Event &event);
/// Enter takes the typed coins into the hand, Escape closes the box.
void GoldSplitKeyPress(SDL_Keycode key);
/// The field's text (empty while the box is closed), the pile's location and its coins when opened.
[[nodiscard]] std::string_view GoldSplitText();
[[nodiscard]] int GoldSplitLocation();
[[nodiscard]] int32_t GoldSplitMaximum();
/// The box over the inventory panel.
void DrawGoldSplit(const Surface &out);

} // namespace morvellian
