#pragma once
// Experience and the character level: experience from kills and scripts (scaled by the level difference,
// capped in multiplayer and at the table's end), level-ups with their attribute points, life and mana, the
// raising of companions to a level with the points spent by class weights, and the per-tick validation of
// the local player against the limits.
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

inline constexpr int MaxSpellLevel = 15;

/// The number of experience thresholds (at most 255).
[[nodiscard]] uint8_t GetMaximumCharacterLevel();
/// The experience at which the player rises to the next level.
[[nodiscard]] uint32_t GetNextExperienceThreshold(const Player &player);

/// Gives (levelDifference / 10 + 1) x experience where this machine decides the player, or with `everyPeer`
/// on every peer that runs the grant (a lockstep peer running another hero's use of a shrine); nothing for
/// a dead hero, in a Survivors run or at the maximum level.
void AddPlayerExperience(Player &player, uint32_t experience, int levelDifference, bool everyPeer = false);
/// As `AddPlayerExperience` at level difference 0 but without the multiplayer limit: for grants of a fixed
/// amount, such as a shrine's.
void AddUnlimitedPlayerExperience(Player &player, uint32_t experience, bool everyPeer = false);
/// Splits a kill's experience among the players of the mask (the local player alone in single player). In a
/// lockstep game every peer gives each hero of the mask on this level its share (and its level-ups) alike.
void ShareKillExperience(int monsterLevel, uint32_t experience, uint32_t playerMask);
void RaiseCharacterLevel(Player &player);
/// Raises a companion or hireling to the level, spending its points by its class's weights.
void RaiseCharacterLevelTo(Player &player, int level);
void DistributeStatPoints(Player &player);
/// `_pLevel` = level within 1 .. the maximum.
void SetPlayerCharacterLevel(Player &player, int level);
/// The local player's level, experience, gold piles, base attributes and spell levels within the limits.
void ValidateLocalPlayer();

} // namespace morvellian
