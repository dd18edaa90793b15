// skarvendel_host: the 3D host of the classic game core.
#include <string>
#include <vector>

#include "crash/report.hpp"
#include "app/host/program/runner.hpp"
#include "app/host/program/sound_import_mode.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Crash reports are decided before anything else, and only with the user's consent.
  std::unique_ptr<crash::CrashReports> crash_reports;
  if (const auto folder = crash::program_report_folder("host"))
    crash_reports = crash::start_crash_reports_from_environment(*folder, "skarvendel_host", args);
  if (skarvendel_host::is_sound_import_mode(args))
    return skarvendel_host::run_sound_import_mode(args, skarvendel_host::program_folder(argc > 0 ? argv[0] : nullptr));
  return skarvendel_host::host_main(argc, argv);
}
