/*
 * Starts children with fork and execve, tracks them until they are reaped, and moves data through
 * their pipes. Spawner::start does the work behind spawn, spawn_reporting and run: it prepares
 * everything, forks, and learns from a close-on-exec pipe whether the exec succeeded. The
 * resulting Child owns the pid and the parent's pipe ends, and gives each up exactly once, by
 * release, take or move. On top of that, run feeds input from a second thread while a poll loop on
 * the calling thread splits output into lines, and it joins that thread before reading its
 * outcome.
 */
#include "process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

extern char** environ;

namespace process {
namespace {

std::string reason(int err) { return std::system_category().message(err); }

// Takes the descriptor by reference and leaves -1, so an explicit close followed by a destructor
// never closes a number that has since been reused.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns whichever ends are not -1. An end is handed on by exchanging it for -1, which leaves the
// destructor nothing to close.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

// False with errno set when the system refuses.
bool open_pipe(Pipe& p) {
  int fds[2];
  // The flag is set at creation, so a child forked by another thread in the meantime cannot carry
  // the ends through its exec and hold off end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = fds[1];
  return true;
}

// What the child reports through the error pipe before it dies: which step failed and errno.
struct StartFailure {
  int step;  // 0 exec, 1 working folder
  int err;
};

[[noreturn]] void child_fail(int report, int step) {
  // errno is copied before the write below can change it. The record is far smaller than PIPE_BUF,
  // so the parent reads all of it or nothing.
  const StartFailure failure{step, errno};
  [[maybe_unused]] auto n = ::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// The child's side after fork: only async-signal-safe calls, on data prepared before the fork.
[[noreturn]] void child_main(const Command& command, pid_t parent, const char* program, char* const* argv,
                             char* const* envp, int in, int out, int err, int report) {
  if (command.own_process_group) ::setpgid(0, 0);
  if (command.die_with_parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the request took hold
  }
  // Signals blocked or ignored by the parent must not reach the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // exec resets caught signals to their default by itself but keeps ignored ones ignored, hence
  // the explicit reset of SIGPIPE.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
  // dup2 onto itself keeps the close-on-exec flag, so that case clears it instead.
  auto place = [&](int fd, int target) {
    const int placed = fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
    if (placed < 0) child_fail(report, 0);
  };
  place(in, 0);
  place(out, 1);
  place(err, 2);
#ifdef SYS_close_range
  // Descriptors that the parent left inheritable close at exec; a kernel without the call leaves them.
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
  // The folder changes before execve, so a relative program path is then looked up from the
  // working folder.
  if (command.working_folder && ::chdir(command.working_folder->c_str()) != 0) child_fail(report, 1);
  ::execve(program, argv, envp);
  // Reached only when execve failed, since a successful one does not return.
  child_fail(report, 0);
}

ExitStatus decode_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus::signaled(WTERMSIG(status));
  // Only the low 8 bits of the exit code survive: a child calling exit(259) is reported as 3.
  return ExitStatus::exited(static_cast<std::uint32_t>(WEXITSTATUS(status)));
}

std::expected<ExitStatus, std::string> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) break;
    if (got < 0 && errno == EINTR) continue;
    return std::unexpected(reason(errno));
  }
  return decode_status(status);
}

}  // namespace

// The member initialisers have already set an empty state, so the release inside the assignment
// finds nothing to close or kill.
Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child held so far is closed, killed and reaped before its pid is overwritten; afterwards
    // nothing could reach it.
    release();
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    waited_ = std::exchange(other.waited_, false);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
    error_ = std::exchange(other.error_, -1);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  close_all();
  if (pid_ > 0 && !waited_) {
    // The kill comes first so that the wait does not last as long as the child would have run.
    kill();
    (void)wait();
  }
  pid_ = -1;
}

void Child::close_all() {
  close_fd(input_);
  close_fd(output_);
  close_fd(error_);
}

// Leaving -1 behind passes ownership on: close_all and the destructor then skip this descriptor.
int Child::take_input() { return std::exchange(input_, -1); }
int Child::take_output() { return std::exchange(output_, -1); }
int Child::take_error() { return std::exchange(error_, -1); }

