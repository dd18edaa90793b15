#pragma once
// What a companion does each game tick: its reflexes first, then the external program's step while one is
// in force, otherwise its party order by the built-in rules: pick a target, strike when it can, walk to a
// spot it can strike from, block for the leader, close in, regroup or catch up. It acts only through the
// ordinary player operations (walk paths, attacks, spells, standing), so its record then moves and fights
// like any player's. Distances are Chebyshev distances between tiles.
#include <cstdint>

#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// One tick of the companion's thinking; called for slot 1 then slot 2 at the start of every tick.
void CompanionThink(Player &companion, CompanionOrder &record);
/// Carries out the external program's step.
void ExecuteBridgeStep(Player &companion, CompanionOrder &record);
/// Starts the companion's attack on the monster (arrow, Firebolt or swing); false when it cannot.
bool CompanionStrike(Player &companion, CompanionOrder &record, int monster);
/// The monster is usable and within the companion's reach with a clear line (of monsters too when it is
/// the ordered target).
[[nodiscard]] bool CanHit(const Player &companion, int monster, bool orderedTarget);
/// Every class but the Sorcerer; a Sorcerer that can cast Firebolt, or lacks only mana and carries a mana
/// potion.
[[nodiscard]] bool HasSpellMana(const Player &companion);
/// The best monster to work on near the centre; -1 none (always in town).
[[nodiscard]] int PickTarget(const Player &companion, const CompanionOrder &record, Point centre, int radius);
/// The damage already on its way to the monster, in 1/64 points.
[[nodiscard]] int32_t ExpectedDamageOn(int monster, const Player &leader);
/// A Warrior's way to its target (block for the leader or close in); true when it acted.
bool MeleeApproach(Player &companion, CompanionOrder &record, int monster);
/// A walk of at most 3 steps towards the monster; true when one was planned.
bool CloseIn(Player &companion, CompanionOrder &record, int monster);
/// A walk to one of the first 6 free tiles within the radius of the leader; true when one was planned.
bool Regroup(Player &companion, CompanionOrder &record, int radius);
/// Moves a companion that fails to close a gap of 11 tiles or more to its leader within 5 seconds next to
/// the leader; true when it did.
bool CatchUp(Player &companion, CompanionOrder &record);
/// A walk to the tile (it must be free); true when one was planned.
bool WalkTo(Player &companion, Point tile, CompanionOrder &record);
/// A walk to the first free tile at exactly the radius around the tile; true when one was planned.
bool WalkNear(Player &companion, Point tile, int radius, CompanionOrder &record);
/// The Rogue and the Sorcerer shoot; every other class fights in melee.
[[nodiscard]] bool IsRangedCompanion(const Player &player);
/// A ranged attack or a spell is under way.
[[nodiscard]] bool IsShooting(const Player &player);
[[nodiscard]] bool HasWalkPath(const Player &player);
/// Index 0..199, in play, at least one whole hit point and not talking.
[[nodiscard]] bool IsMonsterUsable(int monster);
/// The bridge's step is not done, belongs to the current order serial and is younger than 3 seconds.
[[nodiscard]] bool IsStepInForce(const CompanionOrder &record);
/// Ends the step with the reason at the current tick.
void EndCompanionStep(CompanionOrder &record, std::string_view reason);
/// The companion's player record is in play on the current level and, in a dungeon, alive.
[[nodiscard]] bool IsCompanionOnLevel(const Player &companion);

} // namespace morvellian
