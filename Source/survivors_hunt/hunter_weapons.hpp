#pragma once
// A hunter's weapons firing on their own: the Fortitude ward, Renewal, the Warbow's damage, the cooldowns,
// the target list and each weapon's missile pattern, with the cap on a hero's own live missiles.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Missile;

inline constexpr size_t HeroMissileCap = 320;

/// One weapon tick of the selected hunter.
void ProcessHunterWeapons(uint32_t now, uint32_t tickRate, uint32_t level);
/// Fires the weapon of the selected build; false when it found no target.
bool FireHunterWeapon(uint32_t id, uint32_t level, uint32_t tickRate);
/// The monsters a weapon may aim at, best first.
[[nodiscard]] std::vector<uint32_t> CollectWeaponTargets(bool undeadOnly);
/// One missile of the selected hunter's weapon; none off the map or when the kind is refused.
Missile *SpawnWeaponMissile(int kind, Point from, Point to, int damage, uint32_t rank);
/// The weapon's damage for the selected build at the hunter's level.
[[nodiscard]] uint32_t HunterWeaponDamage(uint32_t id, uint32_t level);

} // namespace morvellian
