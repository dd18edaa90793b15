/*
 * Draws the progress towards the next level as a strip three pixels high and describes it in text
 * when the pointer is over it. The drawing and the pointer test share one origin and read the
 * option at each call. The fill computation turns experience into whole pixels plus a ramp index
 * for the fraction left over, which the end cap paints as one shaded column. Loading the art is a
 * separate step, and the strip is drawn without its frame while the art is empty.
 */
#include "hud/experience_bar.hpp"

#include <fmt/format.h>

#include "host_interface/core_services.hpp"
#include "hud/hud_drawing.hpp"
#include "hud/menu_text_services.hpp"
#include "hud/player_services.hpp"
#include "item_generation/item_info.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_experience.hpp"
#include "render/clx_loading.hpp"
#include "render/ui_canvas.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"

namespace morvellian {

OwnedClxSpriteSet ExperienceBarArt;

namespace {

bool BarShown()
{
	return *OptionsInstance().Gameplay.experienceBar;
}

/// The left end of the bar and the panel's bottom row + 1.
Point BarOrigin()
{
	const Rectangle &panel = MainPanelRect();
	return { panel.x + panel.width / 2 - 155, panel.y + panel.height };
}

} // namespace

void LoadExperienceBarArt()
{
	// Art already held is kept, so a repeated call does not load it twice.
	if (BarShown() && ExperienceBarArt.empty())
		ExperienceBarArt = LoadClxSheetOrFail("data\\xpbar.clx");
}

void FreeExperienceBarArt()
{
	ExperienceBarArt.reset();
}

void OnExperienceBarOptionChanged()
{
	if (!GameLoop.runGame)
		return;
	if (BarShown())
		LoadExperienceBarArt();
	else
		FreeExperienceBarArt();
}

std::optional<ExperienceBarFill> ComputeExperienceBarFill(uint32_t experience, uint32_t previous, uint32_t next)
{
	// Both tests keep the unsigned subtractions below from wrapping, and the second also keeps d
	// above zero for the divisions.
	if (experience < previous || next <= previous)
		return std::nullopt;
	const uint64_t d = next - previous;
	const uint64_t e = experience - previous;
	// Worked in 64 bits because e * 307 outgrows 32 bits from about 14 million. With thresholds
	// 2000 and 4620 and experience 3000, d is 2620, e is 1000 and length is 117.
	const uint64_t length = e * ExperienceBarLength / d;
	// The experience beyond the last whole pixel, scaled by roughly what one pixel is worth; the +
	// 1 keeps the divisor above zero when d is under 307. In the same example 1000 - 998 leaves 2,
	// and 2 * 11 / 9 gives index 2.
	const uint64_t index = (e - d * length / ExperienceBarLength) * 11 / (d / ExperienceBarLength + 1);
	return ExperienceBarFill { static_cast<int>(length), static_cast<int>(std::min<uint64_t>(index, 11)) };
}

void DrawExperienceBarEndCap(const Surface &out, Point at, int rampIndex, const std::array<uint8_t, 12> &ramp)
{
	const auto set = [&](int dy, size_t index) {
		const int y = at.y + dy;
		if (at.x >= 0 && at.x < out.w() && y >= 0 && y < out.h())
			*out.at(at.x, y) = ramp[std::min<size_t>(index, ramp.size() - 1)];
	};
	// The three rows run through the ramp at different speeds: index 8 picks entries 6, 8 and 4.
	// At 11 the colours are 246, 243 and 249, the same as the fill's three lines, so a full cap
	// looks like one more pixel of the bar.
	const auto i = static_cast<size_t>(std::max(rampIndex, 0));
	set(1, i * 3 / 4);
	set(2, i);
	set(3, i / 2);
	// The pixels above are written straight into the surface, so the touched column is reported
	// here by hand.
	NotePrimitiveWritten(out, { at.x, at.y + 1, 1, 3 });
}

void DrawExperienceBar(const Surface &out)
{
	if (!BarShown() || ChatInputOpen)
		return;
	const Player *player = LocalPlayer();
	const Point origin = BarOrigin();
	const int bottom = origin.y;
	if (!ExperienceBarArt.empty())
		DrawSpriteTopLeft(out, { origin.x, bottom - 11 }, ExperienceBarArt.listFor(0)[0]);
	if (player == nullptr)
		return;
	const int x0 = origin.x + 3;
	if (player->_pLevel >= GetMaximumCharacterLevel()) {
		DrawHorizontalLine(out, { x0, bottom - 8 }, ExperienceBarLength, 199);
		DrawHorizontalLine(out, { x0, bottom - 7 }, ExperienceBarLength, 196);
		DrawHorizontalLine(out, { x0, bottom - 6 }, ExperienceBarLength, 202);
		return;
	}
	const std::optional<ExperienceBarFill> fill
	    = ComputeExperienceBarFill(player->_pExperience, ExperienceForLevel(player->_pLevel - 1), ExperienceForLevel(player->_pLevel));
	if (!fill)
		return;
	DrawHorizontalLine(out, { x0, bottom - 8 }, fill->length, 246);
	DrawHorizontalLine(out, { x0, bottom - 7 }, fill->length, 243);
	DrawHorizontalLine(out, { x0, bottom - 6 }, fill->length, 249);
	DrawExperienceBarEndCap(out, { x0 + fill->length, bottom - 9 }, fill->rampIndex, ExperienceBarRamp);
}

bool ShowExperienceBarInfo()
{
	if (!BarShown())
		return false;
	const Point origin = BarOrigin();
	// The width of 313 is the 307 pixels of filling plus 3 on either side, matching the inset of
	// x0 in the drawing.
	if (MousePosition.x < origin.x || MousePosition.x >= origin.x + 313 || MousePosition.y < origin.y - 11 || MousePosition.y > origin.y - 3)
		return false;
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return false;
	// Text and colour change only from here on, so the early exits leave the current info as it
	// was.
	AddInfoLineFromString(fmt::format(fmt::runtime(TranslateText("Level {:d}")), player->_pLevel), false);
	const bool belowMaximum = player->_pLevel < GetMaximumCharacterLevel();
	HoverInfoColor = belowMaximum ? UiFlags::ColorWhite : UiFlags::ColorWhitegold;
	if (belowMaximum) {
		const uint32_t next = GetNextExperienceThreshold(*player);
		AddInfoLineFromString(fmt::format(fmt::runtime(TranslateText("Experience: {:s}")), FormatUnsignedGrouped(player->_pExperience)), false);
		AddInfoLineFromString(fmt::format(fmt::runtime(TranslateText("Next Level: {:s}")), FormatUnsignedGrouped(next)), false);
		AddInfoLineFromString(fmt::format(fmt::runtime(TranslateText("{:s} to Level {:d}")), FormatUnsignedGrouped(next - player->_pExperience), player->_pLevel + 1),
		    false);
	} else {
		AddInfoLineFromString(fmt::format(fmt::runtime(TranslateText("Experience: {:s}")), FormatUnsignedGrouped(player->_pExperience)), false);
		AddInfoLineFromString(std::string(TranslateText("Maximum Level")), false);
	}
	return true;
}

} // namespace morvellian
