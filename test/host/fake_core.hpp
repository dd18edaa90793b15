#pragma once
// A stand-in for the core's host interface: the entry functions record their calls and answer as the
// test sets them up, so the host's start, driver and overlay can be tested without a game thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostinterface/host_api.hpp"

namespace fake_core {

struct State {
  // HostInit
  bool init_result = true;
  std::optional<std::string> last_error;  // none: HostLastError returns null
  int init_calls = 0;
  std::uint32_t version = 0;
  std::int32_t width = -1, height = -1;
  std::vector<std::string> argv;  // copied during the call
  bool argv_null_terminated = false;
  // HostTick
  int tick_calls = 0;
  std::vector<std::int32_t> elapsed;
  HostTickResult tick_result{1, 0, 0, 0, 0};
  int end_after_ticks = -1;  // ended is set from this tick on (counted from 1)
  // HostGetFrame
  HostFrame frame{};
  std::vector<std::uint8_t> ui_pixels;
  int shutdown_calls = 0;
  // HostGetSoundPath and HostReadAsset: the core's sound paths and the files behind them.
  std::map<std::uint32_t, std::string> sound_paths;
  std::map<std::string, std::vector<std::uint8_t>> assets;
  std::vector<std::string> asset_reads;  // every path HostReadAsset was asked for
};

State& state();
// Resets the state; the frame record gets version 7 and an interface layer of w x h filled by `fill`.
void reset(std::uint32_t ui_width = 8, std::uint32_t ui_height = 4);
// Sets the layer's pixel (x, y) and marks `dirty` as the changed rectangle of the next frame.
void set_ui_dirty(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

}  // namespace fake_core
