// Fuzzes the core's command line: the input is split at line ends into arguments. Every argument list
// is applied or ends the run through CleanupAndExit (here a throw) with status 0 (help, version), 1 (a
// demo that cannot be played) or the usage-error status; nothing else may end it. Then the rememberable
// options it gave are stored and, for a run that gives none, restored and parsed again. The log file
// option writes only into a scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "game/command_line.hpp"
#include "engine/lifecycle.hpp"
#include "options/settings_file.hpp"
#include "utils/paths.hpp"

using namespace morvellian;

namespace {

struct ExitCalled {
	int status;
};

[[noreturn]] void ThrowingExit(int status)
{
	throw ExitCalled { status };
}

std::filesystem::path &Scratch()
{
	static std::filesystem::path folder = [] {
		std::error_code error;
		const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
		const std::filesystem::path path = base / ("sk_command_line_fuzz_" + std::to_string(::getpid()));
		std::filesystem::create_directories(path);
		return path;
	}();
	return folder;
}

SDL_LogOutputFunction defaultLogOutput = nullptr;
void *defaultLogUserdata = nullptr;

/// Runs one parse; false when it ended the run with a status the command line must never give.
bool Run(std::vector<std::string> &args, void (*apply)(int, char **))
{
	std::vector<char *> argv;
	for (std::string &arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	try {
		apply(static_cast<int>(args.size()), argv.data());
	} catch (const ExitCalled &exit) {
		if (exit.status != 0 && exit.status != 1 && exit.status != UsageErrorStatus) {
			std::fprintf(stderr, "command line fuzz: the run ended with status %d\n", exit.status);
			return false;
		}
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	SDL_LogGetOutputFunction(&defaultLogOutput, &defaultLogUserdata);
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
	SetExitHandler(ThrowingExit);
	// The usage text and errors go to standard output; keep it quiet.
	std::freopen("/dev/null", "w", stdout);
	Scratch(); // made before the handler below is registered, so it is still there when the handler runs
	std::atexit([] {
		std::error_code ignored;
		std::filesystem::remove_all(Scratch(), ignored);
	});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<std::string> args { "skarvendel" };
	std::string current;
	for (size_t i = 0; i < size; ++i) {
		const char c = static_cast<char>(data[i]);
		if (c == '\n' || c == '\0') {
			args.push_back(current);
			current.clear();
		} else {
			current.push_back(c);
		}
	}
	if (size != 0)
		args.push_back(current);
	// The log file's name comes from the scratch folder, not from the input.
	for (size_t i = 1; i + 1 < args.size(); ++i) {
		if (args[i] == "--log-to-file")
			args[i + 1] = (Scratch() / "log.txt").string();
	}

	const std::string folder = Scratch().string() + "/";
	SetConfigPath(folder);
	SetPrefPath(folder);
	GetLaunchOptions() = {};
	if (!Run(args, ParseCommandLine))
		std::abort();
	// The options folder may have been changed by the arguments: remembered options stay in the scratch.
	SetConfigPath(folder);
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
	if (!Run(args, ApplyRememberedLaunchOptions))
		std::abort();

	// Undo what the arguments changed for the whole process.
	SDL_LogSetOutputFunction(defaultLogOutput, defaultLogUserdata);
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
	// The overrides are kept for the run's lifetime; the harness empties them between inputs.
	const_cast<std::vector<IniOverride> &>(GetIniOverrides()).clear();
	return 0;
}
