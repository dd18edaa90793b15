// The microphone list of the companions panel. Only the game program knows the recording devices, so
// the panel runs the chosen executable with "--list-voice-microphones" on a thread of its own and
// keeps the answer per executable: a JSON array of names, or the reason it could not list them.
#pragma once

#include <filesystem>

#include "app/launcher_app.hpp"

namespace launcher::app {

inline constexpr std::string_view kMicrophoneScanStopped = "Microphone scan stopped.";

// Runs the program and waits for it; runs on the listing thread.
MicrophoneResult list_microphones(const std::filesystem::path& executable);

// Starts a listing of `game` unless one runs; the thread asks the window to repaint when it is done.
void start_microphone_scan(LauncherApp& app, const std::filesystem::path& game);
// Takes a finished listing's result without waiting: it becomes the cached list.
void take_microphone_scan(LauncherApp& app);

}  // namespace launcher::app
