#pragma once
// Shared by the game tests: the exit path turned into an exception, stdout capture, a scratch folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/lifecycle.hpp"

namespace morvellian::test {

struct ExitCalled {
	int status;
};

[[noreturn]] inline void ThrowingExit(int status)
{
	throw ExitCalled { status };
}

/// Installs the throwing exit path for the life of the object.
struct ExitGuard {
	ExitGuard() { previous = SetExitHandler(ThrowingExit); }
	~ExitGuard() { SetExitHandler(previous); }
	ExitHandler previous;
};

/// Argument vectors built from strings, program name first.
struct Args {
	explicit Args(std::vector<std::string> args)
	    : storage(std::move(args))
	{
		storage.insert(storage.begin(), "skarvendel");
		for (std::string &arg : storage)
			pointers.push_back(arg.data());
		pointers.push_back(nullptr);
	}
	int argc() const { return static_cast<int>(storage.size()); }
	char **argv() { return pointers.data(); }
	std::vector<std::string> storage;
	std::vector<char *> pointers;
};

/// A fresh folder under the system's temporary folder, removed again afterwards.
struct ScratchFolder {
	ScratchFolder()
	{
		path = std::filesystem::temp_directory_path() / ("sk_game_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
		std::filesystem::remove_all(path);
		std::filesystem::create_directories(path);
	}
	~ScratchFolder() { std::filesystem::remove_all(path); }
	static int &counter()
	{
		static int value = 0;
		return value;
	}
	/// The folder as the core's folder strings take it (ending with a separator).
	std::string folder() const { return path.string() + "\\"; }
	std::filesystem::path path;
};

} // namespace morvellian::test
