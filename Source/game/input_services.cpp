/*
 * Gives the input handling its built-in answers by passing each request on to the panel, dialog or
 * view that owns it. Callers get the object from `GetInputServices`, which prefers an installed
 * replacement over the built-in one. Many methods supply what the caller leaves out, such as the
 * pointer position, the local hero or the check that a panel is open. Button methods work as press
 * and release pairs, where the release decides whether the action happens. The grid queries for
 * stash and store translate between the owners' storage and the top-left cells and -1 results that
 * the pad navigation expects.
 */
#include "game/input_services.hpp"

#include <algorithm>

#include "game/screenshot.hpp"

#include "automap/automap.hpp"
#include "automap/town_map.hpp"
#include "chat/chat_box.hpp"
#include "chat/chat_log.hpp"
#include "companions/companion_orders.hpp"

#include "controls/input_mode.hpp"
#include "first_person/first_person.hpp"
#include "floor/floor_items.hpp"
#include "game/controller_input.hpp"
#include "game/game_events.hpp"
#include "game/game_menu.hpp"
#include "game/key_actions.hpp"
#include "game/pad_actions.hpp"
#include "host_interface/status_records.hpp"
#include "hud/controller_hints.hpp"
#include "hud/help_screen.hpp"
#include "hud/panel_controls.hpp"
#include "hud/spell_list.hpp"
#include "inventory/gold_split.hpp"
#include "inventory/inventory_grid.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/stash_panel.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "palette/palette.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "quests/quest_log.hpp"
#include "game/mouse_commands.hpp"
#include "player_actions/spell_casting.hpp"
#include "render/ui_canvas.hpp"
#include "sound/effects.hpp"
#include "stash/stash.hpp"
#include "stores/visual_store.hpp"
#include "utils/display.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

constexpr int16_t SfxGrabItem = 38;

InputServices builtIn;
// Not owned: nothing here deletes it, so whoever installs services must keep them alive until they
// are replaced or null is installed.
InputServices *installed = nullptr;

} // namespace

bool InputServices::IsTownMapOpen()
{
	return TownMapShown;
}

void InputServices::CloseTownMap()
{
	// The namespace is needed: the bare name would find this method first and call itself without
	// end. The same holds for the other qualified calls below.
	morvellian::CloseTownMap();
}

InputServices &GetInputServices()
{
	return installed != nullptr ? *installed : builtIn;
}

// A caller can restore the earlier state by passing the returned pointer back; null then selects
// the built-in services again.
InputServices *SetInputServices(InputServices *services)
{
	InputServices *previous = installed;
	installed = services;
	return previous;
}

bool InputServices::QueueAuthorityItemUse(int slot)
{
	const Player *hero = LocalPlayer();
	// Inventory locations start at `InvLocInventoryFirst`, so the first one becomes entry 0, and a
	// location before it, such as an equipment slot, turns negative and is refused below.
	const int entry = slot - InvLocInventoryFirst;
	// The item count is clamped to the array's size, so even a wrong count cannot lead to a read
	// outside `_pInventory`.
	if (hero == nullptr || entry < 0 || entry >= std::clamp(hero->_pNumInv, 0, NumInvGridElem))
		return false;
	const Item &item = hero->_pInventory[entry];
	// An empty entry queues nothing. The seed goes along with the entry number, so the input names
	// the item as well as its place.
	return !item.isEmpty() && QueueSurvivorsEquipInput(static_cast<uint32_t>(entry), item.seed);
}

void InputServices::RequestScreenshot()
{
	TakeScreenshot();
}

bool InputServices::FirstPersonPrimaryAction(bool forced)
{
	return TryFirstPersonPrimaryAction(forced);
}

int InputServices::GetFirstPersonFacing()
{
	// No aim facing is reported as -1, the value the interface uses for no active 3D view.
	return GetAimFacing().value_or(-1);
}

void InputServices::InteractFirstPerson()
{
	OnFirstPersonInteract();
}

void InputServices::ToggleFirstPersonView()
{
	ToggleFirstPerson();
}

void InputServices::CycleCameraView()
{
	CycleCameraMode();
}

bool InputServices::CameraViewMovesHero()
{
	return IsFirstPersonControlActive();
}

