/*
 * Draws the Survivors interface in layers: the banner alone in the camp, otherwise soul markers,
 * run HUD, boss line and then at most one panel, the end panel before the draft.
 * DrawSurvivorsOverlay selects the local hunter's build first, because the weapon summary, draft
 * cards and build snapshot are later fetched without a hunter argument. The rectangle functions
 * work from the surface size and their arguments alone, so drawing and mouse tests agree when
 * given the same size. Text rows are fixed offsets that have to stay in step with the panel
 * heights.
 */
#include "survivors_hunt/survivors_overlay.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/surface_services.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

namespace {

constexpr uint8_t SoulColour = 130;
constexpr uint8_t TrackColour = 135;
constexpr uint8_t FillColour = 129;
constexpr uint8_t BorderColour = 133;
constexpr uint8_t HighlightColour = 146;
// Mask for DungeonFlagMap; a soul on a tile without this bit gets no marker.
constexpr uint8_t VisibleTile = 0x02;

constexpr UiFlags CentreGold = UiFlags::AlignCenter | UiFlags::ColorGold;
constexpr UiFlags Centre = UiFlags::AlignCenter;
constexpr UiFlags CentreSilver = UiFlags::AlignCenter | UiFlags::ColorUiSilver;
constexpr UiFlags CentreRed = UiFlags::AlignCenter | UiFlags::ColorRed;
constexpr UiFlags CentreDim = UiFlags::AlignCenter | UiFlags::ColorUiSilverDark;

int HudWidth(int width)
{
	// Leaves 12 pixels on either side once centred, up to a cap: 500 gives 476, while 640 gives
	// 600 instead of 616.
	return std::min(width - 24, 600);
}

void Text(const Surface &out, std::string_view text, Rectangle rect, UiFlags flags)
{
	DrawString(out, text, rect, { .flags = flags });
}

void DarkPanel(const Surface &out, Rectangle rect)
{
	DrawHalfTransparentRect(out, rect.x, rect.y, rect.width, rect.height);
}

void DrawSurvivorsButtonFrame(const Surface &out, Rectangle rect, bool highlighted)
{
	// The fill covers the whole rectangle, so the border has to be drawn after it.
	FillSurfaceRectRows(out, rect.x, rect.y, rect.width, rect.height, TrackColour);
	const uint8_t border = highlighted ? HighlightColour : BorderColour;
	DrawHorizontalLine(out, { rect.x, rect.y }, rect.width, border);
	DrawHorizontalLine(out, { rect.x, rect.y + rect.height - 1 }, rect.width, border);
	DrawVerticalLine(out, { rect.x, rect.y }, rect.height, border);
	DrawVerticalLine(out, { rect.x + rect.width - 1, rect.y }, rect.height, border);
}

void DrawCampBanner(const Surface &out)
{
	const Rectangle panel = SurvivorsCampBannerRect(out.w());
	DarkPanel(out, panel);
	// These rows are absolute, not relative to the panel: the banner spans y 8 to 54, and the
	// second row ends at 30 + 18 = 48.
	Text(out, "SURVIVORS CAMP SHOP", { panel.x + 8, 12, panel.width - 16, 18 }, CentreGold);
	Text(out, "V or Esc: return to camp", { panel.x + 8, 30, panel.width - 16, 18 }, Centre);
}

void DrawSoulMarkers(const Surface &out, const SurvivorsRun &run, const SurvivorsOverlayFrame &frame)
{
	// Calling an empty std::function throws, so a frame without a projection draws no markers.
	if (!frame.projectTile)
		return;
	for (const SoulDrop &soul : run.souls) {
		// The cast turns a negative coordinate into a huge value, so one comparison covers both
		// bounds before the tile indexes DungeonFlagMap.
		if (static_cast<uint32_t>(soul.x) >= MapSize || static_cast<uint32_t>(soul.y) >= MapSize)
			continue;
		if ((DungeonFlagMap[soul.x][soul.y] & VisibleTile) == 0)
			continue;
		const std::optional<Point> at = frame.projectTile({ soul.x, soul.y });
		if (!at || !IsSoulMarkerOnSurface(*at, out.w(), out.h()))
			continue;
		// Draws a diamond seven pixels across: row -3 has half 0 and is 1 pixel wide, row 0 has
		// half 3 and is 7 wide.
		for (int r = -3; r <= 3; ++r) {
			const int half = 3 - std::abs(r);
			DrawHorizontalLine(out, { at->x - half, at->y + r }, half * 2 + 1, SoulColour);
		}
	}
}

void DrawRunHud(const Surface &out, const SurvivorsRun &run, const SurvivorsHunter &hunter, int32_t gear)
{
	const std::string gearText = SurvivorsGearText(gear);
	const Rectangle panel = SurvivorsHudPanelRect(out.w(), !gearText.empty());
	DarkPanel(out, panel);
	const int x = panel.x + 8;
	const int w = panel.width - 16;
	// run.act counts from 0, so act 0 reads "ACT 1"; the clamp stops the number at HuntActs if the
	// act index runs past the last one.
	Text(out, fmt::format("ACT {}/5: {} - {}", std::min(run.act, HuntActs - 1) + 1, SurvivorsActName(run.act), SurvivorsDifficultyLabel(run.difficulty)),
	    { x, 12, w, 18 }, CentreGold);
	// Whole seconds, rounded down: at 20 ticks a second, actTick 1999 gives 99, shown as 01:39.
	const uint32_t actSeconds = run.actTick / run.tickRate;
	const uint32_t runSeconds = run.runTick / run.tickRate;
	const Player *player = LocalPlayer();
	const std::string stats = player != nullptr && player->_pStatPts > 0 ? fmt::format("   C: {} stats", player->_pStatPts) : "";
	Text(out,
	    fmt::format("{:02}:{:02} / 04:00{}   {} kills   Level {}   Total {:02}:{:02}{}", actSeconds / 60, actSeconds % 60, run.guardianDue ? " BOSS" : "",
	        run.kills, hunter.level, runSeconds / 60, runSeconds % 60, stats),
	    { x, 32, w, 18 }, Centre);
	// The track is drawn at full width first and the filled share is laid over its left part.
	FillSurfaceRectRows(out, x, 52, w, 4, TrackColour);
	if (const int fill = SurvivorsExperienceFill(w, hunter.level, hunter.soulExperience); fill > 0)
		FillSurfaceRectRows(out, x, 52, fill, 4, FillColour);
	Text(out, SurvivorsHintLine(FormatSurvivorsWeaponSummary(), HasSurvivorsSectorMap(), MultiplayerFlag), { x, 60, w, 18 }, Centre);
	// Gold is kept for state 1, the text that asks the player to wait.
	if (!gearText.empty())
		Text(out, gearText, { x, 78, w, 18 }, gear == 1 ? CentreGold : CentreSilver);
}

void DrawBossLine(const Surface &out, const SurvivorsRun &run, bool hudHidden, int32_t gear)
{
	// -1 stands for no boss, and the range test has to come before the index into Monsters.
	const int32_t monster = SurvivorsBossLineMonster(run.actBoss, run.soulReaper);
	if (monster < 0 || monster >= MaxMonsters)
		return;
	const Monster &boss = Monsters[static_cast<size_t>(monster)];
	if (boss.life <= 0)
		return;
	const int width = HudWidth(out.w());
	// The index tells which boss was picked: it equals actBoss whenever a guardian is set, so
	// otherwise it is the Soul Reaper's.
	const std::string name = monster == run.actBoss ? SurvivorsGuardianName(run.act) : "SOUL REAPER";
	// Life is kept in 64ths of a point, so 640 reads as 10 HP and a boss still alive with less
	// than 64 reads as 0 HP.
	Text(out, fmt::format("{} {}/{} HP", name, boss.life >> 6, boss.maxLife >> 6),
	    { (out.w() - width) / 2, SurvivorsBossLineTop(out.h(), hudHidden, !SurvivorsGearText(gear).empty()), width, 20 }, CentreRed);
}

void DrawEndPanel(const Surface &out, const SurvivorsRun &run, const SurvivorsHunter &hunter, const SurvivorsOverlayFrame &frame)
{
	const Rectangle panel = SurvivorsEndPanelRect(out.w(), out.h());
	DarkPanel(out, panel);
	if (frame.shadeBehind)
		frame.shadeBehind(panel);
	Text(out, run.victory ? "SKARVENDE CONQUERED" : "YOUR WATCH HAS ENDED", { panel.x + 8, panel.y + 14, panel.width - 16, 30 }, CentreGold);
	// A win on difficulty 0 or 1 names the next one up; difficulty 2 has none after it.
	const std::string unlocked = run.victory && run.difficulty < 2 ? fmt::format("   {} unlocked", SurvivorsDifficultyLabel(run.difficulty + 1)) : "";
	Text(out,
	    fmt::format("{} acts   {} bosses   {} kills   Level {}\n+{} Soul Shards for Campfire gifts{}\nYour gear is kept. Level and gifts start fresh each "
	                "hunt.\n{}\n{}Esc or controller A/B/Start: Survivors Camp.",
	        run.actsCleared, run.bossesDefeated, run.kills, hunter.level, run.shardsEarned, unlocked, GetSurvivorsProfileStatus(),
	        MultiplayerFlag ? "" : "V: Shop   "),
	    { panel.x + 16, panel.y + 58, panel.width - 32, 120 }, Centre);
}

void DrawDraftPanel(const Surface &out, const SurvivorsHunter &hunter)
{
	const int width = out.w();
	const int height = out.h();
	const Rectangle panel = SurvivorsDraftPanelRect(width, height);
	DarkPanel(out, panel);
	Text(out, fmt::format("ZADI VIDEZIRIV - LEVEL {}", hunter.level + 1), { panel.x + 12, panel.y + 8, panel.width - 24, 20 }, CentreGold);
	Text(out, "Choose a weapon or passive. Gifts restore life.", { panel.x + 12, panel.y + 28, panel.width - 24, 16 }, Centre);
	const std::array<DraftCard, 3> cards = BuildDraftCards();
	const HunterBuildSnapshot build = SnapshotHunterBuild();
	// While the host's confirmation is pending, the cards and counts stay readable but all buttons
	// lose their highlight.
	const bool waiting = GetSurvivorsServices().AreLocalChoicesHeldBack();
	for (uint32_t i = 0; i < cards.size(); ++i) {
		const DraftCard &card = cards[i];
		const Rectangle c = GetSurvivorsOfferCardRect(i, width, height);
		DrawSurvivorsButtonFrame(out, c, card.selectable && !waiting);
		Text(out, WordWrapText(card.name, c.width - 16, 0), { c.x + 8, c.y + 10, c.width - 16, 18 }, CentreGold);
		// A ready evolution replaces the rank text; otherwise the line reads like "WEAPON  2 -> 3
		// / 5".
		const std::string ranks = card.evolutionReady
		    ? std::string("EVOLUTION")
		    : fmt::format("{}  {} -> {} / {}", card.isWeapon ? "WEAPON" : "PASSIVE", card.rank, card.nextRank, card.maxRank);
		Text(out, ranks, { c.x + 8, c.y + 46, c.width - 16, 18 }, CentreGold);
		Text(out, WordWrapText(card.description, c.width - 20, 0), { c.x + 10, c.y + 70, c.width - 20, 50 }, UiFlags::None);
		Text(out, WordWrapText(card.detail, c.width - 20, 0), { c.x + 10, c.y + 123, c.width - 20, 42 }, UiFlags::ColorWhitegold);
		const Rectangle b = GetSurvivorsBanishButtonRect(i, width, height);
		// An offer with an id of 16 or more shows its banish button dim even while banishes are
		// left.
		const bool banish = build.banishes > 0 && card.id < 16 && !waiting;
		DrawSurvivorsButtonFrame(out, b, banish);
		Text(out, fmt::format("Banish [{}]  Shift+{}", build.banishes, i + 1), { b.x + 2, b.y + 5, b.width - 4, 16 }, banish ? CentreGold : CentreDim);
	}
	const Rectangle reroll = SurvivorsRerollButtonRect(width, height);
	const bool canReroll = build.rerolls > 0 && !waiting;
	DrawSurvivorsButtonFrame(out, reroll, canReroll);
	Text(out, fmt::format("Reroll [{}]", build.rerolls), { reroll.x + 2, reroll.y + 8, 124, 18 }, canReroll ? CentreGold : CentreDim);
	const Rectangle skip = SurvivorsSkipButtonRect(width, height);
	const bool canSkip = build.skips > 0 && !waiting;
	DrawSurvivorsButtonFrame(out, skip, canSkip);
	Text(out, fmt::format("Skip [{}]", build.skips), { skip.x + 2, skip.y + 8, 124, 18 }, canSkip ? CentreGold : CentreDim);
	Text(out, waiting ? "Waiting for the host to confirm your choice..." : "1/2/3 or A/X/Y  |  R/RB reroll  |  Space/B skip",
	    { panel.x + 12, panel.y + 308, panel.width - 24, 18 }, Centre);
}

} // namespace

