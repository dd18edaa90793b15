// Loading 50 baked impostor folders whose models share four 1 MiB textures: the loader with its digest
// cache (each file hashed once) against the same load hashing every file for every folder that names it.
//   host_impostor_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "engine/asset/image.hpp"

namespace {

namespace fs = std::filesystem;
using namespace skarvendel_host::app::v2a_impostor;

// Times load_impostor_manifests over one generated folder tree, with digest caching switched on or
// off by the argument. The first call of fixture() builds the tree before the timed loop, and both
// arguments then read the same files, so the flag is the only difference between them. The
// manifests hold digests of the files as generated, which means that those files must stay
// unchanged until the last run. The tree is removed when the static fixture is destroyed at
// process exit.
constexpr int kFolders = 50;
constexpr int kTextures = 4;

// The folders, written once per process below the temporary folder.
struct Fixture {
  fs::path root = fs::temp_directory_path() / ("skarvendel-impostor-bench-" + std::to_string(::getpid()));
  Fixture() {
    fs::create_directories(root / "textures");
    const auto sheet =
        engine::encode_png(engine::Image::new_fill(64, 8 * 64, {9, 9, 9, 255}, engine::TextureFormat::Rgba8Unorm));
    std::map<std::string, TextureSource> textures;
    for (int t = 0; t < kTextures; ++t) {
      const std::string path = "textures/shared" + std::to_string(t) + ".png";
      // The temporary stream closes at the end of this statement, so the digest below reads a
      // complete file. The fill letter runs from 'a' to 'd', which gives four different digests.
      std::ofstream(root / path, std::ios::binary) << std::string(1 << 20, static_cast<char>('a' + t));
      FileDigests once(root);
      textures["t" + std::to_string(t)] = {path, *once.digest(path)};
    }
    for (int i = 0; i < kFolders; ++i) {
      const std::string model = "model" + std::to_string(i) + ".glb";
      std::ofstream(root / model, std::ios::binary) << "glTF model " << i;
      FileDigests once(root);
      Manifest m;
      m.version = 1;
      m.model = model;
      m.source_sha256 = *once.digest(model);
      m.cell_px = 64;
      m.extent_world = 2;
      m.ground_pivot_px = {32, 60};
      m.model_scale = 1;
      // The 1 and 8 match the 64 x 512 sheet cut into 64 px cells.
      m.clips = {{"walk", "walk.png", 1.0f, 1, 8, true}};
      // Each manifest names all four textures: uncached, that is 50 x 4 = 200 hashes of 1 MiB per
      // load, against 4.
      m.textures = textures;
      const fs::path folder = root / "impostors" / ("unit" + std::to_string(i));
      fs::create_directories(folder);
      std::ofstream(folder / "walk.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(sheet->data()), static_cast<std::streamsize>(sheet->size()));
      std::ofstream(folder / "manifest.json", std::ios::binary) << impostor_manifest_text(m);
    }
  }
  ~Fixture() { fs::remove_all(root); }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_LoadImpostors(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  const fs::path& root = fixture().root;
  std::size_t loaded = 0;
  for (auto _ : state) {
    const ImpostorMap map = load_impostor_manifests(root, cached);
    loaded = map.size();
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["impostors"] = static_cast<double>(loaded);
  state.SetLabel(cached ? "digests cached per file" : "every file hashed per folder");
}
BENCHMARK(BM_LoadImpostors)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