std::expected<ExitStatus, std::string> Child::wait() {
  if (pid_ <= 0) return std::unexpected(std::string("no child to wait for"));
  if (waited_) return std::unexpected(std::string("the child was already waited for"));
  auto status = wait_for(pid_);
  // Set only on success. From here on the system may reuse the pid, so kill() must no longer
  // signal it as a single process.
  if (status) waited_ = true;
  return status;
}

std::expected<std::optional<ExitStatus>, std::string> Child::try_wait() {
  if (pid_ <= 0) return std::unexpected(std::string("no child to wait for"));
  if (waited_) return std::unexpected(std::string("the child was already waited for"));
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    // With WNOHANG, 0 means the child is still running; waited_ stays false, so later calls can
    // ask again.
    if (got == 0) return std::optional<ExitStatus>();
    if (got == pid_) break;
    if (got < 0 && errno == EINTR) continue;
    return std::unexpected(reason(errno));
  }
  waited_ = true;
  return std::optional<ExitStatus>(decode_status(status));
}

void Child::kill() {
  if (pid_ <= 0) return;
  if (own_group_) {
    ::killpg(pid_, SIGKILL);
  } else if (!waited_) {
    ::kill(pid_, SIGKILL);
  }
}

// Starts children on behalf of spawn() and run(); a failure carries the system's error number.
struct Spawner {
  struct Failure {
    std::string text;
    int error = 0;
  };
  // A member of the struct that Child befriends, because making a Child and filling its fields
  // needs private access.
  static std::expected<Child, Failure> start(const Command& command);
};