Rectangle SurvivorsHudPanelRect(int width, bool gearLine)
{
	const int p = HudWidth(width);
	// The height follows DrawRunHud's last row: the hints end at 60 + 18 = 78, which is 8 + 70,
	// and the gear line ends at 78 + 18 = 96, which is 8 + 88.
	return { (width - p) / 2, 8, p, gearLine ? 88 : 70 };
}

Rectangle SurvivorsCampBannerRect(int width)
{
	const int p = std::min(width - 24, 420);
	return { (width - p) / 2, 8, p, 46 };
}

Rectangle SurvivorsEndPanelRect(int width, int height)
{
	const int p = HudWidth(width);
	// A surface 480 high puts the top at 155; below a height of 310 the floor of 70 takes over.
	return { (width - p) / 2, std::max(height / 2 - 85, 70), p, 190 };
}

Rectangle SurvivorsDraftPanelRect(int width, int height)
{
	const int p = std::min(width - 24, 920);
	// A 960 x 480 surface gives a panel 920 wide at x 20, y 75. The 330 rows hold the cards (48 to
	// 256), the reroll and skip buttons (268 to 298) and the hint row (308 to 326).
	return { (width - p) / 2, std::max((height - 330) / 2, 12), p, 330 };
}

Rectangle GetSurvivorsOfferCardRect(uint32_t offer, int width, int height)
{
	const Rectangle panel = SurvivorsDraftPanelRect(width, height);
	// The 40 pixels are two side margins of 12 and two gaps of 8. A panel 920 wide gives cards of
	// 293 at offsets 12, 313 and 614; the division's remainder is left at the right edge.
	const int card = (panel.width - 40) / 3;
	const int k = static_cast<int>(std::min(offer, 2U));
	return { panel.x + 12 + k * (card + 8), panel.y + 48, card, 208 };
}

