#pragma once
// The enemy health bar at the top centre of the classic view (Gameplay option "Enemy Health Bar"): for
// the monster under the cursor in the dungeon, a framed bar with its name, a multiplier when its life
// exceeds its maximum, its resistances and immunities once it is known, an optional frame in its class's
// colour and, in a party game, a tag per player showing who has hit it.
#include <array>
#include <cstdint>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

struct Monster;

struct MonsterHealthBarArt {
	OwnedClxSpriteSet box;
	OwnedClxSpriteSet bar;
	/// The bar recoloured for a monster with a multiplier (234-236 become 185-187).
	OwnedClxSpriteSet multipliedBar;
	OwnedClxSpriteSet resistances;
	OwnedClxSpriteSet tags;
};
extern MonsterHealthBarArt HealthBarArt;

/// The recolouring of the multiplied bar: every index to itself but 234, 235, 236 to 185, 186, 187.
[[nodiscard]] std::array<uint8_t, 256> MultipliedBarColours();

/// Loads the five pieces while the option is on (a missing file is fatal).
void LoadMonsterHealthBarArt();
void FreeMonsterHealthBarArt();
/// The option's change callback: while a game runs, loads the art when on and frees it when off.
void OnEnemyHealthBarOptionChanged();

/// The life shown: the part of the current life within one maximum, how many whole maximums lie above
/// it, and the bar's width in pixels of the full width.
struct HealthBarFill {
	int32_t life;
	int32_t multiplier;
	int width;
};
[[nodiscard]] HealthBarFill ComputeHealthBarFill(int32_t life, int32_t maximum, int fullWidth);

/// The palette index of a monster class's frame (Undead 248, Demon 232, Animal 150); any other class is
/// fatal ("Invalid monster class: " and its number).
[[nodiscard]] uint8_t MonsterClassFrameColour(uint8_t monsterClass);

/// Draws the bar of the monster under the cursor (nothing while the option is off, in town or with none).
void DrawMonsterHealthBar(const Surface &out);

} // namespace morvellian
