#pragma once
// What the running game's input handling asks of interface parts that are not in the tree yet: the store
// dialogs' keys and clicks, the quest log, help and chat screens, the gold boxes, the automap and town
// map, the stash and the visual store, the control panel's buttons, the zoom and brightness, the
// first-person view's input hooks, the companions, the hero's spell casts and the item uses of the belt.
//
// Callers reach them through `GetInputServices()`. The built-in services call the owners of each panel and
// dialog; a body that still does the least the input needs says so (a screen that does not exist takes no
// input). Tests install a recording implementation with `SetInputServices`.
#include <cstdint>

#include <SDL.h>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;
struct Item;

class InputServices {
public:
	virtual ~InputServices() = default;

	// Store dialogs (store_screen/store_screen.hpp): Enter activates the selected line, a click the line
	// under the pointer, and releasing the button stops the scroll arrows' repeat.
	virtual void StoreEnter();
	virtual void StoreClick();
	virtual void ReleaseStoreButtons();

	// The quest log (quests/quest_log.hpp): the selection moves (wrapping), Enter or a click opens the
	// selected quest's text or, on the last line, closes the log.
	virtual void QuestLogUp();
	virtual void QuestLogDown();
	virtual void QuestLogEnter();
	virtual void QuestLogClick();

	// Help (hud/help_screen.hpp) scrolls by a row; the chat history (chat/chat_log.hpp) by a row or a page.
	virtual void HelpScrollUp();
	virtual void HelpScrollDown();
	virtual void ChatLogScrollUp();
	virtual void ChatLogScrollDown();
	virtual void ChatLogPageUp();
	virtual void ChatLogPageDown();

	// The chat input line (chat/chat_box.hpp).
	virtual bool HandleChatTextEvent(const SDL_Event &event);
	/// Return and keypad Enter send, Escape closes, Up and Down walk the history, 32-122 are typed.
	virtual bool HandleChatInputKey(SDL_Keycode key);
	virtual bool PressChatPanelButtons();
	virtual void ReleaseChatPanelButtons();
	/// Sends quick message `index` (0-9).
	virtual void SendQuickMessage(int index);

	// The gold boxes: the split box of the inventory's piles (inventory/gold_split.hpp) and the stash's
	// withdraw box.
	virtual bool HandleGoldDropTextEvent(const SDL_Event &event);
	virtual void HandleGoldDropKey(SDL_Keycode key);
	virtual bool HandleGoldWithdrawTextEvent(const SDL_Event &event);
	virtual void HandleGoldWithdrawKey(SDL_Keycode key);
	virtual void StopGoldWithdrawInput();

	// The automap (the panel flag says whether it is shown): a zoom step, a scroll step of the view, and
	// the display types opaque, transparent, minimap and hidden in turn.
	virtual void AutomapZoomIn();
	virtual void AutomapZoomOut();
	virtual void ScrollAutomapUp();
	virtual void ScrollAutomapDown();
	virtual void ScrollAutomapLeft();
	virtual void ScrollAutomapRight();
	virtual void CycleAutomapType();
	/// Shows or hides the automap (the panel flag).
	virtual void ToggleAutomap();
	/// The town map screen (automap/town_map.hpp).
	virtual bool IsTownMapOpen();
	virtual void CloseTownMap();

	// The stash (the panel flag says whether it is open).
	virtual void StashPreviousPage();
	virtual void StashNextPage();
	virtual void StashClick(Point pointer, bool shift, bool ctrl);
	virtual void PressStashButtons();
	virtual void ReleaseStashButtons();
	virtual void OpenGoldWithdrawBox();
	virtual bool UseStashItem();
	virtual void CloseStash();
	/// Puts an item held from the stash back where it came from.
	virtual void ReturnHeldItem();

	// The stash's 10 x 10 and the visual store's 10 x 9 grids as the pad walks them.
	/// The screen position (top-left) of a cell.
	virtual Point StashCellPosition(Point cell);
	virtual Point StoreCellPosition(Point cell);
	/// The item (an index of the stash page or the store tab) covering a cell, or -1; its top-left cell and
	/// its size in cells.
	virtual int StashItemAt(Point cell);
	virtual Point StashItemCell(int item);
	virtual Point StashItemSize(int item);
	virtual int StoreItemAt(Point cell);
	virtual Point StoreItemCell(int item);
	virtual Point StoreItemSize(int item);
	/// The visual store's current tab (0 the first).
	virtual int VisualStoreTab();
	/// The centre of button 0, 1 (the tabs above the grid) or 2, 3 (the buttons below it).
	virtual Point VisualStoreButtonCentre(int button);

	// The visual store (the item services say whether it is open).
	virtual void VisualStoreClick(Point pointer, bool ctrl, bool shift);
	virtual void VisualStoreDropHeldItem();
	virtual void PressVisualStoreButtons(Point pointer);
	virtual void ReleaseVisualStoreButtons(Point pointer);
	virtual void ToggleBuybackTab();
	/// The visual store's further pages (the wheel and the Up and Down keys).
	virtual void VisualStorePreviousPage();
	virtual void VisualStoreNextPage();

