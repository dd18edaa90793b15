#pragma once
// The main menu's way into play (game/main_menu.hpp): the hero is chosen by `ChooseHeroForGame`
// (game/hero_choice.hpp), which takes the host's hero without a dialog. The game then starts with the
// chosen hero's record from its slot.
#include <cstddef>
#include <cstdint>

namespace morvellian {

/// The records of the player table: every network slot, else the hero and its two companion slots, else
/// (a Survivors run without SK_QUILLIMAR_SOLO_PARTY) the hero alone.
[[nodiscard]] std::size_t GamePlayerTableLength();

/// A menu choice's games: chooses the hero, then plays the games of the choice (none when the hero
/// selection was left); true to stay in the program.
bool RunMainMenuChoice(bool newGame, bool singlePlayer);
/// Sizes the player table for the game and puts the chosen hero into the local slot; nothing when no hero
/// was chosen.
void GameSetup();
/// A multiplayer game's local slot: the player table gets every network slot and the local hero's record
/// moves into `slot`, which becomes the local player's.
void MoveLocalHeroToSlot(uint8_t slot);

} // namespace morvellian
