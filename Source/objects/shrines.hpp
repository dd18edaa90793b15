#pragma once
// Shrines: the shrine kinds' availability by game kind and the rule that draws a shrine's kind.
#include <cstdint>

namespace morvellian {

inline constexpr int ShrineKindCount = 34;
/// The kinds of the classic game; the expansion adds the rest.
inline constexpr int ClassicShrineKindCount = 26;

enum class ShrineAvailability : uint8_t {
	Any = 0,
	SinglePlayerOnly = 1,
	MultiplayerOnly = 2
};
[[nodiscard]] ShrineAvailability GetShrineAvailability(int kind);

/// A kind drawn until one fits the level type and the game kind; kind 8 is never drawn.
int RandomShrineKind();
/// The rule for a shrine placed on a new level, which may draw kind 8.
int RandomShrineKindAtSpawn();

struct DungeonObject;
/// While "Disable Crippling Shrines" is on: a shrine of kind 9, 16, 23 or 33, a goat shrine or a cauldron.
[[nodiscard]] bool IsBlockedCripplingShrine(const DungeonObject &object);

} // namespace morvellian
