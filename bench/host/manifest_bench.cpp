// Reading a generated 5 MB environment manifest into its records, against nlohmann::json::parse of the
// same bytes into a document tree: time per parse, and the peak of heap bytes held during one parse
// (counted by this program's own operator new).
//   host_manifest_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "app/assets/v2a_env/env_manifest.hpp"

namespace {

// Sends two parsers through one template, run(), which measures time and heap growth on the same
// generated text. The replaced operator new and delete feed g_current, the bytes now held, and
// g_peak, their highest value since the last reset. run() resets the peak before each parse and
// reads it afterwards, so only growth above the starting level is reported. The counters are
// atomic because the operators serve every thread in the process.
std::atomic<std::size_t> g_current{0}, g_peak{0};

// A manifest as the converter lays it out: models with contracts, sockets and LODs, materials, and
// level sets with placed models, light anchors and ground layers, to about `bytes` bytes.
std::string generate_manifest(std::size_t bytes) {
  std::string out = R"({"scale":0.75,"models":{)";
  const std::string sha(64, 'c');
  std::size_t i = 0;
  // Models fill the first half. i ends as their count and is the modulus for the placements below,
  // so at least one model must have been written.
  for (; out.size() < bytes / 2; ++i) {
    fmt::format_to(
        std::back_inserter(out),
        R"({}"model_{:05}":{{"glb":"env/models/model_{:05}.glb","bounds_min":[-{}.25,0.0,-1.5],"bounds_max":[{}.25,3.75,1.5],)"
        R"("contract":{{"units":"metres","pivot":"ground_footprint","up":"+Y","forward":"+Z","footprint":[-1.0,-1.5,1.0,1.5],)"
        R"("sockets":[{{"name":"door","at":[0.0,0.0,1.5],"direction":[0.0,0.0,1.0],"purpose":"light","width_m":1.2}},)"
        R"({{"name":"roof","at":[0.0,3.5,0.0],"direction":[0.0,1.0,0.0]}}],)"
        R"("lods":[{{"glb":"env/models/model_{:05}_lod1.glb","triangles":{},"sha256":"{}","distance_tiles":12.5}}],)"
        R"("rt_representation":"triangles"}}}})",
        i ? "," : "", i, i, i % 7 + 1, i % 5 + 1, i, 100 + i, sha);
  }
  out += R"(},"materials":{)";
  for (std::size_t m = 0; m < 200; ++m)
    fmt::format_to(
        std::back_inserter(out),
        R"({}"material_{:03}":{{"albedo":"env/textures/m{:03}_albedo.ktx2","normal":"env/textures/m{:03}_normal.ktx2","orm":null,)"
        R"("repeat_m":2.5,"tint":[0.9,1.0,0.85],"roughness":0.8,"albedo_mean":[0.31,0.29,0.2]}})",
        m ? "," : "", m, m, m);
  out += R"(},"levels":{)";
  // The size is checked only before each set of 200 placements, so the text ends somewhat above
  // the requested size.
  for (std::size_t l = 0; out.size() < bytes; ++l) {
    fmt::format_to(
        std::back_inserter(out),
        R"({}"set_{:03}":{{"ground":[{{"material":"material_001","color":[0.4,0.5,0.3],"noise":0.5}}],"place":[)",
        l ? "," : "", l);
    for (std::size_t p = 0; p < 200; ++p)
      fmt::format_to(
          std::back_inserter(out),
          R"({}{{"model":"model_{:05}","label":"p{}","at":[{}.5,{}.25],"yaw":1.5707964,"scale":1.1,"hide":[[1,2,-3,4]],)"
          R"("lights":[{{"at":[0.0,2.0,1.6],"kind":"doorway"}}]}})",
          p ? "," : "", p % i, p, p, l);
    out += R"(],"levels":[1,2,3]})";
  }
  out += "}}";
  return out;
}

const std::string& manifest() {
  static const std::string text = generate_manifest(5 * 1024 * 1024);
  return text;
}

template <class Parse>
void run(benchmark::State& state, Parse parse) {
  const std::string& text = manifest();
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = g_current.load();
    // Starting from base drops earlier peaks, such as the one left by generating the text. With 6
    // MiB held before and a high mark of 30 MiB, the parse counts as 24 MiB.
    g_peak.store(base);
    auto result = parse(text);
    benchmark::DoNotOptimize(result);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

void BM_ReadEnvManifestRecords(benchmark::State& state) {
  run(state, [](const std::string& text) {
    auto file = skarvendel_host::app::v2a_env::read_env_file(text);
    // A failed read could stop early and look fast, so it ends the program instead.
    if (!file) std::abort();
    return file->models.size();
  });
}
BENCHMARK(BM_ReadEnvManifestRecords)->Unit(benchmark::kMillisecond);

void BM_NlohmannJsonParse(benchmark::State& state) {
  // Only the element count leaves the lambda: the tree is built and freed inside the timed call,
  // and the peak still includes it.
  run(state, [](const std::string& text) { return nlohmann::json::parse(text).size(); });
}
BENCHMARK(BM_NlohmannJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

// Heap accounting: each block carries its size in a 16-byte header.
void* operator new(std::size_t n) {
  // 16 bytes, more than the size alone needs, keep the returned pointer on a 16-byte boundary when
  // malloc's is.
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t now = g_current.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
  // has recorded one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - 16;
  // The header holds the requested size without its own 16 bytes, the same amount that new added.
  g_current.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

BENCHMARK_MAIN();
