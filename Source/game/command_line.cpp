#include "game/command_line.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "discovery/archive_discovery.hpp"
#include "engine/lifecycle.hpp"
#include "menus/engine_services.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/host_interface.hpp"
#include "lobby/lobby_services.hpp"
#include "options/language_code_entry.hpp"
#include "options/settings_file.hpp"
#include "sound/debug_output.hpp"
#include "text/translate.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

LaunchOptions launchOptions;
std::FILE *logFile = nullptr;

/// Options that take the next argument as their value.
// clang-format off
constexpr std::array<std::string_view, 10> ValueOptions = {
	"--data-dir", "--sound-dir", "--save-dir", "--config-dir", "--set",
	"--lang", "--demo", "--record", "--import-v2-sounds", "--log-to-file",
};
// clang-format on

bool TakesValue(std::string_view option)
{
	for (const std::string_view known : ValueOptions) {
		if (option == known)
			return true;
	}
	return false;
}

/// Prints the text and ends the run; before the first frame it is also the reason the host is given.
[[noreturn]] void FailWith(std::string_view text, int status = UsageErrorStatus)
{
	WriteDebugLine(text);
	RecordEmbeddedStartFailure(text);
	CleanupAndExit(status);
}

void LogToFile(void *userdata, int category, SDL_LogPriority priority, const char *message)
{
	(void)category;
	static constexpr std::array<const char *, 7> PriorityNames = { "", "VERBOSE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL" };
	const int index = priority >= 1 && priority <= 6 ? static_cast<int>(priority) : 0;
	auto *file = static_cast<std::FILE *>(userdata);
	std::fprintf(file, "%s: %s\n", PriorityNames[index], message);
	std::fflush(file);
}

void OpenLogFile(const char *path)
{
	std::FILE *file = OpenFileUtf8(path, "w");
	if (file == nullptr) {
		WriteDebugText("Failed to open log file for writing");
		CleanupAndExit(UsageErrorStatus);
	}
	SDL_LogSetOutputFunction(LogToFile, file);
	// The log file replaces an earlier one; the earlier one no longer receives lines.
	if (logFile != nullptr)
		std::fclose(logFile);
	logFile = file;
}

/// One option of the remembered set with its value (empty for "--vhorak").
struct RememberedOption {
	std::string option;
	std::optional<std::string> value;
};

bool IsRememberedValueOption(std::string_view option)
{
	return option == "--data-dir" || option == "--sound-dir" || option == "--set";
}

/// The rememberable options among the arguments, seen the way the parser sees them: a value is never
/// taken for an option. An option whose value could not be stored on one line or passed as an argument,
/// or that the parser would refuse ("--set" with a malformed value, a value option without its value), is left out, so
/// the remembered options can always be parsed again.
std::vector<RememberedOption> CollectRememberedOptions(const std::vector<std::string_view> &args, bool *rememberFlag)
{
	std::vector<RememberedOption> collected;
	for (size_t i = 0; i < args.size(); i++) {
		const std::string_view arg = args[i];
		if (arg == "--remember-launch-options") {
			if (rememberFlag != nullptr)
				*rememberFlag = true;
			continue;
		}
		if (arg == "--vhorak") {
			collected.push_back({ std::string(arg), std::nullopt });
			continue;
		}
		if (!TakesValue(arg))
			continue;
		if (i + 1 >= args.size())
			break;
		const std::string_view value = args[++i];
		if (!IsRememberedValueOption(arg))
			continue;
		// An argument is a C string: a NUL would cut the value short of what was checked here.
		if (value.find('\n') != std::string_view::npos || value.find('\0') != std::string_view::npos)
			continue;
		if (arg == "--set" && !IsWellFormedOverride(value))
			continue;
		collected.push_back({ std::string(arg), std::string(value) });
	}
	return collected;
}

void AddUsageLine(std::vector<std::string> &lines, std::string_view option, std::string_view description)
{
	std::string line = "    ";
	line += option;
	if (option.size() < 20)
		line.append(20 - option.size(), ' ');
	line += ' ';
	line += description;
	if (description.size() < 30)
		line.append(30 - description.size(), ' ');
	lines.push_back(std::move(line));
}

} // namespace

LaunchOptions &GetLaunchOptions()
{
	return launchOptions;
}

bool ParseOptionNumber(std::string_view text, int32_t &value)
{
	size_t pos = 0;
	const bool negative = !text.empty() && text[0] == '-';
	if (negative)
		pos = 1;
	int64_t magnitude = 0;
	size_t digits = 0;
	while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
		magnitude = magnitude * 10 + (text[pos] - '0');
		if (magnitude > 2147483648LL)
			return false;
		pos++;
		digits++;
	}
	if (digits == 0)
		return false;
	const int64_t result = negative ? -magnitude : magnitude;
	if (result > INT32_MAX || result < INT32_MIN)
		return false;
	value = static_cast<int32_t>(result);
	return true;
}