bool InputServices::IssueCompanionOrder(bool right)
{
	return IssueCompanionOrderAtCursor(right);
}

void InputServices::StoreEnter()
{
	ActivateStoreLine();
}

void InputServices::StoreClick()
{
	const Rectangle &ui = GetUiRectangle();
	// The store expects coordinates relative to the interface rectangle: a pointer at x 500 with
	// the rectangle at 180 is passed on as 320.
	HandleStoreClick({ MousePosition.x - ui.x, MousePosition.y - ui.y });
}

void InputServices::ReleaseStoreButtons()
{
	ResetStoreArrowRepeat();
}

bool InputServices::HandleChatTextEvent(const SDL_Event &event)
{
	return ForwardChatTextEvent(event);
}

bool InputServices::HandleChatInputKey(SDL_Keycode key)
{
	// The chat box has the first say; the Escape fallback below runs only for a key it did not
	// take.
	if (HandleChatKey(key))
		return true;
	// A chat line that is not enabled here still closes on Escape.
	if (key != SDLK_ESCAPE || !OpenPanels.chatOpen)
		return false;
	CloseChatInput();
	return true;
}

bool InputServices::PressChatPanelButtons()
{
	return PressTalkButton();
}

void InputServices::ReleaseChatPanelButtons()
{
	ReleaseTalkButton();
}

void InputServices::SendQuickMessage(int index)
{
	morvellian::SendQuickMessage(index);
}

bool InputServices::HandleGoldDropTextEvent(const SDL_Event &event)
{
	return HandleGoldSplitTextEvent(event);
}

void InputServices::HandleGoldDropKey(SDL_Keycode key)
{
	GoldSplitKeyPress(key);
}

bool InputServices::HandleGoldWithdrawTextEvent(const SDL_Event &event)
{
	return HandleGoldWithdrawTextInputEvent(event);
}

void InputServices::HandleGoldWithdrawKey(SDL_Keycode key)
{
	GoldWithdrawKeyPress(key);
}

void InputServices::StopGoldWithdrawInput()
{
	morvellian::StopGoldWithdrawInput();
}

void InputServices::ToggleAutomap()
{
	if (OpenPanels.automap)
		SetAutomapActive(false);
	else
		StartAutomap();
}

void InputServices::AutomapZoomIn()
{
	morvellian::AutomapZoomIn();
}

void InputServices::AutomapZoomOut()
{
	morvellian::AutomapZoomOut();
}

void InputServices::ScrollAutomapUp()
{
	AutomapUp();
}

void InputServices::ScrollAutomapDown()
{
	AutomapDown();
}

void InputServices::ScrollAutomapLeft()
{
	AutomapLeft();
}

void InputServices::ScrollAutomapRight()
{
	AutomapRight();
}

void InputServices::CycleAutomapType()
{
	// Opaque, transparent and the minimap in turn, then hidden; hidden, it shows opaque again.
	if (!OpenPanels.automap) {
		CurrentAutomapType = AutomapType::Opaque;
		StartAutomap();
		return;
	}
	if (CurrentAutomapType == AutomapType::Minimap) {
		// The type is reset as well as the map hidden, so that the minimap does not remain the
		// current type while nothing is shown.
		CurrentAutomapType = AutomapType::Opaque;
		SetAutomapActive(false);
		return;
	}
	// Stepping by one relies on the enumerators standing in the order of the cycle with the
	// minimap last; the test above keeps the value from running past it.
	CurrentAutomapType = static_cast<AutomapType>(static_cast<uint8_t>(CurrentAutomapType) + 1);
}

void InputServices::QuestLogUp()
{
	QuestLogSelectPrevious();
}

void InputServices::QuestLogDown()
{
	QuestLogSelectNext();
}

void InputServices::QuestLogEnter()
{
	QuestLogActivate();
}

void InputServices::QuestLogClick()
{
	QuestLogClickAt(LeftPanelPoint(MousePosition));
}

void InputServices::HelpScrollUp()
{
	ScrollHelpUp();
}

void InputServices::HelpScrollDown()
{
	ScrollHelpDown();
}

