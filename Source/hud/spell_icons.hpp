#pragma once
// The spell icons every spell display shares: the large 56-pixel icons (control panel, spell list) and
// the small 37-pixel icons (spell book, hint boxes), the frame of each spell id, and the colour
// translation that tints an icon by where the spell comes from.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "engine/surface.hpp"
#include "hud/spell_list.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The icon frame of each spell id 0..51 (the same in both icon sets).
extern const std::array<uint8_t, 52> SpellIconFrames;
/// The translation the icon drawers use; each drawer sets it with `SetSpellIconTrn` right before drawing.
extern std::array<uint8_t, 256> SpellIconTrn;

/// Rebuilds `SpellIconTrn` for the source (the spell's ramps moved to the source's colours).
void SetSpellIconTrn(SpellSource source);

/// "data\spelicon", else "ctrlpan\spelicon" (56 wide); sets the translation for skills.
std::expected<void, std::string> LoadLargeSpellIcons();
void FreeLargeSpellIcons();
/// "data\spelli2" (37 wide).
std::expected<void, std::string> LoadSmallSpellIcons();
void FreeSmallSpellIcons();

/// The spell's icon through `SpellIconTrn`, its bottom-left pixel at the point; nothing without the art
/// or for an id without a frame.
void DrawLargeSpellIcon(const Surface &out, Point bottomLeft, int spell);
void DrawSmallSpellIcon(const Surface &out, Point bottomLeft, int spell);
/// A 2-pixel frame around the icon's cell (the size of icon frame 0).
void DrawLargeSpellIconBorder(const Surface &out, Point bottomLeft, uint8_t colour);
/// The small one in the colour `SpellIconTrn`[0x92].
void DrawSmallSpellIconBorder(const Surface &out, Point bottomLeft);

} // namespace morvellian
