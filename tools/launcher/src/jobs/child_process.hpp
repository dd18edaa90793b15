// Child programs run by a job (the converter, the game's sound import). A run streams every output
// line, stdout and stderr alike, to the job's live log and to an optional import log, keeps the last
// 64 lines, watches the job's cancel request, and turns an unsuccessful end into one text for the
// user: the program, its exit status, advice for well-known crash and loader codes, the most telling
// output line, and either the full log's path or the last output lines.
//   Lines are cut to 4096 bytes (the rest of an over-long line is dropped), decoded as UTF-8 with
//   invalid sequences replaced, and stripped of trailing carriage returns.
//   The child leads a process group of its own and dies with the job thread; when the run ends, for
//   whatever reason, the rest of its group is killed, so the processes it started never outlive it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "jobs/worker.hpp"
#include "process/process.hpp"

namespace launcher::jobs {

inline constexpr std::size_t kChildLineLimit = 4096;
inline constexpr std::size_t kChildTailLines = 64;
inline constexpr std::string_view kChildCancelledText = "Cancelled; importer and helper processes stopped";

// A text file of output lines shared by the job thread and the line handlers; nothing but the lines
// is written.
class ImportLog {
 public:
  // Creates the file, or empties it.
  static Result<std::shared_ptr<ImportLog>> create(const std::filesystem::path& path);
  ~ImportLog();
  ImportLog(const ImportLog&) = delete;
  ImportLog& operator=(const ImportLog&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  ImportLog(std::filesystem::path path, std::FILE* file) : path_(std::move(path)), file_(file) {}
  friend void write_log_line(ImportLog& log, std::string_view text);

  std::filesystem::path path_;
  std::mutex mutex_;
  std::FILE* file_;
};

// Appends the text and "\n"; write errors are ignored.
void write_log_line(ImportLog& log, std::string_view text);

struct ChildRequest {
  std::filesystem::path program;
  std::vector<std::string> args;  // passed unchanged
  std::filesystem::path working_folder;
  // Added to the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs the program to its end; on success the last output lines, oldest first.
Result<std::vector<std::string>> run_child_process(const ChildRequest& request, JobContext& context,
                                                   const std::shared_ptr<ImportLog>& log = nullptr);

// "{name} exited with {status}" and, for the codes and signals it knows, " ({advice})".
std::string describe_child_failure(const std::filesystem::path& program, const process::ExitStatus& status);
std::string compose_child_failure(std::string_view failure, const std::optional<std::string>& detail,
                                  const std::optional<std::filesystem::path>& log_path,
                                  const std::vector<std::string>& tail);
// True for the lines by which the converter reports failed conversions or mapping problems.
bool reports_failures(std::string_view line);

// The most telling lines of a child's output: the last error line, and the last line that is neither
// an error nor one of the converter's progress and bookkeeping lines.
struct OutputSummary {
  std::optional<std::string> last_error_line;
  std::optional<std::string> last_other_line;
};
void note_output_line(OutputSummary& summary, std::string_view line);

// PATH with the launcher's own folder in front, so that children find what ships beside the launcher;
// no override when that folder cannot be determined or cannot be joined into the list.
std::vector<std::pair<std::string, std::string>> child_path_environment();

}  // namespace launcher::jobs
