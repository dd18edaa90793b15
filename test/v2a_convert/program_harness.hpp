// The built converter over a synthetic sequel installation: a CASC storage written by the project's
// writer, its Granny files as a storage holds them, read and flattened by the real archive tool behind a
// script that logs every run. Tests that use it define V2A_CONVERT_PROGRAM and V2ATOOL_PROGRAM.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "convert_fixture.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "process/process.hpp"

namespace v2a_convert_test {

// Every file stored under "data:" with "\" separators, as the sequel names them.
inline void write_casc_storage(const fs::path& game, const std::map<std::string, Bytes>& files) {
  fs::remove_all(game);
  fixtures::casc::StorageSpec spec;
  for (const auto& [path, bytes] : files) {
    std::string stored = "data:" + path;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    spec.files.push_back({stored, bytes, fixtures::casc::Frames::zlib, 0, 0});
  }
  fixtures::casc::write_storage(game, spec);
}

// The logging tool script; `before_flattening` runs first when flattening.
inline void write_logging_tool(const fs::path& tool, const fs::path& log, const std::string& before_flattening) {
  write_script(tool, "echo \"$*\" >> '" + log.string() + "'\nif [ \"$2\" = gr2flat ]; then\n" + before_flattening +
                         "\n  :\nfi\nexec '" V2ATOOL_PROGRAM "' \"$@\"");
}

// Runs of the tool since the log was last taken: all of them, and those that flattened.
inline std::pair<long, long> take_tool_runs(const fs::path& log) {
  const std::string text = fs::exists(log) ? read_text(log) : "";
  fs::remove(log);
  long flattened = 0;
  for (std::size_t at = 0; (at = text.find(" gr2flat ", at)) != std::string::npos; ++at) ++flattened;
  return {std::count(text.begin(), text.end(), '\n'), flattened};
}

struct ProgramRun {
  int status = -1;  // the exit code, or minus the signal that ended it
  std::string error;
};

// The converter with the arguments; nothing may go to standard output.
inline ProgramRun run_converter(std::vector<std::string> args) {
  process::Command c;
  c.program = V2A_CONVERT_PROGRAM;
  c.args = std::move(args);
  c.output = process::Output::Pipe;
  c.error = process::Output::Pipe;
  auto r = process::run(c);
  EXPECT_TRUE(r) << r.error().text;
  if (!r) return {};
  EXPECT_EQ(r->output, "");
  const bool exited = r->status.kind == process::ExitStatus::Kind::Exited;
  return {exited ? static_cast<int>(r->status.code) : -r->status.signal, r->error};
}

}  // namespace v2a_convert_test