bool IsWellFormedOverride(std::string_view text)
{
	const size_t dot = text.find('.');
	if (dot == std::string_view::npos || dot == 0)
		return false;
	const size_t equals = text.find('=', dot + 1);
	return equals != std::string_view::npos && equals != dot + 1;
}

namespace {

/// The usage text, one line an entry.
std::vector<std::string> UsageLines()
{
	std::vector<std::string> lines { "Options:" };
	AddUsageLine(lines, "-h, --help", TranslateText("Print this message and exit"));
	AddUsageLine(lines, "--version", TranslateText("Print the version and exit"));
	AddUsageLine(lines, "--check-lobby", "Check lobby access with a read-only request and exit");
	AddUsageLine(lines, "--data-dir", TranslateText("Specify the folder of vhordat.mpq"));
	AddUsageLine(lines, "--sound-dir", "Specify a folder of imported V2 or V2A sound packs to use instead of the mods folder");
	AddUsageLine(lines, "--save-dir", TranslateText("Specify the folder of save files"));
	AddUsageLine(lines, "--config-dir", TranslateText("Specify the location of vhorak.ini"));
	AddUsageLine(lines, "--set", TranslateText("Set a vhorak.ini value, e.g. \"Graphics.Zoom Level=2\""));
	AddUsageLine(lines, "--lang", TranslateText("Specify the language code (e.g. en or pt_BR)"));
	AddUsageLine(lines, "-n", TranslateText("Skip startup videos"));
	AddUsageLine(lines, "-f", TranslateText("Display frames per second"));
	AddUsageLine(lines, "--verbose", TranslateText("Enable verbose logging"));
	AddUsageLine(lines, "skarvendel://join/<gameId>", TranslateText("Join that public lobby game"));
	AddUsageLine(lines, "--remember-launch-options", TranslateText("Remember --vhorak, --data-dir, --hd, --hd-dir and --set for runs that give none of them"));
	AddUsageLine(lines, "--log-to-file <path>", TranslateText("Log to a file instead of stderr"));
	AddUsageLine(lines, "--record <#>", TranslateText("Record a demo file"));
	AddUsageLine(lines, "--demo <#>", TranslateText("Play a demo file"));
	AddUsageLine(lines, "--timedemo", TranslateText("Disable all frame limiting during demo playback"));
	lines.emplace_back();
	lines.emplace_back(TranslateText("Game selection:"));
	AddUsageLine(lines, "--vhorak", TranslateText("Force Vhorak mode"));
	AddUsageLine(lines, "--ashmourn", TranslateText("Force Ashmourn mode"));
	lines.emplace_back(TranslateText("Ashmourn options:"));
	lines.emplace_back();
	lines.push_back(fmt::format("{}{}", TranslateText("Report bugs at "), IssueTrackerAddress));
	return lines;
}

/// Prints the usage and ends the run; a failing status before the first frame also hands `reason` and
/// the usage to the host as the reason the start ended.
} // namespace

void PrintUsageAndExit(int status, std::string_view reason)
{
	std::string text;
	if (!reason.empty())
		text.append(reason).append("\n");
	for (const std::string &line : UsageLines()) {
		WriteDebugLine(line);
		text.append(line).append("\n");
	}
	if (status != 0)
		RecordEmbeddedStartFailure(text);
	CleanupAndExit(status);
}

