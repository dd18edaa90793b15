/*
 * Loads the enemy health bar's art and draws the bar for the targeted monster. The art is held in
 * one shared set whose box sprite doubles as the sign that everything is loaded: loading is
 * skipped when it is present and drawing when it is missing. Drawing turns the monster's life into
 * a width and a multiplier through ComputeHealthBarFill, then layers the box, fill, class frame,
 * name, resistance icons and player tags from back to front.
 */
#include "hud/monster_health_bar.hpp"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "fonts/fonts.hpp"
#include "host_interface/core_services.hpp"
#include "hud/hud_drawing.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/ui_canvas.hpp"
#include "utils/display.hpp"

namespace morvellian {

MonsterHealthBarArt HealthBarArt;

namespace {

bool BarShown()
{
	return *OptionsInstance().Gameplay.enemyHealthBar;
}

// The set must not be empty; callers test that first. The multiplied bar needs no test of its own,
// since it is a copy of the normal bar, and an empty normal bar gives a fill width of 0.
ClxSprite FirstFrame(const OwnedClxSpriteSet &set)
{
	return set.listFor(0)[0];
}

} // namespace

std::array<uint8_t, 256> MultipliedBarColours()
{
	std::array<uint8_t, 256> colours;
	// The three shades move down together by 49, so 234 becomes 185 and their order is kept.
	for (int i = 0; i < 256; ++i)
		colours[static_cast<size_t>(i)] = static_cast<uint8_t>(i >= 234 && i <= 236 ? i - 49 : i);
	return colours;
}

void LoadMonsterHealthBarArt()
{
	if (!BarShown() || !HealthBarArt.box.empty())
		return;
	HealthBarArt.box = LoadClxSheetOrFail("data\\healthbox.clx");
	HealthBarArt.bar = LoadClxSheetOrFail("data\\health.clx");
	HealthBarArt.resistances = LoadClxSheetOrFail("data\\resistance.clx");
	HealthBarArt.tags = LoadClxSheetOrFail("data\\monstertags.clx");
	const size_t size = HealthBarArt.bar.dataSize();
	// Recolouring changes the pixels in place, so it works on a private copy and the normal bar
	// keeps its colours. The list count goes along so that the copy is read with the same layout.
	auto copy = std::make_unique<uint8_t[]>(size);
	std::memcpy(copy.get(), HealthBarArt.bar.data(), size);
	HealthBarArt.multipliedBar = OwnedClxSpriteSet(std::move(copy), HealthBarArt.bar.numLists());
	const std::array<uint8_t, 256> colours = MultipliedBarColours();
	if (HealthBarArt.multipliedBar.isSheet())
		TranslateClxSheetColors(HealthBarArt.multipliedBar.sheet(), colours.data());
	else
		TranslateClxListColors(HealthBarArt.multipliedBar.list(), colours.data());
}

void FreeMonsterHealthBarArt()
{
	// Emptying the box along with the rest is what lets a later load run again.
	HealthBarArt = {};
}

void OnEnemyHealthBarOptionChanged()
{
	if (!GameLoop.runGame)
		return;
	if (BarShown())
		LoadMonsterHealthBarArt();
	else
		FreeMonsterHealthBarArt();
}

HealthBarFill ComputeHealthBarFill(int32_t life, int32_t maximum, int fullWidth)
{
	// Guards the divisions below against a maximum of zero.
	if (maximum <= 0)
		return { 0, 0, 0 };
	int32_t multiplier = 0;
	// Life 250 of 100 becomes multiplier 2 with 50 left, and a full width of 200 gives 100 pixels.
	// An exact multiple would leave an empty bar, so 200 of 100 is shown as a full bar with
	// multiplier 1 instead of 2 with nothing left.
	if (life > maximum) {
		multiplier = life / maximum;
		life %= maximum;
		if (life == 0 && multiplier > 0) {
			life = maximum;
			--multiplier;
		}
	}
	// Multiplied in 64 bits, because a large life times the width could overflow 32. Negative life
	// gives width 0, though the returned life stays negative.
	const auto width = static_cast<int>(static_cast<int64_t>(std::max(life, 0)) * fullWidth / maximum);
	return { life, multiplier, width };
}

uint8_t MonsterClassFrameColour(uint8_t monsterClass)
{
	switch (monsterClass) {
	case static_cast<uint8_t>(MonsterClass::Undead): return 248;
	case static_cast<uint8_t>(MonsterClass::Demon): return 232;
	case static_cast<uint8_t>(MonsterClass::Animal): return 150;
	default: FatalError(fmt::format("Invalid monster class: {}", monsterClass));
	}
}

void DrawMonsterHealthBar(const Surface &out)
{
	if (!BarShown() || HealthBarArt.box.empty() || CurrentLevelType == 0)
		return;
	const int index = GetItemServices().targets.monster;
	if (index < 0 || index >= static_cast<int>(Monsters.size()))
		return;
	const Monster &monster = Monsters[static_cast<size_t>(index)];
	const ClxSprite box = FirstFrame(HealthBarArt.box);
	const int w = box.width();
	const int h = box.height();
	int x = (GetUiCanvasWidth() - w) / 2;
	constexpr int Y = 18;
	const Rectangle &panel = MainPanelRect();
	// On a small screen the bar moves aside by 160, half a side panel's 320, to stay centred in
	// the free part. With panels open on both sides the two shifts cancel out.
	if (GetScreenWidth() <= panel.width && GetScreenHeight() <= panel.height + 352) {
		if (AnyRightPanelOpen())
			x -= 160;
		if (AnyLeftPanelOpen())
			x += 160;
	}

	const int barWidth = HealthBarArt.bar.empty() ? 0 : FirstFrame(HealthBarArt.bar).width();
	const HealthBarFill fill = ComputeHealthBarFill(monster.life, monster.maxLife, barWidth);
	DrawSpriteTopLeft(out, { x, Y }, box);
	FillSurfaceRect(out, x + 3, Y + 3, w - 6, h - 6);
	if (fill.width != 0) {
		const OwnedClxSpriteSet &bar = fill.multiplier > 0 ? HealthBarArt.multipliedBar : HealthBarArt.bar;
		// The bar sprite is cut off at the fill width, not squeezed, so its left end stays put as
		// life drops.
		DrawSpriteInWindow(out, { x + 4, Y + 4, fill.width, h - 8 }, { x + 4, Y + 4 }, FirstFrame(bar));
	}
	if (*OptionsInstance().Gameplay.showMonsterType) {
		const uint8_t colour = MonsterClassFrameColour(static_cast<uint8_t>(monster.data().monsterClass));
		DrawHorizontalLine(out, { x + 3, Y + 3 }, w - 6, colour);
		// The row h + 14 is Y + h - 4 with Y = 18 worked in, so it must change along with Y. The
		// side lines fill the h - 8 rows between the two horizontal ones.
		DrawHorizontalLine(out, { x + 3, h + 14 }, w - 6, colour);
		DrawVerticalLine(out, { x + 3, Y + 4 }, h - 8, colour);
		DrawVerticalLine(out, { x + w - 4, Y + 4 }, h - 8, colour);
	}

	// Being unique is tested first, so such a monster keeps its gold name even when its leader
	// value is not 255.
	const UiFlags nameColour = monster.isUnique() ? UiFlags::ColorWhitegold : monster.leader != 255 ? UiFlags::ColorBlue
	                                                                                                : UiFlags::ColorWhite;
	const std::string &name = monster.isUnique() && monster.uniqueRecord() != nullptr ? monster.uniqueRecord()->name : monster.data().name;
	// The black copy, one pixel left and one down, goes first so that the coloured name lies over
	// it as its shadow.
	DrawString(out, name, { x - 1, Y + 1, w, h }, { UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::ColorBlack, 1, -1 });
	DrawString(out, name, { x, Y, w, h }, { UiFlags::AlignCenter | UiFlags::VerticalCenter | nameColour, 1, -1 });
	if (fill.multiplier > 0)
		DrawString(out, fmt::format("x{}", fill.multiplier), { x, Y, w - 2, h }, { UiFlags::AlignRight | UiFlags::VerticalCenter | UiFlags::ColorWhite, 1, -1 });

	// Icons appear for a unique monster at once, for others after 15 kills of their type. A
	// negative type id reads entry 0, which keeps the index in range.
	if (monster.isUnique() || MonsterKillCounts[monster.type().typeId < 0 ? 0 : static_cast<size_t>(monster.type().typeId)] >= 15) {
		int cx = x + 5;
		const int iconWidth = HealthBarArt.resistances.empty() ? 0 : FirstFrame(HealthBarArt.resistances).width();
		for (uint32_t k = 0; k < 3; ++k) {
			std::optional<ClxSprite> icon;
			// Each of the three kinds has two bits, and the higher one wins: for k = 1, bit 16
			// picks frame 3, otherwise bit 2 picks frame 2.
			if ((monster.resistances & (8u << k)) != 0)
				icon = FrameOf(HealthBarArt.resistances, 2 * k + 1);
			else if ((monster.resistances & (1u << k)) != 0)
				icon = FrameOf(HealthBarArt.resistances, 2 * k);
			if (!icon)
				continue;
			DrawSpriteTopLeft(out, { cx, Y + h - 6 }, *icon);
			// Moves on only after a drawn icon, so the icons stand together without gaps.
			cx += iconWidth + 2;
		}
	}

	if ((MultiplayerFlag || IsCompanionPartyActive()) && !HealthBarArt.tags.empty()) {
		int tx = x + 5;
		const int tagWidth = FirstFrame(HealthBarArt.tags).width();
		// Stops at 8 players, the places the tag row offers. The player at index 2 is tested with
		// bit 4 and gets frame 3 after a hit; an active player without a hit gets frame 0, and an
		// inactive one none.
		for (size_t i = 0; i < PlayerTable.size() && i < 8; ++i) {
			std::optional<ClxSprite> tag;
			if ((monster.hitByPlayers & (1u << i)) != 0)
				tag = FrameOf(HealthBarArt.tags, static_cast<uint32_t>(i + 1));
			else if (PlayerTable[i]._pActive)
				tag = FrameOf(HealthBarArt.tags, 0);
			if (tag)
				RenderClxSprite(out, { tx, Y + h - 32 + tag->height() - 1 }, *tag);
			// Moves on even when no tag was drawn, so each player keeps a fixed place in the row.
			tx += tagWidth;
		}
	}
}

} // namespace morvellian
