/*
 * Draws the companion panel from the order records and the shared flash state, which it reads but,
 * apart from switching off a finished flash, does not change. DrawCompanionPanel first makes sure
 * that a party and a local player exist, then draws markers and flash, and last the text box,
 * which therefore lies over them. CompanionPanelLines builds the text apart from the drawing, so
 * the box can be sized to its widest line. Markers and flash share DrawTileDiamond.
 */
#include "companions/companion_panel.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "companions/companion_behaviour.hpp"
#include "companions/companion_bridge.hpp"
#include "companions/companion_orders.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr uint32_t FlashDurationMs = 1500;
constexpr int LineHeight = 16;
constexpr int FontSize = 0;
constexpr int LetterSpacing = 1;

std::string_view NameOf(const Player &player)
{
	return { player._pName, strnlen(player._pName, sizeof(player._pName)) };
}

// Attack and move use the same colours as the lasting markers in DrawOrderMarkers, so a flash and
// the marker it leaves behind match; change them together.
uint8_t FlashColour(CompanionOrderKind kind)
{
	switch (kind) {
	case CompanionOrderKind::AttackOrder: return 136;
	case CompanionOrderKind::MoveOrder: return 144;
	case CompanionOrderKind::GuardOrder: return 128;
	default: return 160;
	}
}

// Indexes slots 1 and 2 without a check of its own and relies on DrawCompanionPanel having found
// the party active.
void DrawOrderMarkers(const Surface &out)
{
	for (const int slot : { 1, 2 }) {
		const Player &companion = PlayerTable[static_cast<size_t>(slot)];
		if (!companion._pActive || !IsInTownOrAlive(companion))
			continue;
		const CompanionOrder &record = CompanionOrders[static_cast<size_t>(slot)];
		// The marker goes as soon as the monster can no longer be targeted, even while the attack
		// order stands.
		if (record.kind == CompanionOrderKind::AttackOrder && IsUsableOrderMonster(record.focus)) {
			DrawTileDiamond(out, Monsters[static_cast<size_t>(record.focus)].tile(), 5, 136);
		} else if (record.kind == CompanionOrderKind::MoveOrder && record.hasTile) {
			const int distance = std::max(std::abs(companion.position.tile.x - record.tileX), std::abs(companion.position.tile.y - record.tileY));
			// The marker disappears on arrival, which includes the neighbouring tiles: for a move
			// to (50, 50) it shows from (48, 49) but not from (49, 49).
			if (distance > 1)
				DrawTileDiamond(out, { record.tileX, record.tileY }, 5, 144);
		}
	}
}

void DrawOrderFlash(const Surface &out)
{
	if (!OrderFlash.active)
		return;
	const uint32_t elapsed = CompanionClock() - OrderFlash.startTime;
	const int size = OrderFlashSize(elapsed);
	// Switching the flash off here also ends the redraw requests below.
	if (size == 0) {
		OrderFlash.active = false;
		return;
	}
	Point tile { OrderFlash.tileX, OrderFlash.tileY };
	// While the monster stays usable the flash follows it; after that it falls back to the tile
	// stored with the order.
	if (IsUsableOrderMonster(OrderFlash.monster))
		tile = Monsters[static_cast<size_t>(OrderFlash.monster)].tile();
	DrawTileDiamond(out, tile, size, FlashColour(OrderFlash.kind));
	// Each flash frame asks for the next one, since the diamond has to shrink even when nothing
	// else on the screen changes.
	GetMenuServices().RedrawViewport();
}

} // namespace

int OrderFlashSize(uint32_t elapsed)
{
	if (elapsed >= FlashDurationMs)
		return 0;
	// Whole steps of 125 ms: 0 ms gives 18, 300 ms gives 16 and 1499 ms gives 7. The test above
	// keeps the size from shrinking further.
	return 18 - static_cast<int>(elapsed / 125);
}

