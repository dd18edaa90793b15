#pragma once
// Plays a mixer on SDL's default audio device: stereo floats at the mixer's rate, converted by SDL
// where the device wants another format, rendered on SDL's audio thread.
//   auto out = audio::SdlOutput::open(mixer);   // the device stays open while `out` lives
// Where no device can be opened, SDL's dummy driver takes its place: voices then play out on time,
// unheard, and fallback_reason() says why the device was not used.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "audio/mixer.hpp"

namespace audio {

class SdlOutput {
 public:
  static std::expected<std::unique_ptr<SdlOutput>, std::string> open(std::shared_ptr<Mixer> mixer,
                                                                     std::uint16_t buffer_frames = 1024);
  ~SdlOutput();
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  // The SDL audio driver in use ("pulseaudio", "alsa", "dummy" ...).
  const std::string& driver() const { return driver_; }
  bool is_dummy() const { return driver_ == "dummy"; }
  // Why the default device was not opened; empty when it was.
  const std::string& fallback_reason() const { return fallback_reason_; }
  const std::shared_ptr<Mixer>& mixer() const { return mixer_; }

 private:
  SdlOutput() = default;
  std::shared_ptr<Mixer> mixer_;
  std::uint32_t device_ = 0;
  std::string driver_, fallback_reason_;
};

}  // namespace audio
