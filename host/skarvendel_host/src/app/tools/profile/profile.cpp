#include "app/tools/profile/profile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "log.hpp"

namespace skarvendel_host::app::profile {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::profile";

struct ProfileState {
  std::shared_ptr<gpu::Renderer> renderer;
  bool gpu_timing = false;
  ProfileWindow window;
  std::uint64_t first_frame = 1;
  std::optional<std::chrono::steady_clock::time_point> last;
};

void profile_frame(ecs::ResMut<ProfileState> state, ecs::OptRes<engine::ShadowMapStats> shadows) {
  auto& s = state.get_mut();
  const auto now = std::chrono::steady_clock::now();
  if (s.last) s.window.add_frame(std::chrono::duration<double, std::milli>(now - *s.last).count());
  s.last = now;
  if (!s.renderer) return;
  if (auto t = s.renderer->pass_timings()) s.window.add_timings(*t);
  if (s.window.frames() < kWindowFrames) return;
  const auto pipelines = s.renderer->pipeline_stats();
  const engine::ShadowMapStats maps = shadows.get() ? *shadows : engine::ShadowMapStats{};
  module_logger(kModule)->info("profile: frames {}-{}: {}; shadow maps drawn {}, kept {}; pipelines {}, {} compiling",
                               s.first_frame, s.first_frame + s.window.frames() - 1, s.window.summary(s.gpu_timing),
                               maps.drawn, maps.kept, pipelines.device_pipelines, pipelines.pending);
  s.first_frame += s.window.frames();
  s.window.reset();
}

}  // namespace

void ProfileWindow::add_timings(const gpu::FrameTimings& t) {
  if (t.frame <= last_serial_) return;
  last_serial_ = t.frame;
  ++timed_;
  gpu_ms_ += t.gpu_ms;
  for (auto& p : t.passes) {
    auto it = std::find_if(passes_.begin(), passes_.end(), [&](auto& e) { return e.first == p.label; });
    if (it == passes_.end())
      passes_.emplace_back(p.label, p.gpu_ms);
    else
      it->second += p.gpu_ms;
  }
}

std::string ProfileWindow::summary(bool gpu_timing) const {
  std::string out = fmt::format("{:.2f} ms a frame", frames_ ? wall_ms_ / frames_ : 0.0);
  if (!gpu_timing) return out + "; GPU not timed (the device has no timestamps)";
  if (!timed_) return out + "; GPU: no timed frame finished";
  out += fmt::format("; GPU {:.2f} ms over {} frames:", gpu_ms_ / timed_, timed_);
  for (std::size_t i = 0; i < passes_.size(); ++i)
    out += fmt::format("{} {} {:.2f}", i ? "," : "", passes_[i].first, passes_[i].second / timed_);
  return out;
}

void ProfileWindow::reset() {
  const auto serial = last_serial_;
  *this = ProfileWindow{};
  last_serial_ = serial;
}

void ProfilePlugin::build(engine::App& app) {
  ProfileState state;
  if (engine::SubApp* sub = app.render_app())
    if (auto* device = sub->world().get_resource<engine::RenderDevice>(); device && device->renderer) {
      state.renderer = device->renderer;
      state.gpu_timing = state.renderer->set_pass_timing(true, gpu::kSampledPassTiming);
    }
  app.insert_resource(std::move(state));
  app.add_systems(engine::Last, ecs::system(&profile_frame, "skarvendel_host::app::profile::profile_frame"));
}

}  // namespace skarvendel_host::app::profile
