/*
 * Draws the portraits of the other friendly players and carries a click on one through to the
 * inspection of that player. LoadPartyPanelArt has to build the frame first; without it
 * DrawPartyPanel draws nothing. Drawing stores the portrait windows in PortraitHitRects,
 * HandlePartyPortraitClick tests the pointer against them and leaves the index in ClickedPortrait,
 * and the next DrawPartyPanel that is not hidden acts on it. The text box art is separate and has
 * its own load and free functions.
 */
#include "hud/party_panel.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "hud/front_end_services.hpp"
#include "hud/hud_drawing.hpp"
#include "hud/side_panels.hpp"
#include "store_screen/store_screen.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_encoding.hpp"
#include "render/clx_loading.hpp"
#include "render/paletted_surface.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {

int32_t PortraitUnderCursor = -1;
int32_t ClickedPortrait = -1;
std::array<Rectangle, 4> PortraitHitRects {};
OwnedClxSpriteList PartyPortraitFrame;
OwnedClxSpriteSet TextBoxArt;
OwnedClxSpriteSet WideTextBoxArt;
OwnedClxSpriteSet TextSliderArt;

namespace {

OwnedClxSpriteSet PartyPlayerTags;

constexpr int PortraitWidth = 48;
constexpr uint8_t BarBackground = 250;

// Shifts of the pose inside the portrait window: in town, on other levels, and for a dead player
// whose graphic has no weapon.
struct PortraitOffsets {
	Point town;
	Point dungeon;
	Point dead;
};

/// By class; classes 4 and 5 take the offsets of classes 1 and 0.
constexpr PortraitOffsets ClassPortraitOffsets[] = {
	{ { -4, -18 }, { 6, -21 }, { -6, -50 } },
	{ { -2, -18 }, { 1, -20 }, { -8, -35 } },
	{ { -2, -16 }, { 3, -20 }, { 0, -50 } },
	{ { -2, -19 }, { 1, -19 }, { 28, -60 } },
};

const PortraitOffsets &OffsetsOf(uint8_t playerClass)
{
	switch (playerClass) {
	case 4: return ClassPortraitOffsets[1];
	case 5: return ClassPortraitOffsets[0];
	// A class above 5 uses the last entry instead of reading past the table.
	default: return ClassPortraitOffsets[std::min<size_t>(playerClass, 3)];
	}
}

/// (half the maximum + value x 48) / maximum; 0 for a maximum of 0 or less.
int BarLength(int32_t value, int32_t maximum)
{
	if (maximum <= 0)
		return 0;
	// Adding half the maximum rounds to the nearest pixel: 30 of 100 gives (50 + 1440) / 100 = 14.
	// The clamp covers values below 0 or above the maximum.
	return std::clamp((maximum / 2 + value * PortraitWidth) / maximum, 0, PortraitWidth);
}

void DrawBar(const Surface &out, Point at, int length, uint8_t colour)
{
	for (int i = 0; i < length; ++i)
		DrawVerticalLine(out, { at.x + i, at.y }, 7, colour);
}

bool PanelHidden(const Player *local)
{
	return OpenPanels.CharacterPanelOpen || !MultiplayerFlag || local == nullptr || !local->_pFriendlyMode || IsStoreOpen() || OpenPanels.StashOpen;
}

/// One portrait at (x, y) with its bars, tag and name.
void DrawPortrait(const Surface &out, const Player &player, Point at)
{
	// From top to bottom a portrait has the life bar in rows 0 to 6, the 48-pixel frame from row
	// 7, the mana bar from row 55 and the name from row 62. DrawPartyPanel has checked that the
	// frame art exists.
	RenderClxSprite(out, { at.x, at.y + PartyPortraitFrame.list()[0].height() - 1 }, PartyPortraitFrame.list()[0]);
	DrawBar(out, at, BarLength(player._pHitPoints, player._pMaxHP), player._pManaShield ? 149 : 140);

	// The picture lies 3 pixels inside the 48 x 48 frame, and the same area takes the clicks.
	const Rectangle window { at.x + 3, at.y + 10, 42, 42 };
	const uint8_t index = PlayerIndexOf(player);
	if (index < PortraitHitRects.size())
		PortraitHitRects[index] = window;
	const bool dead = player._pHitPoints <= 0;
	const PortraitOffsets &offsets = OffsetsOf(player._pClass);
	Point offset = player.plrlevel == 0 && !player._pOnSetLevel ? offsets.town : offsets.dungeon;
	// A dead player with a weapon graphic keeps the town or dungeon offset and is still tinted
	// below.
	if (dead && HasNoWeaponGraphic(player))
		offset = offsets.dead;
	// The pose is centred on column 24 of the window and then shifted: a 96-wide pose of class 0
	// in town starts at -4 - 48 + 24 = -28 from the window's left edge.
	if (const std::optional<ClxSprite> pose = GetPlayerCurrentSprite(player))
		DrawSpriteInWindow(out, window, { window.x + offset.x - pose->width() / 2 + 24, window.y + offset.y }, *pose);
	// Player 0 takes frame 1, player 1 frame 2 and so on.
	if (const std::optional<ClxSprite> tag = FrameOf(PartyPlayerTags, index + 1U))
		DrawSpriteInWindow(out, window, { window.x + 48 - tag->width() / 2 - tag->width(), window.y }, *tag);
	// Comes after the pose and the tag so that the tint covers both.
	if (dead) {
		const Surface tinted = ClippedWindow(out, window);
		BlendSurfaceRect(tinted, 0, 0, tinted.w(), tinted.h(), 140);
	}
	DrawBar(out, { at.x, at.y + 55 }, BarLength(player._pMana, player._pMaxMana), 131);
	DrawString(out, player._pName, { at.x, at.y + 62, out.w() - at.x, 0 }, { UiFlags::Outlined | UiFlags::ColorGold | UiFlags::FontSize12, 1, -1 });
}

} // namespace

