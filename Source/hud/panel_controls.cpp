/*
 * Places, draws and hit-tests the pointer buttons on and above the main panel, and handles the
 * presses of the character panel's attribute buttons. Each kind works in two steps: a Press call
 * tests the pointer against the button's rectangle and sets a held state, and the matching Release
 * call clears that state before it decides whether the action is due. The draw functions read the
 * same rectangles and states, so picture and hit area agree. The held state lives in file
 * variables and, for the attributes, in the shared CharacterPanelButtonHeld; ResetPanelControls
 * clears all of it.
 */
#include "hud/panel_controls.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "hud/character_panel.hpp"
#include "hud/control_panel.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_modes.hpp"
#include "render/clx_draw.hpp"
#include "render/ui_canvas.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr int ButtonWidth = 71;
constexpr int ButtonHeight = 19;
/// The attribute, level-up and run buttons share the attribute button art's size.
constexpr int SmallButtonWidth = 41;
constexpr int SmallButtonHeight = 22;
// Offsets from the left panel's top. The steps are 28, 29 and 28 pixels, so a fixed spacing would
// put some buttons a pixel off.
constexpr std::array<int, 4> AttributeButtonTops { 138, 166, 195, 223 };

// While a button is held this is its index into MainPanelButtonRects and PressedPanelButtons,
// otherwise -1.
int heldPanelButton = -1;
bool levelUpHeld = false;
bool runHeld = false;

Rectangle OnMainPanel(Rectangle relative)
{
	const Rectangle &panel = MainPanelRect();
	return { panel.x + relative.x, panel.y + relative.y, relative.width, relative.height };
}

void RedrawButtons()
{
	GetMenuServices().RedrawComponent(PanelButtonsDisplay);
}

bool AliveLocalPlayer()
{
	return LocalPlayer() != nullptr && !localPlayerDead;
}

/// A small button of the attribute art (frame 1 up, 2 held) with its label centred above it.
void DrawPanelSmallButton(const Surface &out, Rectangle rect, bool held, std::string_view label, UiFlags colour)
{
	if (!CharacterPanelButtonArt.empty()) {
		const ClxSpriteList frames = CharacterPanelButtonArt.listFor(0);
		// Frame 0 is not used here, so the list needs at least two frames for the raised look and
		// three for the held one.
		const uint32_t frame = held ? 2 : 1;
		if (frame < frames.numSprites())
			RenderClxSprite(out, { rect.x, rect.y + rect.height - 1 }, frames[frame]);
	}
	// The box is 120 wide around the button's middle and ends 3 pixels above it; for a 41-wide
	// button it starts 40 pixels to the left of the button.
	const Rectangle text { rect.x + rect.width / 2 - 60, rect.y - 23, 120, 20 };
	// The label stands over the world, where its black shade shows nothing of the 3D view: a plate behind
	// its words that leaves a tenth of the world's light keeps them readable on bright ground.
	constexpr uint8_t LabelShadeAlpha = 232;
	// Leaves 3 pixels on each side of the words: a label 50 wide gets a plate of 56, which starts
	// 32 pixels into the box.
	const int width = MeasureTextWidth(label, 0) + 6;
	ShadeBehindUiRect({ text.x + (text.width - width) / 2, text.y + 2, width, text.height - 3 }, LabelShadeAlpha);
	DrawString(out, label, { text.x + 1, text.y + 1, text.width, text.height }, { UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::ColorBlack });
	DrawString(out, label, text, { UiFlags::AlignCenter | UiFlags::VerticalCenter | colour });
}

} // namespace

Rectangle PanelButtonRect(int button)
{
	if (button < 0 || button >= PanelButtonCount)
		return {};
	const PanelButton &face = MainPanelButtonRects[static_cast<size_t>(button)];
	return OnMainPanel({ face.x, face.y, ButtonWidth, ButtonHeight });
}

int HeldPanelButton()
{
	return heldPanelButton;
}

bool PressPanelButtonAt(Point pointer, bool menuOnly)
{
	for (int button = 0; button < PanelButtonCount; ++button) {
		if (menuOnly && button != static_cast<int>(PanelButtonId::Menu))
			continue;
		if (PanelButtonRect(button).contains(pointer)) {
			heldPanelButton = button;
			RedrawButtons();
			return true;
		}
	}
	return false;
}

