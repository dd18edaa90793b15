// The environment conversion over the synthetic sequel storage of the tests, held in memory: the whole
// recipe from nothing (four models with LODs and sockets, the authored cathedral fine and coarse, two
// terrain materials with a height map, written and committed), the same again when every model is
// taken over from the previous run, and the authored cathedral alone at both levels of detail.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "cathedral/cathedral.hpp"
#include "environment/convert.hpp"
#include "fixtures/v2a_environment/environment_storage.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = fixtures::v2a_environment;
using Bytes = std::vector<std::uint8_t>;
using v2a_convert::storage::Result;

// The fixture storage: reads and flat images straight from memory, no archive tool.
class MemoryStorage final : public v2a_convert::storage::AssetAccess {
 public:
  MemoryStorage() {
    const fx::Storage s = fx::environment_storage();
    for (const auto& [path, bytes] : s.files) {
      const std::string name = *v2a_convert::storage::normalize_archive_name(path);
      files_[name] = bytes;
      names_.insert(name);
    }
  }
  Result<Bytes> read(std::string_view name) override { return find(name); }
  Result<Bytes> granny(std::string_view name) override { return find(name); }
  Result<const v2a_convert::storage::Listing*> listing() override { return &names_; }
  Result<void> prefetch(std::span<const std::string>) override { return {}; }

 private:
  Result<Bytes> find(std::string_view name) {
    auto normal = v2a_convert::storage::normalize_archive_name(name);
    if (!normal) return std::unexpected(normal.error());
    const auto it = files_.find(*normal);
    if (it == files_.end()) return std::unexpected(v2a_convert::Error("missing " + *normal));
    return it->second;
  }
  std::map<std::string, Bytes> files_;
  v2a_convert::storage::Listing names_;
};

fs::path scratch(const char* name) {
  return fs::temp_directory_path() / (std::string("v2a_env_bench_") + name + "_" + std::to_string(::getpid()));
}

void BM_EnvironmentFromNothing(benchmark::State& state) {
  MemoryStorage storage;
  const std::string recipe = fx::environment_recipe();
  const fs::path glb = scratch("cold");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(glb);
    state.ResumeTiming();
    auto manifest = v2a_convert::environment::convert_environment(storage, recipe, "fx-1", 1024, glb);
    if (!manifest) state.SkipWithError(manifest.error().text.c_str());
    benchmark::DoNotOptimize(manifest);
  }
  fs::remove_all(glb);
}
BENCHMARK(BM_EnvironmentFromNothing)->Unit(benchmark::kMillisecond);

void BM_EnvironmentReusingModels(benchmark::State& state) {
  MemoryStorage storage;
  const std::string recipe = fx::environment_recipe();
  const fs::path glb = scratch("warm");
  fs::remove_all(glb);
  (void)v2a_convert::environment::convert_environment(storage, recipe, "fx-1", 1024, glb);
  for (auto _ : state) {
    auto manifest = v2a_convert::environment::convert_environment(storage, recipe, "fx-1", 1024, glb);
    if (!manifest) state.SkipWithError(manifest.error().text.c_str());
    benchmark::DoNotOptimize(manifest);
  }
  fs::remove_all(glb);
}
BENCHMARK(BM_EnvironmentReusingModels)->Unit(benchmark::kMillisecond);

void BM_Cathedral(benchmark::State& state) {
  MemoryStorage storage;
  const auto level = static_cast<std::uint32_t>(state.range(0));
  std::uint64_t triangles = 0;
  for (auto _ : state) {
    auto built = v2a_convert::cathedral::convert_cathedral(level, storage, 1024);
    if (!built) state.SkipWithError(built.error().text.c_str());
    triangles = built ? built->triangles : 0;
    benchmark::DoNotOptimize(built);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_Cathedral)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
