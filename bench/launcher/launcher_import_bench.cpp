// The import's own tree walks against the system's tools on the same tree: the tree fingerprint against
// reading every file with cat, and the scanned, checked copy against cp -a. The tree: 2,000 files of
// 16 KiB in 40 folders (31 MiB), written once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/folder_copy.hpp"
#include "jobs/v2a_cache.hpp"
#include "launcher/job_fixture.hpp"
#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;

// Times two pairs of jobs on one generated tree: fingerprinting against reading, and the
// launcher's copy against the system's. The tree is built on the first call and reused by later
// ones. Both copies write to the same sibling folder, which is deleted before each run, and a
// failed copy or shell command aborts the process so that its time is never reported.
const fs::path& tree() {
  static const fs::path root = [] {
    const fs::path r = fs::temp_directory_path() / "sk-launcher-import-bench/tree";
    // Removes the parent, so a tree or copy left by an earlier run can't add files to this one.
    fs::remove_all(r.parent_path());
    const std::string bytes(16384, 'v');
    for (int d = 0; d < 40; ++d) {
      const fs::path folder = r / ("models" + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < 50; ++f)
        std::ofstream(folder / ("m" + std::to_string(f) + ".glb"), std::ios::binary) << bytes;
    }
    return r;
  }();
  return root;
}

void shell(const std::string& script) {
  process::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  const auto ran = process::run(command);
  if (!ran || !ran->status.success()) std::abort();
}

void BM_FingerprintTree(benchmark::State& state) {
  const fs::path& root = tree();
  for (auto _ : state) benchmark::DoNotOptimize(*launcher::jobs::fingerprint_tree(root, {}));
}
BENCHMARK(BM_FingerprintTree)->Unit(benchmark::kMillisecond);

void BM_CatTree(benchmark::State& state) {
  const fs::path& root = tree();
  // The + form of -exec passes many files to each cat, so few processes are started.
  for (auto _ : state) shell("find '" + root.string() + "' -type f -exec cat {} + > /dev/null");
}
BENCHMARK(BM_CatTree)->Unit(benchmark::kMillisecond);

void BM_PlannedCopy(benchmark::State& state) {
  const fs::path& root = tree();
  const fs::path out = root.parent_path() / "copy";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    // A new job context for each copy; making it is part of the timed work.
    launcher::test::TestContext job;
    if (!launcher::jobs::copy_folder_checked(root, out, "bench", job.context)) std::abort();
  }
}
BENCHMARK(BM_PlannedCopy)->Unit(benchmark::kMillisecond);

void BM_CpA(benchmark::State& state) {
  const fs::path& root = tree();
  const fs::path out = root.parent_path() / "copy";
  for (auto _ : state) {
    // The deletion is kept out of the time. It is needed because cp -a would put the tree inside
    // an existing folder, as copy/tree.
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    shell("cp -a '" + root.string() + "' '" + out.string() + "'");
  }
}
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
