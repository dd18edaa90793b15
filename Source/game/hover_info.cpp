/*
 * Picks the one thing under the pointer that the info box should describe and writes its text and
 * colour into the shared `HoverInfoText`. `UpdateHoverInfo` reads the cursor targets of the item
 * services, keeps the box as it is while a panel, the spell list or a store owns it, and otherwise
 * clears it and takes the first target that fits. The helpers above it add to that cleared box and
 * rely on their caller having checked the index. `InstallHoverInfo` registers the function with
 * the info box's updater.
 */
#include "game/hover_info.hpp"

#include <string>

#include <fmt/format.h>

#include "floor/floor_items.hpp"
#include "hud/experience_bar.hpp"
#include "item_generation/item_info.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/triggers.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_talk.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "store_screen/store_screen.hpp"
#include "text/translate.hpp"
#include "towners/towners.hpp"

namespace morvellian {

namespace {

template <typename Table>
bool InTable(int32_t index, const Table &table)
{
	// A negative index means no target, and an index equal to the size is already outside: a table
	// of 4 takes 0 to 3, an empty one nothing.
	return index >= 0 && static_cast<size_t>(index) < table.size();
}

void DescribeMonster(const Monster &monster)
{
	HoverInfoText.text = std::string(MonsterShownName(monster));
	SetMonsterInfoColour(monster);
	// A unique monster without a record gets the lines of its type instead.
	if (monster.isUnique() && monster.uniqueRecord() != nullptr)
		AddUniqueMonsterInfoLines(monster);
	else
		AddMonsterTypeInfoLines(monster.type().typeId);
}

void DescribeFloorItem(const Item &item)
{
	SetItemInfoText(item);
	// Copied before the detail lines are added below, so the floating text holds only what
	// `SetItemInfoText` wrote.
	HoverInfoText.floating = HoverInfoText.text;
	if (item.isGold())
		return;
	if (item.identified)
		AddIdentifiedItemInfo(item);
	else
		AddUnidentifiedItemInfo(item);
}

void DescribePlayer(const Player &player)
{
	// The length is bounded because a name that fills its array may have no terminating zero.
	HoverInfoText.text = std::string(player._pName, strnlen(player._pName, PlayerNameLength));
	HoverInfoText.colour = UiFlags::ColorWhitegold;
	// A class number outside the class data gives an empty class name instead of a read past the
	// table.
	const std::string_view className
	    = player._pClass < GetNumPlayerClasses() ? TranslateText(GetClassData(player._pClass).className) : std::string_view {};
	AddInfoLineFromString(fmt::format(fmt::runtime(TranslateText("{:s}, Level: {:d}")), className, player._pLevel), false);
	// Life is kept in 64ths of a point, so the shift drops the fraction: 4500 >> 6 shows 70.
	AddInfoLineFromString(fmt::format(fmt::runtime(TranslateText("Hit Points {:d} of {:d}")), player._pHitPoints >> 6, player._pMaxHP >> 6), false);
}

} // namespace

void UpdateHoverInfo()
{
	const CursorTargets &targets = GetItemServices().targets;
	// These hovers wrote the box themselves this frame; a store's help lines stay while it is open.
	if (targets.inventorySlot >= 0 || targets.stashSlot >= 0 || targets.storeCell >= 0 || targets.portalLabelShown || OpenPanels.SpellListOpen
	    || IsStoreOpen())
		return;
	HoverInfoText.text.clear();
	HoverInfoText.floating.clear();
	HoverInfoText.colour = UiFlags::ColorWhite;
	const bool town = CurrentLevelType == DTYPE_TOWN;
	// The same target index means a towner in town and a monster elsewhere, so the level type has
	// to be tested along with the range.
	if (town && InTable(targets.monster, Towners)) {
		HoverInfoText.text = std::string(Towners[static_cast<size_t>(targets.monster)].name);
	} else if (!town && InTable(targets.monster, Monsters)) {
		DescribeMonster(Monsters[static_cast<size_t>(targets.monster)]);
	} else if (InTable(targets.floorItem, FloorItems.FloorItemSlots)) {
		DescribeFloorItem(FloorItems.FloorItemSlots[static_cast<size_t>(targets.floorItem)]);
	} else if (targets.object >= 0 && targets.object < MaxObjects) {
		UpdateObjectInfoText(Objects[static_cast<size_t>(targets.object)]);
	} else if (InTable(targets.player, PlayerTable)) {
		DescribePlayer(PlayerTable[static_cast<size_t>(targets.player)]);
	} else if (TriggerHovered) {
		HoverInfoText.text = GetLevelServices().hoverInfoText;
	} else {
		(void)ShowExperienceBarInfo();
	}
}

void InstallHoverInfo()
{
	SetInfoBoxUpdater(UpdateHoverInfo);
}

} // namespace morvellian
