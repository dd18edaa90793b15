/*
 * Turns the fields of object records into map changes. Restoring goes through ReapplyObjectState,
 * which fetches the sprites and then picks the effect by type. A live pull goes through PullLever,
 * which first writes the frame and selectionRegion that a later restore reads; both use the same
 * group check on level 16. RefreshTrapState works on records alone, and RefreshPlayerVisions is
 * for use once the map has changed.
 */
#include "objects/object_state.hpp"

#include <algorithm>

#include "levels/level_grids.hpp"
#include "levels/transparency.hpp"
#include "monsters/level_layout_services.hpp"
#include "objects/doors.hpp"
#include "objects/map_changes.hpp"
#include "objects/object_graphics.hpp"
#include "objects/set_piece_objects.hpp"
#include "players/player.hpp"
#include "menus/engine_services.hpp"
#include "utils/log.hpp"
#include "view/lighting.hpp"
#include "world/object_data.hpp"

namespace morvellian {

namespace {

bool IsCross(int type)
{
	return type == OBJ_CRUX1 || type == OBJ_CRUX2 || type == OBJ_CRUX3;
}

/// On level 16 a skull lever of the group is still unpulled.
bool SkullLeverOfGroupUnpulled(int group)
{
	// PullLever clears selectionRegion, so a nonzero value marks a lever still to be pulled; a
	// group without skull levers counts as pulled.
	bool unpulled = false;
	ForEachLiveObject([&](const DungeonObject &object) {
		if (object.type == OBJ_SWITCHSKL && object.param7 == group && object.selectionRegion != 0)
			unpulled = true;
	});
	return unpulled;
}

void ChangeRegionOf(const DungeonObject &object)
{
	ChangeMapRegion(object.param1, object.param2, object.param3, object.param4);
}

bool RestoreSprites(DungeonObject &object)
{
	// A headless run goes on to the map change without sprites.
	if (GetEngineServices().IsHeadless())
		return true;
	if (object.type < 0 || static_cast<std::size_t>(object.type) >= ObjectDataTable.size())
		return false;
	const uint8_t graphic = ObjectDataTable[static_cast<std::size_t>(object.type)].graphicId;
	const OwnedClxSpriteSet *sprites = FindLoadedObjectSprites(graphic);
	if (sprites == nullptr) {
		LogCritical("Unable to find object_graphic_id {} in list of objects to load, level generation error.", graphic);
		return false;
	}
	if (!sprites->empty())
		object.sprites = sprites->listFor(0);
	return true;
}

} // namespace

bool AllCrossesBroken(int group)
{
	// A breakState of -1 marks a broken cross; one whole cross is enough for false, and a group
	// without crosses yields true.
	bool whole = false;
	ForEachLiveObject([&](const DungeonObject &object) {
		if (IsCross(object.type) && object.param7 == group && object.breakState != -1)
			whole = true;
	});
	return !whole;
}

void ReapplyObjectState(DungeonObject &object)
{
	if (!RestoreSprites(object))
		return;
	// Doors keep their state in param4: 0 is closed, and each other value gets the open pieces.
	if (IsDoorType(object.type)) {
		if (object.param4 == 0)
			SetDoorClosedPieces(object);
		else
			SetDoorOpenPieces(object);
		return;
	}
	switch (object.type) {
	case OBJ_CRUX1:
	case OBJ_CRUX2:
	case OBJ_CRUX3:
		if (AllCrossesBroken(object.param7))
			ChangeRegionOf(object);
		break;
	case OBJ_LEVER:
	case OBJ_BOOK2L:
	case OBJ_SWITCHSKL:
	case OBJ_L5LEVER:
		if (object.selectionRegion != 0)
			break;
		if (CurrentLevel == 16 && SkullLeverOfGroupUnpulled(object.param7))
			break;
		ChangeRegionOf(object);
		break;
	case OBJ_BOOK2R:
	case OBJ_BLINDBOOK:
	case OBJ_STEELTOME: ApplyBookMapChange(object); break;
	case OBJ_PEDESTAL: ApplyPedestalState(object); break;
	default: break;
	}
}

void ReapplyAllObjectStates()
{
	ForEachLiveObject([](DungeonObject &object) { ReapplyObjectState(object); });
}

void ApplyBookMapChange(DungeonObject &book)
{
	// AddBookLever stores frame + 1 in param6, so a book placed at frame 1 waits for frame 2 and
	// changes nothing before.
	if (static_cast<uint32_t>(book.param6) != book.frame)
		return;
	if (book.type != OBJ_BLOODBOOK)
		ChangeMapRegionQuietly(book.param1, book.param2, book.param3, book.param4);
	if (book.type == OBJ_BLINDBOOK) {
		// Region marking takes its id from NextTransparencyId, so the counter is set to 9 for this
		// call and then put back, which keeps later ids in sequence.
		const uint8_t counter = NextTransparencyId;
		NextTransparencyId = 9;
		AssignRegionRectFromMegaTiles({ static_cast<uint8_t>(book.param1), static_cast<uint8_t>(book.param2),
		    static_cast<uint8_t>(book.param3 - book.param1), static_cast<uint8_t>(book.param4 - book.param2) });
		NextTransparencyId = counter;
	}
}

void ApplyPedestalState(DungeonObject &pedestal)
{
	const int sx = SetPieceRect.x;
	const int sy = SetPieceRect.y;
	const int w = SetPieceRect.w;
	// The states add up: 2 repeats the section of 1 because a restored map may have neither, while
	// 3 or more uses the pedestal's own region and brings in the set piece's objects.
	if (pedestal.param6 == 1) {
		ChangeMapRegionQuietly(sx, sy + 3, sx + 2, sy + 7);
	} else if (pedestal.param6 == 2) {
		ChangeMapRegionQuietly(sx, sy + 3, sx + 2, sy + 7);
		ChangeMapRegionQuietly(sx + 6, sy + 3, sx + w, sy + 7);
	} else if (pedestal.param6 >= 3) {
		ChangeMapRegionQuietly(pedestal.param1, pedestal.param2, pedestal.param3, pedestal.param4);
		const Point origin { static_cast<uint8_t>(2 * sx + 16), static_cast<uint8_t>(2 * sy + 16) };
		LoadSetPieceObjects("levels\\l2data\\blood2.dun", origin, {}, 0);
	}
}

void PullLever(DungeonObject &lever)
{
	if (lever.selectionRegion == 0)
		return;
	// The lever is marked pulled before the group check; otherwise it would count itself as
	// unpulled and hold back the level 16 change.
	++lever.frame;
	lever.selectionRegion = 0;
	if (CurrentLevel == 16 && SkullLeverOfGroupUnpulled(lever.param7))
		return;
	if (CurrentLevel == 24) {
		DarazoDoorOpen = 1;
		OpenDarazoDoor();
		return;
	}
	if (OnSetLevel && SetLevelId == SL_VILEBETRAYER) {
		if (DungeonObject *circle = FindObjectAtTile({ 35, 36 }, true); circle != nullptr)
			++circle->param5;
	}
	ChangeRegionOf(lever);
}

bool RefreshTrapState(DungeonObject &trap)
{
	if (trap.param4 != 0)
		return false;
	DungeonObject *guarded = FindObjectAtTile({ trap.param1, trap.param2 }, true);
	if (guarded == nullptr)
		return false;
	bool spend = false;
	switch (guarded->type) {
	case OBJ_LEVER:
	case OBJ_CHEST1:
	case OBJ_CHEST2:
	case OBJ_CHEST3:
	case OBJ_SWITCHSKL:
	case OBJ_SARC:
	case OBJ_L5LEVER:
	// Levers, chests and sarcophagi count as used once selectionRegion is 0, doors once param4 is
	// nonzero; a guarded object that is no longer trapped also spends the trap.
	case OBJ_L5SARC: spend = guarded->selectionRegion == 0 || !guarded->trapped; break;
	default:
		if (!IsDoorType(guarded->type))
			return false;
		spend = guarded->param4 != 0 || !guarded->trapped;
		break;
	}
	if (!spend)
		return false;
	trap.param4 = 1;
	guarded->trapped = false;
	return true;
}

void RefreshPlayerVisions()
{
	for (std::size_t i = 0; i < PlayerTable.size(); ++i) {
		const Player &player = PlayerTable[i];
		if (IsPlayerOnActiveLevel(player))
			ChangeVisionPosition(static_cast<int>(i), { player.position.tile.x, player.position.tile.y });
	}
}

} // namespace morvellian