std::expected<Child, Spawner::Failure> Spawner::start(const Command& command) {
  // Everything the child needs is built before the fork.
  const std::string program = command.program.string();
  std::vector<std::string> arg_texts;
  arg_texts.push_back(program);
  arg_texts.insert(arg_texts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // The pointers refer into arg_texts, which must not grow after this: a reallocation moves short
  // strings together with their characters.
  for (auto& a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Keyed by name, so the last of several entries wins: A=1 followed by A=2 gives the child a
  // single A=2.
  std::map<std::string, std::string> added;
  for (const auto& [name, value] : command.environment) added[name] = value;
  std::vector<std::string> env_texts;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    const bool removed = std::find(command.remove_environment.begin(), command.remove_environment.end(), name) !=
                         command.remove_environment.end();
    // An added name drops the inherited entry here and is appended below, so a name both removed
    // and added ends up set.
    if (!added.contains(name) && !removed) env_texts.emplace_back(entry);
  }
  for (const auto& [name, value] : added) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe in, out, err, report;
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return std::unexpected(Failure{reason(errno), errno});
  struct NullGuard {
    int& fd;
    ~NullGuard() { close_fd(fd); }
  } null_guard{null_fd};

  // A stream that is not piped counts as prepared and keeps -1 at both ends, which the later
  // closes and exchanges pass over.
  auto prepare = [&](Pipe& p, bool piped) { return !piped || open_pipe(p); };
  if (!prepare(in, command.input == Input::Pipe) || !prepare(out, command.output == Output::Pipe) ||
      !prepare(err, command.error == Output::Pipe) || !open_pipe(report)) {
    return std::unexpected(Failure{reason(errno), errno});
  }

  const int child_in = command.input == Input::Pipe ? in.read : null_fd;
  auto child_out_fd = [&](Output mode, const Pipe& p, int inherited, int given) {
    switch (mode) {
      case Output::Pipe: return p.write;
      case Output::Inherit: return inherited;
      case Output::Descriptor: return given >= 0 ? given : null_fd;
      case Output::Discard: break;
    }
    return null_fd;
  };
  const int child_out = child_out_fd(command.output, out, 1, command.output_fd);
  const int child_err = child_out_fd(command.error, err, 2, command.error_fd);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(Failure{reason(errno), errno});
  if (pid == 0)
    child_main(command, parent, program.c_str(), argv.data(), envp.data(), child_in, child_out, child_err,
               report.write);

  // Also set from this side, so that a kill right after spawn already reaches the new group.
  if (command.own_process_group) ::setpgid(pid, pid);
  // The parent must drop its copy of the report pipe's write end, or the read below would never
  // see end of file. Likewise, keeping the child's ends of the other pipes would hide the end of
  // its output and the broken pipe on its input.
  close_fd(report.write);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);

  Child child;
  child.pid_ = pid;
  child.own_group_ = command.own_process_group;
  StartFailure failure{};
  ssize_t got;
  do {
    // Blocks until the child execs or exits. A successful exec closes the write end and gives 0
    // bytes; a failed step delivers a whole StartFailure.
    got = ::read(report.read, &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  // The child has reported and is exiting, so it is reaped here before the error goes back.
  if (got == static_cast<ssize_t>(sizeof failure)) {
    (void)child.wait();
    // Step 1 is reported only after a failed chdir, which needs a working folder, so the
    // dereference below has a value.
    if (failure.step == 1) {
      return std::unexpected(
          Failure{"cannot enter " + command.working_folder->string() + ": " + reason(failure.err), failure.err});
    }
    return std::unexpected(Failure{reason(failure.err), failure.err});
  }
  child.input_ = std::exchange(in.write, -1);
  child.output_ = std::exchange(out.read, -1);
  child.error_ = std::exchange(err.read, -1);
  return child;
}

std::expected<Child, std::string> spawn(const Command& command) {
  auto child = Spawner::start(command);
  if (!child) return std::unexpected(std::move(child.error().text));
  return std::move(*child);
}

std::expected<Child, RunError> spawn_reporting(const Command& command) {
  auto child = Spawner::start(command);
  if (!child)
    return std::unexpected(RunError{RunError::Stage::Start, std::move(child.error().text), child.error().error});
  return std::move(*child);
}

std::expected<void, std::string> InputWriter::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the data: if 4 of 10 bytes go through, the next round offers
    // the remaining 6 from offset 4.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(reason(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> InputWriter::write(std::string_view text) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

// One piped stream being read: its descriptor, the text kept, and the unfinished line.
struct Stream {
  int fd = -1;
  bool keep = false;
  const LineCallback* on_line = nullptr;
  std::string* text = nullptr;
  std::size_t max_line = 0;
  std::string partial;

  // Chunks end anywhere, so a line may span several calls. With "x" in partial, the chunk "ab\ncd"
  // calls back with "xab" and leaves "cd" for the next call. The kept text gets the raw bytes,
  // without the line limit.
  void take(const char* data, std::size_t n) {
    if (keep) text->append(data, n);
    if (on_line == nullptr || !*on_line) return;
    std::size_t at = 0;
    while (at < n) {
      const void* nl = std::memchr(data + at, '\n', n - at);
      const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : n;
      std::size_t piece = end - at;
      // Only the room left under the limit is copied: with max_line 8 and 6 bytes in partial, a
      // 5-byte piece is cut to 2. The inner min keeps the unsigned subtraction from going below 0.
      if (max_line > 0) piece = std::min(piece, max_line - std::min(max_line, partial.size()));
      partial.append(data + at, piece);
      if (nl == nullptr) break;
      (*on_line)(partial);
      partial.clear();
      at = end + 1;
    }
  }
  // Can run twice on a stream: the first call empties partial and sets the descriptor to -1, so
  // the second does nothing.
  void finish() {
    if (on_line != nullptr && *on_line && !partial.empty()) (*on_line)(partial);
    partial.clear();
    close_fd(fd);
  }
};

// True once the child has ended; it is left unreaped, so its process group id stays its own.
bool has_ended(pid_t pid) {
  // Zeroed because waitid also returns 0 when the child is still running; only si_pid then tells
  // the two cases apart.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct WriterOutcome {
  std::optional<std::string> error;
  bool abnormal = false;
};

void write_input(int fd, const InputFeed& feed, WriterOutcome& outcome) {
  // A child that stops reading turns writes into EPIPE errors instead of a SIGPIPE for the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // Without a feed the descriptor is closed straight away, and the child reads end of file.
  if (feed) {
    try {
      InputWriter writer(fd);
      if (auto fed = feed(writer); !fed) outcome.error = fed.error();
    } catch (...) {
      // An exception leaving the thread's function would terminate the whole process, so it is
      // recorded as a flag instead.
      outcome.abnormal = true;
    }
  }
  ::close(fd);
  // Takes the SIGPIPE that a failed write left pending on this thread.
  const timespec now{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &now) > 0) {}
}

}  // namespace

