#pragma once
// Re-applying the map changes that belong to object records (a loaded game or level, an authority's
// snapshot, quest state on level entry): doors' pieces, pulled levers', broken crosses' and read books'
// wall sections and the blood pedestal's stones; the lever pull shared by operation and restoration; the
// trap refresh after a level's stored changes; and the players' sight after the map changed.
#include "objects/object.hpp"

namespace morvellian {

/// The object's map effect again (its sprites first; a graphic the level did not load is logged and
/// nothing is re-applied).
void ReapplyObjectState(DungeonObject &object);
/// `ReapplyObjectState` for every live object.
void ReapplyAllObjectStates();
/// A book whose `param6` is its frame opens its wall section (the blind book also marks region 9).
void ApplyBookMapChange(DungeonObject &book);
/// The stones the blood pedestal holds.
void ApplyPedestalState(DungeonObject &pedestal);
/// The lever effect: the next frame, unselectable, then the level's rule (level 16 waits for the group's
/// last skull lever, level 24 opens the boss door) and the map change.
void PullLever(DungeonObject &lever);
/// Spends the trap whose guarded object was already operated or opened; true when it was spent.
bool RefreshTrapState(DungeonObject &trap);
/// Every player on this level sees from its tile again.
void RefreshPlayerVisions();
/// No cross of the group (`param7`) is left whole.
[[nodiscard]] bool AllCrossesBroken(int group);

} // namespace morvellian
