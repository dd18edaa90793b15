// Frame time of the host's interface overlay at 1280 x 720 on the Vulkan back-end (lavapipe here) with
// the bytes it uploads per frame, beside a plain SDL streaming texture (software renderer) that shows the
// same frame by uploading it whole. The argument is the side of the square changed each frame (0: a
// still interface; 720: the whole layer changes, as on a full-screen menu fade).
//   host_overlay_bench --benchmark_counters_tabular=true
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"
#include "app/frame/options/host_options.hpp"

namespace {

constexpr std::uint32_t kWidth = 1280, kHeight = 720;

// The classic layer as the core hands it over: RGBA, with the changed rectangle of this frame.
struct Layer {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4);
  HostFrame frame{};
  std::uint32_t serial = 0;
  Layer() {
    frame.version = 7;
    frame.uiWidth = kWidth;
    frame.uiHeight = kHeight;
    frame.uiPixels = pixels.data();
  }
  // Changes a side x side square (full width when side >= kHeight) and records it as dirty.
  void change(std::uint32_t side) {
    ++serial;
    const std::uint32_t w = side >= kHeight ? kWidth : side, h = std::min(side, kHeight);
    const std::uint32_t x0 = (serial * 37) % (kWidth - w + 1), y0 = (serial * 11) % (kHeight - h + 1);
    for (std::uint32_t y = y0; y < y0 + h; ++y)
      std::memset(pixels.data() + (std::size_t{y} * kWidth + x0) * 4, static_cast<int>(serial), std::size_t{w} * 4);
    frame.uiSerial = serial;
    frame.uiDirtyX = x0;
    frame.uiDirtyY = y0;
    frame.uiDirtyWidth = w;
    frame.uiDirtyHeight = h;
  }
};

void BM_HostOverlayFrame(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  engine::App app;
  auto plugins = engine::default_plugins();
  engine::WindowPlugin window;
  window.headless = true;
  plugins.set(std::move(window));
  app.add_plugins(std::move(plugins));
  skarvendel_host::HostOptions options;
  options.offscreen = true;
  options.window_width = kWidth;
  options.window_height = kHeight;
  app.insert_resource(options);
  app.add_plugins(skarvendel_host::app::camera::CameraPlugin{}, skarvendel_host::app::ui_overlay::UiOverlayPlugin{});
  if (auto* r = engine::app_renderer(app)) {
    state.SetLabel(r->adapter().name);
  } else {
    state.SkipWithError("no renderer");
    return;
  }
  Layer layer;
  layer.frame.uiDirtyWidth = kWidth;
  layer.frame.uiDirtyHeight = kHeight;
  auto& upload = app.world().resource_mut<skarvendel_host::app::ui_overlay::UiUpload>();
  skarvendel_host::app::ui_overlay::stage_ui_layer(upload, layer.frame);
  for (int i = 0; i < 3; ++i) app.update();  // start-up, the first whole upload, the node's layout

  std::uint64_t bytes = 0;
  for (auto _ : state) {
    if (side > 0) {
      layer.change(side);
    } else {
      layer.frame.uiDirtyWidth = layer.frame.uiDirtyHeight = 0;
    }
    skarvendel_host::app::ui_overlay::stage_ui_layer(
        app.world().resource_mut<skarvendel_host::app::ui_overlay::UiUpload>(), layer.frame);
    app.update();
    bytes += app.world().resource<skarvendel_host::app::ui_overlay::UiOverlay>().bytes_last_frame;
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HostOverlayFrame)->Arg(0)->Arg(64)->Arg(256)->Arg(720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SdlStreamingTexture(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ABGR8888);
  SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
               : nullptr;
  if (!texture) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  state.SetLabel("SDL software renderer");
  Layer layer;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    if (side > 0) layer.change(side);
    // A streaming texture is locked and refilled whole each frame.
    void* pixels = nullptr;
    int pitch = 0;
    SDL_LockTexture(texture, nullptr, &pixels, &pitch);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      std::memcpy(static_cast<std::uint8_t*>(pixels) + std::size_t(y) * pitch,
                  layer.pixels.data() + std::size_t{y} * kWidth * 4, std::size_t{kWidth} * 4);
    SDL_UnlockTexture(texture);
    bytes += std::uint64_t{kWidth} * kHeight * 4;
    SDL_SetRenderDrawColor(renderer, 3, 3, 4, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
}
BENCHMARK(BM_SdlStreamingTexture)->Arg(0)->Arg(64)->Arg(256)->Arg(720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
