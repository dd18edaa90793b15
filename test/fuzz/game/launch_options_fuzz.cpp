// The remembered launch options file is restored at every start that gives none of its options: no
// content may make that start end (a command-line error would then end every later start as well).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL.h>
#include <unistd.h>

#include "engine/lifecycle.hpp"
#include "game/command_line.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace {

struct ExitCalled {
	int status;
};

[[noreturn]] void ThrowingExit(int status)
{
	throw ExitCalled { status };
}

std::string &Folder()
{
	static std::string folder = [] {
		const std::filesystem::path path = std::filesystem::temp_directory_path() / ("sk_launch_fuzz_" + std::to_string(::getpid()));
		std::filesystem::create_directories(path);
		return path.string() + "\\";
	}();
	return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
	morvellian::SetExitHandler(ThrowingExit);
	morvellian::SetConfigPath(Folder());
	// Restored folders point into the scratch folder, never elsewhere.
	morvellian::SetBasePath(Folder());
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string path = morvellian::PlatformPath(morvellian::GetConfigPath() + "launch-options.txt");
	std::FILE *file = std::fopen(path.c_str(), "wb");
	if (file == nullptr)
		return 0;
	std::fwrite(data, 1, size, file);
	std::fclose(file);

	char program[] = "skarvendel";
	char *argv[] = { program, nullptr };
	try {
		morvellian::ApplyRememberedLaunchOptions(1, argv);
	} catch (const ExitCalled &exit) {
		std::fprintf(stderr, "restored options ended the run with status %d\n", exit.status);
		std::abort();
	}
	return 0;
}