void InputServices::ChatLogScrollUp()
{
	// Positive rows go back up the history and negative ones down, for the page steps too.
	ScrollChatHistory(1);
}

void InputServices::ChatLogScrollDown()
{
	ScrollChatHistory(-1);
}

void InputServices::ChatLogPageUp()
{
	ScrollChatHistory(ChatHistoryPageRows);
}

void InputServices::ChatLogPageDown()
{
	ScrollChatHistory(-ChatHistoryPageRows);
}

void InputServices::ReturnHeldItem()
{
	(void)ReturnHeldItemToStash();
}

void InputServices::PressPanelButtons()
{
	// A panel button under the pointer takes the press, and the spell icon is tried only when none
	// did. The `false` marks a living hero; `PressPanelButtonWhileDead` passes `true`.
	if (PressPanelButtonAt(MousePosition, false))
		return;
	if (ReadiedSpellIconRect().contains(MousePosition)) {
		ToggleSpeedbook();
		if (IsGameMenuOpen())
			CloseGameMenu();
	}
}

bool InputServices::IsPanelButtonPressed()
{
	return HeldPanelButton() >= 0;
}

void InputServices::ReleasePanelButtons()
{
	// The release reports which button, if any, was completed. A value matching no case opens
	// nothing, so letting go elsewhere cancels the press.
	switch (static_cast<PanelButtonId>(ReleasePanelButtonAt(MousePosition))) {
	case PanelButtonId::Character: ToggleCharacterPanel(); break;
	case PanelButtonId::Quests: ToggleQuestLog(); break;
	case PanelButtonId::Automap: ToggleAutomap(); break;
	case PanelButtonId::Menu: ToggleGameMenu(); break;
	case PanelButtonId::Inventory: ToggleInventoryPanel(); break;
	case PanelButtonId::Spells: ToggleSpellbook(); break;
	default: break;
	}
}

void InputServices::PressPanelButtonWhileDead()
{
	(void)PressPanelButtonAt(MousePosition, true);
}

void InputServices::PressRunButton()
{
	(void)PressRunButtonAt(MousePosition);
}

void InputServices::ReleaseRunButton()
{
	if (ReleaseRunButtonAt(MousePosition))
		(void)ToggleRunFlag();
}

bool InputServices::PressLevelUpButton()
{
	return PressLevelUpButtonAt(MousePosition);
}

bool InputServices::IsLevelUpButtonPressed()
{
	return IsLevelUpButtonHeld();
}

void InputServices::ReleaseLevelUpButton()
{
	// The release is called first so that it runs even with the character panel open. The panel
	// test then matters because toggling would close an open panel.
	if (ReleaseLevelUpButtonAt(MousePosition) && !OpenPanels.CharacterPanelOpen)
		ToggleCharacterPanel();
}

bool InputServices::PressStatButton()
{
	return PressAttributeButtonAt(MousePosition);
}

bool InputServices::IsStatButtonPressed()
{
	return IsAttributeButtonHeld();
}

void InputServices::ReleaseStatButtons(bool shift)
{
	ReleaseAttributeButtonsAt(MousePosition, shift);
}

void InputServices::FocusStatButton()
{
	const Point centre = FirstRaisableAttributeButtonCentre();
	// A negative x means that no attribute can be raised; the pointer then stays where it is, as
	// it does with the character panel closed.
	if (OpenPanels.CharacterPanelOpen && centre.x >= 0)
		SetCursorPosition(centre);
}

void InputServices::StepZoom(int delta)
{
	// For the automap only the sign of `delta` counts, so 3 is still a single step in; the game
	// screen's zoom receives the whole value.
	if (OpenPanels.automap) {
		if (delta > 0)
			morvellian::AutomapZoomIn();
		else
			morvellian::AutomapZoomOut();
		return;
	}
	StepZoomLevel(delta);
}

bool InputServices::OpenCompanionDialog(int player)
{
	// The range is checked before the element's address is taken. Comparing addresses rules out
	// the local hero, who cannot open a dialog with himself.
	if (player < 0 || static_cast<std::size_t>(player) >= PlayerTable.size() || &PlayerTable[static_cast<std::size_t>(player)] == LocalPlayer())
		return false;
	return TalkToCompanion(PlayerTable[static_cast<std::size_t>(player)]);
}