int ReleasePanelButtonAt(Point pointer)
{
	// The held state ends even when the pointer has moved off, so a release elsewhere cancels the
	// press.
	const int button = std::exchange(heldPanelButton, -1);
	if (button < 0)
		return -1;
	RedrawButtons();
	return PanelButtonRect(button).contains(pointer) ? button : -1;
}

void DrawPanelButtons(const Surface &out)
{
	if (MainPanelBuffer == nullptr)
		return;
	const int copy = MainPanelHasTalkCopy() && OpenPanels.chatOpen ? 1 : 0;
	// The art starts below 16 rows, and a second copy, used while chat is open, follows after
	// another 16. Were the panel 128 high, the copies would start at rows 16 and 160.
	const int bufferTop = copy * (GetMainPanelHeight() + 16) + 16;
	for (int button = 0; button < PanelButtonCount; ++button) {
		const Rectangle rect = PanelButtonRect(button);
		const PanelButton &face = MainPanelButtonRects[static_cast<size_t>(button)];
		// Without pressed art for this index the held button falls back to the plain panel art.
		if (button == heldPanelButton && !PressedPanelButtons.empty() && static_cast<uint32_t>(button) < PressedPanelButtons.list().numSprites())
			RenderClxSprite(out, { rect.x, rect.y + rect.height - 1 }, PressedPanelButtons[static_cast<uint32_t>(button)]);
		else
			PanelArtCopy(out, { face.x, bufferTop + face.y, rect.width, rect.height }, { rect.x, rect.y });
	}
}

Rectangle ReadiedSpellIconRect()
{
	return OnMainPanel({ 565, 64, 56, 56 });
}

bool IsLevelUpButtonShown()
{
	const Player *hero = LocalPlayer();
	// AliveLocalPlayer comes first because it also rules out a null hero for the test that
	// follows.
	return AliveLocalPlayer() && hero->_pStatPts > 0 && !OpenPanels.CharacterPanelOpen;
}

Rectangle LevelUpButtonRect()
{
	// The negative offset puts the button above the panel: being 22 high, it ends 17 pixels above
	// the panel's top edge.
	return OnMainPanel({ 40, -39, SmallButtonWidth, SmallButtonHeight });
}

bool PressLevelUpButtonAt(Point pointer)
{
	if (!IsLevelUpButtonShown() || !LevelUpButtonRect().contains(pointer))
		return false;
	levelUpHeld = true;
	return true;
}

bool IsLevelUpButtonHeld()
{
	return levelUpHeld;
}

bool ReleaseLevelUpButtonAt(Point pointer)
{
	// The exchange stands first so that the flag is cleared wherever the pointer is.
	return std::exchange(levelUpHeld, false) && LevelUpButtonRect().contains(pointer);
}

void DrawLevelUpButton(const Surface &out)
{
	if (IsLevelUpButtonShown())
		DrawPanelSmallButton(out, LevelUpButtonRect(), levelUpHeld, TranslateText("Level Up"), UiFlags::ColorWhite);
}

bool IsRunButtonShown()
{
	return !MultiplayerFlag && *OptionsInstance().Gameplay.enableRun && !AnyLeftPanelOpen() && !AnyRightPanelOpen() && AliveLocalPlayer();
}

Rectangle RunButtonRect()
{
	return OnMainPanel({ 559, -39, SmallButtonWidth, SmallButtonHeight });
}

bool PressRunButtonAt(Point pointer)
{
	if (!IsRunButtonShown() || !RunButtonRect().contains(pointer))
		return false;
	runHeld = true;
	return true;
}

bool ReleaseRunButtonAt(Point pointer)
{
	// The button may have gone since the press, for instance because a side panel opened, so its
	// visibility is tested again; the flag is cleared either way.
	return std::exchange(runHeld, false) && IsRunButtonShown() && RunButtonRect().contains(pointer);
}

