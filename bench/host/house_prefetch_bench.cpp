// The converted town's start-up work, each beside its reference:
//   the doorway scan of a cottage GLB (10 x 8 units, a front wall with one doorway, written by the
//   converter's GLB builder) against a plain read of the same file's JSON chunk;
//   the terrain prefetch of twelve 256 x 256 ground maps on the bounded pool against the same decodes on
//   one thread.
//   host_house_prefetch_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "app/look/v2a_env_art/house_scans.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "engine/asset/image.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"

namespace {

namespace art = skarvendel_host::app::v2a_env_art;
namespace fs = std::filesystem;

struct Files {
  fs::path dir = fs::temp_directory_path() / ("house_prefetch_bench_" + std::to_string(::getpid()));
  fs::path cottage;
  std::vector<fs::path> maps;
  Files() {
    spdlog::set_level(spdlog::level::warn);  // the prefetch's closing line on every iteration
    fs::create_directories(dir);
    fixtures::gltf_scenes::HouseWall wall;
    wall.gaps = {{0.0f, 1.2f, 2.6f}};
    cottage = dir / "cottage.glb";
    write(cottage, fixtures::gltf_scenes::house_glb("frontcottages_cottage_a", {-5, 0, -4}, {5, 4, 4}, wall));
    for (int m = 0; m < 12; ++m) {
      engine::Image image = engine::Image::new_fill(256, 256, {0, 0, 0, 255}, engine::TextureFormat::Rgba8UnormSrgb);
      for (std::size_t i = 0; i < image.data->size(); ++i)
        (*image.data)[i] = static_cast<std::uint8_t>((i * 2654435761u >> 13) + m * 17);
      maps.push_back(dir / ("map_" + std::to_string(m) + (m % 3 == 1 ? "_nrm" : m % 3 == 2 ? "_orm" : "") + ".png"));
      write(maps.back(), *engine::encode_png(image));
    }
  }
  ~Files() { fs::remove_all(dir); }
  static void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
};

const Files& files() {
  static Files f;
  return f;
}

skarvendel_host::app::v2a_env::EnvModel cottage_model() {
  skarvendel_host::app::v2a_env::EnvModel m{"cottage.glb", {-5, 0, -4}, {5, 4, 4}, {}};
  m.contract.emplace();
  m.contract->sockets.push_back({"doorway_spill", {0, 1.9f, 4.18f}, {0, 0, 1}, "doorway", {}});
  return m;
}

void BM_DoorwayScan(benchmark::State& state) {
  const auto model = cottage_model();
  for (auto _ : state) benchmark::DoNotOptimize(art::scan_doorway_opening(files().cottage, model));
}
BENCHMARK(BM_DoorwayScan);

// The reference: the file read and its JSON chunk parsed, nothing walked.
void BM_GlbJsonRead(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(files().cottage, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    benchmark::DoNotOptimize(nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + length));
  }
}
BENCHMARK(BM_GlbJsonRead);

void prefetch_maps(benchmark::State& state, std::size_t decoders) {
  const art::GroundLoader decode = [](const fs::path& p, bool colour) -> std::optional<art::GroundImage> {
    auto image = art::load_ground_image(p, colour);
    return image ? std::optional(std::move(*image)) : std::nullopt;
  };
  for (auto _ : state) {
    std::vector<art::PrefetchKey> keys;
    for (std::size_t m = 0; m < files().maps.size(); ++m) keys.push_back({files().maps[m], m % 3 == 0});
    art::run_terrain_prefetch(art::plan_prefetch_slots(keys), decode, decoders);
    for (const art::PrefetchKey& k : keys) benchmark::DoNotOptimize(art::prefetch_take_image(k.path, k.colour));
  }
  state.counters["decoders"] = static_cast<double>(std::min(decoders, files().maps.size()));
}
void BM_TerrainPrefetchPool(benchmark::State& state) { prefetch_maps(state, art::terrain_decoder_limit()); }
void BM_TerrainPrefetchOneThread(benchmark::State& state) { prefetch_maps(state, 1); }
BENCHMARK(BM_TerrainPrefetchPool)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainPrefetchOneThread)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
