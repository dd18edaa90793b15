// The all-models conversion ("mapping-all") over five small units held in memory (skeleton, skinned
// body, combined animations each): with a cold cache, where every model is converted and written, and
// with a warm one, where every model is found complete and taken over and only the resolution runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "command/command.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "fixtures/v2a_model/unit_model.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = fixtures::v2a_model;
using Bytes = std::vector<std::uint8_t>;
using v2a_convert::storage::Result;

// Times convert_all_models over five tiny units that live in a map instead of an archive. The
// storage builds the assets together with the recipe text that names them; Setup writes that
// recipe and a build file into a scratch folder and holds the other arguments of a conversion, and
// its run method is the step being timed. Before each run the benchmarks delete, with the clock
// stopped, either the whole cache or only the resolved mapping.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Names are looked up exactly as given, without normalising, so a request must spell a path just
// as the constructor added it.
class MemoryStorage final : public v2a_convert::storage::AssetAccess {
 public:
  MemoryStorage() {
    for (const char* name : {"bat", "crow", "rat", "wolf", "zombie"}) {
      const std::string unit = std::string("data/hd/character/enemy/") + name;
      // The raw string is split to insert the unit's path, so that the skeleton named in the JSON
      // is the key added below, for example data/hd/character/enemy/bat/skeleton.skeleton.
      add(unit + ".json", bytes(R"({"entities": [{"name": "entity_root", "components": [
        {"type": "SkeletonDefinitionComponent", "filename": ")" +
                                unit + R"(/skeleton.skeleton"}]},
        {"name": "entity_body", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "lit"}]}]})"));
      add(unit + "/skeleton.skeleton", fixtures::grfl::grfl_of(fx::skeleton()));
      add(unit + "/body_lit_lod0.model", fixtures::grfl::grfl_of(fx::body()));
      add(unit + "/animation/combined.animations",
          fixtures::grfl::grfl_of(fx::animation_file({fx::walk(), fx::idle()})));
      // Appends to the animation table that the member's initialiser has already put in place; for
      // bat it adds a monster entry with model "bat" and a [models.bat] table with unit "bat".
      recipe += std::string("[[monster]]\nmodel = \"") + name + "\"\n[models." + name + "]\nunit = \"" + name + "\"\n";
    }
  }
  Result<Bytes> read(std::string_view name) override { return find(name); }
  Result<Bytes> granny(std::string_view name) override { return find(name); }
  Result<const v2a_convert::storage::Listing*> listing() override { return &names_; }
  Result<void> prefetch(std::span<const std::string>) override { return {}; }
  std::string recipe = "[anims.monster]\nwalk = \"walk\"\nstand = \"idle|stand\"\n";

 private:
  // Fills the map and the listing together, so that each listed name can also be read.
  void add(const std::string& name, Bytes b) {
    files_[name] = std::move(b);
    names_.insert(name);
  }
  Result<Bytes> find(std::string_view name) {
    const auto it = files_.find(std::string(name));
    if (it == files_.end()) return std::unexpected(v2a_convert::Error("missing " + std::string(name)));
    return it->second;
  }
  std::map<std::string, Bytes> files_;
  v2a_convert::storage::Listing names_;
};

struct Setup {
  MemoryStorage storage;
  fs::path root, cache, recipe;
  v2a_convert::storage::BuildFile build;
  v2a_convert::command::Conversions conversions = v2a_convert::command::built_conversions();
  std::FILE* messages = std::fopen("/dev/null", "w");

  // The benchmark's name and the process id keep the scratch folders of different setups apart,
  // which matters because each setup deletes its whole folder at both ends.
  explicit Setup(const char* name) {
    root = fs::temp_directory_path() / (std::string("v2a_mapping_bench_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    cache = root / "cache";
    fs::create_directories(root / "Data");
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // conversion reads it.
    std::ofstream(root / "Data/.build.config") << "build-name = bench-1\n";
    build = {v2a_convert::storage::BuildFile::Kind::BuildConfig, root / "Data/.build.config"};
    recipe = root / "mapping.toml";
    std::ofstream(recipe) << storage.recipe;
  }
  ~Setup() {
    std::fclose(messages);
    fs::remove_all(root);
  }
  void run(benchmark::State& state) {
    auto done = v2a_convert::command::convert_all_models(storage, build, conversions, cache, recipe, messages);
    if (!done) state.SkipWithError(done.error().text.c_str());
  }
};

void BM_MappingAllColdCache(benchmark::State& state) {
  Setup s("cold");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(s.cache);
    state.ResumeTiming();
    s.run(state);
  }
}
BENCHMARK(BM_MappingAllColdCache)->Unit(benchmark::kMillisecond);

void BM_MappingAllWarmCache(benchmark::State& state) {
  Setup s("warm");
  // Fills the cache before the clock starts; without this run the first iteration would convert
  // every model.
  s.run(state);
  for (auto _ : state) {
    state.PauseTiming();
    // Only the resolved mapping goes, so it has to be made again while the converted models stay
    // in the cache.
    fs::remove(s.cache / "glb/mapping.resolved.json");
    state.ResumeTiming();
    s.run(state);
  }
}
BENCHMARK(BM_MappingAllWarmCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
