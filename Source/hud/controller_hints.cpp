/*
 * Draws diamonds of four slots above the main panel and finds which slot lies under the pointer.
 * One table, HintSlots, gives the geometry to the navigator boxes, the hot-spell box and the
 * pointer test, so a moved slot moves in all three. Navigator icons come from fixed hint sets,
 * while hot-spell icons are worked out from the local player at each draw.
 */
#include "hud/controller_hints.hpp"

#include "hud/hud_drawing.hpp"
#include "hud/spell_icons.hpp"
#include "levels/level_grids.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "render/clx_loading.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

OwnedClxSpriteSet HintBoxFrame;
OwnedClxSpriteSet HintBoxBackground;
OwnedClxSpriteSet HintIcons;

constexpr uint8_t EmptyHint = 6;

/// The slots in drawing order left, top, bottom, right: their index in a hint set, the frame corner and
/// the small spell icon's bottom-left, both from the anchor.
struct HintSlot {
	size_t hintIndex;
	Point frame;
	Point icon;
};
// Each icon point is the frame corner plus (2, 37), so the left slot's { 0, -14 } gives { 2, 23 };
// change both together. The row number is also the hot-spell slot number, so reordering the rows
// would show other spells in the slots.
constexpr std::array<HintSlot, 4> HintSlots { {
	{ 3, { 0, -14 }, { 2, 23 } },
	{ 0, { 44, -58 }, { 46, -21 } },
	{ 2, { 44, 30 }, { 46, 67 } },
	{ 1, { 88, -14 }, { 90, 23 } },
} };

void DrawSlotFrame(const Surface &out, Point corner)
{
	if (const std::optional<ClxSprite> frame = FrameOf(HintBoxFrame, 0))
		DrawSpriteTopLeft(out, corner, *frame);
}

Point Offset(Point anchor, Point by)
{
	return { anchor.x + by.x, anchor.y + by.y };
}

/// The source a hot-spell slot's icon shows: unavailable for a spell the player lacks, and in town for
/// one that may not be cast there.
SpellSource HotSpellTint(const Player &player, int slot, int &spell)
{
	spell = player._pHotkeySpells[slot];
	const uint8_t stored = player._pHotkeySpellTypes[slot];
	const uint64_t known = player._pSkillSpells | player._pBookSpells | player._pScrollSpells | player._pItemSpells;
	// The validity test comes first because the number then selects a bit and a table row. A slot
	// that fails here hands back spell 0, while a spell merely barred in town keeps its number, so
	// its own icon is drawn in the unavailable tint.
	if (!IsValidSpell(spell) || (known & SpellBit(spell)) == 0) {
		spell = 0;
		return SpellSource::Unavailable;
	}
	const bool allowedHere = CurrentLevelType != DTYPE_TOWN || (SpellDataTable[static_cast<size_t>(spell)].flags & SpellFlagAllowedInTown) != 0;
	if (!allowedHere || stored > static_cast<uint8_t>(SpellSource::Staff))
		return SpellSource::Unavailable;
	return static_cast<SpellSource>(stored);
}

} // namespace

std::expected<void, std::string> LoadHintBoxArt()
{
	HintBoxFrame = LoadClxSheetOrFail("data\\hintbox.clx");
	HintBoxBackground = LoadClxSheetOrFail("data\\hintboxbackground.clx");
	HintIcons = LoadClxSheetOrFail("data\\hinticons.clx");
	return {};
}

void FreeHintBoxArt()
{
	HintBoxFrame.reset();
	HintBoxBackground.reset();
	HintIcons.reset();
}

void DrawHintBox(const Surface &out, const HintSet &hints, Point anchor)
{
	for (const HintSlot &slot : HintSlots) {
		const uint8_t icon = hints[slot.hintIndex];
		if (icon == EmptyHint)
			continue;
		const Point corner = Offset(anchor, slot.frame);
		const Point inner { corner.x + 2, corner.y };
		if (const std::optional<ClxSprite> background = FrameOf(HintBoxBackground, 0))
			DrawSpriteTopLeft(out, inner, *background);
		if (const std::optional<ClxSprite> picture = FrameOf(HintIcons, icon))
			DrawSpriteInWindow(out, { inner.x, inner.y, 37, 38 }, inner, *picture);
		DrawSlotFrame(out, corner);
	}
}

void DrawSpellHintBox(const Surface &out, Point anchor)
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	for (int k = 0; k < 4; ++k) {
		const HintSlot &slot = HintSlots[static_cast<size_t>(k)];
		int spell = 0;
		// The tint call also fills in `spell`, so it has to run before the icon is drawn. The
		// frame comes last, over the icon.
		SetSpellIconTrn(HotSpellTint(*player, k, spell));
		DrawSmallSpellIcon(out, Offset(anchor, slot.icon), spell);
		DrawSlotFrame(out, Offset(anchor, slot.frame));
	}
}

namespace {

/// The hot-spell box's anchor: above the main panel's right end.
Point HotSpellAnchor()
{
	const Rectangle &panel = MainPanelRect();
	return { panel.x + panel.width - 143, panel.y - 101 };
}

} // namespace

int HotSpellSlotAt(Point pointer)
{
	const Point anchor = HotSpellAnchor();
	for (int k = 0; k < 4; ++k) {
		// The icon point is a bottom-left, so going up 37 rows gives the top of the box: for the
		// left slot 23 - 37 = -14, the frame's own top. Only positions count here; whether the box
		// is on screen is for the caller to know.
		const Point bottomLeft = Offset(anchor, HintSlots[static_cast<size_t>(k)].icon);
		if (Rectangle { bottomLeft.x, bottomLeft.y - 37, 37, 38 }.contains(pointer))
			return k;
	}
	return -1;
}

void DrawControllerHintBoxes(const Surface &out, bool menuNavigatorHeld, bool hotspellMenuHeld)
{
	const Rectangle &panel = MainPanelRect();
	const Point right = HotSpellAnchor();
	if (menuNavigatorHeld) {
		DrawHintBox(out, NavigatorLeftHints, { panel.x + 16, panel.y - 101 });
		DrawHintBox(out, NavigatorRightHints, right);
	}
	if (hotspellMenuHeld)
		DrawSpellHintBox(out, right);
}

} // namespace morvellian
