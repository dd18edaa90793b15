// The external companion program run beside the game. The launcher starts it right after the game
// has started, starts it again 3 seconds after it ends while the game still runs, and stops it when
// the game ends, when the game is started again or when the launcher exits (dropping the record stops
// the program).
//   Command line: the program, "--game" and, when a bridge port is known, the port. Its standard input
//   is the null device, its working folder the program's folder, and its output and error go to one
//   log file, emptied on the first start and appended to on restarts (the null device when the log
//   cannot be opened).
//   The program leads a process group of its own and is killed when the launcher's thread that
//   started it ends; stopping kills the whole group and waits for the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "process/process.hpp"

namespace launcher::companion_pilot {

namespace fs = std::filesystem;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::chrono::seconds kRestartDelay{3};

// The port of SK_QUILLIMAR_BRIDGE_PORT: a decimal from 1 to 65535 with one optional leading "+".
std::optional<std::uint16_t> parse_bridge_port(const std::optional<std::string_view>& value);

class CompanionPilot {
 public:
  // Starts the program; the error names the program and the system's reason.
  static Result<CompanionPilot> start(const fs::path& program, std::optional<std::uint16_t> bridge_port,
                                      const fs::path& log_path, SteadyClock now = std::chrono::steady_clock::now);

  CompanionPilot(CompanionPilot&&) noexcept = default;
  CompanionPilot& operator=(CompanionPilot&& other) noexcept;
  CompanionPilot(const CompanionPilot&) = delete;
  CompanionPilot& operator=(const CompanionPilot&) = delete;
  ~CompanionPilot();

  // Never waits: notices an ended program (it is restarted after the delay) and restarts it once the
  // delay has passed. The error is the text of a restart that failed.
  Result<void> poll();

  bool running() const { return child_.has_value(); }
  std::optional<pid_t> process_id() const { return child_ ? std::optional<pid_t>(child_->id()) : std::nullopt; }

 private:
  CompanionPilot(fs::path program, std::optional<std::uint16_t> port, fs::path log_path, SteadyClock now)
      : program_(std::move(program)), port_(port), log_path_(std::move(log_path)), now_(std::move(now)) {}
  Result<void> spawn(bool restart);
  // Kills the program's process group and waits for it; nothing for one already stopped.
  void stop_companion_program();

  fs::path program_;
  std::optional<std::uint16_t> port_;
  fs::path log_path_;
  SteadyClock now_;
  std::optional<process::Child> child_;
  std::optional<std::chrono::steady_clock::time_point> restart_at_;
};

}  // namespace launcher::companion_pilot