void DrawRunButton(const Surface &out)
{
	if (!IsRunButtonShown())
		return;
	// IsRunButtonShown has already made sure that there is a local player.
	const bool running = LocalPlayer()->_pRunning;
	DrawPanelSmallButton(out, RunButtonRect(), runHeld, running ? TranslateText("Run") : TranslateText("Walk"), running ? UiFlags::ColorGold : UiFlags::ColorWhite);
}

Rectangle AttributeButtonRect(int attribute)
{
	if (attribute < 0 || attribute >= 4)
		return {};
	const Rectangle panel = LeftPanelRect();
	return { panel.x + 137, panel.y + AttributeButtonTops[static_cast<size_t>(attribute)], SmallButtonWidth, SmallButtonHeight };
}

bool CanRaiseAttribute(const Player &player, int attribute)
{
	// Addresses are compared, so a copy of the local hero does not qualify. The range is tested
	// before the index is cast to CharacterAttribute below.
	if (attribute < 0 || attribute >= 4 || &player != LocalPlayer() || player._pStatPts <= 0)
		return false;
	const auto which = static_cast<CharacterAttribute>(attribute);
	return GetBaseAttributeValue(player, which) < GetMaximumAttributeValue(player, which);
}

bool PressAttributeButtonAt(Point pointer)
{
	const Player *hero = LocalPlayer();
	// The panel can show another player's hero, and then no button can be pressed.
	if (!OpenPanels.CharacterPanelOpen || hero == nullptr || InspectedPlayer() != hero)
		return false;
	for (int attribute = 0; attribute < 4; ++attribute) {
		if (CanRaiseAttribute(*hero, attribute) && AttributeButtonRect(attribute).contains(pointer)) {
			CharacterPanelButtonHeld[static_cast<size_t>(attribute)] = true;
			return true;
		}
	}
	return false;
}

bool IsAttributeButtonHeld()
{
	return std::any_of(CharacterPanelButtonHeld.begin(), CharacterPanelButtonHeld.end(), [](bool held) { return held; });
}

void ReleaseAttributeButtonsAt(Point pointer, bool all)
{
	Player *hero = LocalPlayer();
	for (int attribute = 0; attribute < 4; ++attribute) {
		// Each flag is cleared before the other tests, so a release off the button, or after the
		// points have run out, spends nothing and leaves nothing held.
		if (!std::exchange(CharacterPanelButtonHeld[static_cast<size_t>(attribute)], false))
			continue;
		if (hero == nullptr || !CanRaiseAttribute(*hero, attribute) || !AttributeButtonRect(attribute).contains(pointer))
			continue;
		// The command sent below is CmdAddStrength plus the attribute's index, so the four
		// commands have to follow one another in attribute order.
		const auto which = static_cast<CharacterAttribute>(attribute);
		const int32_t room = GetMaximumAttributeValue(*hero, which) - GetBaseAttributeValue(*hero, which);
		// Both limits are at least 1 here, as CanRaiseAttribute has just checked. With 5 points, a
		// base of 58 and a maximum of 60, `all` sends 2 and leaves 3 points; otherwise 1 is sent
		// and 4 are left.
		const int32_t points = all ? std::min(hero->_pStatPts, room) : 1;
		// The command raises the attribute where it is carried out (here too); the points leave at once, so
		// that a second click cannot spend them again before it is.
		GetMultiplayerServices().SendParam1Command(true, static_cast<uint8_t>(CmdAddStrength + attribute), points);
		hero->_pStatPts -= points;
	}
}

// Tries the attributes in the order 0 to 3 without looking at whether the character panel is open.
// The halves round down: a 41 x 22 button gives x + 20 and y + 11.
Point FirstRaisableAttributeButtonCentre()
{
	const Player *hero = LocalPlayer();
	for (int attribute = 0; hero != nullptr && attribute < 4; ++attribute) {
		if (CanRaiseAttribute(*hero, attribute)) {
			const Rectangle rect = AttributeButtonRect(attribute);
			return { rect.x + rect.width / 2, rect.y + rect.height / 2 };
		}
	}
	return { -1, -1 };
}

void ResetPanelControls()
{
	heldPanelButton = -1;
	levelUpHeld = false;
	runHeld = false;
	CharacterPanelButtonHeld = {};
}

} // namespace morvellian
