#pragma once
// The least main menu's way into play until the front end exists: a host's start request ("--host-hero",
// "--host-resume-last") picks a single-player game and the requested hero, found or created in the save
// storage; the game then starts with that hero's record. Saved heroes keep only their summary so far, so
// the record is made anew from its class and name.
#include <cstddef>

namespace morvellian {

/// The records of the player table: every network slot, else the hero and its two companion slots, else
/// (a Survivors run without SK_QUILLIMAR_SOLO_PARTY) the hero alone.
[[nodiscard]] std::size_t GamePlayerTableLength();

/// The game's session runner for the least main menu: consumes the host's start request once, then plays
/// the games of the menu choice.
bool RunMainMenuChoice(bool newGame, bool singlePlayer);
/// Sizes the player table for the game and puts the chosen hero into the local slot; nothing when no hero
/// was chosen.
void SetUpChosenHero();

} // namespace morvellian
