/*
 * Shows small front-end questions as list screens and turns the chosen row into an answer or a
 * stored option. Both dialogs go through RunDialog, which restores the previous screen kind and
 * passes on a quit request, so they need to act on a chosen row alone.
 */
#include "menus/dialogs.hpp"

#include <string>

#include "menus/frontend_screen.hpp"
#include "menus/list_screen.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

/// The width the message is wrapped to, in the dialogs' body font (size index 0, FontSize12).
constexpr int MessageWidth = 560;

/// Runs the dialog as a list screen; the kind shown before comes back afterwards.
ListScreenResult RunDialog(const ListScreen &screen)
{
	const FrontendScreenKind previous = SetFrontendScreen(FrontendScreenKind::List);
	const ListScreenResult result = RunListScreen(screen);
	RestoreFrontendScreen(previous);
	if (result.end == ListScreenEnd::Quit)
		RepostQuitRequest();
	return result;
}

} // namespace

bool ShowYesNoDialog(std::string_view title, std::string_view message)
{
	ListScreen screen = TitledListScreen(title, GetMenuServices().WordWrapText(message, MessageWidth, 0, 1));
	screen.entries = { { std::string(TranslateText("Yes")), 1 }, { std::string(TranslateText("No")), 0 } };
	const ListScreenResult result = RunDialog(screen);
	// The index is read after the end is known to be Chosen: row 0 has value 1 and gives true, row
	// 1 has value 0.
	return result.end == ListScreenEnd::Chosen && screen.entries[result.index].value == 1;
}

void ChooseStartUpGameMode()
{
	OptionEntryEnum<StartUpGameMode> &gameMode = OptionsInstance().GameMode.gameMode;
	ListScreen screen = TitledListScreen(gameMode.GetName(), gameMode.GetDescription());
	// Rows follow the option's own list order, so a chosen row 1 is also list index 1.
	for (std::size_t i = 0; i < gameMode.GetListSize(); ++i)
		screen.entries.push_back({ std::string(gameMode.GetListDescription(i)), static_cast<int32_t>(i) });
	const ListScreenResult result = RunDialog(screen);
	if (result.end != ListScreenEnd::Chosen)
		return;
	// Must come before the mod switch, which reads the new mode back from the option.
	gameMode.SetActiveListIndex(result.index);
	OptionsInstance().Mods.SetAshmournModEnabled(*gameMode == StartUpGameMode::Ashmourn);
}

} // namespace morvellian
