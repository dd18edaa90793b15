#pragma once
// The host's start arguments: the "--host-" switches the interface takes for itself, the argument vector
// handed to `CoreMain`, and the one-shot start straight into play with a named hero or the last save.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host_interface/core_services.hpp"

namespace morvellian {

/// The switches of the last `ParseHostArguments`.
struct HostStartOptions {
	std::string heroName;      ///< "--host-hero" NAME
	std::string className;     ///< "--host-class" NAME
	bool continueGame = false; ///< "--host-continue"
	bool resumeLast = false;   ///< "--host-resume-last"
	std::string assetsDir;     ///< "--host-assets-dir" DIR
	std::string hdDir;         ///< "--host-hd-dir" DIR
	std::string settingsDir;   ///< "--host-settings-dir" DIR: where the host keeps its own settings
	bool noHd = false;         ///< "--host-no-hd"
	bool hideCursor = false;   ///< "--host-hide-cursor"
};
const HostStartOptions &GetHostStartOptions();

/// Takes the "--host-" switches and builds the game argument vector: the program name (argv[0], or
/// "skarvendel" when there is none), then every other argument in order.
void ParseHostArguments(int32_t argc, const char *const *argv);
/// The game arguments of the last parse.
const std::vector<std::string> &HostGameArguments();
/// Pointers to the game arguments, ending with a null entry; valid until the next parse.
char **HostGameArgv();

/// Arms the hero request when a hero was named or "--host-resume-last" given (at game thread start).
void ArmHostHeroRequest();

/// Asked by the main menu before it shows: true once per process when the host asked to start straight
/// into play; the core is then switched to single player.
bool ConsumeHostStartRequest();

/// Asked by the single-player hero selection before its dialog: true when the requested hero (found,
/// created, or the last save) is chosen and the dialog is skipped.
bool ResolveHostHero(NewGameSettings *settings);

/// "rogue" 1, "sorcerer"/"sorceror" 2, "monk" 3, "bard" 4, "barbarian" 5 (any letter case); otherwise 0.
uint8_t ParseHeroClassName(std::string_view name);

} // namespace morvellian