Rectangle GetSurvivorsBanishButtonRect(uint32_t offer, int width, int height)
{
	const Rectangle panel = SurvivorsDraftPanelRect(width, height);
	// Must match the card width in GetSurvivorsOfferCardRect, or the buttons drift away from their
	// cards. Each button is inset 8 pixels from its card's sides and lies within its height (224
	// to 248 inside 48 to 256), so a point on the button is also on the card and a mouse test has
	// to try the button first.
	const int card = (panel.width - 40) / 3;
	const int k = static_cast<int>(std::min(offer, 2U));
	return { panel.x + 20 + k * (card + 8), panel.y + 224, card - 16, 24 };
}

Rectangle SurvivorsRerollButtonRect(int width, int height)
{
	// Reroll and skip mirror each other around the surface's middle, 6 pixels to each side, which
	// is also the panel's middle.
	return { width / 2 - 134, SurvivorsDraftPanelRect(width, height).y + 268, 128, 30 };
}

Rectangle SurvivorsSkipButtonRect(int width, int height)
{
	return { width / 2 + 6, SurvivorsDraftPanelRect(width, height).y + 268, 128, 30 };
}

int SurvivorsExperienceFill(int width, uint32_t level, uint32_t experience)
{
	if (width <= 0)
		return 0;
	const uint32_t need = SoulLevelNeed(level);
	// The product is taken in 64 bits because width times experience can exceed 32. Capping the
	// experience at the need keeps the bar within its width: with a need of 100, experience 25
	// fills 146 of 584 pixels and 130 fills all 584.
	return static_cast<int>(static_cast<uint64_t>(width) * std::min(need, experience) / need);
}

