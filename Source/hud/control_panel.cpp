/*
 * Prepares the main panel's art in off-screen images and draws the panel, its buttons and the life
 * and mana flasks from them. InitControlPanel fills MainPanelBuffer with the panel art, and with a
 * second, talk version when chat is available; the button build then draws faces and labels onto
 * that buffer. A flask is shown by combining rows of an empty-flask image with rows of the full
 * flask in the panel art. UpdateFlaskFills stores the fill levels that the flask drawing reads, so
 * it has to run before drawing for new values to show. FreeControlPanel releases everything again.
 */
#include "hud/control_panel.hpp"

#include "hud/front_end_services.hpp"
#include "hud/inventory_drawing.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "chat/chat_box.hpp"
#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "hud/character_panel.hpp"
#include "hud/controller_hints.hpp"
#include "hud/party_panel.hpp"
#include "hud/spell_book.hpp"
#include "hud/spell_icons.hpp"
#include "hud/text_panels.hpp"
#include "hud/hud_drawing.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/clx_encoding.hpp"
#include "render/clx_loading.hpp"
#include "render/paletted_surface.hpp"
#include "text/translate.hpp"

namespace morvellian {

// The order is also the frame order of PressedPanelButtons. The last number picks the frame used
// for the button's face and patches.
const std::array<PanelButton, 6> MainPanelButtonRects { {
	{ "char", 9, 9, 0 },
	{ "quests", 9, 35, 1 },
	{ "map", 9, 75, 1 },
	{ "menu", 9, 101, 0 },
	{ "inv", 560, 9, 1 },
	{ "spells", 560, 35, 0 },
} };

// Each copy of the panel takes GetMainPanelHeight() + 16 rows: 16 rows of headroom, which hold the
// flask domes, then the panel itself. For a panel 128 high, the plain panel starts at row 16 and
// the talk version at row 160.
SdlSurfaceUniquePtr MainPanelBuffer;
SdlSurfaceUniquePtr EmptyLifeFlask;
SdlSurfaceUniquePtr EmptyManaFlask;
OwnedClxSpriteList PressedPanelButtons;
OwnedClxSpriteList TalkButtonStates;

namespace {

// The flask columns count from the panel's left edge and serve both for reading the buffer and for
// placing on the surface.
constexpr int LifeBodyColumn = 96;
constexpr int ManaBodyColumn = 464;

/// Moves on every set-up and release of the panel art, which the domes' state includes.
uint32_t panelArtGeneration = 0;

/// A flask's fill (0-81) from the value and its maximum.
int FlaskFill(int32_t current, int32_t maximum)
{
	// Half of the maximum gives 40, as 4050 / 100 is truncated. A maximum of zero avoids the
	// division and reads as empty, while values below zero or above the maximum are held to the
	// ends.
	return maximum > 0 ? std::clamp(current * 81 / maximum, 0, 81) : 0;
}

/// The optional art of the button build, held only while it runs.
struct ButtonArt {
	// Any of the three may be empty: FrameOf then yields nothing and that layer is skipped, while
	// labels are still drawn.
	OwnedClxSpriteSet faces;
	OwnedClxSpriteSet patches;
	OwnedClxSpriteSet pressedPatches;
	[[nodiscard]] int FaceWidth() const { return faces.empty() ? 0 : faces.list()[0].width(); }
};

/// Two drawings of the label centred in the box: black one row lower, then in the colour.
void DrawButtonLabel(const Surface &out, Rectangle box, std::string_view label, UiFlags colour, int spacing)
{
	DrawString(out, label, { box.x, box.y + 1, box.width, box.height }, { UiFlags::KerningFitSpacing | UiFlags::AlignCenter | UiFlags::ColorBlack, spacing, -1 });
	DrawString(out, label, box, { UiFlags::KerningFitSpacing | UiFlags::AlignCenter | colour, spacing, -1 });
}

/// The label's width on a face and the spacing it is drawn with: spacing 2, or 1 when that is wider
/// than 38 pixels.
std::pair<int, int> LabelFit(const ButtonArt &art, std::string_view label)
{
	// A label 44 wide at spacing 2 is measured again at spacing 1, and that second width sizes the
	// patch. The face width caps both.
	int spacing = 2;
	int width = std::min(art.FaceWidth(), MeasureTextWidth(label, 0, spacing));
	if (width > 38) {
		spacing = 1;
		width = std::min(art.FaceWidth(), MeasureTextWidth(label, 0, spacing));
	}
	return { width, spacing };
}

void DrawPanelButtonFace(const ButtonArt &art, Point at, std::string_view label, int frame)
{
	const Surface buffer(MainPanelBuffer.get());
	if (const std::optional<ClxSprite> face = FrameOf(art.faces, static_cast<uint32_t>(frame)))
		DrawSpriteTopLeft(buffer, at, *face);
	const auto [width, spacing] = LabelFit(art, label);
	// The window is as wide as the label and centred on the face: a face 70 wide and a label 30
	// wide start it 20 pixels in. The order is face, patch, label, since each covers the one
	// before.
	const Rectangle window { at.x + (art.FaceWidth() - width) / 2, at.y + 7, width, buffer.h() - (at.y + 7) };
	if (const std::optional<ClxSprite> patch = FrameOf(art.patches, static_cast<uint32_t>(frame)))
		DrawSpriteInWindow(buffer, window, { window.x, window.y }, *patch);
	DrawButtonLabel(buffer, { at.x, at.y, art.FaceWidth(), 0 }, label, UiFlags::ColorButtonface, spacing);
}

void RenderPanelButton(const ButtonArt &art, const Surface &strip, int index, std::string_view label, int frame)
{
	const PanelButton &button = MainPanelButtonRects[static_cast<size_t>(index)];
	// The 17 is the 16 rows of headroom plus 1, so the "char" button at 9, 9 has its face at 13,
	// 26 in the buffer.
	const Point at { button.x + 4, button.y + 17 };
	DrawPanelButtonFace(art, at, label, frame);
	// The talk copy needs the same faces, or the buttons would lose their labels whenever the chat
	// line opens.
	if (MainPanelHasTalkCopy())
		DrawPanelButtonFace(art, { at.x, at.y + GetMainPanelHeight() + 16 }, label, frame);
	const auto [width, spacing] = LabelFit(art, label);
	// Steps of 19 rows assume pressed frames 19 rows high. Button 2 has its patch at row 47 and
	// its label at row 40 of the strip.
	const Rectangle window { (art.FaceWidth() - width) / 2, 19 * index + 9, width, strip.h() - (19 * index + 9) };
	if (const std::optional<ClxSprite> patch = FrameOf(art.pressedPatches, static_cast<uint32_t>(frame)))
		DrawSpriteInWindow(strip, window, { window.x, window.y }, *patch);
	DrawButtonLabel(strip, { 0, 19 * index + 2, strip.w(), 0 }, label, UiFlags::ColorButtonpushed, spacing);
}

void BuildTalkButtons(const ButtonArt &art)
{
	const OwnedClxSpriteSet talk = LoadClxSheetOrFail("data\\talkbutton.clx");
	const ClxSpriteList frames = talk.listFor(0);
	const ClxSprite first = frames[0];
	// A sheet with a single frame uses it for the pushed look too.
	const ClxSprite second = frames[frames.numSprites() > 1 ? 1 : 0];
	const int w = first.width();
	const int h = first.height();
	const Surface buffer(MainPanelBuffer.get());
	const std::string_view voice = TranslateText("voice");
	for (int i = 0; i < 3; ++i) {
		// The talk copy's panel starts at GetMainPanelHeight() + 32, so the first button, at +
		// 101, lies 69 rows below that panel's top.
		const int row = GetMainPanelHeight() + 18 * i;
		DrawSpriteTopLeft(buffer, { 176, row + 101 }, first);
		const int width = std::min(art.FaceWidth(), MeasureTextWidth(voice, 0, 1));
		const Rectangle window { 176 + (w - width) / 2, row + 107, width, 9 };
		if (const std::optional<ClxSprite> patch = FrameOf(art.patches, 1))
			DrawSpriteInWindow(buffer, window, { window.x, window.y }, *patch);
		DrawButtonLabel(buffer, { 176, row + 101, w, 0 }, voice, UiFlags::ColorButtonface, 1);
	}

	SdlSurfaceUniquePtr states = CreatePalettedSurface(w, 3 * h);
	const Surface strip(states.get());
	DrawSpriteTopLeft(strip, { 0, 0 }, first);
	DrawSpriteTopLeft(strip, { 0, h }, second);
	DrawSpriteTopLeft(strip, { 0, 2 * h }, second);
	struct Band {
		const char *label;
		UiFlags colour;
		int patchRow;
		int labelRow;
	};
	// One entry per frame of the strip, in the order DrawChatBox indexes them. Each patch starts 6
	// rows below its label row: 0 and 6, 17 and 23, 33 and 39.
	constexpr Band Bands[] { { "mute", UiFlags::ColorButtonface, 6, 0 }, { "mute", UiFlags::ColorButtonpushed, 23, 17 }, { "voice", UiFlags::ColorButtonpushed, 39, 33 } };
	for (const Band &band : Bands) {
		const std::string_view label = TranslateText(band.label);
		const int width = MeasureTextWidth(label, 0, 2);
		const Rectangle window { (w - width) / 2, band.patchRow, width, 9 };
		if (const std::optional<ClxSprite> patch = FrameOf(art.patches, 1))
			DrawSpriteInWindow(strip, window, { window.x, window.y }, *patch);
		DrawButtonLabel(strip, { 0, band.labelRow, w, 0 }, label, band.colour, 1);
	}
	TalkButtonStates = EncodeSurfaceAsClx(strip, 3, std::nullopt);
}

/// The body of a flask: rows of the empty image for the drained part, rows of the full panel art below.
void DrawFlaskBody(const Surface &out, const SdlSurfaceUniquePtr &empty, int column, int fill, bool drawFilledRows)
{
	if (empty == nullptr || MainPanelBuffer == nullptr)
		return;
	const Rectangle panel = MainPanelRect();
	// The body shows 69 rows, so fills from 69 to 81 all leave it full and the rest appears in the
	// dome. A fill of 50 drains 19 rows: rows 16 to 34 come from the empty image, and the full art
	// continues from row 35.
	const int filled = std::clamp(fill, 0, 69);
	const int drained = 69 - filled;
	if (drained > 0)
		BlitSurfaceRect(out, Surface(empty.get()), { 0, 16, 88, drained }, { panel.x + column, panel.y });
	// Skipping the filled rows relies on the surface already showing the full flask there.
	if (drawFilledRows && filled > 0)
		PanelArtCopy(out, { column, 16 + drained, 88, filled }, { panel.x + column, panel.y + drained });
}

/// The dome above the panel: the empty dome, then the full rows of the panel art from the bottom up.
void DrawFlaskDome(const Surface &out, const SdlSurfaceUniquePtr &empty, int column, int fill)
{
	if (empty == nullptr || MainPanelBuffer == nullptr)
		return;
	const Rectangle panel = MainPanelRect();
	// Only the top 13 steps of the fill reach the dome. A fill of 75 drains 6 rows and copies 7,
	// from buffer rows 9 to 15 to the rows just above the panel; at 68 or less the dome is empty.
	const int drained = std::clamp(81 - fill, 0, 13);
	const int filled = 13 - drained;
	BlitSurfaceRectTransparent(out, Surface(empty.get()), FlaskDomeRect, { panel.x + column, panel.y - 13 });
	if (filled > 0)
		BlitSurfaceRectTransparent(out, Surface(MainPanelBuffer.get()), { column, 3 + drained, 62, filled }, { panel.x + column, panel.y - 13 + drained });
}

/// A black copy one pixel up and left, then the text, at spacing 0 in a box to the surface's right edge.
void DrawShadowedValueText(const Surface &out, Point at, std::string_view text, UiFlags colour)
{
	DrawString(out, text, { at.x - 1, at.y - 1, out.w() - at.x + 1, 0 }, { UiFlags::KerningFitSpacing | UiFlags::ColorBlack, 0, -1 });
	DrawString(out, text, { at.x, at.y, out.w() - at.x, 0 }, { UiFlags::KerningFitSpacing | colour, 0, -1 });
}

/// An 88 x 88 image of one frame of the empty-flask art, its bottom row at row 87.
SdlSurfaceUniquePtr EmptyFlask(const OwnedClxSpriteSet &bulbs, uint32_t frame)
{
	SdlSurfaceUniquePtr flask = CreatePalettedSurface(88, 88);
	// Without the frame the image has no flask in it but is still not null, so the flask drawing
	// goes on.
	if (const std::optional<ClxSprite> sprite = FrameOf(bulbs, frame))
		RenderClxSprite(Surface(flask.get()), { 0, 87 }, *sprite);
	return flask;
}

} // namespace

bool HasTalkPanel()
{
	return IsChatAvailable();
}

bool MainPanelHasTalkCopy()
{
	// Reads the buffer that was really built, not HasTalkPanel, whose answer may change after the
	// set-up. A panel 128 high needs 288 rows for both copies.
	return MainPanelBuffer != nullptr && MainPanelBuffer->h >= 2 * (GetMainPanelHeight() + 16);
}

std::expected<void, std::string> InitControlPanel()
{
	const int copyHeight = GetMainPanelHeight() + 16;
	// Moved before any loading, so even a set-up that fails part-way changes the value of
	// FlaskDomesState.
	++panelArtGeneration;
	MainPanelBuffer = CreatePalettedSurface(MainPanelRect().width, (HasTalkPanel() ? 2 : 1) * copyHeight);
	const Surface buffer(MainPanelBuffer.get());
	std::expected<OwnedClxSpriteSet, std::string> panel = TryLoadCelSprite("ctrlpan\\panel8", static_cast<uint16_t>(MainPanelRect().width));
	if (!panel)
		return std::unexpected(std::move(panel.error()));
	if (const std::optional<ClxSprite> art = FrameOf(*panel, 0)) {
		// Sprites are placed by their bottom row, hence the last row of the copy.
		RenderClxSprite(buffer, { 0, copyHeight - 1 }, *art);
		if (HasTalkPanel()) {
			RenderClxSprite(buffer, { 0, 2 * copyHeight - 1 }, *art);
			std::expected<OwnedClxSpriteSet, std::string> talk = TryLoadCelSprite("ctrlpan\\talkpanl", static_cast<uint16_t>(MainPanelRect().width));
			if (!talk)
				return std::unexpected(std::move(talk.error()));
			// Drawn over the plain panel art already in the second copy, so whatever the talk art
			// leaves uncovered shows the plain panel.
			if (const std::optional<ClxSprite> talkArt = FrameOf(*talk, 0))
				RenderClxSprite(buffer, { 0, 2 * copyHeight - 1 }, *talkArt);
		}
	}
	std::expected<OwnedClxSpriteSet, std::string> bulbs = TryLoadCelSprite("ctrlpan\\p8bulbs", 88);
	if (!bulbs)
		return std::unexpected(std::move(bulbs.error()));
	EmptyLifeFlask = EmptyFlask(*bulbs, 0);
	EmptyManaFlask = EmptyFlask(*bulbs, 1);

	// These run after the buffer is filled, because BuildPanelButtonArt draws onto it and would be
	// overwritten by the panel art. The first step that fails ends the set-up with its error, and
	// the later ones do not run.
	for (std::expected<void, std::string> (*step)() :
	    { BuildCharacterPanelArt, BuildPanelButtonArt, LoadLargeSpellIcons, LoadSpellBookArt, LoadInventoryArt, LoadPartyPanelArt, LoadHintBoxArt,
	        LoadQuestLogArt }) {
		if (std::expected<void, std::string> done = step(); !done)
			return done;
	}
	return {};
}

void FreeControlPanel()
{
	// Releases in the reverse order of InitControlPanel, the shared buffer last.
	FreeQuestLogArt();
	FreeHintBoxArt();
	FreePartyPanelArt();
	FreeInventoryArt();
	FreeSpellBookArt();
	FreeLargeSpellIcons();
	FreePanelButtonArt();
	FreeCharacterPanel();
	EmptyLifeFlask.reset();
	EmptyManaFlask.reset();
	MainPanelBuffer.reset();
	++panelArtGeneration;
}

std::expected<void, std::string> BuildPanelButtonArt()
{
	// The faces go onto the panel buffer, so InitControlPanel must have created it.
	if (MainPanelBuffer == nullptr)
		return std::unexpected(std::string("the control panel is not set up"));
	std::expected<OwnedClxSpriteSet, std::string> pressed = LoadClxExpected("data\\panel8bucp.clx");
	if (!pressed)
		return std::unexpected(std::move(pressed.error()));
	const ClxSpriteList pressedFrames = pressed->listFor(0);
	const ClxSprite firstPressed = pressedFrames[0];
	// The strip has room for six frames of the first one's height, one for each panel button.
	SdlSurfaceUniquePtr stripSurface = CreatePalettedSurface(firstPressed.width(), 6 * firstPressed.height());
	const Surface strip(stripSurface.get());
	int top = 0;
	for (uint32_t frame = 0; frame < pressedFrames.numSprites(); ++frame) {
		DrawSpriteTopLeft(strip, { 0, top }, pressedFrames[frame]);
		top += pressedFrames[frame].height();
	}
	// The frames are copied to the strip; firstPressed and pressedFrames must not be used from
	// here on.
	pressed->reset();

	ButtonArt art { LoadOptionalClxList("data\\panel8buc.clx"), LoadOptionalClxList("data\\dirtybuc.clx"), LoadOptionalClxList("data\\dirtybucp.clx") };
	for (int index = 0; index < 6; ++index) {
		const PanelButton &button = MainPanelButtonRects[static_cast<size_t>(index)];
		RenderPanelButton(art, strip, index, TranslateText(button.label), button.faceFrame);
	}
	// Encoded after the loop, as each pass still draws a label onto the strip.
	PressedPanelButtons = EncodeSurfaceAsClx(strip, 6, std::nullopt);
	// The talk buttons choose other players; a solo companion party's box shows its order hint instead.
	if (MultiplayerFlag && MainPanelHasTalkCopy())
		BuildTalkButtons(art);
	return {};
}

void FreePanelButtonArt()
{
	TalkButtonStates.reset();
	PressedPanelButtons.reset();
}

void PanelArtCopy(const Surface &out, Rectangle source, Point destination)
{
	// Source rows count from the top of the buffer, so callers add the 16 rows of headroom
	// themselves. Without a buffer nothing is drawn.
	if (MainPanelBuffer != nullptr)
		BlitSurfaceRect(out, Surface(MainPanelBuffer.get()), source, destination);
}

void DrawMainPanel(const Surface &out)
{
	if (MainPanelBuffer == nullptr)
		return;
	const Rectangle panel = MainPanelRect();
	// The chat line may open where the panel was set up without the talk copy (a party hired later in a
	// Survivors run); the box is then drawn over the plain panel.
	const int copy = MainPanelHasTalkCopy() && OpenPanels.chatOpen ? 1 : 0;
	PanelArtCopy(out, { 0, copy * (GetMainPanelHeight() + 16) + 16, panel.width, panel.height }, { panel.x, panel.y });
}

void UpdateFlaskFills()
{
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	// The fills are stored on the player, and the body and dome functions read them from there
	// instead of working them out again.
	player->_pManaOrbFill = FlaskFill(player->_pMana, player->_pMaxMana);
	player->_pLifeOrbFill = FlaskFill(player->_pHitPoints, player->_pMaxHP);
}

void DrawLifeFlaskBody(const Surface &out, bool drawFilledRows)
{
	if (const Player *player = LocalPlayer(); player != nullptr)
		DrawFlaskBody(out, EmptyLifeFlask, LifeBodyColumn, player->_pLifeOrbFill, drawFilledRows);
}

void DrawManaFlaskBody(const Surface &out, bool drawFilledRows)
{
	if (const Player *player = LocalPlayer(); player != nullptr)
		DrawFlaskBody(out, EmptyManaFlask, ManaBodyColumn, player->_pManaOrbFill, drawFilledRows);
}

void DrawLifeFlaskDome(const Surface &out)
{
	// The dome is narrower than the body and starts 11 columns further right.
	if (const Player *player = LocalPlayer(); player != nullptr)
		DrawFlaskDome(out, EmptyLifeFlask, LifeBodyColumn + 11, player->_pLifeOrbFill);
}

void DrawManaFlaskDome(const Surface &out)
{
	if (const Player *player = LocalPlayer(); player != nullptr)
		DrawFlaskDome(out, EmptyManaFlask, ManaBodyColumn + 11, player->_pManaOrbFill);
}

Rectangle FlaskDomesArea()
{
	const Rectangle panel = MainPanelRect();
	// One rectangle spans both domes and the gap between them. Its width is the 368 columns
	// between the flasks plus one dome's width.
	const int left = LifeBodyColumn + FlaskDomeRect.x;
	const int right = ManaBodyColumn + FlaskDomeRect.x + FlaskDomeRect.width;
	return { panel.x + left, panel.y - FlaskDomeRect.height, right - left, FlaskDomeRect.height };
}

std::optional<uint64_t> FlaskDomesState()
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return std::nullopt;
	// Worked out from the current values, not the stored fills, so a change shows here even before
	// UpdateFlaskFills runs.
	const auto life = static_cast<uint64_t>(FlaskFill(player->_pHitPoints, player->_pMaxHP));
	const auto mana = static_cast<uint64_t>(FlaskFill(player->_pMana, player->_pMaxMana));
	// A fill is at most 81 and fits in 8 bits: life takes bits 0 to 7, mana 8 to 15, and the
	// generation the bits above. Life 40, mana 81 and generation 2 give 40 + 20736 + 131072 =
	// 151848. The value also changes for fills below the dome, such as 40 to 41.
	return life | mana << 8 | uint64_t { panelArtGeneration } << 16;
}

void DrawFlaskValues(const Surface &out, Point position, int current, int maximum)
{
	// The test for red comes first, so 0 of 0 is red and not gold.
	const UiFlags colour = current < 1 ? UiFlags::ColorRed : current == maximum ? UiFlags::ColorGold
	                                                                            : UiFlags::ColorWhite;
	const std::string currentText = fmt::format("{}", current);
	const int currentWidth = MeasureTextWidth(currentText, 0, 1);
	const int slashWidth = MeasureTextWidth("/", 0, 1);
	// The position is that of the slash: the current value ends one pixel left of it and the
	// maximum starts one pixel right, so the slash stays put as the numbers grow.
	DrawShadowedValueText(out, { position.x - currentWidth - 1, position.y }, currentText, colour);
	DrawShadowedValueText(out, position, "/", colour);
	DrawShadowedValueText(out, { position.x + slashWidth + 1, position.y }, fmt::format("{}", maximum), colour);
}

} // namespace morvellian