void DrawPortraitFrame(const Surface &out, ClxSpriteList slider, Point origin)
{
	FillSurfaceRectRows(out, origin.x, origin.y, 48, 48, 190);
	// Column and row count the 12-pixel cells of a 4 x 4 grid; a frame that the slider lacks is
	// left out.
	const auto piece = [&](uint32_t frame, int column, int row) {
		if (frame < slider.numSprites())
			DrawSpriteTopLeft(out, { origin.x + 12 * column, origin.y + 12 * row }, slider[frame]);
	};
	// Frames 0 to 3 are the corners, counter-clockwise from the top left; 4 to 7 are the top,
	// left, bottom and right edges, each laid twice.
	piece(0, 0, 0);
	piece(1, 0, 3);
	piece(2, 3, 3);
	piece(3, 3, 0);
	for (int i = 1; i <= 2; ++i) {
		piece(4, i, 0);
		piece(5, 0, i);
		piece(6, i, 3);
		piece(7, 3, i);
	}
}

std::expected<void, std::string> LoadPartyPanelArt()
{
	std::expected<OwnedClxSpriteSet, std::string> slider = TryLoadCelSprite("data\\textslid", 12);
	if (!slider)
		return std::unexpected(std::move(slider.error()));
	std::expected<OwnedClxSpriteSet, std::string> tags = LoadClxExpected("data\\monstertags.clx");
	if (!tags)
		return std::unexpected(std::move(tags.error()));
	// The shared art is changed only after both files have loaded. The slider serves just to
	// compose the frame and is freed on return.
	PartyPlayerTags = std::move(*tags);

	// The height is 7 rows of bar, 48 of frame and 7 of bar. The surface owns the pixels that
	// `frame` draws on, so it has to live until they are encoded.
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(PortraitWidth, 62);
	const Surface frame(surface.get());
	FillSurfaceRectRows(frame, 0, 0, PortraitWidth, 7, BarBackground);
	if (!slider->isSheet())
		DrawPortraitFrame(frame, slider->list(), { 0, 7 });
	FillSurfaceRectRows(frame, 0, 55, PortraitWidth, 7, BarBackground);
	PartyPortraitFrame = EncodeSurfaceAsClx(frame, 1, std::nullopt);
	return {};
}

void FreePartyPanelArt()
{
	PartyPortraitFrame.reset();
	PartyPlayerTags.reset();
}

void DrawPartyPanel(const Surface &out)
{
	Player *local = LocalPlayer();
	// This return comes before the click handling, so a pending click is kept while the panel is
	// hidden.
	if (PanelHidden(local) || PartyPortraitFrame.empty()) {
		PortraitUnderCursor = -1;
		return;
	}
	Point start = PartyPanelPosition;
	if (OpenPanels.automap)
		start.y += 60;
	if (*OptionsInstance().Graphics.showFPS)
		start.y += 15;
	Point at = start;
	int columnWidth = PortraitWidth;
	bool hovered = false;
	for (Player &player : PlayerTable) {
		if (!player._pActive || !player._pFriendlyMode || &player == local)
			continue;
		DrawPortrait(out, player, at);
		if (MousePosition.x >= at.x && MousePosition.x < at.x + PortraitWidth && MousePosition.y >= at.y && MousePosition.y < at.y + PortraitWidth) {
			PortraitUnderCursor = PlayerIndexOf(player);
			hovered = true;
		}
		columnWidth = std::max(columnWidth, MeasureTextWidth(player._pName, 0, 1));
		at.y += 82;
		// Starts a new column before a portrait gets too close to the main panel. With the panel's
		// top at 352 and a start at 8, the tops are 8, 90, 172 and 254; the next, 336, is past 294
		// and wraps. The step sideways uses the widest name met so far.
		if (at.y >= MainPanelRect().y - 58) {
			at.y = start.y;
			at.x += 7 + columnWidth;
		}
	}
	if (ClickedPortrait >= 0 && static_cast<size_t>(ClickedPortrait) < PlayerTable.size()) {
		Player &clicked = PlayerTable[static_cast<size_t>(ClickedPortrait)];
		if (clicked._pActive && &clicked != local) {
			SetInspectedPlayer(&clicked);
			OpenCharacterPanel();
			// An open spell book stays, as it shows the inspected player's spells.
			if (!OpenPanels.SpellBookOpen)
				OpenPanels.InventoryOpen = true;
			GetMenuServices().RedrawEverything();
			ClickedPortrait = -1;
		}
	}
	if (!hovered)
		PortraitUnderCursor = -1;
}

bool HandlePartyPortraitClick()
{
	for (size_t index = 0; index < PortraitHitRects.size(); ++index) {
		const Rectangle &rect = PortraitHitRects[index];
		if (MousePosition.x >= rect.x && MousePosition.x < rect.x + rect.width && MousePosition.y >= rect.y && MousePosition.y < rect.y + rect.height) {
			ClickedPortrait = static_cast<int32_t>(index);
			// CloseCharacterPanel uses up this flag in place of showing its message.
			PortraitClickTaken = true;
			return true;
		}
	}
	return false;
}

void LoadTextBoxArt()
{
	TextSliderArt = LoadCelSprite("data\\textslid", 12);
	TextBoxArt = LoadCelSprite("data\\textbox2", 271);
	WideTextBoxArt = LoadCelSprite("data\\textbox", 591);
}

void FreeTextBoxArt()
{
	TextSliderArt.reset();
	TextBoxArt.reset();
	WideTextBoxArt.reset();
}

} // namespace morvellian
