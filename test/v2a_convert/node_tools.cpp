/*
 * Runs node scripts through the shell and hands back their exit code and combined output. A test
 * first asks whether node and the needed module exist, then passes either bytes, which go through
 * a temporary file, or files already on disk. Both routes end in the same command line.
 */
#include "node_tools.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace v2a_test {

namespace fs = std::filesystem;

std::optional<std::string> validator_missing(const std::string& module) {
  // The shell's status is non-zero when node cannot be started, and the redirection keeps the
  // probe out of the test output.
  if (std::system("node --version >/dev/null 2>&1") != 0) return "node is not installed";
  fs::path dir = fs::path(SK_NODE_TOOLS) / "node_modules" / module;
  if (!fs::exists(dir))
    return "the npm module " + module + " is not installed under " SK_NODE_TOOLS " (run scripts/install-deps.sh)";
  return std::nullopt;
}

ToolRun run_script_on(const std::string& script, const std::vector<fs::path>& files) {
  // The script receives the node_modules folder as its first argument and the files after it.
  std::string cmd = "node '" + (fs::path(SK_V2A_TEST_SCRIPTS) / script).string() + "' '" +
                    (fs::path(SK_NODE_TOOLS) / "node_modules").string() + "'";
  for (const fs::path& file : files) cmd += " '" + file.string() + "'";
  cmd += " 2>&1";
  ToolRun run;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
    // Output has been read to its end by now, so the child cannot block on a full pipe. A child
    // ended by a signal gives -1, the same code as when popen fails.
    int status = ::pclose(p);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

ToolRun run_script(const std::string& script, std::span<const std::uint8_t> bytes, const std::string& suffix) {
  static int serial = 0;
  // The process id separates test processes running at once, and the serial separates calls within
  // one process.
  fs::path file =
      fs::temp_directory_path() / ("v2a_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + suffix);
  {
    // The inner scope closes the stream, flushing the bytes to disk before node opens the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ToolRun run = run_script_on(script, {file});
  fs::remove(file);
  return run;
}

}  // namespace v2a_test
