#pragma once
// Level triggers: the tiles where the player changes level (stairs, the town's entrances, the warps back
// to town and the exits of quest set levels). Each level builds its list once its pieces are in place;
// hovering a trigger's pieces names where it leads and pulls the cursor onto its tile; a standing hero on
// a trigger's tile starts the level change, with the level requirements of multiplayer games.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

enum TriggerKind : uint8_t {
	TriggerNextLevel = 0,
	TriggerPreviousLevel = 1,
	ReturnFromSetLevel = 2,
	TriggerTownWarpDown = 5,
	TriggerWarpUpToTown = 6,
};

struct Trigger {
	uint8_t x = 0;
	uint8_t y = 0;
	uint8_t kind = 0;
	int32_t level = 0; ///< target level of a TownWarpDown
};

constexpr int MaxTriggers = 8;
/// The current level's triggers in the order they were found; a level never holds more than 8 (further
/// matches are not kept).
extern Trigger TriggerList[MaxTriggers];
extern int32_t TriggerCount;
/// The cursor rests on a trigger or on a quest entrance.
extern bool TriggerHovered;
/// The level of the WarpUpToTown trigger the player took last; the town places the arrival by it.
extern int32_t TownWarpOrigin;

void BuildTownTriggers();
void BuildCathedralTriggers();
void BuildCatacombsTriggers();
void BuildCavesTriggers();
void BuildHellTriggers();
void BuildNestTriggers();
void BuildCryptTriggers();
/// The builder of CurrentLevelType (a type above 6 is fatal), then, outside town, the triggers'
/// surroundings protected.
void BuildLevelTriggers();

/// The trigger list becomes one way back from the set level at the tile; nothing is hovered.
void PlaceReturnTrigger(Point tile);
void PlaceSkelKingReturnTrigger();
void PlaceBoneChamberReturnTrigger();
void PlacePoisonWaterReturnTrigger();
void PlaceBetrayerReturnTrigger();
void ClearTriggers();

/// Marks the 5 x 5 tiles around every trigger as reserved (no random monsters there).
void ProtectTriggerSurroundings();

/// Hover text, cursor snap and TriggerHovered for what the cursor points at.
void CheckTriggerUnderCursor();
/// Starts the level change of the trigger the standing local player is on.
void ActivateTriggerUnderPlayer();

/// Whether the tile belongs to the seven-tile footprint of an entrance at the anchor.
bool IsOnTriggerFootprint(Point anchor, Point tile);
/// The hover over a quest's set-level entrance on the current level ("To {:s}"); false in a game without
/// full quests.
bool SetQuestEntranceHoverText();

} // namespace morvellian
