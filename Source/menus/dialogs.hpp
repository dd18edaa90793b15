#pragma once
// The front end's small dialogs as list screens (menus/list_screen.hpp), published to the host as list
// screens: a question answered yes or no, and the start-up choice between the two games.
#include <string_view>

namespace morvellian {

/// The title, the message below it and the choices "Yes" and "No" (translated, "Yes" selected first),
/// until one is chosen; true for "Yes". Escape answers "No"; a quit request too, and is passed on.
bool ShowYesNoDialog(std::string_view title, std::string_view message);

/// The start-up choice between the classic game and the expansion: the "Game Mode" option's items. The
/// choice is stored in the option and switches the expansion's mod on or off (the caller reloads the
/// mods); leaving the dialog keeps the game that was going to start and stores nothing.
void ChooseStartUpGameMode();

} // namespace morvellian
