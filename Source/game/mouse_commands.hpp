#pragma once
// Mouse buttons in a running game: the left button works the interface and, over the game view, sends
// the hero's command for the click (walk, pick up, talk, attack, operate, drop); the right button casts
// the readied spell or uses items; during a Survivors draft the buttons choose the offers.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The button whose press started a mouse command: 0 none, 1 left, 2 right.
extern uint8_t MouseButtonHeld;
/// The hero's repeatable mouse command: 0 none, 1 walk, 2 spell, 3 spell at a monster, 4 spell at a
/// player, 5 attack, 6 attack a monster, 7 attack a player, 8 operate an object.
extern int32_t LastMouseCommand;

enum MouseCommand : int32_t {
	MouseCommandNone = 0,
	MouseCommandWalk = 1,
	MouseCommandSpell = 2,
	MouseCommandSpellMonster = 3,
	MouseCommandSpellPlayer = 4,
	MouseCommandAttack = 5,
	MouseCommandAttackMonster = 6,
	MouseCommandAttackPlayer = 7,
	MouseCommandOperate = 8,
};

/// The SDL button number (1 left, 3 right, 4 the first extra button) and the modifier state.
void HandleGameMouseDown(uint8_t button, uint16_t modState);
void HandleGameMouseUp(uint8_t button, uint16_t modState);
void PressLeftMouse(uint16_t modState);
void ReleaseLeftMouse(uint16_t modState);
void PressRightMouse(bool shift, bool ctrl);
/// The hero's command for a left click over the game view.
void PrimaryClickCommand(bool shift);
/// Once per game tick while the button (or a pad action) that started a command is held: sends the last
/// mouse command again when the hero can change its action and its target is still there (no door is
/// operated twice, a walk only towards a new approach tile).
void RepeatHeldMouseAction();
[[nodiscard]] bool IsLastMouseActionWalk();

/// The rectangle of draft card `index` (above 2 taken as 2) on a screen of the size, and of its banish
/// button; the draft is drawn and hit-tested with both.
[[nodiscard]] Rectangle SurvivorsDraftCardRect(uint32_t index, int width, int height);
[[nodiscard]] Rectangle SurvivorsDraftBanishButtonRect(uint32_t index, int width, int height);
/// The Survivors draft's element at a point: 0-2 a card, 3 and 4 the buttons under the cards, 5-7 the
/// small button of card 0-2, -1 nothing.
[[nodiscard]] int SurvivorsDraftHitTest(Point pointer, int width, int height);
/// A draft is on screen: the in-game menu and the visual store are closed and a draft is pending or the
/// run is over (won or lost).
[[nodiscard]] bool IsSurvivorsDraftOnScreen();

/// The local hero uses a ranged weapon (the low four bits of its weapon graphic are 4).
[[nodiscard]] bool HeroUsesBow();
/// The pointer lies inside the rectangle.
[[nodiscard]] bool PointerIn(const Rectangle &rect);

} // namespace morvellian
