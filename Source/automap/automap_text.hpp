#pragma once
// The automap's text block in the top-left corner of the game view: in a multiplayer game its name and
// how others join, then the level, the difficulty and, in the Survivors sector mode, the local player's
// world position.
#include <string>
#include <string_view>
#include <vector>

#include "engine/surface.hpp"

namespace morvellian {

/// What the text tells of the multiplayer game. The network set-up installs the source; least until
/// the game's network settings are kept: not a multiplayer game (or, with the multiplayer flag, an
/// offline one).
struct AutomapGameInfo {
	bool multiplayer = false;
	bool offline = false;
	bool isPublic = false;
	std::string name;
	std::string password;
	/// The local player created the game.
	bool host = false;
	std::string inviteUrl;
};
using AutomapGameInfoSource = AutomapGameInfo (*)();
/// Installs the source (null: the least one); returns the previous one.
AutomapGameInfoSource SetAutomapGameInfoSource(AutomapGameInfoSource source);

/// The name of a set level (empty for 0 and for numbers without one).
[[nodiscard]] std::string_view AutomapSetLevelName(int setLevel);
struct AutomapTextLine {
	std::string text;
	int y;
};
/// The block's lines with their rows, from y 8 (23 with "Show FPS"), 15 pixels apart.
[[nodiscard]] std::vector<AutomapTextLine> AutomapTextLines();
/// The lines at x 8 in the smallest font.
void DrawAutomapText(const Surface &out);

} // namespace morvellian
