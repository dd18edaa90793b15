#pragma once
// Child processes for the tools and the launcher, started from an argument vector (never through a
// shell), with an optional working folder and environment additions.
//   spawn(command) starts a child; its standard input comes from nothing or a pipe, its standard output
//   and error are discarded, inherited or piped. A child may get a process group of its own, so that
//   kill() ends it and everything it started, and may be killed when the thread that started it ends.
//   run(command, options) starts a child and waits for it: a writer thread feeds the input pipe while
//   the calling thread reads output and error together (so a large input never deadlocks against the
//   output), hands out complete lines to callbacks (cut to a length limit if asked), keeps the whole
//   texts, honours a stop request and can end the child's group with the child.
//   status_text and status_explanation describe an exit status: exit codes, the Windows status codes
//   of crashed children, and POSIX signals.
//   A child's standard output and error can also go to a descriptor the caller opened (a log file);
//   the caller keeps and closes it. try_wait asks without waiting whether a child has ended.
// This implementation is POSIX (fork and execve); there is no Windows implementation yet.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace process {

struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  // The exit code; on Windows the whole 32-bit status, which holds the status codes of crashes.
  std::uint32_t code = 0;
  int signal = 0;

  static ExitStatus exited(std::uint32_t code) { return {Kind::Exited, code, 0}; }
  static ExitStatus signaled(int signal) { return {Kind::Signaled, 0, signal}; }
  bool success() const { return kind == Kind::Exited && code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// "exit code: 3", "exit code: 0xc0000005" for a code with its top bit set, "signal: 11 (SIGSEGV)".
std::string status_text(const ExitStatus& status);
// What the status says about the way the child ended, for the statuses of crashes, lack of memory,
// missing libraries and interruptions; nothing for the others.
std::optional<std::string> status_explanation(const ExitStatus& status);

enum class Input { Null, Pipe };
enum class Output { Discard, Inherit, Pipe, Descriptor };

struct Command {
  // Run as given: there is no search of PATH. A relative path is taken against the current folder.
  std::filesystem::path program;
  // The arguments after the program name; the program's path is the child's first argument.
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_folder;
  // Added to the parent's environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> environment;
  // Names of the parent's variables that the child does not get (unless `environment` sets them).
  std::vector<std::string> remove_environment;
  Input input = Input::Null;
  Output output = Output::Discard;
  Output error = Output::Discard;
  // With Output::Descriptor: the descriptors the child's output and error are written to.
  int output_fd = -1;
  int error_fd = -1;
  // The child leads a new process group, so kill() reaches the processes it starts too.
  bool own_process_group = false;
  // The child is killed when the thread that started it ends (Linux); the thread must outlive it.
  bool die_with_parent = false;
};

// A started child. Destroying a child that was not waited for kills it and reaps it.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t id() const { return pid_; }
  // The parent's ends of the pipes, -1 where the stream is not piped. take_* hands the end over: the
  // caller closes it.
  int input_fd() const { return input_; }
  int output_fd() const { return output_; }
  int error_fd() const { return error_; }
  int take_input();
  int take_output();
  int take_error();

  // Waits for the child to end. The error is the system's reason.
  std::expected<ExitStatus, std::string> wait();
  // The exit status once the child has ended, nothing while it runs; never waits.
  std::expected<std::optional<ExitStatus>, std::string> try_wait();
  // Sends SIGKILL to the child's process group when it has its own, else to the child. A child that
  // was already waited for is left alone, though a group it leaves behind is still killed.
  void kill();
  bool waited() const { return waited_; }

 private:
  friend struct Spawner;
  Child() = default;
  void close_all();
  void release();

  pid_t pid_ = -1;
  bool own_group_ = false;
  bool waited_ = false;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
};

// Starts the command. The error is the system's reason ("No such file or directory"), or names the
// working folder that could not be entered.
std::expected<Child, std::string> spawn(const Command& command);

// Writes into a child's standard input, on the writer thread of run().
class InputWriter {
 public:
  explicit InputWriter(int fd) : fd_(fd) {}
  // Writes all the bytes; the error is the system's reason ("Broken pipe" once the child has gone).
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> write(std::string_view text);

 private:
  int fd_;
};

// Feeds the input pipe; its first error ends the feed. An exception thrown out of it counts as an
// abnormal end of the writer.
using InputFeed = std::function<std::expected<void, std::string>(InputWriter&)>;
using LineCallback = std::function<void(std::string_view line)>;

struct RunOptions {
  // With Input::Pipe: runs on the writer thread, which closes the pipe afterwards. Without a feed the
  // pipe is closed at once.
  InputFeed feed;
  // Each complete line of a piped stream without its "\n", and a last unfinished line at its end.
  LineCallback on_output_line;
  LineCallback on_error_line;
  // Whether the whole texts of the piped streams are kept in the result.
  bool keep_output = true;
  bool keep_error = true;
  // A stop request kills the child (its group when it has one) and ends the run.
  std::stop_token cancel;
  // Above 0, the callbacks get at most this many bytes of a line; the rest up to its "\n" is dropped, so
  // an endless line costs no more memory than this.
  std::size_t max_line = 0;
  // With own_process_group: once the child has ended, the rest of its group is killed, so nothing it
  // started outlives the run or keeps the pipes open. The run then ends when the child does.
  bool end_group_with_child = false;
};

struct RunResult {
  ExitStatus status;
  std::string output;
  std::string error;
  bool cancelled = false;
  // The feed's first error, or nothing when it wrote everything.
  std::optional<std::string> input_error;
  // The feed ended by an exception.
  bool input_abnormal = false;
};

struct RunError {
  enum class Stage { Start, Wait };
  Stage stage;
  std::string text;
  // The system's error number behind the text, 0 when the failure has none.
  int error = 0;
};

// As spawn, with the system's error number beside the reason (a RunError of stage Start).
std::expected<Child, RunError> spawn_reporting(const Command& command);

// Starts the command, feeds its input, reads its output and error until both end, and waits for it.
// A writer thread that cannot be started ends the run as a start failure, the child killed.
std::expected<RunResult, RunError> run(const Command& command, const RunOptions& options = {});

}  // namespace process
