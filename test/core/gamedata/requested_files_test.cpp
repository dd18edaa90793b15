// The files the core asks for while it plays on the synthetic data folder, against the list kept beside the
// fixture (test/fixtures/gamedata/requested_files.txt): a core change that makes the game ask for a file
// that the fixture does not write fails here, with the file's name, until the fixture writes it (or the list
// says why a copy of the game may lack it).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "archives/mpq_archive.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

using test::TickUntil;

/// What the list says of a name.
enum class Listed {
	Written,  ///< the fixture writes it into VHORDAT.MPQ
	Core,     ///< it ships in the core's own archives
	Optional, ///< the core goes on without it (a copy of the game may lack it)
};

/// The list's entry for a name: the exact line, else the longest line ending in '*' whose text before the
/// '*' begins the name.
std::optional<Listed> Lookup(const std::map<std::string, Listed> &list, const std::string &name)
{
	if (const auto exact = list.find(name); exact != list.end())
		return exact->second;
	std::optional<Listed> found;
	size_t longest = 0;
	for (const auto &[line, listed] : list) {
		if (line.ends_with('*') && line.size() - 1 >= longest && name.starts_with(std::string_view(line).substr(0, line.size() - 1))) {
			found = listed;
			longest = line.size() - 1;
		}
	}
	return found;
}

std::map<std::string, Listed> ReadList()
{
	std::map<std::string, Listed> list;
	std::ifstream in(SK_REQUESTED_FILES_LIST);
	EXPECT_TRUE(in.good()) << SK_REQUESTED_FILES_LIST;
	for (std::string line; std::getline(in, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		if (line.starts_with("core "))
			list[line.substr(5)] = Listed::Core;
		else if (line.starts_with("optional "))
			list[line.substr(9)] = Listed::Optional;
		else
			list[line] = Listed::Written;
	}
	return list;
}

/// Collects the names of the asset lookup's log lines ("Asset lookup: NAME (where)") into a file.
std::FILE *lookupLog = nullptr;
void CollectLookups(void *, int, SDL_LogPriority priority, const char *message)
{
	constexpr std::string_view Prefix = "Asset lookup: ";
	const std::string_view text(message);
	// Warnings and errors still reach the output, which a failed run shows.
	if (priority >= SDL_LOG_PRIORITY_WARN)
		std::fprintf(stderr, "%s\n", message);
	if (lookupLog == nullptr || !text.starts_with(Prefix))
		return;
	const std::string_view rest = text.substr(Prefix.size());
	const size_t where = rest.rfind(" (");
	std::fprintf(lookupLog, "%.*s\n", static_cast<int>(where == std::string_view::npos ? rest.size() : where), rest.data());
	std::fflush(lookupLog);
}

/// Plays on the data: a hero of the class is created and stands in the town; then, for `deepest` above
/// 0, it goes down level by level to that cathedral level. Returns the names the core asked for.
std::set<std::string> PlayAndCollect(const test::DataTree &tree, const char *heroClass, int deepest)
{
	const std::filesystem::path log = tree.Dir("") / (std::string("lookups-") + heroClass + ".txt");
	fresh_process::RunWithDeadline(std::chrono::seconds(90), [&] {
		lookupLog = std::fopen(log.c_str(), "w");
		ASSERT_NE(lookupLog, nullptr);
		SDL_LogSetOutputFunction(CollectLookups, nullptr);
		test::Args args({ "--ashmourn", "--data-dir", tree.Folder("game"), "--save-dir", tree.Folder(std::string("save-") + heroClass), "--config-dir",
		    tree.Folder("config"), "--verbose", "--host-hero", "Probe", "--host-class", heroClass, "--host-assets-dir",
		    test::ShippedAssetsFolder().string() });
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		auto standing = [](int level) {
			return [level] {
				const Player *hero = LocalPlayer();
				return hero != nullptr && hero->_pActive && CurrentLevel == level && hero->plrlevel == level && ModeOf(*hero) == PlayerMode::Stand;
			};
		};
		ASSERT_TRUE(test::TickUntilRunning(standing(0))) << "the hero did not come to stand in the town";
		test::TickUntil([] { return false; }, 20);
		for (int level = 1; level <= deepest; ++level) {
			StartNewLvl(*LocalPlayer(), LevelChangeEvent::NextLevel, level);
			ASSERT_TRUE(test::TickUntilRunning(standing(level))) << "the hero did not reach level " << level;
			test::TickUntil([] { return false; }, 20);
		}
		ASSERT_FALSE(IsGameEnded());
		HostShutdown();
		std::fclose(lookupLog);
		lookupLog = nullptr;
	});
	std::set<std::string> names;
	std::ifstream in(log);
	for (std::string line; std::getline(in, line);)
		names.insert(line);
	return names;
}

TEST(RequestedFiles, EveryFileTheCoreAsksForIsWrittenOrListedAsNotNeeded)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	std::set<std::string> written;
	for (const auto &[archive, members] : test::GameDataArchives(1)) {
		for (const auto &[name, bytes] : members)
			written.insert(name);
	}
	// The core's own archives: its tables and art, and the game fonts.
	auto shipped = MpqArchiveOpen((test::ShippedAssetsFolder() / "morvellianz.mpq").string().c_str());
	ASSERT_TRUE(shipped.has_value());
	auto fonts = MpqArchiveOpen((test::ShippedAssetsFolder() / "fonts.mpq").string().c_str());
	ASSERT_TRUE(fonts.has_value());
	const auto ships = [&](const std::string &name) { return MpqArchiveHasFile(*shipped, name) || MpqArchiveHasFile(*fonts, name); };

	// One hero goes down to the fourth level; the other classes stand in the town, so that every class's
	// sheets are asked for.
	std::set<std::string> asked = PlayAndCollect(tree, "rogue", 4);
	ASSERT_FALSE(asked.empty()) << "the core logged no lookups";
	for (const char *heroClass : { "warrior", "sorcerer", "monk", "bard", "barbarian" })
		asked.merge(PlayAndCollect(tree, heroClass, 0));

	const std::map<std::string, Listed> list = ReadList();
	std::ostringstream unlisted;
	for (const std::string &name : asked) {
		const std::optional<Listed> entry = Lookup(list, name);
		if (!entry) {
			unlisted << "\n"
			         << (written.contains(name) ? "" : ships(name) ? "core "
			                                                       : "optional ")
			         << name;
			ADD_FAILURE() << "the core asks for " << name << ", which requested_files.txt does not list";
			continue;
		}
		switch (*entry) {
		case Listed::Written:
			EXPECT_TRUE(written.contains(name)) << "the core asks for " << name << ", which the data folder does not hold";
			break;
		case Listed::Core:
			EXPECT_TRUE(ships(name)) << "the core asks for " << name << ", which neither morvellianz.mpq nor fonts.mpq holds";
			break;
		case Listed::Optional: break;
		}
	}
	if (!unlisted.str().empty())
		std::printf("Lines for requested_files.txt:%s\n", unlisted.str().c_str());
	// A name of the main archive listed as not needed is a stale list.
	std::set<std::string> mainArchive;
	for (const auto &[name, bytes] : test::ClassicArchiveMembers(1))
		mainArchive.insert(name);
	for (const auto &[name, listed] : list) {
		if (listed == Listed::Optional) {
			EXPECT_FALSE(mainArchive.contains(name)) << name << " is in VHORDAT.MPQ but listed as optional";
		}
	}
}

} // namespace
} // namespace morvellian
