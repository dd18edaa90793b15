#pragma once
// The floor animation kinds of items: the file under items\ of each kind, its frame count and the
// sounds of its drop and of its move into the belongings. The first 35 kinds exist in every game, the
// rest only with the expansion's rules.
#include <array>
#include <cstdint>

namespace morvellian {

inline constexpr int FloorAnimationKinds = 43;
inline constexpr int ClassicFloorAnimationKinds = 35;

struct FloorAnimationKindRow {
	const char *name;
	int8_t frames;
	int16_t dropSound;
	int16_t inventorySound;
};

// clang-format off
inline constexpr std::array<FloorAnimationKindRow, FloorAnimationKinds> FloorAnimationKindTable { {
	{ "armor2", 15, 19, 39 }, { "axe", 13, 13, 32 }, { "fbttle", 16, 22, 42 }, { "bow", 13, 17, 36 },
	{ "goldflip", 10, 30, 30 }, { "helmut", 13, 18, 37 }, { "mace", 13, 29, 49 }, { "shield", 13, 26, 46 },
	{ "swrdflip", 13, 29, 49 }, { "rock", 20, 24, 44 }, { "cleaver", 13, 13, 32 }, { "staff", 13, 28, 48 },
	{ "ring", 13, 23, 43 }, { "crownf", 13, 18, 37 }, { "larmor", 13, 20, 40 }, { "wshield", 13, 26, 46 },
	{ "scroll", 13, 25, 45 }, { "fplatear", 13, 19, 39 }, { "fbook", 13, 16, 35 }, { "food", 1, 20, 39 },
	{ "fbttlebb", 16, 22, 42 }, { "fbttledy", 16, 22, 42 }, { "fbttleor", 16, 22, 42 }, { "fbttlebr", 16, 22, 42 },
	{ "fbttlebl", 16, 22, 42 }, { "fbttleby", 16, 22, 42 }, { "fbttlewh", 16, 22, 42 }, { "fbttledb", 16, 22, 42 },
	{ "fear", 13, 15, 34 }, { "fbrain", 12, 15, 34 }, { "fmush", 12, 21, 41 }, { "innsign", 13, 27, 47 },
	{ "bldstn", 13, 14, 33 }, { "fanvil", 13, 12, 31 }, { "flazstaf", 8, 28, 48 }, { "bombs1", 10, 24, 44 },
	{ "halfps1", 16, 25, 45 }, { "wholeps1", 16, 25, 45 }, { "runes1", 10, 24, 44 }, { "teddys1", 10, 21, 41 },
	{ "cows1", 15, 19, 39 }, { "donkys1", 15, 20, 40 }, { "mooses1", 15, 20, 40 },
} };
// clang-format on

} // namespace morvellian
