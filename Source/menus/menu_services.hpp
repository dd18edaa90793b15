#pragma once
// Front-end, translation and redraw services that the start-up and the game loop call.
//
// Callers reach them through `GetMenuServices()`. The redraw requests are real: the game loop asks whether
// a full redraw is pending and the frame renderer marks it done. The translations, the start-up game
// choice and the sound imports are real; the rest is the least the game needs (noted at each method),
// which the game's own services (game/game_interface.cpp) replace where it has more; text is the fonts'
// (fonts/fonts.hpp). Tests install a recording implementation with `SetMenuServices`.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"
#include "render/clx_sprite.hpp"
#include "engine/surface.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

/// Panel components that `RedrawComponent` names.
inline constexpr int LifeDisplay = 0;
inline constexpr int ManaDisplay = 1;
inline constexpr int PanelButtonsDisplay = 2;
inline constexpr int BeltDisplay = 3;

class MenuServices {
public:
	virtual ~MenuServices() = default;

	/// Loads the translation catalogue of the active language code (lang/translations.hpp); without one
	/// the built-in texts stay. A language that needs the extra fonts stops with "Missing fonts.mpq" when
	/// that archive is not open.
	virtual void InitTranslations();
	/// Keeps the sound pack the settings name when it is installed, else stores a default choice. Least:
	/// nothing changes (the game's services choose, game/option_callbacks.hpp).
	virtual void SelectDefaultSoundPack() { }
	/// The console import: imports the sequel's sounds (variant 0 = V2, 1 = V2A) in one call and prints the
	/// result message to the console; returns the import's status (0 success; a cancelled import gives 1).
	virtual int RunV2SoundImport(int variant);
	/// The settings screen's import actions: the import under the progress dialog (settings_sound_import.hpp).
	virtual void RunSettingsSoundImport(int variant);

	virtual void InitFrontendArt() { frontEndArt_ = true; }
	virtual void UnloadFrontendArt() { frontEndArt_ = false; }
	/// Frees the front end.
	virtual void UiDestroy() { frontEndArt_ = false; }
	[[nodiscard]] bool IsFrontendArtLoaded() const { return frontEndArt_; }
	/// The start-up choice between the two games (menus/dialogs.hpp).
	virtual void AskStartUpGameMode();
	virtual void LoadSelectionSpinner() { }
	/// Drops the font pages read so far (fonts/fonts.hpp).
	virtual void UnloadFonts();
	/// The game's panels and their art. Least: none are loaded yet.
	virtual void FreeControlPanel() { }
	virtual void FreeTextPanels() { }
	virtual void FreeSpellPanels() { }

	// Text in the game fonts (fonts/fonts.hpp): measuring, wrapping and drawing.
	/// The pixel width of the first line of a text in the font of that size index with that letter spacing.
	virtual int MeasureTextWidth(std::string_view text, int fontSize, int spacing);
	/// The text with line feeds inserted so that no line is wider than `width` where it can be avoided.
	virtual std::string WordWrapText(std::string_view text, int width, int fontSize, int spacing);
	virtual int GetTextLineHeight(std::string_view text, int fontSize);
	virtual void DrawString(const Surface &out, std::string_view text, Rectangle rect, UiFlags flags, int spacing, int lineHeight);
	/// The text-box border sprites (data\textslid: eight frames 12 pixels wide, loaded with the panels).
	/// Least: the panels' art is not loaded, so there is none.
	virtual const OwnedClxSpriteSet *TextBoxBorder() { return nullptr; }

	// Level loading. Least: the panels have no art and nothing to lay out.
	/// The art of the text panels, the spell panels and the help.
	virtual void LoadGamePanelArt() { }
	/// Lays out the control panel on a first level load.
	virtual std::expected<void, std::string> InitControlPanel() { return {}; }

	/// Redraw requests of the next frame.
	virtual void RedrawEverything() { fullRedraw_ = true; }
	virtual void RedrawViewport() { viewportRedraw_ = true; }
	/// One panel component (0 the life display, 1 the mana display, 3 the belt).
	virtual void RedrawComponent(int component) { componentRedraws_ |= 1U << (component & 31); }
	[[nodiscard]] bool IsComponentRedrawPending(int component) const { return (componentRedraws_ & (1U << (component & 31))) != 0; }
	void ClearComponentRedraw(int component) { componentRedraws_ &= ~(1U << (component & 31)); }
	/// Drops the redraw-state records of all output surfaces.
	virtual void ResetRedrawStates() { viewportRedraw_ = false; }
	[[nodiscard]] bool IsFullRedrawPending() const { return fullRedraw_; }
	[[nodiscard]] bool IsViewportRedrawPending() const { return viewportRedraw_; }
	/// Called by the frame renderer once a frame drew what was asked; it clears the component requests it
	/// drew with `ClearComponentRedraw`.
	void MarkRedrawComplete()
	{
		fullRedraw_ = false;
		viewportRedraw_ = false;
	}

private:
	bool frontEndArt_ = false;
	bool fullRedraw_ = false;
	bool viewportRedraw_ = false;
	uint32_t componentRedraws_ = 0;
};

MenuServices &GetMenuServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
MenuServices *SetMenuServices(MenuServices *services);

} // namespace morvellian
