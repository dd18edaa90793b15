// The window's reconciliation, once per frame, with everything that runs beside it: the game and the
// companion program, the one-shot asset discovery and the running background job. It never waits:
// the processes are asked without waiting, the discovery channel is tried once, and at most 128 job
// messages are taken per call, so a busy worker cannot stall the window. What it learns becomes
// settings in memory (saved at the end of the frame), the status line, activity log lines and the
// start of the next queued job or of a setup check.
#pragma once

#include <cstddef>

#include "app/launcher_app.hpp"

namespace launcher::app {

inline constexpr std::size_t kMessagesPerPoll = 128;

void poll_background_work(LauncherApp& app);

// "The game exited with {}.{}": the exit status, and the game's log when it is known.
std::string game_exit_text(const process::ExitStatus& status, const std::optional<fs::path>& game_log);

}  // namespace launcher::app
