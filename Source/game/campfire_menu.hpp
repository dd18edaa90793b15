#pragma once
// The Survivors Campfire, the screen between hunts: the meta progress of the Survivors profile (Soul
// Shards, hunts, victories, bests), the four camp upgrades for sale, the difficulty, the auto-melee option,
// and the starts of a solo hunt, a cooperative hunt and the camp shop. Every change goes through the
// profile's own operations (survivors/survivors_profile.hpp), which write it at once and leave their
// outcome in the status line that the rebuilt screen shows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "menus/list_screen.hpp"

namespace morvellian {

struct SurvivorsProfile;

/// The codes of the Campfire's entries.
inline constexpr int32_t CampfireStartHunt = 0;
inline constexpr int32_t CampfireFirstUpgrade = 1; ///< 1..4: the camp upgrades 0..3
inline constexpr int32_t CampfireDifficulty = 5;
inline constexpr int32_t CampfireAutoMelee = 6;
inline constexpr int32_t CampfireBack = 7;
inline constexpr int32_t CampfireCoopHunt = 8;
inline constexpr int32_t CampfireCampShop = 9;

/// The code of the entry the player chose; -1 while the Campfire runs.
extern int32_t CampfireChoice;

/// The menu name of a difficulty: "Normal", "Nightmare", "Hell".
[[nodiscard]] std::string SurvivorsDifficultyName(uint32_t difficulty);

/// The Campfire's screen for the profile, with the status line and the 640 x 480 interface rectangle's
/// origin; each entry's value is its code.
[[nodiscard]] ListScreen BuildCampfireScreen(const SurvivorsProfile &profile, const std::string &status, int32_t originX, int32_t originY);

/// The code of the list entry at `index`.
[[nodiscard]] int32_t CampfireCodeOfEntry(std::size_t index);

/// Carries out a code that keeps the Campfire open (1..6); the others change nothing.
void ApplyCampfireChoice(int32_t code);

/// Runs the Campfire (front-end screen kind 5, the previous kind restored after). True when a hunt, the
/// cooperative hunt or the camp shop was chosen (`CampfireChoice` 0, 8 or 9); false when the player went
/// back to the main menu (Esc, or 7) or asked to quit (`CampfireChoice` 7; the quit is put back as an event
/// for the main menu).
bool CampfireMenu();

} // namespace morvellian
