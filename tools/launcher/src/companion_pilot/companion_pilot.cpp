/*
 * Keeps one companion process going by polling: spawn launches it, poll notices its end and sets a
 * restart time, and a later poll launches it again. The state lies in child_, the program now
 * held, and restart_at_, the time a restart is due. The owner has to keep calling poll, since
 * nothing here restarts the program by itself.
 */
#include "companion_pilot/companion_pilot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/utf8.hpp"
#include "text/text.hpp"

namespace launcher::companion_pilot {

std::optional<std::uint16_t> parse_bridge_port(const std::optional<std::string_view>& value) {
  if (!value || !files::is_valid_utf8(*value)) return std::nullopt;
  // Reading the number in 32 bits lets the range check see a value such as 65537, which cut to 16
  // bits would become port 1.
  const auto port = text::unsigned_decimal_32(*value);
  if (!port || *port == 0 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

Result<CompanionPilot> CompanionPilot::start(const fs::path& program, std::optional<std::uint16_t> bridge_port,
                                             const fs::path& log_path, SteadyClock now) {
  CompanionPilot pilot(program, bridge_port, log_path, std::move(now));
  if (auto started = pilot.spawn(false); !started) return std::unexpected(started.error());
  return pilot;
}

CompanionPilot& CompanionPilot::operator=(CompanionPilot&& other) noexcept {
  if (this != &other) {
    // The program held here is stopped before its handle is overwritten. The source is emptied
    // below, so that its destructor leaves the program it handed over alone.
    stop_companion_program();
    program_ = std::move(other.program_);
    port_ = other.port_;
    log_path_ = std::move(other.log_path_);
    now_ = std::move(other.now_);
    child_ = std::move(other.child_);
    restart_at_ = other.restart_at_;
    other.child_.reset();
    other.restart_at_.reset();
  }
  return *this;
}

CompanionPilot::~CompanionPilot() { stop_companion_program(); }

void CompanionPilot::stop_companion_program() {
  restart_at_.reset();
  if (!child_) return;
  child_->kill();
  if (!child_->waited()) (void)child_->wait();
  child_.reset();
}

Result<void> CompanionPilot::spawn(bool restart) {
  std::vector<std::string> args{"--game"};
  if (port_) args.push_back(std::to_string(*port_));

  // Output and error share the log through two descriptors; without them both go to the null device.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (restart ? O_APPEND : O_TRUNC);
  int out = ::open(log_path_.c_str(), flags, 0644);
  // The duplicate shares the file offset with the original, so output and error do not overwrite
  // each other's text.
  int err = out >= 0 ? ::fcntl(out, F_DUPFD_CLOEXEC, 0) : -1;
  if (err < 0 && out >= 0) {
    ::close(out);
    out = -1;
  }

  process::Command command;
  command.program = program_;
  command.args = std::move(args);
  if (program_.has_parent_path()) command.working_folder = program_.parent_path();
  command.input = process::Input::Null;
  command.output = out >= 0 ? process::Output::Descriptor : process::Output::Discard;
  command.error = err >= 0 ? process::Output::Descriptor : process::Output::Discard;
  command.output_fd = out;
  command.error_fd = err;
  command.own_process_group = true;
  command.die_with_parent = true;
  auto child = process::spawn_reporting(command);
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  if (!child) {
    const auto& e = child.error();
    return fail(program_.string() + ": " + (e.error != 0 ? os_error_text(e.error) : e.text));
  }
  stop_companion_program();
  child_ = std::move(*child);
  return {};
}

Result<void> CompanionPilot::poll() {
  if (child_) {
    const auto ended = child_->try_wait();
    // A failed query is treated like an ended program.
    if (!ended || *ended) {
      // Whatever the program left in its group goes with it.
      child_->kill();
      if (!child_->waited()) (void)child_->wait();
      child_.reset();
      // The delay counts from the poll that notices the end: seen at 10 s, the restart is due at
      // 13 s.
      restart_at_ = now_() + kRestartDelay;
      return {};
    }
  }
  if (restart_at_ && now_() >= *restart_at_) {
    // Cleared before the attempt, so a failed restart is reported once and later polls do not
    // repeat it.
    restart_at_.reset();
    return spawn(true);
  }
  return {};
}

}  // namespace launcher::companion_pilot
