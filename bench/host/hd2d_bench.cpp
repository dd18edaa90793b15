// One frame of the HD 2D mode at 640 x 480 on images of the synthetic HD pack: the classic frame copied
// with the pack's tiles, 20 sprites and the interface composited over it, on 1 and on 8 band threads,
// against copying the classic frame alone. CPU time is the main thread's; with 8 bands it mostly waits.
//   host_hd2d_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <variant>

#include "app/interface/hd2d/hd2d.hpp"
#include "fixtures/hdpack/hd_pack.hpp"

namespace {

namespace fs = std::filesystem;
namespace hd = skarvendel_host::app::hd2d;
namespace pack = morvellian::test::hdpack;

constexpr std::uint32_t kWidth = 640, kHeight = 480;
constexpr std::int32_t kTiles = 1, kSheet = 2, kInterface = 3;

HostHdLayerRecord draw(std::int32_t image, std::uint8_t kind, std::int32_t index, std::array<float, 4> source,
                       std::array<float, 4> destination) {
  HostHdLayerRecord l{};
  l.imageId = image;
  l.kind = kind;
  l.index = index;
  l.translation = -1;
  std::copy(source.begin(), source.end(), l.source);
  std::copy(destination.begin(), destination.end(), l.destination);
  l.light = 0.9f;
  l.opacity = 1;
  std::fill(std::begin(l.tint), std::end(l.tint), 1.0f);
  return l;
}

std::shared_ptr<const hd::HdImage> load(const fs::path& path) {
  auto image = hd::load_rgba_image_file(path.string(), 0, 0, 0);
  if (auto* ok = std::get_if<hd::HdImage>(&image)) return std::make_shared<const hd::HdImage>(std::move(*ok));
  return nullptr;
}

// The pack written once, its three images in the cache, the scene of one town frame.
struct Frame {
  hd::Hd2dTextureCache cache;
  hd::Hd2dScene scene;
  std::vector<std::uint8_t> classic = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4);
  Frame() {
    const fs::path dir = fs::temp_directory_path() / ("hd2d_bench_" + std::to_string(::getpid()));
    pack::WriteHdPack(dir, 3);
    cache[kTiles] = {1, load(dir / pack::PlanTileSets(3)[0].page)};
    cache[kSheet] = {1, load(dir / pack::SpriteClips().front().path)};
    cache[kInterface] = {1, load(dir / "ui" / "interface.png")};
    fs::remove_all(dir);
    for (std::size_t i = 0; i < classic.size(); ++i) classic[i] = static_cast<std::uint8_t>(i * 13 % 251);
    // Diamond tiles over the whole view (64 x 32, overlapping by half), some behind classic pixels.
    std::int32_t n = 0;
    for (int row = -1; row < static_cast<int>(kHeight) / 16 + 1; ++row)
      for (int col = -1; col < static_cast<int>(kWidth) / 64 + 1; ++col, ++n)
        scene.items.push_back(draw(kTiles, 0, n, {64.0f * (n % 4), 32.0f * (n / 4 % 4), 64, 32},
                                   {64.0f * col + (row % 2 ? 32.0f : 0.0f), 16.0f * row, 64, 32}));
    for (int i = 0; i < 20; ++i)  // heroes and monsters at their scale
      scene.items.push_back(
          draw(kSheet, 1, i, {0, 0, 128, 192}, {30.0f + 29.0f * i, 60.0f + 13.0f * (i % 7), 96.0f - 2 * (i % 5), 144}));
    scene.items.push_back(draw(kInterface, 2, 0, {0, 0, 256, 64}, {0, 336, 640, 144}));  // the control panel
    auto belt = draw(0, 3, 1, {}, {200, 350, 240, 30});
    belt.colour = 0xC0202020u;
    scene.items.push_back(belt);
    scene.tile_map = {std::vector<std::uint16_t>(std::size_t{kWidth} * kHeight, 0),
                      kWidth,
                      kHeight,
                      {0, 0, static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight)}};
    for (std::uint32_t y = 200; y < 260; ++y)
      for (std::uint32_t x = 300; x < 340; ++x) scene.tile_map.texels[std::size_t{y} * kWidth + x] = 200;
  }
};

Frame& frame() {
  static Frame f;
  return f;
}

void BM_ClassicCopy(benchmark::State& state) {
  Frame& f = frame();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out.assign(f.classic.begin(), f.classic.end());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ClassicCopy)->Unit(benchmark::kMillisecond);

void BM_HdFrame(benchmark::State& state) {
  Frame& f = frame();
  const auto bands = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out.assign(f.classic.begin(), f.classic.end());
    if (!hd::hd2d_composite_bands(out, kWidth, kHeight, f.scene, f.cache, bands)) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["items"] = static_cast<double>(f.scene.items.size());
}
BENCHMARK(BM_HdFrame)->Arg(1)->Arg(8)->ArgName("bands")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
