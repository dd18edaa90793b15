/*
 * Builds the hand-made level that SetLevelId names. For a quest level BuildSetLevel first updates
 * the quest, then loads the map and only after that adds the palette, object links and return
 * trigger, with a transparency layer where the level has one. Arenas share BuildArenaLevel, which
 * picks the map loader by SetLevelType. When a map loader fails, its error is returned at once and
 * the later steps do not run, though the quest update has already been made.
 */
#include "levels/set_levels.hpp"

#include <initializer_list>

#include "levels/catacombs.hpp"
#include "levels/cathedral_dressing.hpp"
#include "levels/caves.hpp"
#include "levels/dun_piece.hpp"
#include "levels/hell.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/palette_services.hpp"
#include "levels/triggers.hpp"
#include "palette/palette.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

// One object's tile, the two corners of the map area tied to it, and the id handed over with them.
// Several objects may share an id and an area.
struct ObjectLink {
	Point tile;
	Point first;
	Point last;
	int id;
};

void Link(std::initializer_list<ObjectLink> links)
{
	LevelServices &services = GetLevelServices();
	for (const ObjectLink &link : links)
		services.LinkObjectToMapArea(link.tile, link.first, link.last, link.id);
}

void LinkBoneChamberObjects()
{
	Link({ { { 37, 30 }, { 17, 0 }, { 21, 5 }, 1 }, { { 37, 46 }, { 13, 0 }, { 16, 5 }, 2 } });
}

} // namespace

void ApplySetMapTransparency(std::string_view path)
{
	const DunPiece piece = DunPiece::LoadOrFail(path);
	ApplyDunTransparencyLayer(piece);
}

void LinkSkelKingLairObjects()
{
	// The last four objects share id 3 and the area (8, 1) to (15, 11), while ids 1 and 2 have one
	// object each.
	Link({ { { 64, 34 }, { 20, 7 }, { 23, 10 }, 1 }, { { 64, 59 }, { 20, 14 }, { 21, 16 }, 2 }, { { 27, 37 }, { 8, 1 }, { 15, 11 }, 3 },
	    { { 46, 35 }, { 8, 1 }, { 15, 11 }, 3 }, { { 49, 53 }, { 8, 1 }, { 15, 11 }, 3 }, { { 27, 53 }, { 8, 1 }, { 15, 11 }, 3 } });
}

void LinkBetrayerObjects()
{
	Link({ { { 26, 45 }, { 1, 1 }, { 9, 10 }, 1 }, { { 45, 46 }, { 11, 1 }, { 20, 10 }, 2 }, { { 35, 36 }, { 7, 11 }, { 13, 18 }, 3 } });
}

std::expected<void, std::string> BuildArenaLevel(std::string_view path, Point viewTile, Point exitTile)
{
	// A default std::expected<void> holds success, so a level type without a case passes the check
	// below and still gets its palette and trigger.
	std::expected<void, std::string> loaded;
	switch (SetLevelType) {
	case DTYPE_CATHEDRAL:
	case DTYPE_CRYPT: loaded = LoadCathedralSetMap(path, viewTile); break;
	case DTYPE_CATACOMBS: loaded = LoadCatacombsSetMap(path, viewTile); break;
	case DTYPE_CAVES:
	case DTYPE_HIVE: loaded = LoadCavesSetMap(path, viewTile); break;
	case DTYPE_HELL: loaded = LoadHellSetMap(path, viewTile); break;
	default: break;
	}
	if (!loaded)
		return loaded;
	LoadRandomLevelPalette(static_cast<uint8_t>(SetLevelType));
	PlaceReturnTrigger(exitTile);
	return {};
}

std::expected<void, std::string> BuildSetLevel()
{
	LevelServices &services = GetLevelServices();
	switch (SetLevelId) {
	case SL_SKELKING: {
		// Only state 1 is advanced, so entering again in state 2 or later neither resets the quest
		// nor sends the command a second time.
		if (services.QuestState(Q_SKELKING) == 1) {
			services.SetQuestState(Q_SKELKING, 2);
			services.SetQuestVariable(Q_SKELKING, 1, 1);
			services.SendQuestCommand(true, Q_SKELKING);
		}
		LoadCathedralPreMap("levels\\l1data\\sklkng1.dun");
		if (std::expected<void, std::string> loaded = LoadCathedralSetMap("levels\\l1data\\sklkng2.dun", { 83, 44 }); !loaded)
			return loaded;
		ApplySetMapTransparency("levels\\l1data\\sklkngt.dun");
		LoadPaletteWithBlending("levels\\l1data\\l1_2.pal");
		LinkSkelKingLairObjects();
		PlaceSkelKingReturnTrigger();
		return {};
	}
	case SL_BONECHAMB: {
		LoadCatacombsSavedLayout("levels\\l2data\\bonecha2.dun");
		if (std::expected<void, std::string> loaded = LoadCatacombsSetMap("levels\\l2data\\bonecha1.dun", { 70, 40 }); !loaded)
			return loaded;
		ApplySetMapTransparency("levels\\l2data\\bonechat.dun");
		LoadPaletteWithBlending("levels\\l2data\\l2_2.pal");
		LinkBoneChamberObjects();
		PlaceBoneChamberReturnTrigger();
		return {};
	}
	case SL_POISONWATER: {
		if (services.QuestState(Q_PWATER) == 1)
			services.SetQuestState(Q_PWATER, 2);
		if (std::expected<void, std::string> loaded = LoadCavesSetMap("levels\\l3data\\foulwatr.dun", { 31, 83 }); !loaded)
			return loaded;
		LoadPaletteWithBlending("levels\\l3data\\l3pfoul.pal");
		PlacePoisonWaterReturnTrigger();
		return {};
	}
	case SL_VILEBETRAYER: {
		// State 2 passes the value 3 and state 3 passes 4. In any other state the variable keeps
		// its value, and the quest state itself is not changed here.
		const int state = services.QuestState(Q_BETRAYER);
		if (state == 3)
			services.SetQuestVariable(Q_BETRAYER, 2, 4);
		else if (state == 2)
			services.SetQuestVariable(Q_BETRAYER, 2, 3);
		LoadCathedralPreMap("levels\\l1data\\vile1.dun");
		if (std::expected<void, std::string> loaded = LoadCathedralSetMap("levels\\l1data\\vile2.dun", { 35, 36 }); !loaded)
			return loaded;
		// The pre-map's file also supplies the transparency layer here, unlike the two levels
		// above that have a separate file for it.
		ApplySetMapTransparency("levels\\l1data\\vile1.dun");
		LoadPaletteWithBlending("levels\\l1data\\l1_2.pal");
		LinkBetrayerObjects();
		// The way back appears once Vadavaz is dead.
		ClearTriggers();
		return {};
	}
	// The first point is the arrival view and the second the way back. They differ in all three
	// arenas, so the view does not start on the exit tile.
	case SL_ARENA_CHURCH: return BuildArenaLevel("arena\\church.dun", { 29, 22 }, { 28, 20 });
	case SL_ARENA_HELL: return BuildArenaLevel("arena\\hell.dun", { 34, 26 }, { 33, 26 });
	case SL_ARENA_CIRCLE_OF_LIFE: return BuildArenaLevel("arena\\circle_of_death.dun", { 30, 26 }, { 29, 26 });
	default: return {};
	}
}

} // namespace morvellian
