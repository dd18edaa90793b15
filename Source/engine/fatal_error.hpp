#pragma once
// Fatal errors: the calls through which the core stops when it cannot go on.
//
// All of them end in `FatalErrorAndExit`: it leaves a network game, shows the error (a dialog once the
// first frame was produced; before that the text becomes the host's start-up failure, which the host
// shows) and ends the game with exit status 1. They may be called on any core thread; a second
// thread that fails while a fatal error is in progress waits 20 s before it goes on. None returns.
//
// The network session and the host interface sit above the engine: each installs its part of the path
// (`SetFatalErrorNetworkHooks`, `SetFatalErrorReporter`). Without them there is no network game to leave
// and the error goes to SDL's error log.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <SDL.h>

#include "utils/sdl_failure.hpp"

namespace morvellian {

/// Leaves the running network game with the reason (false when leaving failed), and destroys the network
/// object.
using LeaveNetworkGameHook = bool (*)(uint32_t reason);
using DestroyNetworkHook = bool (*)();
void SetFatalErrorNetworkHooks(LeaveNetworkGameHook leave, DestroyNetworkHook destroy);

/// Shows a fatal error to the user: the host interface's start-up failure, or its dialog.
using FatalErrorReporter = void (*)(std::string_view caption, std::string_view message);
/// Installs the reporter; nullptr restores the error log. Returns the previous one.
FatalErrorReporter SetFatalErrorReporter(FatalErrorReporter reporter);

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

/// The main data archive at the path could not be opened. The folders searched for it, when given, are
/// listed after the text, one a line in the system's form (the empty folder is the working folder).
[[noreturn]] void ShowDataArchiveError(std::string_view path, std::span<const std::string> searchedFolders = {});

/// The location cannot be written.
[[noreturn]] void ShowReadOnlyDirectoryError(std::string_view path);
/// "Save Folder Error" / "The save folder does not exist:\n{path}", the path as the system writes it,
/// without its trailing separator.
[[noreturn]] void ShowMissingSaveFolderError(std::string_view path);

/// Makes the data layer's fatal errors end the program: `DataFatalError` through `FatalError`,
/// `DataFatalErrorAndExit` through `FatalErrorAndExit`.
void InstallDataFatalErrorHandler();

/// Makes the platform wrappers' failed SDL calls (`FailSdlCall`) end the program through
/// `FatalErrorAtLine` with the caption "SDL Error".
void InstallSdlFailureHandler();

} // namespace morvellian

/// Ends the program after a failed SDL call, with SDL's error text and the location of the check.
#define ErrSdl() ::morvellian::FatalErrorAtLine("SDL Error", SDL_GetError(), ::morvellian::SourceFileName(__FILE__), __LINE__)
