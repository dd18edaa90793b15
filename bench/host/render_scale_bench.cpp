// A 3840 x 2160 offscreen frame on lavapipe, side by side: the view drawn natively (Arg 0), at the auto
// render scale (2048 x 1152) with its sharpened upscale composite (Arg 1), and the composite's own cost
// (the same reduced view with nothing drawn into it but its clear): sharpened (Arg 2) and bilinear (Arg 3). The "view" is a full-size image node
// drawn by the main camera, whose cost grows with its target's pixels as a 3D pass's does. Skipped
// without a Vulkan adapter.
//   host_render_scale_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/look/render_scale/render_scale.hpp"
#include "host_bench_app.hpp"

namespace {

namespace rs = skarvendel_host::app::render_scale;

void BM_RenderScale4k(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  auto a = host_bench::headless_host_app(gpu::Backends::vulkan());
  const gpu::Renderer* renderer = engine::app_renderer(*a);
  if (!renderer || renderer->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  auto& options = a->world().resource_mut<skarvendel_host::HostOptions>();
  options.window_width = 3840;
  options.window_height = 2160;
  options.render_scale_auto = mode != 0;
  options.render_scale = 1.0f;
  options.upscale_filter = mode == 3 ? skarvendel_host::UpscaleFilter::Bilinear : skarvendel_host::UpscaleFilter::Fsr;
  a->add_plugins(rs::RenderScalePlugin{});
  auto& images = a->world().resource_mut<engine::Assets<engine::Image>>();
  auto output = images.add(engine::Image::new_render_target(3840, 2160, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Image picture =
      engine::Image::new_fill(256, 144, engine::Rgba8{0, 0, 0, 255}, engine::TextureFormat::Rgba8UnormSrgb);
  std::vector<std::uint8_t>& px = *picture.data;
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = static_cast<std::uint8_t>(i * 7), px[i + 1] = 90;
  picture.sampler = engine::ImageSampler::linear();
  auto view = images.add(std::move(picture));
  a->insert_resource(skarvendel_host::app::camera::MainViewTarget{engine::RenderTarget::image(output)});
  engine::Camera cam;
  cam.target = engine::RenderTarget::image(output);
  cam.clear_color = engine::ClearColorConfig::custom(engine::Color::black());
  const ecs::Entity main =
      a->world().spawn(skarvendel_host::app::camera::MainCamera{}, engine::Camera2d{}, std::move(cam));
  if (mode < 2)
    a->world().spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                  .width = engine::Val::percent(100),
                                  .height = engine::Val::percent(100)},
                     engine::ImageNode{view}, engine::UiTargetCamera{main});
  for (int i = 0; i < 3; ++i) a->update();
  for (auto _ : state) a->update();
  const auto& s = a->world().resource<rs::RenderScaleState>();
  state.counters["internal_pixels"] = static_cast<double>(s.internal_width) * s.internal_height;
  state.counters["active"] = s.active ? 1 : 0;
}
BENCHMARK(BM_RenderScale4k)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
