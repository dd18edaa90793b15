/*
 * Runs real programs through process::run and process::spawn on Linux and checks what comes back:
 * output, exit status, start errors and the fate of processes left behind. Most tests build a
 * small shell script with a helper, set options such as a feed function, line callbacks or a stop
 * token, and inspect the collected result. Tests about killing first learn a process id from the
 * child's output or handle, then poll until that process is gone. The last tests check how
 * statuses are turned into text, including Windows codes that are built by hand.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;
using process::Command;
using process::ExitStatus;

// The word after the script becomes $0, so the extra arguments start at $1. They go in as separate
// arguments and are not parsed as shell code. Both streams are piped so that run can collect them.
Command shell(std::string script, std::vector<std::string> args = {}) {
  Command c;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script), "sh"};
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.output = process::Output::Pipe;
  c.error = process::Output::Pipe;
  return c;
}

// True once the process has ended: no such process, or a zombie that nobody has reaped yet.
bool ends_soon(pid_t pid) {
  // Up to 500 tries with 10 ms pauses, about five seconds, because a killed process does not
  // vanish at once.
  for (int i = 0; i < 500; ++i) {
    // Signal 0 delivers nothing and just tests whether the process exists. A zombie still counts
    // as existing, hence the look into /proc below.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // last one is searched. In "12 (sleep) Z" the state letter is two places after it.
    const auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Process, RunsWithoutAShellAndCollectsOutputErrorAndStatus) {
  // printf repeats its format for each argument, so the bars show where every argument ends: the
  // space, the dollar sign and the star arrive untouched, and the empty argument is kept.
  auto r = process::run(shell("printf '%s|' \"$@\"; echo problem >&2; exit 3", {"a b", "$HOME", "*", ""}));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, ExitStatus::exited(3));
  EXPECT_EQ(r->output, "a b|$HOME|*||");
  EXPECT_EQ(r->error, "problem\n");
  EXPECT_FALSE(r->cancelled);
}

TEST(Process, WorkingFolderAndEnvironmentAdditions) {
  // pwd prints the resolved path, so a temporary folder behind a symbolic link would not match
  // without this.
  const fs::path dir = fs::canonical(fs::temp_directory_path());
  Command c = shell("pwd; echo \"$SK_PROCESS_TEST|$HOME\"");
  c.working_folder = dir;
  // The first entry adds a variable and the second replaces an inherited one.
  c.environment = {{"SK_PROCESS_TEST", "one"}, {"HOME", "/nowhere"}};
  auto r = process::run(c);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->output, dir.string() + "\none|/nowhere\n");
}

TEST(Process, StartFailuresGiveTheReason) {
  Command missing;
  missing.program = "/nonexistent/program";
  auto r = process::run(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, process::RunError::Stage::Start);
  EXPECT_EQ(r.error().text, "No such file or directory");
  EXPECT_EQ(r.error().error, ENOENT);

  Command folder = shell("true");
  // The reason is again a missing path, so the text must name the folder to tell this apart from a
  // missing program.
  folder.working_folder = "/nonexistent/folder";
  r = process::run(folder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "cannot enter /nonexistent/folder: No such file or directory");
}

TEST(Process, LargeInputAgainstLargeOutputDoesNotDeadlock) {
  // 8 MB is far more than a pipe holds. cat writes while it reads, so sending all input before
  // reading any output would leave both sides blocked.
  std::string input(8 << 20, '\0');
  // The repeating alphabet makes lost or shifted pieces visible, which a constant fill would hide.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  Command c;
  c.program = "/bin/cat";
  c.input = process::Input::Pipe;
  c.output = process::Output::Pipe;
  process::RunOptions o;
  o.feed = [&](process::InputWriter& w) {
    // The size is no multiple of 100000, so substr shortens the last piece to 88608 bytes.
    for (std::size_t at = 0; at < input.size(); at += 100000) {
      if (auto ok = w.write(std::string_view(input).substr(at, 100000)); !ok) return ok;
    }
    return std::expected<void, std::string>{};
  };
  auto r = process::run(c, o);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->output.size(), input.size());
  // Compared as a plain condition so that a failure does not print megabytes of text.
  EXPECT_TRUE(r->output == input);
  EXPECT_FALSE(r->input_error);
}

TEST(Process, LineCallbacksSeeEachLineAndTheUnfinishedLast) {
  std::vector<std::string> out, err;
  process::RunOptions o;
  o.on_output_line = [&](std::string_view l) { out.emplace_back(l); };
  o.on_error_line = [&](std::string_view l) { err.emplace_back(l); };
  // Applies to standard output alone: the error stream goes to its callback and is still
  // collected.
  o.keep_output = false;
  auto r = process::run(shell("printf 'a\\nb\\r\\n\\nc'; printf 'e1\\ne2\\n' >&2"), o);
  ASSERT_TRUE(r) << r.error().text;
  // Only the newline splits and is removed. The carriage return stays, the empty line is reported,
  // and the unfinished c arrives when the stream ends.
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b\r", "", "c"}));
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(r->output, "");
  EXPECT_EQ(r->error, "e1\ne2\n");
}

TEST(Process, LinesAreCutToTheLimitAndTheRestOfALineIsDropped) {
  std::vector<std::string> out;
  process::RunOptions o;
  o.on_output_line = [&](std::string_view l) { out.emplace_back(l); };
  o.keep_output = false;
  // A line of exactly four characters passes whole, while longer ones, even the unfinished last,
  // keep their first four.
  o.max_line = 4;
  // The long line arrives in many reads; its tail must not leak into the next line.
  auto r = process::run(shell("head -c 200000 /dev/zero | tr '\\0' x; printf '\\nabcd\\nab\\nlast-unfinished'"), o);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(out, (std::vector<std::string>{"xxxx", "abcd", "ab", "last"}));
}

TEST(Process, TheGroupEndsWithTheChild) {
  // The child leaves a sleeper behind that holds the output pipe: the run must still end with the child,
  // and the sleeper with it.
  pid_t left_behind = 0;
  // The shell prints the sleeper's id and exits at once, while the sleeper inherits the open
  // output pipe and would keep it from ending for 60 seconds.
  Command c = shell("sleep 60 & echo $!; exit 5");
  // Gives the child and its sleeper a group of their own, so ending the group does not reach the
  // test process.
  c.own_process_group = true;
  process::RunOptions o;
  o.on_output_line = [&](std::string_view line) { left_behind = std::stoi(std::string(line)); };
  o.end_group_with_child = true;
  const auto started = std::chrono::steady_clock::now();
  auto r = process::run(c, o);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, ExitStatus::exited(5));
  EXPECT_FALSE(r->cancelled);
  // Half the sleeper's time, so waiting for the pipe to close by itself would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_GT(left_behind, 0);
  EXPECT_TRUE(ends_soon(left_behind));
}

TEST(Process, AChildThatClosesItsPipesIsStillWaitedFor) {
  // Ending the group with the child must not cut a child short that merely closed its output.
  Command c = shell("exec >&- 2>&-; sleep 0.3; exit 7");
  c.own_process_group = true;
  process::RunOptions o;
  o.end_group_with_child = true;
  auto r = process::run(c, o);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, ExitStatus::exited(7));
}

TEST(Process, WriterErrorsAndAbnormalEnds) {
  // The child leaves without reading: the writes fail with EPIPE instead of killing this process.
  Command c = shell("exit 0");
  c.input = process::Input::Pipe;
  process::RunOptions o;
  const std::string block(1 << 16, 'x');
  o.feed = [&](process::InputWriter& w) {
    // Offers about 64 MB, more than the pipe can buffer, so some write must meet the closed end
    // even if the first ones succeed.
    for (int i = 0; i < 1000; ++i) {
      if (auto ok = w.write(block); !ok) return ok;
    }
    return std::expected<void, std::string>{};
  };
  auto r = process::run(c, o);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->status.success());
  // The failed feed is reported beside the result, and the run itself still counts as successful.
  EXPECT_EQ(r->input_error, "Broken pipe");

  Command reader = shell("cat > /dev/null");
  reader.input = process::Input::Pipe;
  // The options are reused with a new feed. Its exception must not escape from run but show up as
  // a flag in the result.
  o.feed = [](process::InputWriter&) -> std::expected<void, std::string> { throw std::runtime_error("x"); };
  r = process::run(reader, o);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->input_abnormal);
  EXPECT_TRUE(r->status.success());  // the pipe was still closed, so the child saw the end of its input
}

TEST(Process, CancelKillsTheChildAndTheProcessesItStarted) {
  std::stop_source stop;
  pid_t grandchild = 0;
  // The wait keeps the shell alive with its sleeper, so without the cancel the run would last 60
  // seconds.
  Command c = shell("sleep 60 & echo $!; wait");
  c.own_process_group = true;
  process::RunOptions o;
  o.cancel = stop.get_token();
  o.on_output_line = [&](std::string_view line) {
    grandchild = std::stoi(std::string(line));
    // The stop is requested only once the id is known, so the check at the end has a process to
    // look for.
    stop.request_stop();
  };
  const auto started = std::chrono::steady_clock::now();
  auto r = process::run(c, o);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->cancelled);
  EXPECT_EQ(r->status, ExitStatus::signaled(SIGKILL));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(ends_soon(grandchild));
}

TEST(Process, ChildDiesWithTheThreadThatStartedIt) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The process in the middle exists so that it can die: the death of a parent cannot be tested
  // with the test process itself as the parent.
  const pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    Command c;
    c.program = "/bin/sleep";
    c.args = {"60"};
    c.die_with_parent = true;
    auto child = process::spawn(c);
    // An id of 0 reports a failed spawn to the test process, where the check for a positive id
    // catches it.
    const pid_t pid = child ? child->id() : 0;
    [[maybe_unused]] auto n = ::write(pipe_fds[1], &pid, sizeof pid);
    ::_exit(0);  // leaves without waiting: the sleeper must not outlive this process
  }
  ::close(pipe_fds[1]);
  pid_t sleeper = 0;
  // The write end is already closed on this side, so if the middle process dies without writing,
  // read returns 0 and does not block.
  ASSERT_EQ(::read(pipe_fds[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(middle, &status, 0);
  ASSERT_GT(sleeper, 0);
  // The middle process has been waited for, so the parent is gone before the sleeper is expected
  // to end.
  EXPECT_TRUE(ends_soon(sleeper));
}

TEST(Process, DroppingAChildThatWasNotWaitedForKillsIt) {
  pid_t pid = 0;
  {
    Command c;
    c.program = "/bin/sleep";
    c.args = {"60"};
    auto child = process::spawn(c);
    ASSERT_TRUE(child) << child.error();
    // The id is copied out because the child object is destroyed at the end of this scope, which
    // is what must kill the sleeper.
    pid = child->id();
  }
  EXPECT_TRUE(ends_soon(pid));
}

TEST(Process, SignalsOfCrashedChildren) {
  // The shell sends the signal to itself, so the child really ends by a signal and not with an
  // exit code.
  auto r = process::run(shell("kill -SEGV $$"));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, ExitStatus::signaled(SIGSEGV));
  EXPECT_EQ(process::status_text(r->status), "signal: 11 (SIGSEGV)");
  EXPECT_EQ(process::status_explanation(r->status), "it crashed with an access violation");
}

TEST(Process, StatusTextsAndExplanations) {
  struct Case {
    ExitStatus status;
    const char* text;
    const char* explanation;  // nullptr: none
  };
  // Codes up to 0x7fffffff are written in decimal and those from 0x80000000 up in hexadecimal, as
  // the rows on both sides of that border show. The high codes are Windows status values, so they
  // are built by hand here. The signal numbers are those of Linux on common machines.
  const Case cases[] = {
      {ExitStatus::exited(0), "exit code: 0", nullptr},
      {ExitStatus::exited(4), "exit code: 4", nullptr},
      {ExitStatus::exited(0x7fffffff), "exit code: 2147483647", nullptr},
      {ExitStatus::exited(0xC0000005), "exit code: 0xc0000005", "it crashed with an access violation"},
      {ExitStatus::exited(0xC0000017), "exit code: 0xc0000017", "the system ran out of memory"},
      {ExitStatus::exited(0xC000009A), "exit code: 0xc000009a", "the system ran out of memory"},
      {ExitStatus::exited(0xC0000022), "exit code: 0xc0000022", "access was denied; antivirus may be blocking it"},
      {ExitStatus::exited(0xC00000FD), "exit code: 0xc00000fd", "it crashed with a stack overflow"},
      {ExitStatus::exited(0xC0000139), "exit code: 0xc0000139", "a required DLL failed to load"},
      {ExitStatus::exited(0xC0000142), "exit code: 0xc0000142", "a required DLL failed to load"},
      {ExitStatus::exited(0xC000013A), "exit code: 0xc000013a", "it was interrupted"},
      {ExitStatus::exited(0xC0000409), "exit code: 0xc0000409", "it aborted on an internal check"},
      {ExitStatus::exited(0x80000003), "exit code: 0x80000003", nullptr},
      {ExitStatus::signaled(SIGABRT), "signal: 6 (SIGABRT)", "it aborted on an internal check"},
      {ExitStatus::signaled(SIGBUS), "signal: 7 (SIGBUS)", "it crashed with an access violation"},
      {ExitStatus::signaled(SIGTERM), "signal: 15 (SIGTERM)", "it was interrupted"},
      {ExitStatus::signaled(SIGUSR1), "signal: 10 (SIGUSR1)", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(process::status_text(c.status), c.text);
    const auto explanation = process::status_explanation(c.status);
    // A missing explanation is checked as an empty result, since not every failure has a known
    // cause.
    if (c.explanation == nullptr) {
      EXPECT_FALSE(explanation) << c.text;
    } else {
      EXPECT_EQ(explanation, c.explanation) << c.text;
    }
  }
  // The two runtime texts name the runtime to reinstall.
  EXPECT_NE(process::status_explanation(ExitStatus::exited(0xC000007B))->find("2015-2022"), std::string::npos);
  EXPECT_NE(process::status_explanation(ExitStatus::exited(0xC0000135))->find("not found"), std::string::npos);
}

}  // namespace