bool InputServices::FindItemDropPosition(const Player &player, int direction, Point &tile)
{
	// The search starts from the hero's `position.future` rather than `position.tile`. When it
	// finds nothing, `tile` keeps the caller's value.
	const std::optional<Point> found = morvellian::FindItemDropPosition({ player.position.future.x, player.position.future.y }, direction);
	if (!found)
		return false;
	tile = *found;
	return true;
}

void InputServices::SortInventory()
{
	Player *hero = LocalPlayer();
	// Sorting waits until nothing is held and no store is open.
	if (hero == nullptr || !hero->_pHeldItem.isEmpty() || IsStoreOpen())
		return;
	// A client of the host-authoritative mode has the authority lay out its copy alike.
	if (QueueInventorySortInput() == AuthorityInputRoute::Refused)
		return;
	if (RepackInventory(*hero))
		PlaySfx(SfxGrabItem);
}

bool InputServices::ClickQuickSpellIcon()
{
	// The icons take clicks only while the hot-spell menu is held, and not while the directional
	// pad stands in for the mouse.
	if (!HotspellMenuHeld || DpadSimulatesMouse)
		return false;
	const int slot = HotSpellSlotAt(MousePosition);
	if (slot < 0)
		return false;
	SelectQuickSpellSlot(slot);
	return true;
}

void InputServices::StashPreviousPage()
{
	PreviousStashPage(1);
}

void InputServices::StashNextPage()
{
	NextStashPage(1);
}

void InputServices::StashClick(Point pointer, bool shift, bool ctrl)
{
	// Clicks on the grid are dropped while the withdraw box is open, so the stash cannot change
	// under it.
	if (!OpenPanels.goldWithdraw)
		morvellian::StashClick(pointer, shift, ctrl);
}

void InputServices::PressStashButtons()
{
	if (OpenPanels.StashOpen)
		CheckStashNavButtonHover(MousePosition);
}

void InputServices::ReleaseStashButtons()
{
	ReleaseStashNavButton(MousePosition);
}

void InputServices::OpenGoldWithdrawBox()
{
	if (OpenPanels.StashOpen)
		OpenGoldWithdraw();
}

bool InputServices::UseStashItem()
{
	const int32_t slot = GetItemServices().targets.stashSlot;
	// The sign is tested before the narrowing cast, since -1 would otherwise become 65535 and look
	// like a real index.
	return slot >= 0 && morvellian::UseStashItem(static_cast<uint16_t>(slot));
}

void InputServices::CloseStash()
{
	// The withdraw box ends before the stash closes, so its text input does not outlive the panel
	// it belongs to.
	morvellian::StopGoldWithdrawInput();
	morvellian::CloseStash();
}

Point InputServices::StashCellPosition(Point cell)
{
	return GetStashSlotPosition(cell);
}

Point InputServices::StoreCellPosition(Point cell)
{
	return GetVisualStoreSlotPosition(cell);
}

int InputServices::StashItemAt(Point cell)
{
	const uint16_t item = StashItemAtCell(cell);
	// The stash has its own marker for a free cell, which becomes the -1 that callers test for.
	return item == NoStashItem ? -1 : item;
}

Point InputServices::StashItemCell(int item)
{
	if (item < 0 || static_cast<std::size_t>(item) >= Stash.items.size())
		return { -1, -1 };
	const Item &stashed = Stash.items[static_cast<std::size_t>(item)];
	const ItemCellSize size = GetItemServices().InventoryItemSize(stashed);
	// An item is stored by its bottom-left cell, so the top row is found by going up its height:
	// at y 5 with height 3 it covers rows 3 to 5, and the result is 3.
	return { stashed.position.x, stashed.position.y - size.height + 1 };
}

Point InputServices::StashItemSize(int item)
{
	if (item < 0 || static_cast<std::size_t>(item) >= Stash.items.size())
		return { 1, 1 };
	const ItemCellSize size = GetItemServices().InventoryItemSize(Stash.items[static_cast<std::size_t>(item)]);
	return { size.width, size.height };
}