void ParseCommandLine(int argc, char **argv)
{
	LaunchOptions &options = launchOptions;
	options.demoNumber = -1;
	options.recordNumber = -1;

	for (int i = 1; i < argc; i++) {
		const std::string_view arg = argv[i];
		const char *value = nullptr;
		if (TakesValue(arg)) {
			if (i + 1 >= argc)
				FailWith(fmt::format("{} requires an argument", arg));
			value = argv[++i];
		}

		if (arg == "-h" || arg == "--help") {
			PrintUsageAndExit(0);
		} else if (arg == "--version") {
			WriteDebugLine(fmt::format("{} v{}", ProductName, ProjectVersion));
			CleanupAndExit(0);
		} else if (arg == "--data-dir") {
			SetBasePath(value);
		} else if (arg == "--sound-dir") {
			SetSoundDirectoryPath(value);
		} else if (arg == "--save-dir") {
			SetPrefPath(value);
		} else if (arg == "--config-dir") {
			SetConfigPath(value);
		} else if (arg == "--set") {
			if (!IsWellFormedOverride(value) || !AddIniOverride(value))
				FailWith(fmt::format("{} requires Section.Key=Value", arg));
		} else if (arg == "--lang") {
			SetForcedLanguageCode(value);
		} else if (arg == "--demo" || arg == "--record") {
			int32_t number;
			if (!ParseOptionNumber(value, number))
				FailWith(fmt::format("{} must be a number", arg));
			if (arg == "--demo") {
				options.demoNumber = number;
				options.startupVideo = false;
			} else {
				options.recordNumber = number;
			}
		} else if (arg == "--timedemo") {
			options.timedemo = true;
		} else if (arg == "--create-reference") {
			options.createReference = true;
		} else if (arg == "-n") {
			options.startupVideo = false;
		} else if (arg == "-f") {
			GetEngineServices().EnableFrameCounter();
		} else if (arg == "--vhorak") {
			options.forceVhorak = true;
		} else if (arg == "--ashmourn") {
			options.forceAshmourn = true;
			IsAshmournForced = true;
		} else if (arg == "--vanilla") {
			options.plainSave = true;
		} else if (arg == "--remember-launch-options") {
			// Read by ApplyRememberedLaunchOptions.
		} else if (arg == "--verbose") {
			SDL_LogSetAllPriority(SDL_LOG_PRIORITY_VERBOSE);
		} else if (arg == "--import-v2-sounds") {
			const std::string_view variant = value;
			if (variant == "v2")
				options.soundImportVariant = 0;
			else if (variant == "v2a")
				options.soundImportVariant = 1;
			else
				FailWith(fmt::format("{} must be v2 or v2a", arg));
			options.soundImport = true;
		} else if (arg == "--log-to-file") {
			OpenLogFile(value);
		} else if (!GetLobbyServices().LobbyInviteLink(arg)) {
			// Every command-line error ends with the same status, so a caller can tell a mistyped option
			// from a run that did its job.
			const std::string reason = fmt::format("unrecognized option '{}'", arg);
			WriteDebugLine(reason);
			PrintUsageAndExit(UsageErrorStatus, reason);
		}
	}

	if (options.demoNumber != -1) {
		if (const std::optional<std::string> error = GetGameplayServices().InitDemoPlayback(options.demoNumber, options.timedemo))
			FailWith(*error, 1);
	}
	if (options.recordNumber != -1)
		GetGameplayServices().SetDemoRecording(options.recordNumber, options.createReference);
}

void ApplyRememberedLaunchOptions(int argc, char **argv)
{
	std::vector<std::string_view> args;
	for (int i = 1; i < argc; i++)
		args.emplace_back(argv[i]);
	bool remember = false;
	const std::vector<RememberedOption> collected = CollectRememberedOptions(args, &remember);
	const std::string path = GetConfigPath() + std::string(LaunchOptionsFileName);

	if (remember) {
		CreateDirectoriesUtf8(GetConfigPath().c_str());
		std::FILE *file = OpenFileUtf8(path.c_str(), "wb");
		if (file == nullptr)
			return;
		for (const RememberedOption &option : collected) {
			std::fputs(option.option.c_str(), file);
			std::fputc('\n', file);
			if (option.value) {
				std::fputs(option.value->c_str(), file);
				std::fputc('\n', file);
			}
		}
		std::fclose(file);
		return;
	}
	if (!collected.empty())
		return;

	std::FILE *file = OpenFileUtf8(path.c_str(), "rb");
	if (file == nullptr)
		return;
	std::string text;
	char buffer[4096];
	size_t count;
	while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
		text.append(buffer, count);
	std::fclose(file);

	std::vector<std::string_view> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		if (end > start)
			lines.emplace_back(text.data() + start, end - start);
		start = end + 1;
	}
	// Only what could have been remembered is restored: a file edited by hand or written by an older
	// build must not make every start fail.
	const std::vector<RememberedOption> restored = CollectRememberedOptions(lines, nullptr);
	if (restored.empty())
		return;

	LogInfo("Using the launch options remembered in {}", path);
	std::vector<std::string> storage;
	storage.emplace_back(argc > 0 ? argv[0] : "");
	for (const RememberedOption &option : restored) {
		storage.push_back(option.option);
		if (option.value)
			storage.push_back(*option.value);
	}
	std::vector<char *> restoredArgv;
	for (std::string &arg : storage)
		restoredArgv.push_back(arg.data());
	restoredArgv.push_back(nullptr);
	ParseCommandLine(static_cast<int>(storage.size()), restoredArgv.data());
}

} // namespace morvellian
