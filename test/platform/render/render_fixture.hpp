#pragma once
// An app with the engine's plugins up to screenshots on a chosen back-end (with the standard material
// where asked), recording every render error (validation messages included) instead of acting on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset/asset.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"
#include "gpu/null_backend.hpp"

// The cameras' main passes of a recorded frame, in order (other passes, such as shadow maps, left out).
inline std::vector<const gpu::RenderPass*> main_passes(const gpu::NullRenderer::RecordedFrame& frame) {
  std::vector<const gpu::RenderPass*> out;
  for (auto& p : frame.passes)
    if (p.label == "main") out.push_back(&p);
  return out;
}

// Two RGBA8 pictures of one size compared over their colour channels: the largest difference in levels,
// and how many of the first's channels lie above `lit_above`.
struct ChannelDifference {
  int worst = 0, lit = 0;
};
inline ChannelDifference channel_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                            int lit_above) {
  ChannelDifference d;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3) continue;
    d.worst = std::max(d.worst, std::abs(int{a[i]} - int{b[i]}));
    d.lit += a[i] > lit_above;
  }
  return d;
}

// The process's resident memory in MiB (Linux), for checks that frame after frame costs none.
inline std::optional<double> resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return std::nullopt;
}

struct RenderTestApp {
  engine::App app;
  std::shared_ptr<std::vector<engine::RenderError>> errors = std::make_shared<std::vector<engine::RenderError>>();
  std::shared_ptr<std::vector<engine::Image>> captures;  // made by the first capture()

  // with_window: a primary window of 160 x 90; headless_window: no OS window behind it (the test may
  // attach one), otherwise the window plugin opens it.
  explicit RenderTestApp(gpu::Backends backends, bool with_window = false, bool headless_window = true,
                         bool pbr = false) {
    using namespace engine;
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{});
    if (with_window) {
      WindowPlugin w;
      w.headless = headless_window;
      w.primary_window = Window{};
      w.primary_window->resolution.physical_width = 160;
      w.primary_window->resolution.physical_height = 90;
      app.add_plugins(InputPlugin{}, std::move(w));
    }
    app.add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{});
    app.add_plugins(RenderPlugin{GpuSettings{backends, PowerPreference::HighPerformance, true}}, CameraPlugin{},
                    UiPlugin{}, ScreenshotPlugin{});
    if (pbr) app.add_plugins(PbrPlugin{});
    set_render_error_handler(app, [errors = errors](const RenderError& e, ecs::World&) {
      errors->push_back(e);
      return RenderErrorPolicy::Ignore;
    });
  }
  ecs::World& world() { return app.world(); }
  engine::Assets<engine::Image>& images() { return app.world().resource_mut<engine::Assets<engine::Image>>(); }
  engine::Assets<engine::Mesh>& meshes() { return app.world().resource_mut<engine::Assets<engine::Mesh>>(); }
  engine::Assets<engine::StandardMaterial>& materials() {
    return app.world().resource_mut<engine::Assets<engine::StandardMaterial>>();
  }
  gpu::Renderer* renderer() { return engine::app_renderer(app); }
  gpu::NullRenderer* null() { return dynamic_cast<gpu::NullRenderer*>(renderer()); }
  // The n-th camera's main pass of the last recorded frame.
  const gpu::RenderPass& main_pass(std::size_t n = 0) { return *main_passes(null()->frames().back()).at(n); }
  // Spawns a screenshot of the image target, runs a frame and returns what it captured.
  std::optional<engine::Image> capture(const engine::Handle<engine::Image>& target) {
    if (!captures) {
      captures = std::make_shared<std::vector<engine::Image>>();
      app.world().add_observer([list = captures](ecs::On<engine::ScreenshotCaptured> c) { list->push_back(c->image); });
    }
    app.world().spawn(engine::Screenshot::image(target));
    const auto before = captures->size();
    app.update();
    if (captures->size() != before + 1) return std::nullopt;
    return captures->back();
  }
  void expect_no_errors() {
    for (auto& e : *errors) ADD_FAILURE() << "render error: " << e.message;
  }
};
