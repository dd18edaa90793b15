#pragma once
// The offline audio capture as the host audio sees it: its state and the hand-over of each frame's sound
// events before they are played. Still least here: no capture is ever started (the capture of scripted
// offscreen runs is not there), so the hand-over does nothing.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostinterface/host_api.hpp"

namespace skarvendel_host::app::audio {

struct OfflineAudioCapture {
  std::uint8_t recording = 0;  // 1 while a capture runs
  struct RequestedFrame {
    std::string path;
    std::uint32_t core_tick = 0;
  };
  std::vector<RequestedFrame> frames;
};

// Records the frame's events into a running capture; nothing unless one runs.
inline void start_native_pcm_capture(OfflineAudioCapture& capture, std::span<const HostSoundEvent> events,
                                     bool core_attached, bool live) {
  if (capture.recording != 1) return;
  (void)events, (void)core_attached, (void)live;
}

}  // namespace skarvendel_host::app::audio
