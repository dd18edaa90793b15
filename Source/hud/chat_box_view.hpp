#pragma once
// The open chat line over the main panel: the typed text with its cursor, and either the companion order
// hint or one talk button per other player with the player's name.
#include "engine/surface.hpp"

namespace morvellian {

void DrawChatBox(const Surface &out);

} // namespace morvellian
