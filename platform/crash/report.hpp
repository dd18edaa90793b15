#pragma once
// Crash reports of the launcher and of the host, written only with the user's consent (consent.hpp).
// At start, `start_crash_reports` prepares the run's report event (release, program, system, the command
// line, scrubbed once: scrub.hpp) and catches the fatal signals. A caught signal writes the prepared
// event, with the signal and the stack's return addresses, to a new file in the program's
// "crash-reports" folder and then ends the process with the signal as before. The handler only writes
// prepared bytes and what system calls give (no allocation, no locks), so it is safe to run inside the
// crash: with each address it writes the file it lies in and where that file was loaded, from the
// process's memory map. The next start names the frames from those files' symbols (libdw), scrubs the
// report again and keeps it so before it sends it.
//   Reports are kept as <seconds since 1970, 20 digits>-<event id>.json; at most 20 are kept, the oldest
//   removed first. A report that was sent is renamed to <same stem>.sent.json; pending reports are sent
//   at the next start of the same program, on a thread of their own, and a failed send keeps the file.
//   set_context adds a member to the event's "contexts" (the GPU once the renderer has chosen it); the
//   prepared bytes are rebuilt at once, so a later crash carries it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/consent.hpp"
#include "crash/scrub.hpp"
#include "crash/send.hpp"

namespace crash {

inline constexpr const char* kRelease = "skarvendel@1.6.0-beta.16";
inline constexpr std::size_t kKeptReports = 20;
inline constexpr std::string_view kReportFolderName = "crash-reports";
// A hidden switch for the tests of the crash path, built only into a build with tests: the value "segv"
// makes the program raise SIGSEGV once it has started (the launcher after its first window frame, the
// host once its GPU is described).
inline constexpr const char* kTestCrashVariable = "SKARVENDEL_TEST_CRASH";

struct ReportSetup {
  std::filesystem::path folder;   // the program's "crash-reports" folder
  std::string program;            // "launcher" or "skarvendel_host"
  std::vector<std::string> args;  // the command line after the program name
  EventScrub scrub;
  Endpoint endpoint;
  std::optional<std::filesystem::path> ca_file;
};

// The run's report event before the scrub: the signal's place is filled in by the handler.
nlohmann::json base_event(const ReportSetup& setup, std::string_view event_id);

// The report files of a folder, oldest first; `pending_only` leaves out the sent ones.
std::vector<std::filesystem::path> report_files(const std::filesystem::path& folder, bool pending_only);
// Removes the oldest reports until at most `keep` remain.
void prune_reports(const std::filesystem::path& folder, std::size_t keep);

// "crash-reports" in the program's own folder of the per-user data folder: <local data>/skarvendel/<name>.
std::optional<std::filesystem::path> program_report_folder(std::string_view program_folder_name);

class CrashReports {
 public:
  ~CrashReports();
  CrashReports(const CrashReports&) = delete;
  CrashReports& operator=(const CrashReports&) = delete;
  const std::filesystem::path& folder() const;

 private:
  struct State;
  explicit CrashReports(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend std::unique_ptr<CrashReports> start_crash_reports(ReportSetup setup, const ConsentInputs& consent);
};

// None, and nothing caught or written, unless the consent holds (reports_allowed). With consent: the
// folder is made, old reports pruned to leave room for one more, the fatal signals are caught and the
// pending reports are sent on a thread. Dropping the handle stops catching and waits at most 2 s for the
// sender.
std::unique_ptr<CrashReports> start_crash_reports(ReportSetup setup, const ConsentInputs& consent);

// The start of a program's reports from this process's variables: the consent, the endpoint setting
// (none that parses: no reports), the trusted certificate file and the scrub of the home folder.
std::unique_ptr<CrashReports> start_crash_reports_from_environment(const std::filesystem::path& folder,
                                                                   std::string program, std::vector<std::string> args);

// Names the stack frames of a report that its crash wrote: a frame with the file and load address the crash
// saw gets the function that holds its address ("function", demangled), from that file's own symbols, when
// the file is still the one the crash mapped (its device and inode); the file's device and inode are then
// left out. The report's text after that, scrubbed (the paths the crash wrote were not); none when the
// text is no report or cannot be scrubbed.
std::optional<std::string> name_report_frames(std::string_view report, const EventScrub& scrub);

// Adds or replaces contexts[name] of the current run's event; nothing without a running handle.
void set_context(const std::string& name, const nlohmann::json& value);

// Raises SIGSEGV when the hidden test switch asks for it.
void crash_if_requested();

}  // namespace crash