// The first state that fits wins: away, down, reflex, then the order. A hurt companion therefore
// shows its reflex while its order waits in the record.
std::vector<CompanionPanelLine> CompanionPanelLines()
{
	std::vector<CompanionPanelLine> lines;
	const bool external = IsExternalCompanionAi();
	for (const int slot : { 1, 2 }) {
		// In survivors mode both slots are listed, hired or not.
		if (!IsSurvivorsMode() && !IsCompanionSlotHired(slot))
			continue;
		const Player &companion = PlayerTable[static_cast<size_t>(slot)];
		const CompanionOrder &record = CompanionOrders[static_cast<size_t>(slot)];
		const std::string_view name = NameOf(companion);
		std::string text;
		if (!companion._pActive) {
			text = fmt::format(fmt::runtime(TranslateText("{}: away")), name);
		} else if (CurrentLevelType != DTYPE_TOWN && companion._pHitPoints < 64) {
			text = fmt::format(fmt::runtime(TranslateText("{}: down")), name);
		} else if (record.activeReflex != 0) {
			text = fmt::format(fmt::runtime(TranslateText("{}: {}")), name, TranslateText(record.activeReflex == 3 ? "stepping back" : "hurt, staying back"));
		} else if (external || IsStepInForce(record)) {
			// The tag names who is steering at the moment: a step in force shows the outside AI,
			// otherwise the built-in behaviour is acting, even with the external AI selected.
			text = fmt::format(fmt::runtime(TranslateText("{}: {}  [{}]")), name, CompanionOrderText(record),
			    IsStepInForce(record) ? std::string_view("Quillimar") : TranslateText("built-in"));
		} else {
			text = fmt::format(fmt::runtime(TranslateText("{}: {}")), name, CompanionOrderText(record));
		}
		lines.push_back({ std::move(text), slot == ClickAddressee ? UiFlags::ColorGold : UiFlags::ColorWhite });
	}
	if (!external)
		lines.push_back({ std::string(TranslateText("AI: built-in")), UiFlags::ColorBlue });
	else if (IsBridgeInControl())
		lines.push_back({ std::string(TranslateText("AI: Quillimar")), UiFlags::ColorBlue });
	else
		lines.push_back({ std::string(TranslateText("AI: Quillimar (not connected, using built-in)")), UiFlags::ColorBlue });
	if (IsCtrlHeldForCompanions()) {
		lines.push_back({ std::string(TranslateText("Click: attack / move here")), UiFlags::ColorBlue });
		lines.push_back({ std::string(TranslateText("On yourself: guard   Right: follow")), UiFlags::ColorBlue });
	} else {
		lines.push_back({ std::string(TranslateText("Hold Ctrl to give orders")), UiFlags::ColorBlue });
	}
	// The first two lines drawn are gold (the click addressee's) or white, whichever lines they are.
	for (size_t j = 0; j < lines.size() && j < 2; ++j) {
		// With both companions listed this changes nothing. With one, the AI line comes second and
		// turns white; with none, the AI line and the first help line both do.
		if (lines[j].colour == UiFlags::ColorBlue)
			lines[j].colour = UiFlags::ColorWhite;
	}
	// At most two companion lines exist and they come first, so a gold line is never recoloured
	// here.
	for (size_t j = 2; j < lines.size(); ++j)
		lines[j].colour = UiFlags::ColorBlue;
	return lines;
}

void DrawCompanionPanel(const Surface &out)
{
	if (!IsCompanionPartyActive() || !IsCompanionGameRunning() || LocalPlayer() == nullptr)
		return;
	DrawOrderMarkers(out);
	DrawOrderFlash(out);

	const std::vector<CompanionPanelLine> lines = CompanionPanelLines();
	MenuServices &menus = GetMenuServices();
	int widest = 0;
	for (const CompanionPanelLine &line : lines)
		widest = std::max(widest, menus.MeasureTextWidth(line.text, FontSize, LetterSpacing));
	const Rectangle leftPanel = LeftPanelRect();
	// An open left panel pushes the box to 8 pixels beyond its right edge.
	const int x = AnyLeftPanelOpen() ? leftPanel.x + leftPanel.width + 8 : 8;
	const int y = IsSurvivorsMode() && AreCorePanelsDrawn() ? 104 : 8;
	// The 12 pixels are 6 on each side; the text boxes below take them off again. Four lines give
	// a height of 16 * 4 + 2 = 66.
	const int width = widest + 12;
	const int height = LineHeight * static_cast<int>(lines.size()) + 2;
	FillSurfaceRect(out, x, y, width, height);
	for (size_t j = 0; j < lines.size(); ++j) {
		const Rectangle box { x + 6, y + 3 + LineHeight * static_cast<int>(j), width - 12, LineHeight };
		menus.DrawString(out, lines[j].text, box, lines[j].colour, LetterSpacing, LineHeight);
	}
}

// Each row gets two 3-pixel strokes that move 2 pixels outward per row, so the diamond is twice as
// wide as it is high. At size 5 the middle row has strokes centred 10 pixels left and right of the
// anchor, and on the top and bottom rows they meet in one point.
void DrawTileDiamond(const Surface &out, Point tile, int size, uint8_t colour)
{
	const std::optional<Point> at = CompanionMarkerAnchor(tile);
	if (!at)
		return;
	const Point anchor = *at;
	for (int i = -size; i <= size; ++i) {
		const int w = 2 * (size - std::abs(i));
		const int rowY = anchor.y + i;
		DrawHorizontalLine(out, { anchor.x - w - 1, rowY }, 3, colour);
		DrawHorizontalLine(out, { anchor.x + w - 1, rowY }, 3, colour);
	}
}

} // namespace morvellian
