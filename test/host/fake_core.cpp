#include "fake_core.hpp"

#include <algorithm>
#include <cstring>

namespace fake_core {

State& state() {
  static State s;
  return s;
}

void reset(std::uint32_t ui_width, std::uint32_t ui_height) {
  State& s = state();
  s = State{};
  s.ui_pixels.resize(std::size_t{ui_width} * ui_height * 4);
  for (std::size_t i = 0; i < s.ui_pixels.size(); ++i) s.ui_pixels[i] = static_cast<std::uint8_t>(i * 13 + 1);
  s.frame.version = 7;
  s.frame.uiSerial = 1;
  s.frame.uiWidth = ui_width;
  s.frame.uiHeight = ui_height;
  s.frame.uiPixels = s.ui_pixels.data();
  s.frame.uiDirtyWidth = ui_width;
  s.frame.uiDirtyHeight = ui_height;
}

void set_ui_dirty(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  State& s = state();
  s.frame.uiDirtyX = x;
  s.frame.uiDirtyY = y;
  s.frame.uiDirtyWidth = w;
  s.frame.uiDirtyHeight = h;
  ++s.frame.uiSerial;
}

}  // namespace fake_core

extern "C" {

bool HostInit(const HostInitConfig* config) {
  auto& s = fake_core::state();
  ++s.init_calls;
  s.version = config->contractVersion;
  s.width = config->width;
  s.height = config->height;
  s.argv.clear();
  for (int i = 0; i < config->argc; ++i) s.argv.emplace_back(config->argv[i]);
  s.argv_null_terminated = config->argv[config->argc] == nullptr;
  return s.init_result;
}

const char* HostLastError() {
  auto& s = fake_core::state();
  return s.last_error ? s.last_error->c_str() : nullptr;
}

HostTickResult HostTick(int32_t elapsedMs, HostTickResult* out) {
  auto& s = fake_core::state();
  ++s.tick_calls;
  s.elapsed.push_back(elapsedMs);
  HostTickResult r = s.tick_result;
  if (s.end_after_ticks >= 0 && s.tick_calls >= s.end_after_ticks) r.ended = 1;
  s.frame.tick = static_cast<uint32_t>(s.tick_calls);
  if (out) *out = r;
  return r;
}

void HostShutdown() { ++fake_core::state().shutdown_calls; }

const HostFrame* HostGetFrame() { return &fake_core::state().frame; }

const char* HostGetSoundPath(uint32_t id) {
  auto& paths = fake_core::state().sound_paths;
  auto it = paths.find(id);
  return it == paths.end() ? nullptr : it->second.c_str();
}

int32_t HostReadAsset(const char* path, void* buffer, uint32_t capacity) {
  auto& s = fake_core::state();
  s.asset_reads.emplace_back(path);
  auto it = s.assets.find(path);
  if (it == s.assets.end()) return 0;
  if (buffer && capacity) std::memcpy(buffer, it->second.data(), std::min<std::size_t>(capacity, it->second.size()));
  return static_cast<int32_t>(it->second.size());
}
void HostSetAdapterName(const char*) {}

}  // extern "C"
