/*
 * Checks how a child process is run and how its output and exit become messages. The first tests
 * feed fixed lines and statuses to the text functions; the later ones start real `/bin/sh`
 * children through `run_child_process`. There `shell` builds the request, `TestContext` collects
 * the log messages and carries the cancel request, and `failure_of` turns the outcome into one
 * string to compare. The scripts need a POSIX shell, and one test also reads `/proc`.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "jobs/child_process.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::jobs;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::TestContext;
namespace fs = std::filesystem;

// The script travels as a single argument after `-c`, so no extra quoting layer is added. The last
// member stays empty; the environment test fills in its overrides afterwards.
ChildRequest shell(const fs::path& folder, std::string script) {
  return ChildRequest{"/bin/sh", {"-c", std::move(script)}, folder, {}};
}

// Gives success a text of its own, so a run that unexpectedly succeeds fails the comparison
// readably and `error()` is not touched without an error.
std::string failure_of(const launcher::Result<std::vector<std::string>>& ran) {
  return ran ? "(success)" : ran.error().text;
}

TEST(ChildOutput, FailureMarkers) {
  struct Case {
    const char* line;
    bool reports;
  };
  // `FAIL` counts only as a separate word with something after it. A count must be non-zero and
  // stand directly before `problems` or `failed`, which is why `3 mapping problems` does not
  // report. 18446744073709551616 is 2 to the power of 64, one too many for an unsigned 64-bit
  // number, and is not taken as a count. The em space literal is split because the `f` of `failed`
  // would otherwise be read as another digit of the hex escape.
  const Case cases[] = {
      {"FAIL units/knight.json: no skeleton", true},
      {"FAIL", false},
      {"FAILED units", false},
      {"3 problems", true},
      {"  +3\tproblems ", true},
      {"0 problems", false},
      {"3 mapping problems", false},
      {"mapping: 2 failed", true},
      {"models: 12 converted, 1 failed", true},
      {"0 failed", false},
      {"failed", false},
      {"x failed", false},
      {"18446744073709551616 failed", false},
      {"1\xE2\x80\x83"
       "failed",
       true},  // an em space separates words too
  };
  for (const Case& c : cases) EXPECT_EQ(reports_failures(c.line), c.reports) << c.line;
}

TEST(ChildOutput, TheSummaryKeepsTheLastErrorAndTheLastOrdinaryLine) {
  OutputSummary summary;
  // The progress line `[2/4] env` comes after `last ordinary` and must not replace it. The error
  // line sits in the middle and must survive the lines that follow it.
  for (const char* line : {"[1/4] units", "first ordinary", "v2a-convert: error: mapping broken", "Converted knight",
                           "Reusing complete model imp", "mapping: 3 resolved", "last ordinary", "[2/4] env"}) {
    note_output_line(summary, line);
  }
  EXPECT_EQ(summary.last_error_line, "v2a-convert: error: mapping broken");
  EXPECT_EQ(summary.last_other_line, "last ordinary");
  // A later error replaces the earlier one, and the marker is also found at the very start of a
  // line, without a program name before it.
  note_output_line(summary, "error: disk full");
  EXPECT_EQ(summary.last_error_line, "error: disk full");
}

TEST(ChildOutput, ExitStatusTexts) {
  struct Case {
    fs::path program;
    process::ExitStatus status;
    const char* text;
  };
  // Small codes print in decimal, the large Windows status values in hex, with an explanation only
  // where one is known: 0xc000013a and 0x80000003 get none. SIGSEGV shares its wording with
  // 0xc0000005. Only the file name of the program is shown, except for `/`, which has no file name
  // and so appears whole.
  const Case cases[] = {
      {"/opt/tools/bin/v2a-convert.exe", process::ExitStatus::exited(1), "v2a-convert.exe exited with exit code: 1"},
      {"bin/v2a-convert.exe", process::ExitStatus::exited(0xC0000135),
       "v2a-convert.exe exited with exit code: 0xc0000135 (a required DLL was not found; install the Microsoft Visual "
       "C++ 2015-2022 x64 Redistributable)"},
      {"v2a-convert.exe", process::ExitStatus::exited(0xC000007B),
       "v2a-convert.exe exited with exit code: 0xc000007b (a DLL is for the wrong architecture or damaged; reinstall "
       "the Microsoft Visual C++ 2015-2022 x64 Redistributable)"},
      {"game", process::ExitStatus::exited(0xC000009A),
       "game exited with exit code: 0xc000009a (the system ran out of memory)"},
      {"game", process::ExitStatus::exited(0xC0000005),
       "game exited with exit code: 0xc0000005 (it crashed with an access violation)"},
      {"game", process::ExitStatus::exited(0xC000013A), "game exited with exit code: 0xc000013a"},
      {"game", process::ExitStatus::exited(0x80000003), "game exited with exit code: 0x80000003"},
      {"game", process::ExitStatus::signaled(SIGSEGV),
       "game exited with signal: 11 (SIGSEGV) (it crashed with an access violation)"},
      {"/", process::ExitStatus::exited(2), "/ exited with exit code: 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_child_failure(c.program, c.status), c.text);
}

TEST(ChildProcess, AFailureNamesTheErrorLineOrEndsWithTheLastLines) {
  const TempDir dir("failures");
  TestContext t;
  // Only bookkeeping lines: no detail, and the last eight lines.
  auto ran = run_child_process(
      shell(dir.path(),
            "echo mapping: a; for i in 1 2 3 4 5 6 7 8 9; do echo \"[$i/9]\"; done; echo Converted x; exit 1"),
      t.context);
  // Eleven lines are printed, so `mapping: a`, `[1/9]` and `[2/9]` fall out of the eight that are
  // kept.
  EXPECT_EQ(failure_of(ran),
            "sh exited with exit code: 1 without an error message.\n[3/9]\n[4/9]\n[5/9]\n[6/9]\n[7/9]\n[8/9]\n[9/9]\n"
            "Converted x");
  ran = run_child_process(shell(dir.path(), "echo 'v2a-convert: error: no storage'; echo later ordinary; exit 3"),
                          t.context);
  // The error line leads the message although an ordinary line came later. It appears a second
  // time because the closing lines are quoted unfiltered.
  EXPECT_EQ(
      failure_of(ran),
      "v2a-convert: error: no storage\nsh exited with exit code: 3.\nv2a-convert: error: no storage\nlater ordinary");
  // `$$` is the shell's own process id, so the child itself dies from the signal. Without an error
  // line, the last ordinary line becomes the detail.
  ran = run_child_process(shell(dir.path(), "echo only ordinary; kill -SEGV $$"), t.context);
  EXPECT_EQ(failure_of(ran),
            "only ordinary\nsh exited with signal: 11 (SIGSEGV) (it crashed with an access violation).\nonly ordinary");
  // Exit code 0 with a failure marker.
  ran = run_child_process(shell(dir.path(), "echo 'FAIL units/imp.json'; echo done"), t.context);
  // The marker alone turns a run with exit code 0 into a failure, and the harmless `done` after it
  // does not clear it.
  EXPECT_EQ(failure_of(ran),
            "Importer reported failed conversions or unresolved mapping problems; previous installation preserved");
}

TEST(ChildProcess, LinesAreCutCleanedAndTheTailKept) {
  const TempDir dir("lines");
  TestContext t;
  // Produces 74 lines: 70 numbered ones, one of 10000 bytes, and three with awkward endings or
  // bytes.
  auto ran =
      run_child_process(shell(dir.path(),
                              "i=0; while [ $i -lt 70 ]; do echo line$i; i=$((i+1)); done;"
                              "head -c 10000 /dev/zero | tr '\\0' y; echo;"
                              "printf 'two returns\\r\\r\\n'; printf 'bad \\377 byte\\n'; printf 'no final line feed'"),
                        t.context);
  ASSERT_TRUE(ran) << ran.error().text;
  // The result keeps the last 64 of the 74 lines, so `line0` to `line9` are gone and index 0 holds
  // `line10`.
  ASSERT_EQ(ran->size(), 64u);
  EXPECT_EQ((*ran)[0], "line10");
  EXPECT_EQ((*ran)[59], "line69");
  // The long line is cut to 4096 bytes and its remainder is dropped, not passed on as further
  // lines; otherwise the following indexes would shift.
  EXPECT_EQ((*ran)[60], std::string(4096, 'y'));
  EXPECT_EQ((*ran)[61], "two returns");
  // The single byte 0xFF is not valid UTF-8 and is replaced by U+FFFD, which takes three bytes.
  EXPECT_EQ((*ran)[62], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ((*ran)[63], "no final line feed");
  const auto logs = t.take_logs();
  // One `Running` line plus all 74 output lines: the limit of 64 applies to the returned lines,
  // not to the log messages.
  ASSERT_EQ(logs.size(), 75u);
  EXPECT_TRUE(logs[0].starts_with("Running /bin/sh -c i=0; while")) << logs[0];
  EXPECT_EQ(logs.back(), "no final line feed");
}

TEST(ChildProcess, TheImportLogHoldsEveryLineAndTheFailurePointsAtIt) {
  const TempDir dir("import-log");
  auto log = ImportLog::create(dir / "v2a-convert.log");
  ASSERT_TRUE(log) << log.error().text;
  TestContext t;
  // The second line goes to standard error, yet the log below must hold it after `one`, in the
  // order written.
  auto ran = run_child_process(shell(dir.path(), "echo one; echo two >&2; exit 0"), t.context, *log);
  ASSERT_TRUE(ran);
  ran = run_child_process(shell(dir.path(), "echo three; exit 4"), t.context, *log);
  // With a log at hand the message names its path where the other failures quote the last lines.
  EXPECT_EQ(failure_of(ran), "three\nsh exited with exit code: 4. Full log: " + (dir / "v2a-convert.log").string());
  const std::string folder = dir.path().string();
  // Both runs write to the same log, the second below the first. `log` is still open here, so the
  // text must reach the disk without waiting for it to be closed.
  EXPECT_EQ(read_text(dir / "v2a-convert.log"),
            "\nRunning /bin/sh -c echo one; echo two >&2; exit 0\n(working folder " + folder +
                ")\none\ntwo\n"
                "Finished successfully\n"
                "\nRunning /bin/sh -c echo three; exit 4\n(working folder " +
                folder +
                ")\nthree\n"
                "sh exited with exit code: 4\n");
}

TEST(ChildProcess, StartFailuresAndEarlyCancels) {
  const TempDir dir("start");
  TestContext t;
  auto ran = run_child_process(ChildRequest{dir / "bin" / "v2a-convert.exe", {"ui"}, dir.path(), {}}, t.context);
  EXPECT_EQ(failure_of(ran), "Cannot start " + (dir / "bin" / "v2a-convert.exe").string() +
                                 ": No such file or directory (os error 2). Re-extract the full package; if antivirus "
                                 "quarantined it, restore it or allow it.");
  // The program exists and only the working folder is missing, so the message has to say that
  // entering it failed. Just the start of the text is fixed.
  ran = run_child_process(ChildRequest{"/bin/sh", {"-c", "true"}, dir / "missing", {}}, t.context);
  EXPECT_NE(failure_of(ran).find("Cannot start /bin/sh: cannot enter"), std::string::npos) << failure_of(ran);

  t.context.cancel.request_stop();
  // Empties what the earlier attempts logged, so the final check speaks only for the cancelled
  // run.
  t.take_logs();
  ran = run_child_process(shell(dir.path(), "touch started"), t.context);
  EXPECT_EQ(failure_of(ran), "Cancelled; the existing installation was preserved");
  // The script would have left this file behind, so its absence shows that the child never ran.
  EXPECT_FALSE(fs::exists(dir / "started"));
  EXPECT_TRUE(t.take_logs().empty());
}

TEST(ChildProcess, NothingTheChildStartedOutlivesTheRun) {
  // The helper holds the output pipe open: the run still ends with the child, and the helper with it.
  const TempDir dir("helpers");
  TestContext t;
  const auto started = std::chrono::steady_clock::now();
  auto ran = run_child_process(shell(dir.path(), "sleep 60 & echo helper $!; exit 0"), t.context);
  ASSERT_TRUE(ran) << ran.error().text;
  // The bound is half of the helper's 60 seconds: a run that waited for the pipe to close would
  // exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_EQ(ran->size(), 1u);
  // Skips the seven characters of `helper ` to reach the process id that the shell printed from
  // `$!`.
  const pid_t helper = std::stoi(ran->front().substr(7));
  EXPECT_TRUE(launcher::test::ends_soon(helper)) << "the helper " << helper << " outlived the run";
}

TEST(ChildProcess, AMillionLinesNeverBlockTheJob) {
  const TempDir dir("million");
  TestContext t;  // nobody drains: the channel fills after 128 messages
  const auto started = std::chrono::steady_clock::now();
  auto ran = run_child_process(shell(dir.path(), "seq 1 1000000"), t.context);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2));
  // The returned lines do not depend on the channel, so the last line arrives even though its log
  // message was dropped.
  EXPECT_EQ(ran->back(), "1000000");
  EXPECT_EQ(t.messages.size(), 128u);
  // The `Running` line and a million output lines make 1000001 messages; 128 fit, which leaves
  // 999873 counted as omitted.
  EXPECT_EQ(t.context.omitted.load(), 1000000u + 1 - 128) << "every line that found the channel full is counted";
}

TEST(ChildProcess, EnvironmentOverridesAndTheLaunchersFolderInPath) {
  const TempDir dir("environment");
  TestContext t;
  auto path = child_path_environment();
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].first, "PATH");
  // Resolves to the folder of the running test program, which must come first in `PATH`, ahead of
  // the separator and the remaining entries.
  const fs::path own = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_TRUE(path[0].second.starts_with(own.string() + ":")) << path[0].second;
  ChildRequest request = shell(dir.path(), "echo \"$SK_IMPORT_TEST|$PATH\"; pwd");
  request.environment = {{"SK_IMPORT_TEST", "set"}, path[0]};
  auto ran = run_child_process(request, t.context);
  ASSERT_TRUE(ran) << ran.error().text;
  ASSERT_EQ(ran->size(), 2u);
  EXPECT_EQ((*ran)[0], "set|" + path[0].second);
  // The temporary folder may be reached through a symbolic link, so the expected path is resolved
  // before it is compared with the output of `pwd`.
  EXPECT_EQ((*ran)[1], fs::canonical(dir.path()).string());
}

}  // namespace
