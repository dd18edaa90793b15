/*
 * Runs the in-game menu and its options page, from navigation and drawing to the actions behind
 * the entries. The one `menu` object points at the entry table now shown, and a null table means
 * that no menu is open. `SetGameMenuItems` switches tables, while the key, mouse and per-frame
 * drawing functions move the selection and call the entry's action. An action gets true when its
 * entry is activated and false when its slider has moved. A slider keeps its position and step
 * count inside the entry's flag word, so the step helpers have to be used to change either.
 */
#include "game/game_menu.hpp"

#include <algorithm>
#include <array>

#include "controls/virtual_gamepad.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "game/controller_input.hpp"
#include "game/core_engine_services.hpp"
#include "game/floor_item_services.hpp"
#include "game/game_events.hpp"
#include "game/game_loop.hpp"
#include "game/game_ticks.hpp"
#include "game/gameplay_module_services.hpp"
#include "game/level_transition.hpp"
#include "engine/gameplay_services.hpp"
#include "game/save_game_services.hpp"
#include "host_interface/host_requests.hpp"
#include "hud/panel_controls.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "palette/palette.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/ui_canvas.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "menus/engine_services.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "text/ui_flags.hpp"
#include "world/world_services.hpp"
#include "world_view/floating_numbers.hpp"

