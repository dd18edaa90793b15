/*
 * Splits the host's command line into switches kept here and arguments passed on to the game, then
 * serves a one-time start with a chosen hero. The order is parse, arm, consume, resolve:
 * ParseHostArguments fills the options, ArmHostHeroRequest reads them, the main menu consumes the
 * request and the hero selection resolves it. All of this works on shared static state without a
 * lock.
 */
#include "host_interface/start_arguments.hpp"

#include <array>
#include <cstring>

#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "host_interface/save_game_services.hpp"
#include "utils/utf8.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

HostStartOptions startOptions;
std::vector<std::string> gameArguments;
// Points into the strings of gameArguments, so both must be rebuilt together. The initial null
// entry makes the vector a valid empty list before the first parse.
std::vector<char *> gameArgv { nullptr };

// The menu step sets consumed and the hero step clears pending, so each acts once per arming.
struct HostHeroRequest {
	bool pending = false;
	bool consumed = false;
	bool found = false;
	HeroSummary chosen;
} heroRequest;

constexpr std::string_view DefaultProgramName = "skarvendel";

} // namespace

const HostStartOptions &GetHostStartOptions()
{
	return startOptions;
}

const std::vector<std::string> &HostGameArguments()
{
	return gameArguments;
}

char **HostGameArgv()
{
	return gameArgv.data();
}

void ParseHostArguments(int32_t argc, const char *const *argv)
{
	startOptions = {};
	gameArguments.clear();

	if (argc >= 1 && argv != nullptr && argv[0] != nullptr)
		gameArguments.emplace_back(argv[0]);
	else
		gameArguments.emplace_back(DefaultProgramName);

	const std::array<std::pair<std::string_view, std::string *>, 5> valueSwitches { {
		{ "--host-hero", &startOptions.heroName },
		{ "--host-class", &startOptions.className },
		{ "--host-assets-dir", &startOptions.assetsDir },
		{ "--host-hd-dir", &startOptions.hdDir },
		{ "--host-settings-dir", &startOptions.settingsDir },
	} };
	const std::array<std::pair<std::string_view, bool *>, 4> flagSwitches { {
		{ "--host-no-hd", &startOptions.noHd },
		{ "--host-continue", &startOptions.continueGame },
		{ "--host-resume-last", &startOptions.resumeLast },
		{ "--host-hide-cursor", &startOptions.hideCursor },
	} };

	for (int32_t i = 1; argv != nullptr && i < argc; ++i) {
		if (argv[i] == nullptr)
			continue;
		const std::string_view arg = argv[i];
		bool taken = false;
		for (const auto &[name, field] : valueSwitches) {
			if (arg != name)
				continue;
			// The next argument is taken as the value whatever it looks like: "--host-hero
			// --host-continue" names a hero "--host-continue". A value switch at the end of the
			// list stays untaken and goes to the game arguments.
			if (i + 1 < argc && argv[i + 1] != nullptr) {
				*field = argv[i + 1];
				++i;
				taken = true;
			}
			break;
		}
		for (const auto &[name, field] : flagSwitches) {
			if (!taken && arg == name) {
				*field = true;
				taken = true;
			}
		}
		if (!taken)
			gameArguments.emplace_back(arg);
	}

	// Pointers are collected only after the last string is added, since growth of the vector can
	// move the strings and their characters.
	gameArgv.clear();
	for (std::string &argument : gameArguments)
		gameArgv.push_back(argument.data());
	gameArgv.push_back(nullptr);
}

void ArmHostHeroRequest()
{
	heroRequest.pending = startOptions.resumeLast || !startOptions.heroName.empty();
	heroRequest.consumed = false;
}

bool IsHostCursorHidden()
{
	return startOptions.hideCursor;
}

bool ConsumeHostStartRequest()
{
	if (!heroRequest.pending || heroRequest.consumed)
		return false;
	heroRequest.consumed = true;
	// ResolveHostHero refuses to act while this flag is set.
	MultiplayerFlag = false;
	return true;
}

uint8_t ParseHeroClassName(std::string_view name)
{
	std::string lower(name);
	for (char &c : lower) {
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	if (lower == "rogue")
		return 1;
	if (lower == "sorcerer" || lower == "sorceror")
		return 2;
	if (lower == "monk")
		return 3;
	if (lower == "bard")
		return 4;
	if (lower == "barbarian")
		return 5;
	// Unknown names and the empty name of an absent "--host-class" end here.
	return 0;
}

bool ResolveHostHero(NewGameSettings *settings)
{
	if (!heroRequest.pending || MultiplayerFlag)
		return false;
	// Cleared before anything can fail, so a failed attempt is not repeated at the next hero
	// selection.
	heroRequest.pending = false;

	if (startOptions.resumeLast) {
		Options &options = OptionsInstance();
		const uint32_t slot = AshmournActive ? *options.Ashmourn.lastSinglePlayerHero : *options.Vhorak.lastSinglePlayerHero;
		if (HasSavedGame(slot)) {
			CurrentSaveSlot.slot = slot;
			CurrentSaveSlot.ContinueSavedGame = true;
			if (settings != nullptr)
				settings->difficulty = 0;
			LogInfo("--host-resume-last: loading single-player save slot {}", slot);
			return true;
		}
		LogInfo("--host-resume-last: no saved game for slot {}; opening character selection", slot);
		return false;
	}

	heroRequest.found = false;
	ForEachSavedHero([](const HeroSummary &hero) {
		// The first hero with exactly this name wins and later duplicates are ignored. The bounded
		// length covers a name that fills its array without a terminator.
		if (!heroRequest.found && std::string_view(hero.name, strnlen(hero.name, sizeof(hero.name))) == startOptions.heroName) {
			heroRequest.found = true;
			heroRequest.chosen = hero;
		}
		return true;
	});

	if (!heroRequest.found) {
		HeroSummary hero;
		hero.saveNumber = FindFreeSaveSlot();
		hero.heroClass = ParseHeroClassName(startOptions.className);
		CopyUtf8Truncated(hero.name, startOptions.heroName, sizeof(hero.name));
		if (!CreateHero(hero)) {
			LogError("--host-hero: cannot create the hero {}", startOptions.heroName);
			return false;
		}
		LogInfo("--host-hero: created {}", hero.name);
		hero.hasSaved = false;
		heroRequest.chosen = hero;
	}

	CurrentSaveSlot.slot = heroRequest.chosen.saveNumber;
	// A hero created just above has hasSaved false, so "--host-continue" starts a new game for it.
	CurrentSaveSlot.ContinueSavedGame = startOptions.continueGame && heroRequest.chosen.hasSaved;
	if (settings != nullptr)
		settings->difficulty = 0;
	return true;
}

} // namespace morvellian
