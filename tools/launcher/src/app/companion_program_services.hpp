#pragma once
// What the launcher application takes from the companion program's control, under the names the
// application uses for it.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "companion_pilot/companion_pilot.hpp"
#include "error.hpp"

namespace launcher::app {

// Starts the companion program in its own process group; the error names the program and the reason.
inline Result<companion_pilot::CompanionPilot> start_companion_program(const std::filesystem::path& program,
                                                                       std::optional<std::uint16_t> port,
                                                                       const std::filesystem::path& log_path) {
  return companion_pilot::CompanionPilot::start(program, port, log_path);
}

// Never waits: notices an ended program and restarts it after its delay; the error of a failed restart.
inline Result<void> poll_companion_program(companion_pilot::CompanionPilot& program) { return program.poll(); }

}  // namespace launcher::app