namespace morvellian {

bool GameMenuOpenFlag = false;

namespace {

constexpr int16_t MenuMoveSound = 55;
// One 12-bit field of an entry's flag word. Bits 0 to 11 hold the slider's current step and bits
// 12 to 23 its number of steps, so the `MenuItem` flags must stay above them.
constexpr uint32_t StepsMask = 0xFFF;
constexpr int MenuFontSize = 4; ///< the 46-pixel font
// Covers the label and the bar together; centring and the click test both use it.
constexpr int SliderWidth = 490;
// Distance between rows, used both for drawing and for finding the clicked row, so the two stay in
// line.
constexpr int EntryHeight = 45;
constexpr uint8_t SliderFillColour = 205;

// Named because the refresh functions put these labels back after showing the "Disabled" texts.
constexpr const char *MusicText = "Music";
constexpr const char *SoundText = "Sound";

void UpdateSinglePlayerMenu();

// The entry tables; each ends with an entry without an action.
GameMenuItem SinglePlayerMenu[] = {
	{ MenuItemEnabled, "Options", OpenOptionsMenu },
	{ MenuItemEnabled, "Save Game", GameMenuSave },
	{ MenuItemEnabled, "Load Game", GameMenuLoad },
	{ MenuItemEnabled, "Exit to Main Menu", GameMenuExitToMainMenu },
	{ MenuItemEnabled, "Quit Game", GameMenuQuit },
	{ 0, nullptr, nullptr },
};
// Has no saving or loading, and is opened without an update function, so its entries stay enabled.
GameMenuItem MultiplayerMenu[] = {
	{ MenuItemEnabled, "Options", OpenOptionsMenu },
	{ MenuItemEnabled, "Exit to Main Menu", GameMenuExitToMainMenu },
	{ MenuItemEnabled, "Quit Game", GameMenuQuit },
	{ 0, nullptr, nullptr },
};
// The order is fixed: `OptionsEntry` is called with the positions 0 to 4. The UI scale waits for
// the button's release, so the layout does not change under the pointer during a drag.
GameMenuItem OptionsMenu[] = {
	{ MenuItemEnabled | MenuItemSlider, MusicText, OnMusicSlider },
	{ MenuItemEnabled | MenuItemSlider, SoundText, OnSoundSlider },
	{ MenuItemEnabled | MenuItemSlider, "Gamma", OnGammaSlider },
	{ MenuItemEnabled | MenuItemSlider, "Speed", OnSpeedSlider },
	{ MenuItemEnabled | MenuItemSlider | MenuItemApplyOnRelease, "UI Scale", OnUiScaleSlider },
	{ MenuItemEnabled, "Previous Menu", ReturnToGameMenu },
	{ 0, nullptr, nullptr },
};

// `items` points at one of the static tables and is not owned. `selected` is -1 when nothing can
// be selected, and `count` leaves out the closing entry. `dragging` refers to the slider at
// `selected`, so a change of selection has to end the drag.
struct MenuState {
	GameMenuItem *items = nullptr;
	void (*update)() = nullptr;
	int selected = -1;
	int count = 0;
	bool dragging = false;
	uint8_t logoFrame = 0;
	uint32_t logoTick = 0;
	OwnedClxSpriteSet logo;
	OwnedClxSpriteSet pentagram;
	OwnedClxSpriteSet thumb;
	OwnedClxSpriteSet bar;
} menu;

DirectionRepeater padRepeater { 200 };
// Owns the characters that the UI scale entry's `text` points to, so the pointer must be set again
// whenever this string changes.
std::string uiScaleLabel;

GameMenuItem &OptionsEntry(int index)
{
	return OptionsMenu[index];
}

bool IsEnabled(const GameMenuItem &item)
{
	return (item.flags & MenuItemEnabled) != 0;
}

bool IsSlider(const GameMenuItem &item)
{
	return (item.flags & MenuItemSlider) != 0;
}

void SetFlag(GameMenuItem &item, uint32_t flag, bool on)
{
	item.flags = on ? item.flags | flag : item.flags & ~flag;
}

// Replaces only the low field. The value is masked, not clamped: -1 would become 4095, so callers
// pass steps within range.
void SetStep(GameMenuItem &item, int step)
{
	item.flags = (item.flags & ~StepsMask) | (static_cast<uint32_t>(step) & StepsMask);
}

// At least 2, so an entry whose step count was not set yet does not cause a division by zero.
int StepsOf(const GameMenuItem &item)
{
	return std::max(2, GetSliderSteps(item));
}

void PlayMoveSound()
{
	PlaySfx(MenuMoveSound);
}

bool IsDemoRunning()
{
	return GetGameplayServices().IsDemoActive();
}

// Looks for the next enabled entry, wrapping at both ends, and stops after one full round. Adding
// `count - 1` moves up without a negative remainder: from entry 0 of 5, (0 + 4) % 5 gives 4.
void MoveMenuSelection(bool down)
{
	if (menu.selected < 0 || menu.count == 0)
		return;
	menu.dragging = false;
	int index = menu.selected;
	for (int attempt = 0; attempt < menu.count; ++attempt) {
		index = down ? (index + 1) % menu.count : (index + menu.count - 1) % menu.count;
		if (IsEnabled(menu.items[index])) {
			menu.selected = index;
			// The last attempt arrives back at the starting entry; the selection has not moved, so
			// no sound is played.
			if (attempt != menu.count - 1)
				PlayMoveSound();
			return;
		}
	}
}

// Moves the slider one step and applies it at once, even for an entry that waits for the release
// when dragged. At either end nothing happens and the action is not called. Steps run from 0 up to
// and including the step count, so 64 steps give 65 positions.
void StepSelectedSlider(bool right)
{
	if (menu.selected < 0)
		return;
	GameMenuItem &item = menu.items[menu.selected];
	if (!IsSlider(item))
		return;
	const int step = GetSliderStep(item);
	if (right) {
		if (step == GetSliderSteps(item))
			return;
		SetStep(item, step + 1);
	} else {
		if (step == 0)
			return;
		SetStep(item, step - 1);
	}
	item.action(false);
}

/// Takes the dragged slider's step from the pointer.
void TakeSliderStepFromPointer(GameMenuItem &item)
{
	const Rectangle &ui = GetScaledUiRectangle();
	// Position along the bar, held to 13 to 269 so that a pointer beyond the end keeps the slider
	// at that end. With 64 steps, a pointer 141 pixels in gives (141 - 13) * 64 / 256 = step 32.
	const int v = std::clamp(MousePosition.x - ui.x - 263, 13, 269);
	SetStep(item, (v - 13) * StepsOf(item) / 256);
}

void RefreshMusicItem()
{
	GameMenuItem &item = OptionsEntry(0);
	// Volumes lie between -1600 and 0; the 1 lies outside that range, and the result is taken as
	// the current volume.
	const int volume = GetOrSetMusicVolume(1);
	if (GetEngineServices().IsSoundInitialised() || EmbeddedFlag) {
		SetFlag(item, MenuItemEnabled | MenuItemSlider, true);
		item.text = MusicText;
		// The step count must be set before the value, because `SetSliderValue` scales by it.
		SetSliderSteps(item, 64);
		SetSliderValue(item, -1600, 0, volume);
	} else {
		// Losing both flags turns the entry into a plain dark label that cannot be selected,
		// clicked or stepped.
		SetFlag(item, MenuItemEnabled | MenuItemSlider, false);
		item.text = "Music Disabled";
	}
}

void RefreshSoundItem()
{
	GameMenuItem &item = OptionsEntry(1);
	const int volume = GetOrSetSoundVolume(1);
	if (GetEngineServices().IsSoundInitialised() || EmbeddedFlag) {
		SetFlag(item, MenuItemEnabled | MenuItemSlider, true);
		item.text = SoundText;
		SetSliderSteps(item, 64);
		SetSliderValue(item, -1600, 0, volume);
	} else {
		SetFlag(item, MenuItemEnabled | MenuItemSlider, false);
		item.text = "Sound Disabled";
	}
}

// The scale is counted in quarters: 6 gives 6 / 4 = 1 and remainder 2, so the label ends in
// "1.5x". The 12 steps from 4 to 16 make one step exactly a quarter.
void RefreshUiScaleItem()
{
	GameMenuItem &item = OptionsEntry(4);
	const int quarters = GetUiScale();
	std::string label = std::string(TranslateText("UI Scale")) + " " + std::to_string(quarters / 4);
	constexpr const char *Fractions[4] = { "", ".25", ".5", ".75" };
	label += Fractions[quarters % 4];
	label += "x";
	uiScaleLabel = std::move(label);
	// Taken only after the new string is in place; the pointer to the old characters may no longer
	// be valid.
	item.text = uiScaleLabel.c_str();
	SetSliderSteps(item, 12);
	SetSliderValue(item, 4, 16, *OptionsInstance().Graphics.uiScale);
}

void StoreTickRate(int rate)
{
	OptionsInstance().Gameplay.tickRate.SetValue(rate);
}

// Runs when the menu opens and again in each frame that draws it, so the entries follow the hero's
// state while the menu is up. The indexes follow the order of `SinglePlayerMenu`.
void UpdateSinglePlayerMenu()
{
	const bool survivors = GetSurvivorsServices().IsSurvivorsMode();
	SetFlag(SinglePlayerMenu[1], MenuItemEnabled, !survivors && !IsLocalPlayerDown());
	SetFlag(SinglePlayerMenu[2], MenuItemEnabled, !survivors && HasLoadableSave());
	const Player *player = LocalPlayer();
	const bool dead = (player != nullptr && player->_pMode == PlayerModeDeath) || localPlayerDead;
	SetFlag(SinglePlayerMenu[0], MenuItemEnabled, !dead);
}

// Draws nothing for art that is not loaded or a frame that does not exist, so callers need no
// check of their own.
void DrawSprite(const Surface &out, const OwnedClxSpriteSet &set, uint32_t frame, Point bottomLeft)
{
	if (set.empty() || frame >= set.list().numSprites())
		return;
	RenderClxSprite(out, bottomLeft, set.list()[frame]);
}

void DrawGameMenuEntry(const Surface &out, const GameMenuItem &item, int y)
{
	const Rectangle &ui = GetScaledUiRectangle();
	const int width = GetGameMenuEntryWidth(item);
	if (IsSlider(item)) {
		DrawSprite(out, menu.bar, 0, { ui.x + 261, y + 40 });
		// Turns the step back into 0 to 256 pixels, the reverse of `TakeSliderStepFromPointer`:
		// step 32 of 64 gives 128. The extra 13 pixels bring the fill to the middle of the
		// 27-pixel thumb.
		const int position = GetSliderStep(item) * 256 / StepsOf(item);
		FillSurfaceRectRows(out, ui.x + 263, y + 10, position + 13, 29, SliderFillColour);
		DrawSprite(out, menu.thumb, 0, { ui.x + 250 + position + 13, y + 38 });
	}
	const int x = (GetUiCanvasWidth() - width) / 2;
	const UiFlags colour = IsEnabled(item) ? UiFlags::ColorGold : UiFlags::ColorBlack;
	GetMenuServices().DrawString(out, TranslateText(item.text), { x, y, out.w() - x, 0 }, UiFlags::FontSize46 | colour, 2, -1);
	// Compares addresses, so the entry must be passed by reference from the menu's own table; a
	// copy would get no pentagrams.
	if (menu.selected >= 0 && &menu.items[menu.selected] == &item) {
		if (const std::optional<ClxSprite> frame = PentagramFrame(); frame) {
			RenderClxSprite(out, { x - 54, y + 51 }, *frame);
			RenderClxSprite(out, { x + width + 4, y + 51 }, *frame);
		}
	}
}

/// An optional CEL sprite: empty when the file cannot be read.
OwnedClxSpriteSet LoadOptionalCel(std::string_view name, uint16_t width)
{
	std::expected<OwnedClxSpriteSet, std::string> loaded = TryLoadCelSprite(name, width);
	return loaded ? std::move(*loaded) : OwnedClxSpriteSet {};
}

} // namespace

int GetSliderStep(const GameMenuItem &item)
{
	return static_cast<int>(item.flags & StepsMask);
}

int GetSliderSteps(const GameMenuItem &item)
{
	return static_cast<int>((item.flags >> 12) & StepsMask);
}

// Maps the step onto min to max with rounding. For 21 steps over 0 to 100, step 10 gives (10 * 100
// + 10) / 21 = 48.
int GetSliderValue(const GameMenuItem &item, int min, int max)
{
	const int steps = StepsOf(item);
	return min + (GetSliderStep(item) * (max - min) + (steps - 1) / 2) / steps;
}

// The reverse of `GetSliderValue`, rounded so that a value survives the round trip: 48 of 0 to 100
// with 21 steps gives (48 * 21 + 49) / 100 = step 10. An empty range leaves the slider untouched,
// which also avoids dividing by zero.
void SetSliderValue(GameMenuItem &item, int min, int max, int value)
{
	const int steps = StepsOf(item);
	if (max <= min)
		return;
	SetStep(item, ((value - min) * steps + (max - min - 1) / 2) / (max - min));
}

void SetSliderSteps(GameMenuItem &item, int steps)
{
	item.flags = (item.flags & ~(StepsMask << 12)) | ((static_cast<uint32_t>(steps) & StepsMask) << 12);
}

// Measures the translated text, so the centring and the clickable width follow the language in
// use.
int GetGameMenuEntryWidth(const GameMenuItem &item)
{
	if (IsSlider(item))
		return SliderWidth;
	return GetMenuServices().MeasureTextWidth(TranslateText(item.text), MenuFontSize, 2);
}

// Empty until the options page or the scale slider has built the label for the first time.
const std::string &UiScaleLabel()
{
	return uiScaleLabel;
}

// The common way to show, switch or close a menu; a null table closes it. A table must end with an
// entry without an action, since the count runs until it finds one.
void SetGameMenuItems(GameMenuItem *items, void (*update)())
{
	PauseMode = 0;
	menu.dragging = false;
	menu.items = items;
	menu.update = update;
	// Has to come before the selection below, which skips the entries that this call disables.
	if (update != nullptr)
		update();
	menu.count = 0;
	if (items != nullptr) {
		while (items[menu.count].action != nullptr)
			++menu.count;
	}
	menu.selected = -1;
	if (menu.count > 0) {
		// Starts on the last entry so that the first one tried is entry 0. If none is enabled, the
		// selection stays at -1.
		int index = menu.count - 1;
		for (int attempt = 0; attempt < menu.count; ++attempt) {
			index = (index + 1) % menu.count;
			if (IsEnabled(items[index])) {
				menu.selected = index;
				if (attempt != menu.count - 1)
					PlayMoveSound();
				break;
			}
		}
	}
	// Settings changed by the sliders are written once, on closing, and not at all during a demo.
	if (items == nullptr && !IsDemoRunning())
		SaveOptions();
}

bool IsGameMenuOpen()
{
	return menu.items != nullptr;
}

GameMenuItem *CurrentGameMenuItems()
{
	return menu.items;
}

int SelectedGameMenuItem()
{
	return menu.selected;
}

int GameMenuItemCount()
{
	return menu.count;
}

void OpenGameMenu()
{
	GameMenuOpenFlag = true;
	if (MultiplayerFlag)
		SetGameMenuItems(MultiplayerMenu, nullptr);
	else
		SetGameMenuItems(SinglePlayerMenu, UpdateSinglePlayerMenu);
	CloseInformationScreens();
}

void ReturnToGameMenu(bool /*activate*/)
{
	OpenGameMenu();
}

void CloseGameMenu()
{
	GameMenuOpenFlag = false;
	SetGameMenuItems(nullptr, nullptr);
}

void ToggleGameMenu()
{
	if (IsGameMenuOpen())
		CloseGameMenu();
	else
		OpenGameMenu();
}

// Also the menu's per-frame step: the pad's direction is read here, so the pad moves the menu only
// in frames that draw it. When the host draws the menu, none of this happens.
void DrawGameMenu(const Surface &out)
{
	if (menu.items == nullptr || IsHostDrawingGameMenu())
		return;
	const AxisDirection direction = StepDirectionRepeater(padRepeater, GetMoveDirection(false));
	if (direction.x != AxisX::None)
		StepSelectedSlider(direction.x == AxisX::Right);
	if (direction.y != AxisY::None)
		MoveMenuSelection(direction.y == AxisY::Down);
	if (menu.update != nullptr)
		menu.update();
	// The slider actions and the update function called above may have closed the menu, so the
	// table is checked again before it is used.
	if (menu.items == nullptr)
		return;

	const Rectangle &ui = GetScaledUiRectangle();
	if (!menu.logo.empty()) {
		const uint32_t frames = menu.logo.list().numSprites();
		const uint32_t now = SDL_GetTicks();
		// Advances at most one frame per call, once more than 25 ms have passed. The unsigned
		// difference stays right when the tick counter wraps.
		if (frames > 1 && now - menu.logoTick > 25) {
			menu.logoFrame = static_cast<uint8_t>((menu.logoFrame + 1) % frames);
			menu.logoTick = now;
		}
		const ClxSprite frame = menu.logo.list()[std::min<uint32_t>(menu.logoFrame, frames - 1)];
		RenderClxSprite(out, { (GetUiCanvasWidth() - frame.width()) / 2, ui.y + 102 }, frame);
	}
	int y = ui.y + 110;
	for (int i = 0; i < menu.count; ++i, y += EntryHeight)
		DrawGameMenuEntry(out, menu.items[i], y);
}

void DrawPauseText(const Surface &out)
{
	if (menu.items != nullptr && IsHostDrawingGameMenu())
		return;
	if (menu.items != nullptr)
		return;
	GetMenuServices().DrawString(out, TranslateText("Pause"), { 0, 0, GetUiCanvasWidth(), MainPanelRect().y },
	    UiFlags::FontSize46 | UiFlags::ColorGold | UiFlags::AlignCenter | UiFlags::VerticalCenter, 2, -1);
}

// True means that the key is used up. An open menu swallows even keys it has no use for, so they
// do not reach the game; only Space is passed on.
bool HandleGameMenuKey(SDL_Keycode key)
{
	if (menu.items == nullptr)
		return false;
	// The host's menu is in charge, so the key is kept from the game without moving anything here.
	if (IsHostDrawingGameMenu())
		return true;
	switch (key) {
	case SDLK_RETURN:
	case SDLK_KP_ENTER:
		// Checked again because the per-frame update can disable the entry after it was selected.
		if (menu.selected >= 0 && IsEnabled(menu.items[menu.selected])) {
			PlayMoveSound();
			menu.items[menu.selected].action(true);
		}
		return true;
	// Closes the menu from any page, the options included, instead of going back one page.
	case SDLK_ESCAPE:
		PlayMoveSound();
		PauseMode = 0;
		menu.dragging = false;
		menu.items = nullptr;
		menu.update = nullptr;
		menu.count = 0;
		menu.selected = -1;
		if (!IsDemoRunning())
			SaveOptions();
		return true;
	case SDLK_SPACE: return false;
	case SDLK_RIGHT: StepSelectedSlider(true); return true;
	case SDLK_LEFT: StepSelectedSlider(false); return true;
	case SDLK_DOWN: MoveMenuSelection(true); return true;
	case SDLK_UP: MoveMenuSelection(false); return true;
	default: return true;
	}
}

// Returns true when the click belongs to the menu. Clicks beside the entries count as taken as
// well, so they do not act on the world behind.
bool OnGameMenuMouseButton(bool down)
{
	if (menu.items != nullptr && IsHostDrawingGameMenu()) {
		// The host's menu takes its own clicks and hands on the others: a press on the main panel's menu button
		// goes on to the button, whose release closes the menu as the button opened it.
		menu.dragging = false;
		return !down || !PanelButtonRect(static_cast<int>(PanelButtonId::Menu)).contains(MousePosition);
	}
	// A release matters only at the end of a drag; it is the moment when the UI scale finally
	// takes effect.
	if (!down) {
		if (!menu.dragging)
			return false;
		menu.dragging = false;
		if (menu.selected >= 0 && (menu.items[menu.selected].flags & MenuItemApplyOnRelease) != 0)
			menu.items[menu.selected].action(false);
		return true;
	}
	// The main panel stays usable while the menu is open, so presses on it are left to others.
	if (menu.items == nullptr || MousePosition.y >= MainPanelRect().y)
		return false;
	const Rectangle &ui = GetScaledUiRectangle();
	// Rows are counted from here in steps of 45 pixels: a pointer 100 pixels below falls into row
	// 100 / 45 = 2, the third entry. A negative value is turned away first, since dividing it
	// would round towards row 0.
	const int row = MousePosition.y - ui.y - 117;
	if (row < 0)
		return true;
	const int index = row / EntryHeight;
	if (index >= menu.count)
		return true;
	GameMenuItem &item = menu.items[index];
	if (!IsEnabled(item))
		return true;
	const int centre = GetUiCanvasWidth() / 2;
	const int half = GetGameMenuEntryWidth(item) / 2;
	if (MousePosition.x < centre - half || MousePosition.x > centre + half)
		return true;
	menu.selected = index;
	PlayMoveSound();
	if (!IsSlider(item)) {
		item.action(true);
		return true;
	}
	// A press on the slider's label only selects the entry; the drag starts on the bar itself.
	menu.dragging = MousePosition.x >= ui.x + 263 && MousePosition.x < ui.x + 546;
	if (menu.dragging) {
		TakeSliderStepFromPointer(item);
		if ((item.flags & MenuItemApplyOnRelease) == 0)
			item.action(false);
	}
	return true;
}

// During a drag the thumb follows each move of the pointer, and the action follows too unless the
// entry waits for the release.
bool GameMenuMouseMove()
{
	if (menu.items != nullptr && IsHostDrawingGameMenu()) {
		menu.dragging = false;
		return true;
	}
	if (!menu.dragging || menu.selected < 0)
		return false;
	GameMenuItem &item = menu.items[menu.selected];
	TakeSliderStepFromPointer(item);
	if ((item.flags & MenuItemApplyOnRelease) == 0)
		item.action(false);
	return true;
}

std::optional<ClxSprite> PentagramFrame()
{
	// Taken from the clock, 50 ms per frame, so a full turn lasts 400 ms whatever the frame rate:
	// at 1270 ms, 25 % 8 gives frame 1.
	const uint32_t frame = (SDL_GetTicks() / 50) % 8;
	if (menu.pentagram.empty() || frame >= menu.pentagram.list().numSprites())
		return std::nullopt;
	return menu.pentagram.list()[frame];
}

// Also starts the game with the menu closed. It resets the fields directly rather than through
// `SetGameMenuItems`, so no settings are written and the pause is left alone. Without a display
// the reset still happens, and no art is loaded.
void LoadGameMenuArt()
{
	menu.logoFrame = 0;
	menu.items = nullptr;
	menu.selected = -1;
	menu.update = nullptr;
	menu.count = 0;
	menu.dragging = false;
	if (GetEngineServices().IsHeadless())
		return;
	menu.logo = LoadOptionalCel("data\\am_logo3", 430);
	// The first logo is optional; this one takes its place when that file cannot be read.
	if (menu.logo.empty())
		menu.logo = LoadCelSprite("data\\vhorsmal", 296);
	menu.pentagram = LoadCelSprite("data\\pentspin", 48);
	menu.thumb = LoadCelSprite("data\\option", 27);
	menu.bar = LoadCelSprite("data\\optbar", 287);
}

void FreeGameMenuArt()
{
	menu.logo.reset();
	menu.pentagram.reset();
	menu.thumb.reset();
	menu.bar.reset();
}

void LeaveToMainMenu()
{
	GameMenuExitToMainMenu();
}

// Brings each slider up to date before the page is shown, because the selection skips disabled
// entries: without sound, it starts on Gamma.
void OpenOptionsMenu(bool /*activate*/)
{
	RefreshMusicItem();
	RefreshSoundItem();
	GameMenuItem &gamma = OptionsEntry(2);
	SetSliderSteps(gamma, 21);
	SetSliderValue(gamma, 0, 100, SetOrGetBrightness(-1));
	GameMenuItem &speed = OptionsEntry(3);
	const int rate = GetMultiplayerServices().TickRate();
	// The speed cannot be changed in these games, so the entry becomes a label that only names it.
	if (MultiplayerFlag || GetSurvivorsServices().IsSurvivorsMode()) {
		SetFlag(speed, MenuItemEnabled | MenuItemSlider, false);
		if (rate >= 50)
			speed.text = "Speed: Fastest";
		else if (rate >= 40)
			speed.text = "Speed: Faster";
		else if (rate >= 30)
			speed.text = "Speed: Fast";
		else if (rate == 20)
			speed.text = "Speed: Normal";
	} else {
		SetFlag(speed, MenuItemEnabled | MenuItemSlider, true);
		speed.text = "Speed";
		// More steps than the 30 rates between 20 and 50, so each rate can be reached: 35 becomes
		// step 23, which reads back as 35.
		SetSliderSteps(speed, 46);
		SetSliderValue(speed, 20, 50, rate);
	}
	RefreshUiScaleItem();
	SetGameMenuItems(OptionsMenu, nullptr);
}

// Activating the entry switches between off and full volume, and the earlier volume is not
// restored. Moving the slider sets the volume, with the bottom end meaning off.
void OnMusicSlider(bool activate)
{
	EngineServices &engine = GetEngineServices();
	const auto startTrack = [&engine] { engine.StartMusicStream(engine.GetMusicTrackForLevelType(CurrentLevelType)); };
	if (activate) {
		if (MusicOn) {
			MusicOn = false;
			engine.StopMusic();
			GetOrSetMusicVolume(-1600);
		} else {
			MusicOn = true;
			GetOrSetMusicVolume(0);
			startTrack();
		}
	} else {
		const int volume = GetSliderValue(OptionsEntry(0), -1600, 0);
		GetOrSetMusicVolume(volume);
		// The track is stopped or started only when the on/off state changes, so dragging between
		// audible volumes does not start it over.
		if (volume == -1600) {
			if (MusicOn) {
				MusicOn = false;
				engine.StopMusic();
			}
		} else if (!MusicOn) {
			MusicOn = true;
			startTrack();
		}
	}
	RefreshMusicItem();
}

void OnSoundSlider(bool activate)
{
	EngineServices &engine = GetEngineServices();
	if (activate) {
		if (SoundOn) {
			SoundOn = false;
			engine.StopAllEffects();
			GetOrSetSoundVolume(-1600);
		} else {
			SoundOn = true;
			GetOrSetSoundVolume(0);
		}
	} else {
		const int volume = GetSliderValue(OptionsEntry(1), -1600, 0);
		GetOrSetSoundVolume(volume);
		if (volume == -1600) {
			if (SoundOn) {
				SoundOn = false;
				engine.StopAllEffects();
			}
		} else {
			SoundOn = true;
		}
	}
	// Played after the change, so the player hears the new volume at once.
	PlayMoveSound();
	RefreshSoundItem();
}

void OnGammaSlider(bool activate)
{
	GameMenuItem &gamma = OptionsEntry(2);
	int value;
	if (activate)
		value = SetOrGetBrightness(-1) == 0 ? 100 : 0;
	else
		value = GetSliderValue(gamma, 0, 100);
	SetOrGetBrightness(value);
	SetSliderSteps(gamma, 21);
	// Shows the value read back rather than the one asked for, so the thumb matches the brightness
	// in force.
	SetSliderValue(gamma, 0, 100, SetOrGetBrightness(-1));
}

void OnSpeedSlider(bool activate)
{
	if (GetSurvivorsServices().IsSurvivorsMode())
		return;
	GameMenuItem &speed = OptionsEntry(3);
	int rate;
	if (activate) {
		// From 20 the rate jumps to 50; from any other rate it first returns to 20.
		rate = GetMultiplayerServices().TickRate() == 20 ? 50 : 20;
		SetSliderValue(speed, 20, 50, rate);
	} else {
		rate = GetSliderValue(speed, 20, 50);
	}
	StoreTickRate(rate);
}

void OnUiScaleSlider(bool activate)
{
	auto &scale = OptionsInstance().Graphics.uiScale;
	if (activate)
		scale.SetValue(*scale < 5 ? 8 : 4);
	else
		scale.SetValue(GetSliderValue(OptionsEntry(4), 4, 16));
	RefreshUiScaleItem();
}

// Saves with the input locked and a message on screen. It does nothing unless the cursor is the
// plain hand, so an item being carried or a cursor waiting for a target blocks the save.
void GameMenuSave(bool /*activate*/)
{
	ItemServices &items = GetItemServices();
	if (GetSurvivorsServices().IsSurvivorsMode() || items.CurrentCursor() != CursorHand)
		return;
	if (IsLocalPlayerDown()) {
		CloseGameMenu();
		return;
	}
	// From here to the end the function must not return early, or the locked handler and the
	// hidden cursor would remain.
	const EventHandler previous = InstallEventHandler(InputLockedEventHandler);
	items.ChangeCursor(CursorNone);
	CloseGameMenu();
	QueueGameMessage(GameMessageSaving, GameMessageDuration);
	GetMenuServices().RedrawEverything();
	// Drawn before the save starts, as the save holds up the loop and the message would not appear
	// until it was over.
	GetEngineServices().RenderGameFrame();

	const uint32_t start = SDL_GetTicks();
	SaveServices &saves = GetSaveServices();
	HasLoadableSave() = true;
	saves.SaveHeroToArchive(true);
	ClearGameMessages();
	const uint32_t took = SDL_GetTicks() - start;
	// Fills the save up to one second: 300 ms gives 700, while 1500 ms gives 0. The test keeps the
	// unsigned subtraction from wrapping.
	QueueGameMessage(GameMessageGameSaved, took < 1000 ? 1000 - took : 0);

	GetMenuServices().RedrawEverything();
	items.ChangeCursor(CursorHand);
	// The item on the crypt's pedestal is kept in the settings, beside the save.
	if (CornerstoneActive()) {
		SaveCornerStoneItem();
		if (!IsDemoRunning())
			SaveOptions();
	}
	// Events that came in during the save are dropped before the game's handler returns, so stray
	// clicks do not act.
	DrainPendingEvents();
	InstallEventHandler(previous);
}

// Replaces the running game in place, without leaving the loop. The old picture fades out after
// the load and the new one fades in.
void GameMenuLoad(bool /*activate*/)
{
	if (GetSurvivorsServices().IsSurvivorsMode())
		return;
	EngineServices &engine = GetEngineServices();
	ItemServices &items = GetItemServices();
	const EventHandler previous = InstallEventHandler(InputLockedEventHandler);
	CloseGameMenu();
	ClearFloatingNumbers();
	items.ChangeCursor(CursorNone);
	QueueGameMessage(GameMessageLoading, GameMessageDuration);
	GetMenuServices().RedrawEverything();
	engine.RenderGameFrame();
	// Copied before the load changes `LogicalPalette`, since the fade-out below still shows the
	// old picture and needs its colours.
	const std::array<SDL_Color, 256> loaded = LogicalPalette;
	ReleaseVirtualGamepadButtons();
	FreeVirtualGamepadTextures();

	if (const std::expected<void, std::string> result = GetSaveServices().LoadSavedGame(false); !result)
		FatalError(result.error());

	if (engine.HasSdlRenderer())
		CreateVirtualGamepadTextures();
	ClearGameMessages();
	PaletteFadeOut(8, loaded);
	GetWorldServices().LoadSetLevelWaterPalette();
	items.ChangeCursor(CursorHand);
	ForgetCornerStoneItem();
	// The loaded hero starts without the death state of the game just left, which would otherwise
	// keep the options entry disabled.
	localPlayerDead = false;
	// The new picture is drawn while the screen is dark, so the fade-in shows the loaded level and
	// not the old one.
	GetMenuServices().RedrawEverything();
	engine.RenderGameFrame();
	PaletteFadeIn(8, LogicalPalette);
	items.ChangeCursor(CursorHand);
	DrainPendingEvents();
	InstallEventHandler(previous);
}

// Only asks for the end: clearing `GameRunning` lets the current pass finish, and `RunGameLoop`
// then does the saving and freeing. `KeepRunningAfterGame` is left as it is, which leads back to
// the menus.
void GameMenuExitToMainMenu(bool /*activate*/)
{
	// Covers the whole table, so no player can be hurt in the time the game still runs.
	for (Player &player : PlayerTable) {
		SetMode(player, PlayerMode::Quit);
		player._pInvincible = true;
	}
	localPlayerDead = false;
	if (!GetEngineServices().IsHeadless()) {
		GetMenuServices().RedrawEverything();
		GetEngineServices().RenderModalFrame();
	}
	ForgetCornerStoneItem();
	GameRunning = false;
	CloseGameMenu();
}

// The same way out, but with the flag cleared `RunGameSessions` returns false and the program
// closes.
void GameMenuQuit(bool activate)
{
	GameMenuExitToMainMenu(activate);
	KeepRunningAfterGame = false;
}

} // namespace morvellian
