/*
 * Decides which object graphics the current dungeon level can show, loads them and finds them
 * again by graphic id. Selection fills a table of frame widths indexed by graphic id; loading
 * walks that table in id order and appends each sprite set and its id to two parallel global
 * lists. The level number, level type, theme list and quest state must be set before selection
 * runs. Both lists keep growing with each load until `FreeObjectGraphics` empties them together.
 */
#include "objects/object_graphics.hpp"

#include <algorithm>
#include <span>

#include "render/clx_loading.hpp"
#include "menus/engine_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/themes.hpp"
#include "survivors/survivors_services.hpp"
#include "world/object_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

std::vector<uint8_t> LoadedObjectGraphicIds;
std::vector<OwnedClxSpriteSet> LoadedObjectSprites;

namespace {

/// The object types that the world features of Survivors sectors create.
constexpr int8_t SurvivorsSectorTypes[] { OBJ_CHEST1, OBJ_CHEST2, OBJ_CHEST3, OBJ_SHRINEL, OBJ_SHRINER, OBJ_L1LIGHT, OBJ_CANDLE2,
	OBJ_BOOKCANDLE, OBJ_SKPILE, OBJ_DECAP, OBJ_BARREL, OBJ_BARRELEX, OBJ_BANNERL, OBJ_BANNERM, OBJ_BANNERR, OBJ_TNUDEM1,
	OBJ_TNUDEM2, OBJ_TNUDEM3, OBJ_TNUDEM4, OBJ_TNUDEW1, OBJ_TNUDEW2, OBJ_TNUDEW3, OBJ_NUDEW2R, OBJ_BLOODFTN, OBJ_TEARFTN,
	OBJ_GOATSHRINE, OBJ_CAULDRON };

// The count is checked against the table size too, so a count above `MaxThemes` cannot read past
// the list.
bool LevelHasTheme(uint8_t theme)
{
	for (int i = 0; i < ThemeCount && i < MaxThemes; ++i) {
		if (ThemeList[i].type == static_cast<int8_t>(theme))
			return true;
	}
	return false;
}

bool IsTrapType(size_t type)
{
	return type == static_cast<size_t>(OBJ_TRAPL) || type == static_cast<size_t>(OBJ_TRAPR);
}

} // namespace

std::span<const int8_t> GetSectorFeatureObjectTypes()
{
	return SurvivorsSectorTypes;
}

// Types outside the data table and graphic ids beyond the given table are ignored. When several
// types share a graphic, the one marked last sets the width.
void MarkObjectGraphic(std::vector<uint16_t> &neededWidths, int type)
{
	if (type < 0 || static_cast<size_t>(type) >= ObjectDataTable.size())
		return;
	const ObjectData &data = ObjectDataTable[type];
	if (data.graphicId < neededWidths.size())
		neededWidths[data.graphicId] = data.animWidth;
}

std::expected<void, std::string> LoadLevelObjectGraphics()
{
	std::vector<uint16_t> needed = SelectLevelObjectGraphics();
	return LoadObjectGraphicSet(needed);
}

std::vector<uint16_t> SelectLevelObjectGraphics()
{
	std::vector<uint16_t> needed(ObjectGraphicNames.size(), 0);
	const int level = CurrentLevel;
	if (level == 4 || level == 8 || level == 12) {
		MarkObjectGraphic(needed, OBJ_STORYBOOK);
		MarkObjectGraphic(needed, OBJ_STORYCANDLE);
	}
	LevelServices &services = GetLevelServices();
	for (size_t type = 0; type < ObjectDataTable.size(); ++type) {
		const ObjectData &data = ObjectDataTable[type];
		// A `minLevel` of 0 means no level range. Both ends are included, so a range of 5 to 8
		// still covers level 8.
		if (data.minLevel != 0 && data.minLevel <= level && level <= data.maxLevel) {
			// Hell has no wall traps, and its traps need nothing else either.
			if (IsTrapType(type) && CurrentLevelType == DTYPE_HELL)
				continue;
			MarkObjectGraphic(needed, static_cast<int>(type));
		}
		// Theme and quest are tested apart from the level range, so a type outside its range is
		// still marked when its theme room or quest is here.
		if (data.theme != ObjectDataNone && LevelHasTheme(data.theme))
			MarkObjectGraphic(needed, static_cast<int>(type));
		if (data.quest != ObjectDataNone && services.QuestAvailableHere(data.quest))
			MarkObjectGraphic(needed, static_cast<int>(type));
	}
	if (GetSurvivorsServices().UsesSurvivorsSectorLayout() && CurrentLevelType != DTYPE_TOWN) {
		for (const int8_t type : GetSectorFeatureObjectTypes())
			MarkObjectGraphic(needed, type);
	}
	return needed;
}

std::expected<void, std::string> LoadObjectGraphicSet(std::vector<uint16_t> &neededWidths)
{
	if (GetEngineServices().IsHeadless())
		return {};
	if (neededWidths.size() < ObjectGraphicNames.size())
		neededWidths.resize(ObjectGraphicNames.size(), 0);
	for (size_t type = 0; type < ObjectDataTable.size(); ++type) {
		if (ObjectDataTable[type].levelType == static_cast<uint8_t>(CurrentLevelType))
			MarkObjectGraphic(neededWidths, static_cast<int>(type));
	}
	// Ids are stored as bytes, so the walk ends at 255 even if the name list is longer.
	for (size_t id = 0; id < ObjectGraphicNames.size() && id <= UINT8_MAX; ++id) {
		if (neededWidths[id] == 0)
			continue;
		std::expected<OwnedClxSpriteSet, std::string> sprites = TryLoadCelSprite("objects\\" + ObjectGraphicNames[id], neededWidths[id]);
		// The first failure ends the load; sets loaded before it stay in both lists until they are
		// freed.
		if (!sprites)
			return std::unexpected(std::move(sprites.error()));
		// The id goes into the list only with its sprites, so both lists stay side by side.
		LoadedObjectGraphicIds.push_back(static_cast<uint8_t>(id));
		LoadedObjectSprites.push_back(std::move(*sprites));
	}
	return {};
}

void FreeObjectGraphics()
{
	for (OwnedClxSpriteSet &sprites : LoadedObjectSprites)
		sprites.reset();
	LoadedObjectSprites.clear();
	LoadedObjectGraphicIds.clear();
}

// The pointer goes into `LoadedObjectSprites`, so a later load or release can invalidate it.
const OwnedClxSpriteSet *FindLoadedObjectSprites(uint8_t graphicId)
{
	const auto it = std::find(LoadedObjectGraphicIds.begin(), LoadedObjectGraphicIds.end(), graphicId);
	if (it == LoadedObjectGraphicIds.end())
		return nullptr;
	return &LoadedObjectSprites[static_cast<size_t>(it - LoadedObjectGraphicIds.begin())];
}

} // namespace morvellian
