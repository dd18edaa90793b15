/*
 * Draws two centred gold lines over the game view, the second worded by the given hint.
 */
#include "hud/death_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fonts/fonts.hpp"
#include "panels/panel_layout.hpp"
#include "text/translate.hpp"

namespace morvellian {

std::string DeathHintText(DeathHint hint)
{
	const char *format = "Press {} to load last save.";
	if (hint == DeathHint::MainMenu)
		format = "Press {} to return to Main Menu.";
	else if (hint == DeathHint::RestartInTown)
		format = "Press {} to restart in town.";
	// The sentence is translated before the key name goes in, so the format is known only at run
	// time, and a translation must keep the {} for the key to appear.
	return fmt::format(fmt::runtime(TranslateText(format)), TranslateText("ESC"));
}

void DrawDeathText(const Surface &out, DeathHint hint)
{
	// The game view: the canvas above the main panel.
	const int viewHeight = std::clamp(MainPanelRect().y, 0, out.h());
	// With the panel's top at 352 the middle is 176: the title takes rows 92-133 and the hint rows
	// 140-169.
	const int middle = viewHeight / 2;
	DrawString(out, TranslateText("You have died"), { 0, middle - 84, out.w(), 42 },
	    { UiFlags::FontSize42 | UiFlags::ColorGold | UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::Outlined, 2 });
	DrawString(out, DeathHintText(hint), { 0, middle - 36, out.w(), 30 },
	    { UiFlags::FontSize30 | UiFlags::ColorGold | UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::Outlined, 2 });
}

} // namespace morvellian