	// The control panel's buttons (hud/panel_controls.hpp): a press holds the button under the pointer, the
	// release over it opens its panel (character, quest log, automap, menu, inventory, spell book); the
	// readied spell's icon opens the spell list. A dead hero has the menu button alone.
	virtual void PressPanelButtons();
	virtual bool IsPanelButtonPressed();
	virtual void ReleasePanelButtons();
	virtual void PressPanelButtonWhileDead();
	/// The run button toggles running; the level-up button opens the character panel.
	virtual void PressRunButton();
	virtual void ReleaseRunButton();
	virtual bool PressLevelUpButton();
	virtual bool IsLevelUpButtonPressed();
	virtual void ReleaseLevelUpButton();
	/// The character panel's attribute buttons; true when a press started. Released over the button, one
	/// point goes to the attribute, with Shift every point it can take.
	virtual bool PressStatButton();
	virtual bool IsStatButtonPressed();
	virtual void ReleaseStatButtons(bool shift);
	/// Puts the pointer on the first attribute button that can be pressed.
	virtual void FocusStatButton();
	/// The belt at the pointer in the main panel (the inventory panel's belt click).
	virtual void PressBeltSlot(bool shift, bool ctrl);

	// Zoom, brightness and the full screen: a zoom step is the automap's while it is shown, else the game
	// screen's; the brightness option's value steps.
	virtual void StepZoom(int delta);
	virtual void ToggleZoom();
	virtual void LowerBrightness();
	virtual void RaiseBrightness();
	/// Whether the window is full screen. Embedded, the host owns the window, so never.
	virtual bool IsFullscreen() { return false; }

	// The first- and third-person views' input hooks. Least: the core drives no camera view of its own, so
	// keys, motion, clicks and the wheel go to the classic handling; the primary action, the facing, the
	// interact and camera-mode actions and the hero's movement are first-person control's
	// (first_person/first_person.hpp), which acts only while the host's look input is in force.
	virtual bool FirstPersonKey(SDL_Keycode key, bool released)
	{
		(void)key, (void)released;
		return false;
	}
	virtual bool FirstPersonMouseMotion(const SDL_Event &event)
	{
		(void)event;
		return false;
	}
	virtual bool IsMouseLookActive() { return false; }
	virtual bool FirstPersonClick(const SDL_Event &event)
	{
		(void)event;
		return false;
	}
	virtual bool FirstPersonWheel(int step)
	{
		(void)step;
		return false;
	}
	/// The primary action aimed along the view; true when it took the click. `forced` while Shift is held.
	virtual bool FirstPersonPrimaryAction(bool forced);
	/// The facing of an active 3D view, or -1.
	virtual int GetFirstPersonFacing();
	virtual void InteractFirstPerson();
	virtual void ToggleFirstPersonView();
	virtual void CycleCameraView();
	virtual void SwapCameraShoulder() { }
	/// A 3D camera view is active (no pad targets then).
	virtual bool IsCameraViewActive() { return false; }
	/// A 3D camera view moves the hero itself (no pad walking then).
	virtual bool CameraViewMovesHero();
	/// A 3D view turns the camera with the right stick.
	virtual bool LookWithRightStick() { return false; }

	// Companions.
	/// A click with Ctrl held gives the solo party or the own hireling an order at the cursor (a right
	/// click: follow); true when the click was taken.
	virtual bool IssueCompanionOrder(bool right);
	/// A click on one's own companion or hireling opens its order menu; true when it opened.
	virtual bool OpenCompanionDialog(int player);

	// The hero's spells and items (the players' and items' rules).
	/// Casts the spell of the kind at the cursor target. Least: the cast command of the target goes out
	/// (monster, player or tile), as the special cursor's cast does.
	virtual void TryCastSpell(bool shift, int spell, int kind);
	/// The tile a held item goes down on: a free floor tile near the hero, first in `direction`; false
	/// when there is none.
	virtual bool FindItemDropPosition(const Player &player, int direction, Point &tile);
	/// The held item may go into the belt.
	virtual bool CanPlaceOnBelt(const Item &item);
	/// Sorts the local player's inventory: packed from the top left by size, nothing lost, the belt as it
	/// was; an inventory that cannot be packed so stays as it is.
	virtual void SortInventory();
	/// The authoritative protocol's use of the local hero's item at an inventory location (7..46): in a
	/// Survivors game its equip goes to the authority as an input (`QueueSurvivorsEquipInput`); true when
	/// it went (nothing is to be done locally), false otherwise.
	virtual bool QueueAuthorityItemUse(int slot);
	/// A quick-spell icon of the control panel under the pointer (the four quick-spell slots of the
	/// hot-spell box, while it shows) took a right click: that slot's spell is readied; true when taken.
	virtual bool ClickQuickSpellIcon();

	// Towners and monsters.
	/// The towner of the index is present in the town. Least: every towner of the table.
	virtual bool IsTownerPresent(int towner)
	{
		(void)towner;
		return true;
	}
	/// Opens the first (crypt) or second (hive) town entrance when the held item is its key.
	virtual void OpenFirstTownEntrance() { }
	virtual void OpenSecondTownEntrance() { }
	/// Refreshes the hover texts of triggers and portals at the target tile.
	virtual void RefreshTriggerHover() { }

	// Screenshots and game information.
	/// Takes a screenshot (game/screenshot.hpp).
	virtual void RequestScreenshot();
	/// The ground item labels are all shown while the key is held.
	bool showAllItemLabels = false;
};

InputServices &GetInputServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
InputServices *SetInputServices(InputServices *services);

} // namespace morvellian
