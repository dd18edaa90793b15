#pragma once
// The values a player derives from the equipped items: current attributes, life and mana maxima,
// resistances, light radius, damage, armour, special effects, blocking and the graphic variant.
// `RecalculatePlayerItems` recomputes all of them from scratch after every change of equipment, stats or
// item states; nothing derived is updated in place. It also keeps each item's `statFlag` current (for the
// local player every carried item's).
#include <cstdint>

namespace morvellian {

struct Player;

/// The largest gold pile of the local player: 5000, or 10000 while the amulet slot holds Auric.
extern int32_t GoldPileLimit;

void RecalculatePlayerItems(Player &player, bool loadGraphics);
/// The requirement pass over the seven equipped items.
void UpdateEquipmentRequirements(Player &player);
/// The totals pass (hero creation calls it directly).
void RecalculateItemTotals(Player &player, bool loadGraphics);
/// `_pDamageMod` and the class's armour adjustments.
void ApplyClassDamageModifier(Player &player);
/// Stores `_pGfxNum` (weapon | armour) and reloads the graphics when it changed and loading is asked.
void SetPlayerGraphicVariant(Player &player, uint8_t weapon, uint8_t armour, bool loadGraphics);
/// The nine frame counts from the class animation table, for the player's level and graphic variant.
void SetPlayerAnimationFrames(Player &player);

} // namespace morvellian
