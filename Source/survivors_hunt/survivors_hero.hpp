#pragma once
// The remembered Survivors hero: the name and class of the hero created for a Survivors game, kept for the
// rest of the process. A Survivors hunt starts with a fresh level-1 hero of that class and name; no hero
// save file is made.
#include <cstdint>
#include <string>
#include <string_view>

namespace morvellian {

struct Player;

/// The hero dialog's create callback in the Survivors mode: remembers the name and class and makes player
/// slot 0 a new level-1 hero of the class with the name (at most 31 bytes, never cutting a UTF-8 sequence).
bool RememberSurvivorsHero(std::string_view name, uint8_t heroClass);
/// Makes the player a new level-1 hero of the remembered class and name; nothing while none is remembered.
void RestoreSurvivorsHero(Player &player);
[[nodiscard]] bool HasRememberedSurvivorsHero();
[[nodiscard]] const std::string &RememberedSurvivorsHeroName();
[[nodiscard]] uint8_t RememberedSurvivorsHeroClass();
/// Forgets the remembered hero (tests).
void ForgetSurvivorsHero();

} // namespace morvellian
