/*
 * Answers the ground item labels' questions from live game state and fills their queue for the 3D
 * host view. The service object keeps no state: its queries read the running game at call time.
 * The collector walks the active floor items, passes over those that are hidden, still animating
 * or off screen, and queues the rest at their projected point.
 */
#include "game/item_label_bridge.hpp"

#include "floor/floor_items.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/input_services.hpp"
#include "game/item_label_queue_services.hpp"
#include "game/mouse_commands.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_queries.hpp"
#include "hud/character_panel.hpp"
#include "store_screen/store_screen.hpp"
#include "item_labels/item_label_services.hpp"
#include "item_labels/item_labels.hpp"
#include "levels/level_grids.hpp"
#include "players/player_modes.hpp"
#include "render/ui_canvas.hpp"
#include "view/lighting.hpp"

namespace morvellian {

namespace {

class GameItemLabelServices : public ItemLabelServices {
public:
	bool IsStoreOpen() override { return morvellian::IsStoreOpen(); }
	bool IsGameMenuOpen() override { return morvellian::IsGameMenuOpen(); }
	bool IsGamePaused() override { return PauseMode != 0; }
	bool IsLocalPlayerDead() override { return localPlayerDead; }
	bool IsMouseActionInProgress() override { return MouseButtonHeld != 0; }
	// Follows the flag that the item highlighting action sets on press and clears on release, so a
	// rebound key works too.
	bool IsAltHeld() override { return GetInputServices().showAllItemLabels; }
	bool IsHostView() override { return IsHost3DView(); }
	int GameViewHeight(int surfaceHeight) override { return surfaceHeight - GetMainPanelScreenHeight(); }
	bool IsCjkLanguage() override { return morvellian::IsCjkLanguage(); }
};

} // namespace

void InstallGameItemLabelServices()
{
	static GameItemLabelServices services;
	ItemLabelServices *previous = SetItemLabelServices(&services);
	// A repeated call gets this same object back as the previous one and leaves it installed; only
	// a different holder is put back.
	if (previous != nullptr && previous != &services)
		SetItemLabelServices(previous);
}

void QueueItemLabelsFor3DView(int width, int rows)
{
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item &item = FloorItems.FloorItemSlots[slot];
		// The map bounds are tested here because the position indexes the flag grid next.
		if (!ShouldLabelItem(slot) || !InFloorItemMap(item.position))
			continue;
		if (CurrentLevel != 0 && (DungeonFlagMap[item.position.x][item.position.y] & TileVisible) == 0)
			continue;
		// Frames count from 0: with 10 frames an item waits for frame 9, unless its cursor is 76.
		if (item.animInfo.frame < item.animInfo.frameCount - 1 && item.curs != 76)
			continue;
		const std::optional<Point> screen = ProjectWorldToScreen(item.position, 0);
		if (!screen || screen->x < 0 || screen->y < 0 || screen->x >= width || screen->y >= rows)
			continue;
		AddItemLabel(slot, WindowToUiCoordinates(*screen));
	}
}

} // namespace morvellian
