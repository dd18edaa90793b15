#pragma once
// Fatal errors: the calls through which the core stops when it cannot go on.
//
// All of them end in `FatalErrorAndExit`: it leaves a network game, shows the error (a dialog once the
// first frame was produced; before that the text becomes the host's start-up failure and goes to SDL's
// error log) and ends the game with exit status 1. They may be called on any core thread; a second
// thread that fails while a fatal error is in progress waits 20 s before it goes on. None returns.
#include <cstdint>
#include <string_view>

#include <SDL.h>

namespace morvellian {

[[noreturn]] void FatalErrorAndExit(std::string_view caption, std::string_view message);

/// How the fatal-error path waits: the 20 s of a second failing thread and the 2 s after leaving a network
/// game. SDL_Delay unless another is installed (tests install one that only counts the time); null puts
/// SDL_Delay back. Returns the previous one.
using FatalErrorDelay = void (*)(uint32_t milliseconds);
FatalErrorDelay SetFatalErrorDelay(FatalErrorDelay delay);

/// Caption: the translation of "Error".
[[noreturn]] void FatalError(std::string_view message);

/// The message followed by the translated "The error occurred at: {file} line {line}" text.
[[noreturn]] void FatalErrorAtLine(const char *caption, std::string_view message, std::string_view file, int line);

/// The main data archive at the path could not be opened.
[[noreturn]] void ShowDataArchiveError(std::string_view path);

/// The location cannot be written.
[[noreturn]] void ShowReadOnlyDirectoryError(std::string_view path);

/// Makes the data layer's fatal errors end the program: `DataFatalError` through `FatalError`,
/// `DataFatalErrorAndExit` through `FatalErrorAndExit`.
void InstallDataFatalErrorHandler();

/// The source file name relative to the tree's Source/ folder (the whole text when it has none).
constexpr std::string_view SourceFileName(std::string_view file)
{
	const size_t at = file.rfind("Source/");
	return at == std::string_view::npos ? file : file.substr(at);
}

} // namespace morvellian

/// Ends the program after a failed SDL call, with SDL's error text and the location of the check.
#define ErrSdl() ::morvellian::FatalErrorAtLine("SDL Error", SDL_GetError(), ::morvellian::SourceFileName(__FILE__), __LINE__)
