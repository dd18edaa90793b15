#pragma once
// The engine plugins the host's app tests and benches run on: the default plugins with a headless window
// and the GPU's Null back-end (or the back-ends given), and for audio tests a fixed 10 ms frame clock with the null audio output, so that
// each frame renders 480 output frames at 48 kHz.
#include <chrono>

#include "engine/audio/audio.hpp"
#include "engine/engine.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"

namespace host_test {

inline constexpr std::uint64_t kAudioFramesPerUpdate = 480;

inline engine::PluginGroup headless_plugins(gpu::Backends backends = gpu::Backends::null()) {
  auto plugins = engine::default_plugins();
  engine::WindowPlugin window;
  window.headless = true;
  plugins.set(std::move(window));
  plugins.set(engine::RenderPlugin{engine::GpuSettings{.backends = backends}});
  return plugins;
}

inline void add_null_audio_on_a_fixed_clock(engine::App& app) {
  engine::ManualTimePlugin clock;
  clock.step = std::chrono::milliseconds(10);
  app.add_plugins(std::move(clock), engine::AudioPlugin{{.kind = engine::AudioOutputKind::Null}});
}

}  // namespace host_test
