#pragma once
// The hint boxes above the main panel while a pad modifier is held: a diamond of four slots, one per face
// button direction, each with the icon of what that direction does (the menu navigator) or the spell of
// a hot-spell slot (the hot-spell menu).
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Icon numbers top, right, bottom, left; 6 leaves the slot empty.
using HintSet = std::array<uint8_t, 4>;
inline constexpr HintSet NavigatorLeftHints { 5, 1, 4, 0 };
inline constexpr HintSet NavigatorRightHints { 6, 6, 3, 2 };

/// "data\hintbox.clx", "data\hintboxbackground.clx" and "data\hinticons.clx"; a missing or invalid sheet
/// ends the program.
std::expected<void, std::string> LoadHintBoxArt();
void FreeHintBoxArt();

/// The boxes of the held modifiers (the caller leaves both off while the D-pad moves the pointer): the
/// navigator's two boxes, then the hot-spell box over the right one.
void DrawControllerHintBoxes(const Surface &out, bool menuNavigatorHeld, bool hotspellMenuHeld);
void DrawHintBox(const Surface &out, const HintSet &hints, Point anchor);
/// The local player's hot-spell slots 0-3 in the slots left, top, bottom, right.
void DrawSpellHintBox(const Surface &out, Point anchor);
/// The quick-spell slot (0..3) whose icon in the hot-spell box lies under the pointer, -1 for none.
[[nodiscard]] int HotSpellSlotAt(Point pointer);

} // namespace morvellian
