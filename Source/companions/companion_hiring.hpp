#pragma once
// The companions of a solo party as heroes: hiring one in town for gold, creating its hero with its kit,
// dismissing it, bringing the party along when a game starts or is loaded, placing a companion next to
// the local hero, and the slots' part of a saved game. Also the queries of the hirelings of a multiplayer
// game that the orders read.
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

/// `HireCompanion`'s results.
enum class HireResult : int {
	Hired = 0,
	NotPossibleHere = 1,
	NoFreeSlot = 2,
	ClassAlreadyHired = 3,
	NotEnoughGold = 4,
};

/// The price of a companion for a hero of the character level: 2 x (5 L (L + 5) + 10), L at least 1.
[[nodiscard]] int32_t CompanionHirePrice(int characterLevel);
/// Hires a companion of class 0, 1 or 2 for the local player in town; nothing changes unless hired.
HireResult HireCompanion(Player &player, uint8_t heroClass);
/// Creates the companion hero of the class at the leader's level, with its kit; the game's random
/// sequence is left as it was.
void SetupCompanionHero(const Player &leader, Player &companion, uint8_t heroClass);
/// The companion's weapon, shield, armour and helm by its class and attributes (a worn one of the same
/// base is repaired), and a belt of healing (and for a Sorcerer mana) potions.
void EquipCompanion(Player &companion);
/// The base item of the kind (0 weapon, 1 shield, 2 armour, 3 helm) a companion of its class and base
/// attributes would carry: the best qualifying row, the earlier on equal values; -1 for none.
[[nodiscard]] int16_t ChooseCompanionItem(const Player &companion, int kind);
/// The local player lets the companion of the slot go; false when that is not possible.
bool DismissCompanion(const Player &player, int slot);

/// Both slots' flags cleared; in a solo game of three records, records 1 and 2 fresh.
void ClearCompanionSlots();
/// A companion read from a saved game: hired, down as stored (a down one without life), at the hero's
/// character level, not yet in play.
void RestoreCompanionSlot(int slot, bool down);
/// At a game's start and after a load: the party comes along (Survivors: the Rogue and the Sorcerer are
/// created next to the hero; otherwise each hired companion is revived and re-kitted in town, or placed
/// or marked down in a dungeon).
void BringCompanionsAlong();
/// Full life and mana, standing.
void ReviveCompanionHero(Player &companion);
/// After a level change of the hero: each hired companion not marked down comes along and is placed next
/// to the hero; in a dungeon one with less than one point of life is marked down and stays. Survivors runs
/// are left alone.
void BringCompanionsToNewLevel();
/// Puts the companion of the slot on the first free tile within 4 tiles of the local hero; false when
/// none is free (the companion stays where it was).
bool PlaceCompanionNearLeader(int slot);
/// The owner of the hireling that plays this record; otherwise the local player.
[[nodiscard]] Player *CompanionLeader(const Player &player);

// The hirelings of a multiplayer game.
/// The player index of the first active hireling of the local player; 0 none.
[[nodiscard]] int OwnHirelingIndex();
[[nodiscard]] bool IsOwnHireling(int index);
/// The hireling id of the record, 0 none.
[[nodiscard]] int32_t HirelingIdOf(const Player &player);
/// A hireling's hero (classes 0, 1 and 2 only); records of hireling ids no longer listed are forgotten.
bool CreateHirelingCompanion(const Player &leader, Player &companion, uint8_t heroClass);

} // namespace morvellian
