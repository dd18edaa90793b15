#pragma once
// Pad targeting: once per game frame, without a mouse, the game chooses what the pad's primary,
// secondary and spell buttons act on (a towner or monster, another player, a floor item, an object, a
// portal, a trigger or a quest entrance) and writes it into the cursor targets that the mouse code uses
// as well. Distances are walking steps or straight lines; ties go to the target the hero turns to least.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Monster;

/// The targets the pad keeps beside the cursor's: the portal missile (index, -1 none), the trigger
/// (index, -1 none) and the quest entrance (quest number, 255 none).
struct PadExtraTargets {
	int portal = -1;
	int trigger = -1;
	uint8_t questEntrance = 255;
};
extern PadExtraTargets PadTargets;

/// Once per game frame, before drawing.
void UpdatePadTargets();
/// When the touch handling placed the pointer (no pad targets then).
void SetTouchPointerActive(bool active);

/// Turns of 45 degrees from the hero's facing to the tile (-1 for the hero's next tile).
[[nodiscard]] int TurnDistance(Point tile);
/// The walking steps to the tile within the limit; 0 when farther or unreachable.
[[nodiscard]] int PadPathDistance(Point tile, int limit);
[[nodiscard]] bool IsPadTargetableMonster(const Monster &monster);
void FindMonsterTarget();
void FindMeleeTargetByWalk();
void FindPlayerTarget();
void FindAdjacentItemOrObject();
void PickTriggerTarget();

/// The readied spell is a ranged spell (targeted, not allowed in town, not 7 or 23).
[[nodiscard]] bool IsRangedSpellReady();

} // namespace morvellian
