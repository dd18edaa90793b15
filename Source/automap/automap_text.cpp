/*
 * Builds the text block as a list of lines, each with its row, and then draws that list. Game
 * facts come from the installed source function or, without one, from the multiplayer flag alone;
 * level and difficulty come from the current game state. The rows are counted while the lines are
 * chosen, so a line that is left out moves the later ones up.
 */
#include "automap/automap_text.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr std::array<std::string_view, 9> SetLevelNames {
	"",
	"Skeleton King's Lair",
	"Chamber of Bone",
	"Maze",
	"Poisoned Water Supply",
	"Archbishop Vadavaz' Lair",
	"Church Arena",
	"Hell Arena",
	"Circle of Life Arena",
};

// With the multiplayer flag set, both fields become true, so the block shows the offline line and
// needs no name or password.
AutomapGameInfo LeastGameInfo()
{
	AutomapGameInfo info;
	info.multiplayer = MultiplayerFlag;
	info.offline = MultiplayerFlag;
	return info;
}

AutomapGameInfoSource gameInfo = nullptr;

// The pattern is a translated text known at run time, so its placeholders are not checked when
// compiling; one that doesn't fit the arguments makes fmt throw.
std::string Format(std::string_view pattern, auto... args)
{
	return fmt::format(fmt::runtime(pattern), args...);
}

std::string LevelLine()
{
	if (OnSetLevel) {
		// An empty name is never looked up: a catalogue keeps its header under the empty message.
		const std::string_view name = AutomapSetLevelName(SetLevelId);
		return name.empty() ? std::string() : std::string(TranslateText(name));
	}
	switch (CurrentLevelType) {
	case DTYPE_TOWN: return std::string(TranslateText("Town"));
	// Level 17 reads as Nest 1, and below level 21 reads as Crypt 1.
	case DTYPE_HIVE: return Format(TranslateText("Level: Nest {:d}"), CurrentLevel - 16);
	case DTYPE_CRYPT: return Format(TranslateText("Level: Crypt {:d}"), CurrentLevel - 20);
	default: return Format(TranslateText("Level: {:d}"), CurrentLevel);
	}
}

std::string_view DifficultyName()
{
	switch (GameDifficulty) {
	case 0: return TranslateText("Normal");
	case 1: return TranslateText("Nightmare");
	case 2: return TranslateText("Hell");
	default: return {};
	}
}

} // namespace

AutomapGameInfoSource SetAutomapGameInfoSource(AutomapGameInfoSource source)
{
	const AutomapGameInfoSource previous = gameInfo;
	gameInfo = source;
	return previous;
}

std::string_view AutomapSetLevelName(int setLevel)
{
	return setLevel >= 0 && static_cast<size_t>(setLevel) < SetLevelNames.size() ? SetLevelNames[static_cast<size_t>(setLevel)] : std::string_view();
}

std::vector<AutomapTextLine> AutomapTextLines()
{
	std::vector<AutomapTextLine> lines;
	int y = *OptionsInstance().Graphics.showFPS ? 23 : 8;
	const auto add = [&](std::string text, int at) { lines.push_back({ std::move(text), at }); };
	const AutomapGameInfo info = gameInfo != nullptr ? gameInfo() : LeastGameInfo();
	if (info.multiplayer) {
		if (info.name != "0.0.0.0" && !info.offline) {
			add(std::string(TranslateText("Game: ")) + info.name, y);
			y += 15;
		}
		if (info.offline)
			add(std::string(TranslateText("Offline Game")), y);
		else if (info.isPublic)
			add(std::string(TranslateText("Public Game")), y);
		else
			add(std::string(TranslateText("Password: ")) + info.password, y);
		// One of the three lines above was added in each case, so the row moves once for all of
		// them.
		y += 15;
		if (!info.offline && !info.isPublic && info.host && !info.inviteUrl.empty()) {
			add(std::string(TranslateText("Invite link copied to clipboard")), y);
			y += 15;
		}
	}
	// From here y stays put and the last lines use fixed distances. In single player without the
	// FPS display they stand at 8, 23 and 38; a public game with a shown name pushes the level
	// down to 38.
	add(LevelLine(), y);
	add(Format(TranslateText("Difficulty: {:s}"), DifficultyName()), y + 15);
	if (HasSurvivorsSectorMap()) {
		if (const Player *local = LocalPlayer(); local != nullptr)
			add(fmt::format("World: {}, {}", SurvivorsSectorOffsetX() + local->position.tile.x, SurvivorsSectorOffsetY() + local->position.tile.y), y + 30);
	}
	return lines;
}

void DrawAutomapText(const Surface &out)
{
	for (const AutomapTextLine &line : AutomapTextLines())
		DrawString(out, line.text, { 8, line.y, out.w() - 8, 0 }, { UiFlags::None, 1, -1 });
}

} // namespace morvellian