int SurvivorsBossLineTop(int height, bool classicHudHidden, bool gearLine)
{
	// With the HUD hidden the line scales with the surface: a height of 1080 gives 143, while 480
	// would give 68 and is raised to 96.
	if (classicHudHidden)
		return std::max(height / 8 + 8, 96);
	// Four pixels below the HUD panel, whose bottom edge is at 96 with the gear line and 78
	// without.
	return gearLine ? 100 : 82;
}

bool IsSoulMarkerOnSurface(Point point, int width, int height)
{
	// The diamond reaches 3 pixels from its centre, so a margin of 4 leaves one pixel free at each
	// edge.
	return point.x >= 4 && point.y >= 4 && point.x < width - 4 && point.y < height - 4;
}

std::string SurvivorsHintLine(const std::string &weapons, bool sectorMap, bool multiplayer)
{
	std::string line = weapons;
	if (!sectorMap)
		line += "   N: Travel at edge";
	if (!multiplayer)
		line += "   V: Shop";
	return line;
}

int32_t SurvivorsBossLineMonster(int32_t actBoss, int32_t soulReaper)
{
	// Chooses by index alone; DrawBossLine tests whether the chosen monster still has life.
	return actBoss >= 0 ? actBoss : soulReaper;
}

std::string SurvivorsGearText(int32_t gearStatus)
{
	// An unlisted state gives the empty string, which callers take as no gear line when they size
	// the HUD panel and place the boss line.
	switch (gearStatus) {
	case 1: return "Gear: syncing - wait before changing hosts";
	case 2: return "Gear: latest received checkpoint saved";
	case 3: return "Gear: session only";
	case 4: return "Gear: saved on this host";
	default: return {};
	}
}

