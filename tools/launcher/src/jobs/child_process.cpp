/*
 * Runs a child program for a job and reduces its end to either its last output lines or one error
 * text. run_child_process passes a request to process::run, whose line callbacks feed a single
 * RunState that cleans each line and hands it to the import log, the live log, the summary and the
 * tail. Once the run is over, that state and the exit status decide the result, and
 * describe_child_failure and compose_child_failure word a failure. A zero exit status alone is not
 * success, because a line accepted by reports_failures also fails the run.
 */
#include "jobs/child_process.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <deque>

#include "assets/user_dirs.hpp"
#include "files/utf8.hpp"
#include "text/text.hpp"

namespace launcher::jobs {
namespace fs = std::filesystem;
namespace {

// Lines of a failed run shown when there is no full log to point at.
constexpr std::size_t kFailureTailLines = 8;

std::string lossy(const fs::path& path) { return files::lossy_utf8(path.native()); }

// Advice for an exit status: the process layer's for crashes, lack of memory and loader failures
// (and for signals, their POSIX form), except that the launcher words the two runtime hints its own
// way and gives none for an interrupted child.
std::optional<std::string> exit_advice(const process::ExitStatus& status) {
  // The codes below are Windows loader and interrupt statuses, so they are compared only for a
  // normal exit; signals and other codes fall through to the process layer's explanation.
  if (status.kind == process::ExitStatus::Kind::Exited) {
    switch (status.code) {
      case 0xC000007B:
        return "a DLL is for the wrong architecture or damaged; reinstall the Microsoft Visual C++ 2015-2022 x64 "
               "Redistributable";
      case 0xC0000135:
        return "a required DLL was not found; install the Microsoft Visual C++ 2015-2022 x64 Redistributable";
      // Returning here, rather than breaking, keeps status_explanation from adding its own text,
      // so the message ends after the status.
      case 0xC000013A: return std::nullopt;
      default: break;
    }
  }
  return process::status_explanation(status);
}

// A word that does not parse as a number counts as no count, so "0 failed" and "conversions
// failed" both report nothing.
bool nonzero_count(std::string_view word) {
  const auto n = text::unsigned_decimal_64(word);
  return n && *n != 0;
}

// What the line handlers share during one run; they all run on the job thread.
struct RunState {
  // The first two members are references, so the state must not outlive the call that owns the
  // context and the log pointer.
  JobContext& context;
  const std::shared_ptr<ImportLog>& log;
  bool failure_flag = false;
  OutputSummary summary;
  std::deque<std::string> output_tail;