int InputServices::StoreItemAt(Point cell)
{
	if (!VisualStore.open || VisualStore.pages.empty() || cell.x < 0 || cell.y < 0 || cell.x >= VisualStoreColumns || cell.y >= VisualStoreRows)
		return -1;
	// The grid is indexed by column first and holds the item's index plus one, with 0 for a free
	// cell: 5 stands for item 4, and 0 comes out as -1.
	return VisualStore.pages[VisualStore.page].grid[cell.x][cell.y] - 1;
}

Point InputServices::StoreItemCell(int item)
{
	if (!VisualStore.open || VisualStore.pages.empty())
		return { -1, -1 };
	const std::span<Item> items = GetVisualStoreTabItems();
	for (const VisualStorePlacement &placed : VisualStore.pages[VisualStore.page].placed) {
		// Only placements on the current page are searched, so an item on another page gives -1,
		// -1. The index is also checked against the tab's list before the size is looked up, and
		// the row is then worked out as in `StashItemCell`.
		if (placed.index == item && placed.index < items.size())
			return { placed.x, placed.y - GetItemServices().InventoryItemSize(items[placed.index]).height + 1 };
	}
	return { -1, -1 };
}

Point InputServices::StoreItemSize(int item)
{
	const std::span<Item> items = GetVisualStoreTabItems();
	// An unknown item counts as one cell, so a caller stepping by the size still moves on.
	if (item < 0 || static_cast<std::size_t>(item) >= items.size())
		return { 1, 1 };
	const ItemCellSize size = GetItemServices().InventoryItemSize(items[static_cast<std::size_t>(item)]);
	return { size.width, size.height };
}

int InputServices::VisualStoreTab()
{
	return static_cast<int>(VisualStore.tab);
}

Point InputServices::VisualStoreButtonCentre(int button)
{
	const Rectangle rect = GetVisualStoreButtonRect(button);
	// Whole-number division rounds the half down: x 10 with width 25 gives 22.
	return { rect.x + rect.width / 2, rect.y + rect.height / 2 };
}

void InputServices::VisualStoreClick(Point pointer, bool ctrl, bool shift)
{
	(void)ctrl, (void)shift;
	BuyVisualStoreItem(pointer);
}

void InputServices::VisualStoreDropHeldItem()
{
	SellHeldItemToVisualStore();
}

void InputServices::PressVisualStoreButtons(Point pointer)
{
	PressVisualStoreButton(pointer);
}

void InputServices::ReleaseVisualStoreButtons(Point pointer)
{
	ReleaseVisualStoreButton(pointer);
}

void InputServices::ToggleBuybackTab()
{
	morvellian::ToggleBuybackTab();
}

void InputServices::VisualStorePreviousPage()
{
	PreviousVisualStorePage();
}

void InputServices::VisualStoreNextPage()
{
	NextVisualStorePage();
}

void InputServices::ToggleZoom()
{
	morvellian::ToggleZoom();
}

void InputServices::LowerBrightness()
{
	BrightnessStepDown();
}

void InputServices::RaiseBrightness()
{
	BrightnessStepUp();
}

// `LastMouseCommand` changes only when the request returns an action; a cast that yields none
// leaves the previous command in place.
void InputServices::TryCastSpell(bool shift, int spell, int kind)
{
	// The cast request checks the pointer, the town and the hero's means (`CheckSpellCastable`) before
	// anything is sent.
	if (const std::optional<MouseAction> action = morvellian::TryCastSpell(shift, static_cast<SpellID>(spell), static_cast<uint8_t>(kind)))
		LastMouseCommand = static_cast<int32_t>(*action);
}

void InputServices::PressBeltSlot(bool shift, bool ctrl)
{
	HandleBeltClick(shift, ctrl);
}

bool InputServices::CanPlaceOnBelt(const Item &item)
{
	// Belt items are one cell, usable, neither gold nor equipment.
	if (item.isEmpty() || item.isGold() || item.isEquipment())
		return false;
	// The size is looked up only after the empty, gold and equipment tests have passed; an item of
	// 1 x 2 cells is then still turned down.
	const ItemCellSize size = GetItemServices().InventoryItemSize(item);
	return size.width == 1 && size.height == 1;
}

} // namespace morvellian
