#pragma once
// The in-game menu: the large-font entries shown over a running game (Options, Save Game, Load Game, Exit
// to Main Menu, Quit Game in single player; Options, Exit to Main Menu, Quit Game in multiplayer) and the
// options page with five sliders, with its keyboard, mouse and pad handling, drawing, art and the
// actions behind the entries; also the "Pause" text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <SDL.h>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

inline constexpr uint32_t MenuItemEnabled = 0x80000000;
inline constexpr uint32_t MenuItemSlider = 0x40000000;
inline constexpr uint32_t MenuItemApplyOnRelease = 0x20000000;

struct GameMenuItem {
	uint32_t flags;
	/// A message id, translated when drawn or measured.
	const char *text;
	void (*action)(bool activate);
};

/// Installs a table (null: none) and an update callable (run now and every frame).
void SetGameMenuItems(GameMenuItem *items, void (*update)());
void OpenGameMenu();
void CloseGameMenu();
void ToggleGameMenu();
/// A table is installed.
[[nodiscard]] bool IsGameMenuOpen();
/// Set by `OpenGameMenu` and `ReturnToGameMenu`, cleared by `CloseGameMenu`.
extern bool GameMenuOpenFlag;
/// The installed table, the selected entry (-1 none) and the entry count.
[[nodiscard]] GameMenuItem *CurrentGameMenuItems();
[[nodiscard]] int SelectedGameMenuItem();
[[nodiscard]] int GameMenuItemCount();

void DrawGameMenu(const Surface &out);
void DrawPauseText(const Surface &out);
/// True when the menu took the key.
bool HandleGameMenuKey(SDL_Keycode key);
bool OnGameMenuMouseButton(bool down);
bool GameMenuMouseMove();

/// The menu pentagram's current frame (its eight frames turn every 50 ms), which the store screens also
/// mark their selection with; none while the art is not loaded.
[[nodiscard]] std::optional<ClxSprite> PentagramFrame();
void LoadGameMenuArt();
void FreeGameMenuArt();

void LeaveToMainMenu();

[[nodiscard]] int GetSliderValue(const GameMenuItem &item, int min, int max);
void SetSliderValue(GameMenuItem &item, int min, int max, int value);
void SetSliderSteps(GameMenuItem &item, int steps);
[[nodiscard]] int GetSliderStep(const GameMenuItem &item);
[[nodiscard]] int GetSliderSteps(const GameMenuItem &item);

void GameMenuSave(bool activate = true);
void GameMenuLoad(bool activate = true);
void GameMenuExitToMainMenu(bool activate = true);
void GameMenuQuit(bool activate = true);
void OpenOptionsMenu(bool activate = true);
void ReturnToGameMenu(bool activate = true);
void OnMusicSlider(bool activate);
void OnSoundSlider(bool activate);
void OnGammaSlider(bool activate);
void OnSpeedSlider(bool activate);
void OnUiScaleSlider(bool activate);

/// The width of an entry's text in the 46-pixel font at spacing 2.
[[nodiscard]] int GetGameMenuEntryWidth(const GameMenuItem &item);
/// The "UI Scale" label of the options page ("UI Scale 1.5x").
[[nodiscard]] const std::string &UiScaleLabel();

} // namespace morvellian
