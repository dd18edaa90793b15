/*
 * Measures each pass of the `Last` schedule as one frame and gathers wall, GPU and CPU times in a
 * `ProfileWindow` until it holds kWindowFrames frames, then logs two lines and starts the next
 * window. The plugin's build takes the renderer and the render world once and keeps them in
 * `ProfileState`, which the frame system reads on every run. GPU times are averaged over the
 * frames that were timed, CPU stages over all frames of the window.
 */
#include "app/tools/profile/profile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "app/frame/log.hpp"
#include "varnel/scene/systems.hpp"

namespace skarvendel_host::app::profile {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::profile";

struct ProfileState {
  std::shared_ptr<gpu::Renderer> renderer;
  const ecs::World* render = nullptr;  // the render world, run after this one in each update
  bool gpu_timing = false;
  ProfileWindow window;
  std::uint64_t first_frame = 1;
  std::optional<std::chrono::steady_clock::time_point> last;
};

void profile_frame(ecs::ResMut<ProfileState> state, ecs::OptRes<engine::ShadowMapStats> shadows) {
  auto& s = state.get_mut();
  const auto now = std::chrono::steady_clock::now();
  // The first run has no earlier time point and adds no frame, so the first window of 120 fills on
  // run 121.
  if (s.last) s.window.add_frame(std::chrono::duration<double, std::milli>(now - *s.last).count());
  s.last = now;
  // Without a renderer the system ends here and logs nothing.
  if (!s.renderer) return;
  if (auto t = s.renderer->pass_timings()) s.window.add_timings(*t);
  // The ray-traced scene's CPU work of the last render update.
  if (const auto* scene = s.render ? s.render->get_resource<varnel::scene::blas::SceneCpuTimes>() : nullptr) {
    s.window.add_cpu("hierarchies", scene->hierarchies_ms);
    s.window.add_cpu("refits", scene->refits_ms);
    s.window.add_cpu("top level", scene->top_level_ms);
  }
  // The averages are formed only when the window is full; until then the sums just grow.
  if (s.window.frames() < kWindowFrames) return;
  const auto pipelines = s.renderer->pipeline_stats();
  const engine::ShadowMapStats maps = shadows.get() ? *shadows : engine::ShadowMapStats{};
  const std::string cpu = s.window.cpu_summary();
  module_logger(kModule)->info("profile: frames {}-{}: {}; shadow maps drawn {}, kept {}; pipelines {}, {} compiling{}",
                               s.first_frame, s.first_frame + s.window.frames() - 1, s.window.summary(s.gpu_timing),
                               maps.drawn, maps.kept, pipelines.device_pipelines, pipelines.pending,
                               cpu.empty() ? std::string() : "; ray-traced scene CPU ms a frame: " + cpu);
  module_logger(kModule)->info("profile: frames {}-{}: longest frame {:.1f} ms", s.first_frame,
                               s.first_frame + s.window.frames() - 1, s.window.longest_ms());
  // Must come before the reset, which sets frames() to 0: 1 + 120 gives 121 as the next window's
  // first frame.
  s.first_frame += s.window.frames();
  s.window.reset();
}

}  // namespace

void ProfileWindow::add_timings(const gpu::FrameTimings& t) {
  // Serials must rise: an equal or lower one is dropped, and so is serial 0, because last_serial_
  // starts at 0.
  if (t.frame <= last_serial_) return;
  last_serial_ = t.frame;
  ++timed_;
  gpu_ms_ += t.gpu_ms;
  for (auto& p : t.passes) {
    auto it = std::find_if(passes_.begin(), passes_.end(), [&](auto& e) { return e.first == p.label; });
    // Passes that share a label are added together, also within one frame.
    if (it == passes_.end())
      passes_.emplace_back(p.label, p.gpu_ms);
    else
      it->second += p.gpu_ms;
  }
}

void ProfileWindow::add_cpu(std::string_view label, double ms) {
  auto it = std::find_if(cpu_.begin(), cpu_.end(), [&](auto& e) { return e.first == label; });
  if (it == cpu_.end())
    cpu_.emplace_back(std::string(label), ms);
  else
    it->second += ms;
}

// Divides by all frames of the window, also those in which a stage was not added: 12 ms in total
// over 120 frames prints 0.10.
std::string ProfileWindow::cpu_summary() const {
  std::string out;
  for (std::size_t i = 0; i < cpu_.size(); ++i)
    out += fmt::format("{}{} {:.2f}", i ? ", " : "", cpu_[i].first, frames_ ? cpu_[i].second / frames_ : 0.0);
  return out;
}

// A pass missing from some timed frames is still divided by all of them: 3 ms in 5 of 15 timed
// frames prints 1.00.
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
  if (engine::SubApp* sub = app.render_app()) state.render = &sub->world();
  if (engine::SubApp* sub = app.render_app())
    if (auto* device = sub->world().get_resource<engine::RenderDevice>(); device && device->renderer) {
      state.renderer = device->renderer;
      state.gpu_timing = state.renderer->set_pass_timing(true, gpu::kSampledPassTiming);
    }
  app.insert_resource(std::move(state));
  app.add_systems(engine::Last, ecs::system(&profile_frame, "skarvendel_host::app::profile::profile_frame"));
}

}  // namespace skarvendel_host::app::profile