std::expected<RunResult, RunError> run(const Command& command, const RunOptions& options) {
  auto child = Spawner::start(command);
  if (!child) return std::unexpected(RunError{RunError::Stage::Start, child.error().text, child.error().error});
  RunResult result;

  // Written by the writer thread through a reference, so it must outlive that thread and is read
  // only after the join.
  WriterOutcome outcome;
  std::thread writer;
  if (const int fd = child->take_input(); fd >= 0) {
    try {
      writer = std::thread(write_input, fd, std::cref(options.feed), std::ref(outcome));
    } catch (const std::system_error& e) {
      ::close(fd);
      child->kill();
      return std::unexpected(RunError{RunError::Stage::Start, std::string("cannot start the input writer: ") + e.what(),
                                      e.code().value()});
    }
  }

  Stream streams[2];
  streams[0] = {child->take_output(), options.keep_output, &options.on_output_line,
                &result.output,       options.max_line,    {}};
  streams[1] = {child->take_error(), options.keep_error, &options.on_error_line, &result.error, options.max_line, {}};

  using Clock = std::chrono::steady_clock;
  const bool end_group = options.end_group_with_child && command.own_process_group;
  bool child_ended = false;
  std::optional<Clock::time_point> drain_until;
  // Processes outside the group may still hold the pipes; they get a short while to let go.
  auto drain_briefly = [&] {
    const auto until = Clock::now() + std::chrono::seconds(1);
    // The earlier deadline stays: a cancel at 0 s sets 1 s, and a child ending at 0.4 s does not
    // move it to 1.4 s.
    if (!drain_until || until < *drain_until) drain_until = until;
  };
  char buffer[65536];
  // The last condition keeps the loop going after both pipes have closed, so that the child's end
  // is still noticed and its group killed.
  while (streams[0].fd >= 0 || streams[1].fd >= 0 || (end_group && !child_ended && !result.cancelled)) {
    if (!result.cancelled && options.cancel.stop_requested()) {
      result.cancelled = true;
      child->kill();
      drain_briefly();
    }
    if (end_group && !child_ended && has_ended(child->id())) {
      child_ended = true;
      child->kill();
      drain_briefly();
    }
    if (drain_until && Clock::now() >= *drain_until) break;
    pollfd fds[2];
    nfds_t count = 0;
    Stream* order[2];
    for (Stream& s : streams) {
      if (s.fd < 0) continue;
      fds[count] = {s.fd, POLLIN, 0};
      order[count++] = &s;
    }
    // Neither a stop request nor the child's end wakes poll, so it returns every 20 ms when one of
    // them matters. Otherwise it sleeps until a pipe has news. With no descriptors left it serves
    // as a plain sleep.
    const int timeout = options.cancel.stop_possible() || drain_until || end_group ? 20 : -1;
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up also leads to a read, so data still in the pipe is taken before a read of 0
      // bytes finishes the stream.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        order[i]->take(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        order[i]->finish();
      }
    }
  }
  // After a break, streams may still be open; this delivers their last unfinished line and closes
  // them.
  for (Stream& s : streams) s.finish();
  // What the group started after the first kill goes too, before the leader is reaped.
  if (end_group && (child_ended || result.cancelled)) child->kill();

  auto status = child->wait();
  const int wait_error = status ? 0 : errno;
  // The join below could otherwise wait on a writer blocked by a living child that does not read.
  // Once the last reader of the pipe is gone, that write fails with EPIPE and the thread ends.
  if (!status) child->kill();
  if (writer.joinable()) writer.join();
  if (!status) return std::unexpected(RunError{RunError::Stage::Wait, status.error(), wait_error});
  result.status = *status;
  result.input_error = std::move(outcome.error);
  result.input_abnormal = outcome.abnormal;
  return result;
}

}  // namespace process
