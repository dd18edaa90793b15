// The batch form of the baking mode over the same three appearances (two share a GLB with different
// textures), side by side: a fresh batch, whose children (a stub that publishes a prepared pack) each
// bake one pack, against a resumed batch that only verifies the three packs.
//   host_impostor_batch_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tools/impostor_bake/bake_job.hpp"
#include "app/tools/impostor_bake/batch_bake.hpp"
#include "engine/asset/image.hpp"

namespace {

namespace fs = std::filesystem;
namespace ib = skarvendel_host::app::impostor_bake;

struct Folder {
  fs::path root;
  fs::path stub;
};

// The V2A folder, one prepared pack per appearance under templates/, and the stub child that copies the
// pack named in its variant file's name to its --out.
Folder prepare() {
  Folder f;
  f.root = fs::temp_directory_path() / ("skarvendel-batch-bench-" + std::to_string(::getpid()));
  fs::remove_all(f.root);
  fs::create_directories(f.root / "v2a/monsters");
  std::ofstream(f.root / "v2a/monsters/a.glb", std::ios::binary) << "model a";
  std::ofstream(f.root / "v2a/monsters/b.glb", std::ios::binary) << "model b";
  std::ofstream(f.root / "v2a/monsters/red.png", std::ios::binary) << "red";
  const std::string mapping = R"({"entries": [
      {"kind": 1, "glb": "monsters/a.glb", "clips": {"walk": "Walk", "death": "Die"}},
      {"kind": 1, "glb": "monsters/a.glb", "textures": {"skin": "monsters/red.png"}, "clips": {"walk": "Walk", "death": "Die"}},
      {"kind": 1, "glb": "monsters/b.glb", "clips": {"walk": "Walk", "death": "Die"}}]})";
  std::ofstream(f.root / "v2a/mapping.resolved.json") << mapping;
  const auto sheet =
      engine::encode_png(engine::Image::new_fill(8 * 64, 8 * 64, {0, 0, 0, 0}, engine::TextureFormat::Rgba8Unorm));
  const auto appearances = ib::collect_appearances(mapping);
  for (const ib::Appearance& a : *appearances) {
    ib::ImpostorBakeJob job;
    job.out = f.root / "templates" / ib::pack_name(a);
    fs::create_directories(job.out);
    job.model = a.glb;
    job.source_sha256 = *ib::hash_file_inside(f.root / "v2a", a.glb);
    job.cell_px = 64;
    for (const auto& [material, path] : a.textures)
      job.textures[material] = {path, *ib::hash_file_inside(f.root / "v2a", path)};
    for (const char* name : {"Die__once.png", "Walk__loop.png"})
      std::ofstream(job.out / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(sheet->data()), static_cast<std::streamsize>(sheet->size()));
    (void)ib::write_impostor_manifest(
        job, {{"Die", "Die__once.png", 1.0f, 8, 8, false}, {"Walk", "Walk__loop.png", 1.0f, 8, 8, true}});
  }
  f.stub = f.root / "stub.sh";
  std::ofstream(f.stub)
      << "#!/bin/sh\nwhile [ $# -gt 0 ]; do case \"$1\" in --variant-json) v=\"$2\"; shift;; "
         "--out) o=\"$2\"; shift;; esac; shift; done\nn=$(basename \"$v\"); n=${n#.}; n=${n%%.*}\ncp -r "
      << (f.root / "templates").string() << "/$n \"$o\"\n";
  fs::permissions(f.stub, fs::perms::owner_all);
  return f;
}

void BM_Batch(benchmark::State& state) {
  const bool resumed = state.range(0) != 0;
  const Folder f = prepare();
  const std::vector<std::string> fresh = {
      "--all", "--v2a-dir", (f.root / "v2a").string(), "--out", (f.root / "v2a/impostors").string(), "--size", "64"};
  std::vector<std::string> resume = fresh;
  resume.push_back("--resume");
  std::ostringstream sink;
  for (auto _ : state) {
    state.PauseTiming();
    if (!resumed) fs::remove_all(f.root / "v2a/impostors");
    if (resumed && !fs::exists(f.root / "v2a/impostors")) (void)ib::run_batch_bake(fresh, {sink, sink, f.stub});
    if (fs::exists(f.root / "v2a/impostors"))
      for (const auto& e : fs::directory_iterator(f.root / "v2a/impostors"))
        if (e.path().filename().string().starts_with("batch-report-")) fs::remove(e.path());
    state.ResumeTiming();
    const auto result = ib::run_batch_bake(resumed ? resume : fresh, {sink, sink, f.stub});
    if (!result) state.SkipWithError(result.error().c_str());
    sink.str({});
  }
  state.SetLabel(resumed ? "resumed (verify only)" : "fresh (3 child bakes)");
  fs::remove_all(f.root);
}
BENCHMARK(BM_Batch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
