#pragma once
// The buttons of the classic panels that the pointer presses: the six buttons of the main panel, the run
// and level-up buttons above it and the character panel's four attribute buttons. A press holds the button
// under the pointer (it is drawn pressed); its action is due when it is released over the same button. The
// attribute buttons spend the hero's points here; what the other buttons open belongs to the game's input,
// which asks which button was released.
#include <cstdint>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

/// The main panel's buttons in the panel art's order.
enum class PanelButtonId : uint8_t {
	Character,
	Quests,
	Automap,
	Menu,
	Inventory,
	Spells,
};
inline constexpr int PanelButtonCount = 6;

/// A main panel button's rectangle (71 x 19) on the canvas.
[[nodiscard]] Rectangle PanelButtonRect(int button);
/// The held main panel button, -1 for none.
[[nodiscard]] int HeldPanelButton();
/// Holds the button under the pointer (`menuOnly`: only the menu button, as for a dead hero); true when
/// one is held now.
bool PressPanelButtonAt(Point pointer, bool menuOnly);
/// Lets the held button go: the button when the pointer is still over it (its action is due), else -1.
int ReleasePanelButtonAt(Point pointer);
/// The held button in its pressed look, the others as the panel art shows them.
void DrawPanelButtons(const Surface &out);

/// The readied spell's icon on the main panel (56 x 56; a click opens the spell list).
[[nodiscard]] Rectangle ReadiedSpellIconRect();

/// The level-up button above the main panel's left end: shown while the local hero is alive, has points to
/// spend and the character panel is closed.
[[nodiscard]] bool IsLevelUpButtonShown();
[[nodiscard]] Rectangle LevelUpButtonRect();
bool PressLevelUpButtonAt(Point pointer);
[[nodiscard]] bool IsLevelUpButtonHeld();
/// Lets it go; true when the pointer is still over it (the character panel is to open).
bool ReleaseLevelUpButtonAt(Point pointer);
void DrawLevelUpButton(const Surface &out);

/// The run button above the main panel's right end: shown in a single-player game with the option "Enable
/// Run" on, no side panel open and the local hero alive.
[[nodiscard]] bool IsRunButtonShown();
[[nodiscard]] Rectangle RunButtonRect();
bool PressRunButtonAt(Point pointer);
/// Lets it go; true when the pointer is still over it (running is to be toggled).
bool ReleaseRunButtonAt(Point pointer);
void DrawRunButton(const Surface &out);

/// The character panel's attribute button i (0 strength, 1 magic, 2 dexterity, 3 vitality), 41 x 22 on
/// the canvas.
[[nodiscard]] Rectangle AttributeButtonRect(int attribute);
/// The attribute buttons that can be pressed for the player: the local hero with points left, beside an
/// attribute below its class maximum.
[[nodiscard]] bool CanRaiseAttribute(const Player &player, int attribute);
/// Holds the attribute button under the pointer while the character panel is open; true when one is held.
bool PressAttributeButtonAt(Point pointer);
[[nodiscard]] bool IsAttributeButtonHeld();
/// Lets the held button go; released over it, the attribute takes one point, or with `all` every point
/// it can still take (the points are sent as the attribute command and leave the hero's unspent points).
void ReleaseAttributeButtonsAt(Point pointer, bool all);
/// The centre of the first attribute button that can be pressed (for the pad's focus); none: (-1, -1).
[[nodiscard]] Point FirstRaisableAttributeButtonCentre();

/// Every button let go (a new game, the panels closed).
void ResetPanelControls();

} // namespace morvellian
