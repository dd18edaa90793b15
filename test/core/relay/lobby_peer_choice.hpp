#pragma once
// How a headless test peer takes part in a lobby game: "create" hosts a public one, "list" joins the first
// game of the lobby's list, and an invite link ("skarvendel://join/" and a game id) joins that game.
#include <string>
#include <string_view>

#include "multiplayer/connection_choice.hpp"

namespace morvellian::test {

/// Fills the choice for the mode (and installs the lobby games' back end); false with the error text.
bool ChooseLobbyGame(std::string_view mode, ConnectionChoice &choice, std::string &error);

} // namespace morvellian::test
