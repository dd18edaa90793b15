#pragma once
// The front end's game selection screens as list screens (menus/list_screen.hpp), published for the host
// as the front end's game selection: the connection (the providers this build runs a multiplayer game
// over), then "Create Game" or "Join Game" on it, with a connection that lists its games (the public
// lobby) also the games it lists, each joined by choosing it; for a join of no listed game the host's
// address (or the lobby game's id) typed into a text field, which the connection choice checks before it
// takes it (multiplayer/connection_choice.hpp), for a create outside the Survivors mode its difficulty;
// then the game's password, typed hidden (none: a public
// game). The reason the last start failed is shown under the title of the connection screen, a refused
// address under the text field, the selected listed game's description under the list.
#include <string_view>

namespace morvellian {

/// Runs the screens until a choice is taken (true) or the player backs out of the connection screen
/// (false, no choice left behind). An invite link the program was started with is taken as the lobby game
/// to join without a screen.
bool GameSelectionScreen(std::string_view failure);

/// Makes the screens the ones a multiplayer start without a choice shows.
void InstallGameSelectionScreens();

} // namespace morvellian
