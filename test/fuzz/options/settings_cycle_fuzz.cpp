// Fuzzes the settings file's load-save cycle. Whatever a settings file holds, loading it either ends
// through the fatal-error path (here a throw) or gives settings; and what is saved then loads again to
// the same settings: a second load and save leaves the saved text as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <SDL.h>
#include <unistd.h>

#include "data/services.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

using namespace morvellian;

namespace {

struct FatalRaised { };

[[noreturn]] void ThrowingFatal(std::string_view)
{
	throw FatalRaised {};
}

std::string ReadText(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

void WriteText(const std::string &path, const uint8_t *data, size_t size)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
	SetDataFatalErrorHandler(ThrowingFatal);
	// A memory file system where there is one: every save flushes its file to storage.
	std::error_code error;
	const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
	const std::filesystem::path folder = base / ("sk_settings_fuzz_" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	SetConfigPath(folder.string() + "/");
	SetPrefPath(folder.string() + "/");
	static std::filesystem::path scratch = folder;
	std::atexit([] {
		std::error_code ignored;
		std::filesystem::remove_all(scratch, ignored);
	});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The core's folder strings end in a backslash: the file's name on this system.
	const std::string path = PlatformPath(GetIniPath());
	WriteText(path, data, size);
	try {
		LoadOptions();
	} catch (const FatalRaised &) {
		return 0; // a file that cannot be read as settings
	}
	// Every save writes: the cycle is about what a write puts in the file.
	GetOptionsIni().changed = true;
	SaveOptions();
	const std::string saved = ReadText(path);
	try {
		LoadOptions();
	} catch (const FatalRaised &) {
		std::fprintf(stderr, "settings fuzz: the saved file does not load:\n%s\n", saved.c_str());
		std::abort();
	}
	GetOptionsIni().changed = true;
	SaveOptions();
	if (ReadText(path) != saved) {
		std::fprintf(stderr, "settings fuzz: saving what was saved changes it:\n%s\n---\n%s\n", saved.c_str(), ReadText(path).c_str());
		std::abort();
	}
	return 0;
}