void DrawSurvivorsOverlay(const Surface &out, const SurvivorsOverlayFrame &frame)
{
	// Runs before the mode test, so the local hunter's build is selected even on a frame that
	// draws nothing.
	SelectHunterBuild(LocalHunterSlot());
	if (!IsSurvivorsMode() || out.surface == nullptr)
		return;
	if (IsSurvivorsCampMode()) {
		DrawCampBanner(out);
		return;
	}
	const SurvivorsRun &run = GetSurvivorsRun();
	const SurvivorsHunter &hunter = run.hunters[LocalHunterSlot()];
	const int32_t gear = GetSurvivorsServices().CoopSyncState();
	DrawSoulMarkers(out, run, frame);
	// Hiding the HUD leaves the soul markers and the boss line in place; the boss line then moves
	// to its other position.
	if (!frame.classicHudHidden)
		DrawRunHud(out, run, hunter, gear);
	DrawBossLine(out, run, frame.classicHudHidden, gear);
	// An open menu or stash holds back just the two panels; what was drawn above stays.
	if (frame.gameMenuOpen || frame.stashOpen)
		return;
	// The end panel wins when a run ends with a draft still open.
	if (run.runOver)
		DrawEndPanel(out, run, hunter, frame);
	else if (hunter.draftOpen)
		DrawDraftPanel(out, hunter);
}

} // namespace morvellian
