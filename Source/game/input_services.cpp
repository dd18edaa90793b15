#include "game/input_services.hpp"

#include <algorithm>

#include "game/screenshot.hpp"

#include "automap/town_map.hpp"
#include "chat/chat_box.hpp"
#include "companions/companion_orders.hpp"

#include "first_person/first_person.hpp"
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
#include "game/mouse_commands.hpp"
#include "player_actions/spell_casting.hpp"
#include "render/ui_canvas.hpp"
#include "stash/stash.hpp"
#include "stores/visual_store.hpp"
#include "utils/display.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

InputServices builtIn;
InputServices *installed = nullptr;

} // namespace

bool InputServices::IsTownMapOpen()
{
	return TownMapShown;
}

void InputServices::CloseTownMap()
{
	morvellian::CloseTownMap();
}

InputServices &GetInputServices()
{
	return installed != nullptr ? *installed : builtIn;
}

InputServices *SetInputServices(InputServices *services)
{
	InputServices *previous = installed;
	installed = services;
	return previous;
}

bool InputServices::QueueAuthorityItemUse(int slot)
{
	const Player *hero = LocalPlayer();
	const int entry = slot - InvLocInventoryFirst;
	if (hero == nullptr || entry < 0 || entry >= std::clamp(hero->_pNumInv, 0, NumInvGridElem))
		return false;
	const Item &item = hero->_pInventory[entry];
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

int InputServices::FirstPersonFacing()
{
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
	if (HandleChatKey(key))
		return true;
	// A chat line that is not enabled here still closes on Escape.
	if (key != SDLK_ESCAPE || !OpenPanels.chat)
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

void InputServices::HandleGoldDropKey(SDL_Keycode key)
{
	if (key == SDLK_ESCAPE)
		OpenPanels.goldDrop = false;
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
	OpenPanels.automap = !OpenPanels.automap;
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
	if (!OpenPanels.goldWithdraw)
		morvellian::StashClick(pointer, shift, ctrl);
}

void InputServices::PressStashButtons()
{
	if (OpenPanels.stash)
		CheckStashNavButtonHover(MousePosition);
}

void InputServices::ReleaseStashButtons()
{
	ReleaseStashNavButton(MousePosition);
}

void InputServices::OpenGoldWithdrawBox()
{
	if (OpenPanels.stash)
		OpenGoldWithdraw();
}

bool InputServices::UseStashItem()
{
	const int32_t slot = GetItemServices().targets.stashSlot;
	return slot >= 0 && morvellian::UseStashItem(static_cast<uint16_t>(slot));
}

void InputServices::CloseStash()
{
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
	return item == NoStashItem ? -1 : item;
}

Point InputServices::StashItemCell(int item)
{
	if (item < 0 || static_cast<std::size_t>(item) >= Stash.items.size())
		return { -1, -1 };
	const Item &stashed = Stash.items[static_cast<std::size_t>(item)];
	const ItemCellSize size = GetItemServices().InventoryItemSize(stashed);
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
	return VisualStore.pages[VisualStore.page].grid[cell.x][cell.y] - 1;
}

Point InputServices::StoreItemCell(int item)
{
	if (!VisualStore.open || VisualStore.pages.empty())
		return { -1, -1 };
	const std::span<Item> items = GetVisualStoreTabItems();
	for (const VisualStorePlacement &placed : VisualStore.pages[VisualStore.page].placed) {
		if (placed.index == item && placed.index < items.size())
			return { placed.x, placed.y - GetItemServices().InventoryItemSize(items[placed.index]).height + 1 };
	}
	return { -1, -1 };
}

Point InputServices::StoreItemSize(int item)
{
	const std::span<Item> items = GetVisualStoreTabItems();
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
	const ItemCellSize size = GetItemServices().InventoryItemSize(item);
	return size.width == 1 && size.height == 1;
}

} // namespace morvellian
