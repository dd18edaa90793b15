#include "game/input_services.hpp"

#include "automap/town_map.hpp"

#include "first_person/first_person.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/store_screen.hpp"
#include "items/item.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "palette/palette.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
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

bool InputServices::HandleChatInputKey(SDL_Keycode key)
{
	if (key != SDLK_ESCAPE)
		return false;
	OpenPanels.chat = false;
	return true;
}

void InputServices::HandleGoldDropKey(SDL_Keycode key)
{
	if (key == SDLK_ESCAPE)
		OpenPanels.goldDrop = false;
}

void InputServices::HandleGoldWithdrawKey(SDL_Keycode key)
{
	if (key == SDLK_ESCAPE)
		OpenPanels.goldWithdraw = false;
}

void InputServices::ToggleAutomap()
{
	OpenPanels.automap = !OpenPanels.automap;
}

void InputServices::CloseStash()
{
	OpenPanels.stash = false;
	OpenPanels.goldWithdraw = false;
}

Point InputServices::StashCellPosition(Point cell)
{
	const Rectangle panel = LeftPanelRect();
	return { panel.x + 16 + 29 * cell.x, panel.y + 48 + 29 * cell.y };
}

Point InputServices::StoreCellPosition(Point cell)
{
	return StashCellPosition(cell);
}

Point InputServices::VisualStoreButtonCentre(int button)
{
	const Rectangle panel = LeftPanelRect();
	const int column = button % 2;
	const int y = button < 2 ? panel.y + 24 : panel.y + 48 + 29 * 9 + 16;
	return { panel.x + 80 + 160 * column, y };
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
	(void)shift;
	if (spell <= 0)
		return;
	const CursorTargets &target = GetItemServices().targets;
	MultiplayerServices &net = GetMultiplayerServices();
	if (target.monster >= 0 && CurrentLevelType != DTYPE_TOWN)
		net.SendLocationCommand(true, CmdSpellAtMonster, 0, 0, target.monster, spell, kind);
	else if (target.player >= 0 && target.player != MyPlayerId)
		net.SendLocationCommand(true, CmdSpellAtPlayer, 0, 0, target.player, spell, kind);
	else
		net.SendLocationCommand(true, CmdSpellAtTile, target.tileX, target.tileY, spell, kind);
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
