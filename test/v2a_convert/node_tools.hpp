// Runs the independent validators (node scripts beside the suites) on files the tests write.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace v2a_test {

struct ToolRun {
  int exit_code = -1;
  std::string output;
};

// Why the validators cannot run here, or nothing when node and the named module are present.
std::optional<std::string> validator_missing(const std::string& module);
// Writes the bytes to a temporary file and runs the script (in this folder) on it.
ToolRun run_script(const std::string& script, std::span<const std::uint8_t> bytes, const std::string& suffix);
// Runs the script on the files, all in one run.
ToolRun run_script_on(const std::string& script, const std::vector<std::filesystem::path>& files);

}  // namespace v2a_test
