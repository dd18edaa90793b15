#pragma once
// The open chat line over the main panel: the typed text with its cursor, and either the companion order
// hint or one talk button per other player with the player's name.
#include <cstdint>
#include <string_view>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The typed text's box on the main panel (relative to its corner): the text is word-wrapped in it.
inline constexpr Rectangle ChatTextBox { 200, 10, 250, 39 };
/// The palette colour behind selected text.
inline constexpr uint8_t ChatSelectionColour = 142;

/// The longest start of the text that, word-wrapped, fits the box (no character is split).
[[nodiscard]] std::string_view ChatTextThatFits(std::string_view text);
/// Draws the open box; a typed line that no longer fits is cut to what fits first.
void DrawChatBox(const Surface &out);

} // namespace morvellian
