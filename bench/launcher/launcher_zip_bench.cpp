// The HD archive extraction, with its whole-archive check first, against Python's zipfile.extractall
// of the same archive: 2,000 deflated entries of 100 KiB (200 MiB unpacked) in 20 folders, written
// once by zipfile. Each run extracts into a fresh folder; the Python run includes its start-up.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "jobs/hd_install.hpp"
#include "launcher/job_fixture.hpp"
#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;

void python(const std::string& script, const std::vector<std::string>& args) {
  process::Command command;
  command.program = SK_PYTHON3;
  command.args = {"-c", script};
  command.args.insert(command.args.end(), args.begin(), args.end());
  const auto ran = process::run(command);
  if (!ran || !ran->status.success()) std::abort();
}

const fs::path& archive() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "sk-launcher-zip-bench/pack.zip";
    fs::remove_all(p.parent_path());
    fs::create_directories(p.parent_path());
    // Half random, half repeated bytes, so that deflate has work both ways.
    python(
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "  for n in range(2000):\n"
        "    z.writestr('hd/d%d/f%d.png' % (n % 20, n), os.urandom(51200) + bytes([n % 256]) * 51200)\n",
        {p.string()});
    return p;
  }();
  return path;
}

fs::path fresh_target() {
  const fs::path target = archive().parent_path() / "out";
  fs::remove_all(target);
  fs::create_directories(target);
  return target;
}

void BM_ExtractHdZip(benchmark::State& state) {
  const fs::path& zip = archive();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = fresh_target();
    state.ResumeTiming();
    launcher::test::TestContext job;
    if (!launcher::jobs::extract_hd_zip(zip, target, job.context)) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * 2000 * 102400);
}
BENCHMARK(BM_ExtractHdZip)->Unit(benchmark::kMillisecond);

void BM_PythonExtractAll(benchmark::State& state) {
  const fs::path& zip = archive();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = fresh_target();
    state.ResumeTiming();
    python("import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n",
           {zip.string(), target.string()});
  }
  state.SetBytesProcessed(state.iterations() * 2000 * 102400);
}
BENCHMARK(BM_PythonExtractAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