  // Carriage returns go first so that matching and both logs see the bare text. The flag is only
  // ever set, so later good lines cannot undo a reported failure. The tail comes last because it
  // takes the string by move.
  void handle(std::string_view raw) {
    std::string line = files::lossy_utf8(raw);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (reports_failures(line)) failure_flag = true;
    if (log) write_log_line(*log, line);
    note_output_line(summary, line);
    send_log(context, line);
    if (output_tail.size() == kChildTailLines) output_tail.pop_front();
    output_tail.push_back(std::move(line));
  }
};

// A zero error number means there is no system code to show, so the text stands alone; otherwise
// text "T" with number 2 gives "T (os error 2)".
std::string start_error_text(const process::RunError& error) {
  return error.error != 0 ? fmt::format("{} (os error {})", error.text, error.error) : error.text;
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it and the object is made with new.
// An ImportLog therefore exists only around a file that did open, which is why the destructor
// closes it without a null check.
Result<std::shared_ptr<ImportLog>> ImportLog::create(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(os_error_text(errno));
  return std::shared_ptr<ImportLog>(new ImportLog(path, file));
}

ImportLog::~ImportLog() { std::fclose(file_); }

// The lock keeps a text and its newline together when several threads write. Flushing after each
// line hands it to the system at once, so the log can be read during the run and keeps its lines
// if the launcher dies.
void write_log_line(ImportLog& log, std::string_view text) {
  std::lock_guard lock(log.mutex_);
  std::fwrite(text.data(), 1, text.size(), log.file_);
  std::fputc('\n', log.file_);
  std::fflush(log.file_);
}

Result<std::vector<std::string>> run_child_process(const ChildRequest& request, JobContext& context,
                                                   const std::shared_ptr<ImportLog>& log) {
  // A job cancelled before this point starts nothing and leaves no trace in either log.
  if (context.cancelled()) return fail(std::string(kCancelledText));

  std::vector<std::string> shown;
  // Only the displayed copy is decoded; the child receives the original argument bytes.
  for (const std::string& arg : request.args) shown.push_back(files::lossy_utf8(arg));
  const std::string display = fmt::format("Running {} {}", request.program.string(), fmt::join(shown, " "));
  if (log) write_log_line(*log, fmt::format("\n{}\n(working folder {})", display, request.working_folder.string()));
  send_log(context, display);

  process::Command command;
  command.program = request.program;
  command.args = request.args;
  command.working_folder = request.working_folder;
  command.environment = request.environment;
  command.input = process::Input::Null;
  command.output = process::Output::Pipe;
  command.error = process::Output::Pipe;
  command.own_process_group = true;
  command.die_with_parent = true;

  // Both callbacks below capture this local by reference, so it has to be declared before the run
  // and stay alive until process::run returns.
  RunState state{context, log, false, {}, {}};
  process::RunOptions options;
  options.on_output_line = [&](std::string_view line) { state.handle(line); };
  options.on_error_line = [&](std::string_view line) { state.handle(line); };
  options.keep_output = false;
  options.keep_error = false;
  options.cancel = context.cancel.get_token();
  options.max_line = kChildLineLimit;
  options.end_group_with_child = true;

  const auto ran = process::run(command, options);
  // A program that never started has no output or status to report, so this case returns early
  // with advice on the package instead of going through compose_child_failure.
  if (!ran && ran.error().stage == process::RunError::Stage::Start) {
    std::string text = fmt::format(
        "Cannot start {}: {}. Re-extract the full package; if antivirus quarantined it, restore it or allow it.",
        request.program.string(), start_error_text(ran.error()));
    if (log) write_log_line(*log, text);
    return fail(std::move(text));
  }

  // The order matters: without a run result there is no status to read, and a cancelled run is
  // reported as such rather than by the status its stopped child left.
  std::optional<std::string> failure;
  if (!ran) {
    failure = start_error_text(ran.error());
  } else if (ran->cancelled) {
    failure = std::string(kChildCancelledText);
  } else if (!ran->status.success()) {
    failure = describe_child_failure(request.program, ran->status);
  }
  const std::vector<std::string> tail(state.output_tail.begin(), state.output_tail.end());
  if (log) write_log_line(*log, failure ? *failure : "Finished successfully");

  if (failure) {
    // After a cancel request the user gets the short text alone, without output lines or a log
    // path.
    if (context.cancelled()) return fail(std::move(*failure));
    // An error line wins over any other line, even one printed later.
    const auto& detail = state.summary.last_error_line ? state.summary.last_error_line : state.summary.last_other_line;
    return fail(compose_child_failure(*failure, detail, log ? std::optional(log->path()) : std::nullopt, tail));
  }
  if (state.failure_flag) {
    return fail("Importer reported failed conversions or unresolved mapping problems; previous installation preserved");
  }
  return tail;
}

// A path that ends in a separator has no filename part, so the whole path serves as the name.
std::string describe_child_failure(const fs::path& program, const process::ExitStatus& status) {
  const std::string name = program.has_filename() ? lossy(program.filename()) : program.string();
  if (const auto advice = exit_advice(status)) {
    return fmt::format("{} exited with {} ({})", name, process::status_text(status), *advice);
  }
  return fmt::format("{} exited with {}", name, process::status_text(status));
}

// Detail "D" and failure "F" give "D", a line break and "F."; without detail the text is "F
// without an error message." With no log, a tail of 64 lines is shown from index 56, and a tail of
// 8 or fewer is shown whole.
std::string compose_child_failure(std::string_view failure, const std::optional<std::string>& detail,
                                  const std::optional<fs::path>& log_path, const std::vector<std::string>& tail) {
  std::string text =
      detail ? fmt::format("{}\n{}.", *detail, failure) : fmt::format("{} without an error message.", failure);
  if (log_path) {
    text += fmt::format(" Full log: {}", log_path->string());
  } else {
    const std::size_t first = tail.size() > kFailureTailLines ? tail.size() - kFailureTailLines : 0;
    for (std::size_t i = first; i < tail.size(); ++i) text += "\n" + tail[i];
  }
  return text;
}

// "3 problems" counts only as the whole line, while "failed" may end a longer one: "12 converted,
// 2 failed" is true because the word before the last is a nonzero number.
bool reports_failures(std::string_view line) {
  if (line.starts_with("FAIL ")) return true;
  const auto w = text::words(line);
  if (w.size() == 2 && w[1] == "problems" && nonzero_count(w[0])) return true;
  return w.size() >= 2 && w.back() == "failed" && nonzero_count(w[w.size() - 2]);
}

// Each match overwrites the one before, so the last wins. Error lines return early and never
// become the other line, and bookkeeping lines leave the summary unchanged.
void note_output_line(OutputSummary& summary, std::string_view line) {
  if (line.find(": error: ") != std::string_view::npos || line.starts_with("error: ")) {
    summary.last_error_line = std::string(line);
    return;
  }
  for (std::string_view bookkeeping : {"[", "Converted ", "Reusing complete model", "mapping: "}) {
    if (line.starts_with(bookkeeping)) return;
  }
  summary.last_other_line = std::string(line);
}

// With the launcher in /opt/app and PATH=/usr/bin the child gets /opt/app:/usr/bin; with PATH
// unset it gets /opt/app alone.
std::vector<std::pair<std::string, std::string>> child_path_environment() {
  const auto own = assets::running_program_folder();
  if (!own) return {};
  const std::string folder = own->string();
  // A folder that holds the list separator cannot be one entry of the list.
  if (folder.find(':') != std::string::npos) return {};
  const char* inherited = std::getenv("PATH");
  return {{"PATH", inherited != nullptr ? folder + ":" + inherited : folder}};
}

}  // namespace launcher::jobs
