#pragma once
// Plays a mixer on an SDL audio device: floats at the mixer's rate, converted by SDL where the device
// wants another format, rendered on SDL's audio thread.
//   auto out = audio::SdlOutput::open(mixer);   // the device stays open while `out` lives
//   auto out = audio::SdlOutput::open(mixer, 512, {.channels = 6, .device = "USB Audio"});
// The mixer's stereo goes out on the channel count asked for: mono as the mean of both ears, more than
// two channels with left and right on the first two and silence on the others. A named device that
// cannot be opened gives way to the default one (device_fallback_reason() says why). Where no device
// can be opened, SDL's dummy driver takes its place: voices then play out on time, unheard, and
// fallback_reason() says why the device was not used.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.hpp"

namespace audio {

struct OutputChoice {
  std::uint8_t channels = 2;  // 1 to 8; others are refused
  std::string device;         // SDL's name of an output device; empty for the default one
};

class SdlOutput {
 public:
  static std::expected<std::unique_ptr<SdlOutput>, std::string> open(std::shared_ptr<Mixer> mixer,
                                                                     std::uint16_t buffer_frames = 1024,
                                                                     const OutputChoice& choice = {});
  ~SdlOutput();
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  // The SDL audio driver in use ("pulseaudio", "alsa", "dummy" ...).
  const std::string& driver() const { return driver_; }
  bool is_dummy() const { return driver_ == "dummy"; }
  // Why the default device was not opened; empty when it was.
  const std::string& fallback_reason() const { return fallback_reason_; }
  // Why the named device was not opened (the default one plays instead); empty when it was, or when
  // none was named.
  const std::string& device_fallback_reason() const { return device_fallback_reason_; }
  // The channel count of the opened device.
  std::uint8_t channels() const { return channels_; }
  const std::shared_ptr<Mixer>& mixer() const { return mixer_; }

 private:
  SdlOutput() = default;
  static void render_callback(void* user, std::uint8_t* stream, int len);
  std::shared_ptr<Mixer> mixer_;
  std::uint32_t device_ = 0;
  std::uint8_t channels_ = 2;
  std::vector<float> stereo_;  // the mixer's frames before they are spread over the device's channels
  std::string driver_, fallback_reason_, device_fallback_reason_;
};

}  // namespace audio
