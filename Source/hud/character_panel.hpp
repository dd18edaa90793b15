#pragma once
// The character panel: the left-hand panel with the hero's name, class, level, experience, attributes,
// gold, armour, hit chance, damage, life, mana and resistances. Its background, with a framed value box
// for every entry that shows a value and every entry's translated label, is built once when the control
// panel is set up and drawn every frame.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "engine/surface.hpp"
#include "players/player.hpp"
#include "fonts/fonts.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// One row of the panel: its label (a message id, translated when drawn; may be empty), the top-left of
/// its value box relative to the panel (for a header row, of its label), the box's width (0: none), the
/// width the label is wrapped to (0: no label), and what the box shows (none for a header row).
struct CharacterPanelField {
	std::string label;
	Point position;
	int boxWidth;
	int labelWidth;
	std::function<ColouredText()> value;
};

/// The 28 rows; the y of rows 5, 6 and 16 (the column headers) depends on the language and is set when
/// the background is built.
extern std::array<CharacterPanelField, 28> CharacterPanelLayout;

/// The prepared background (one frame, 320 x 352 with the shipped art).
extern OwnedClxSpriteList CharacterPanelArt;
/// The attribute buttons ("data\charbut.clx"; frame 2i + 1 up and 2i + 2 held for attribute i); empty
/// when the file is missing, and then no buttons are drawn.
extern OwnedClxSpriteSet CharacterPanelButtonArt;
/// Which attribute buttons (strength, magic, dexterity, vitality) are held down.
extern std::array<bool, 4> CharacterPanelButtonHeld;

/// The button frame drawn beside each attribute (0: none): only for the local player with points left,
/// and only beside an attribute whose base is below its class maximum.
[[nodiscard]] std::array<int, 4> AttributeButtonFrames(const Player &player, const std::array<bool, 4> &held);

/// The language's code starts with "zh", "ja" or "ko".
[[nodiscard]] bool IsCjkLanguage();

/// Builds the background from "data\charbg.clx" and the value box caps; the text names the first art file
/// that could not be loaded.
std::expected<void, std::string> BuildCharacterPanelArt();
void FreeCharacterPanel();

/// The row's translated label, wrapped to its label width, beside its value box (right-aligned 2
/// pixels, or 3 outside Chinese, Japanese and Korean, left of it) or centred in its label box; a black
/// copy 2 pixels left and 2 lower first.
void DrawCharacterPanelLabel(const Surface &out, const CharacterPanelField &field);

/// Draws the background at the left panel's place and every row's value of the inspected player (whose
/// unspent attribute points are first kept to what its attributes can still take).
void DrawCharacterPanel(const Surface &out);

} // namespace morvellian
