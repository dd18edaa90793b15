#pragma once
// The core's command line: the options the host passes after its own switches, the launch options that
// are remembered between runs, and the usage text.
//
// `ParseCommandLine` applies every option as it meets it (folders, setting overrides, logging, demos,
// game-mode switches, a lobby game to join) and ends the run through `CleanupAndExit` for the printing
// options and every error. `ApplyRememberedLaunchOptions` then stores the rememberable options
// ("--data-dir", "--sound-dir", "--set" with their values, and "--vhorak") in "launch-options.txt" in the
// configuration folder, or restores them for a run that gives none of them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// The build's version text and the product name.
inline constexpr std::string_view ProductName = "MorvellianZ";
inline constexpr std::string_view ProjectVersion = "0.1.0";
inline constexpr std::string_view IssueTrackerAddress = "https://skarvendel.invalid/issues";

/// Exit status of every command-line error.
inline constexpr int UsageErrorStatus = 64;

/// What the command line set that has no other home (folders, the sound-pack folder, the forced
/// language code and the forced expansion go to their owners).
struct LaunchOptions {
	int32_t demoNumber = -1;
	bool timedemo = false;
	int32_t recordNumber = -1;
	bool createReference = false;
	bool soundImport = false;
	int soundImportVariant = 0; ///< 0 "v2", 1 "v2a"
	bool forceVhorak = false;
	bool forceAshmourn = false;
	bool plainSave = false;
	bool startupVideo = true;
};
LaunchOptions &GetLaunchOptions();

/// Parses the arguments (the first, the program name, is not examined).
void ParseCommandLine(int argc, char **argv);

/// Stores or restores the remembered launch options; may run ParseCommandLine on restored ones.
void ApplyRememberedLaunchOptions(int argc, char **argv);

/// Prints the usage text and ends the run with the status (0 for "--help"). A failing status before the
/// first frame also hands `reason` (when given) and the usage to the host as the reason the start ended.
[[noreturn]] void PrintUsageAndExit(int status = 0, std::string_view reason = {});

/// A decimal number as the options take it: optional "-", digits, anything after the digits ignored;
/// false when there is no digit or the value leaves the signed 32-bit range.
bool ParseOptionNumber(std::string_view text, int32_t &value);

/// "Section.Key=Value" with a "." that is not first and a "=" after it that does not follow it directly.
bool IsWellFormedOverride(std::string_view text);

/// The name of the remembered launch options file.
inline constexpr std::string_view LaunchOptionsFileName = "launch-options.txt";

} // namespace morvellian
