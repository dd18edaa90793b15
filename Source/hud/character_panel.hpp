#pragma once
// The character panel: the left-hand panel with the hero's name, class, level, experience, attributes,
// gold, armour, hit chance, damage, life, mana and resistances. Its background, with a framed value box
// for every entry that shows a value and every entry's translated label, is built once when the control
// panel is set up and drawn every frame.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// One entry of the panel: its label (may be empty), the top-left of its value box relative to the panel
/// (for an entry without one, the left end of its label's box), the box's width (0: none), the width
/// the label may take (0: no wrapping), and whether it shows a value.
struct CharacterPanelEntry {
	const char *label;
	Point position;
	int boxLength;
	int labelWidth;
	bool hasValue;
};

/// The 28 entries; the y of entries 5, 6 and 16 depends on the language and is set by the build.
extern std::array<CharacterPanelEntry, 28> CharacterPanelEntries;

/// The prepared background (one frame, 320 x 352 with the shipped art).
extern OwnedClxSpriteList CharacterPanelArt;

/// The language's code starts with "zh", "ja" or "ko".
[[nodiscard]] bool IsCjkLanguage();

/// Builds the background from "data\charbg.clx" and the value box caps; the text names the first art file
/// that could not be loaded.
std::expected<void, std::string> BuildCharacterPanelArt();
void FreeCharacterPanelArt();

/// The entry's translated label, wrapped to its label width, beside its value box (right-aligned 2
/// pixels, or 3 outside Chinese, Japanese and Korean, left of it) or centred in its label box; a black
/// copy 2 pixels left and 2 lower first.
void DrawPanelEntryLabel(const Surface &out, const CharacterPanelEntry &entry);

/// Draws the background at the left panel's place.
void DrawCharacterPanel(const Surface &out);

} // namespace morvellian
