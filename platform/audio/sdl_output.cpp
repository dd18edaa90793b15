#include "audio/sdl_output.hpp"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace audio {

namespace {

// ALSA's own error lines (eight of them without a sound card) stay out of the program's output: the
// first one is kept for the reason of the fallback, the rest are dropped.
std::mutex alsa_mutex;
std::string alsa_first_message;

void keep_first_alsa_message(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  (void)file, (void)line, (void)function, (void)err;
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::lock_guard lock(alsa_mutex);
  if (alsa_first_message.empty()) alsa_first_message = text;
}

std::string take_alsa_message() {
  std::lock_guard lock(alsa_mutex);
  return std::exchange(alsa_first_message, std::string());
}

struct Opened {
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec spec{};
};

// Starts SDL's audio with the current driver choice and opens the device of that name (the default one
// for an empty name); the reason when either fails (audio is then shut again).
std::expected<Opened, std::string> open_device(SdlOutput& out, std::uint32_t rate, std::uint16_t buffer_frames,
                                               std::uint8_t channels, const std::string& name,
                                               void (*callback)(void*, Uint8*, int)) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(std::string(SDL_GetError()));
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_F32SYS;
  want.channels = channels;
  want.samples = buffer_frames;
  want.callback = callback;
  want.userdata = &out;
  Opened opened;
  opened.id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &opened.spec, 0);
  if (opened.id == 0) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::unexpected(std::move(why));
  }
  return opened;
}

}  // namespace

void SdlOutput::render_callback(void* user, Uint8* stream, int len) {
  auto& out = *static_cast<SdlOutput*>(user);
  const std::span<float> device(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
  if (out.channels_ == 2) {
    out.mixer_->render(device);
    return;
  }
  const std::size_t frames = device.size() / out.channels_;
  if (out.stereo_.size() < frames * 2) out.stereo_.resize(frames * 2);
  const std::span<float> stereo(out.stereo_.data(), frames * 2);
  out.mixer_->render(stereo);
  std::fill(device.begin(), device.end(), 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    float* frame = device.data() + f * out.channels_;
    if (out.channels_ == 1) {
      frame[0] = 0.5f * (stereo[f * 2] + stereo[f * 2 + 1]);
    } else {
      frame[0] = stereo[f * 2];
      frame[1] = stereo[f * 2 + 1];
    }
  }
}

std::expected<std::unique_ptr<SdlOutput>, std::string> SdlOutput::open(std::shared_ptr<Mixer> mixer,
                                                                       std::uint16_t buffer_frames,
                                                                       const OutputChoice& choice) {
  if (!mixer) return std::unexpected(std::string("no mixer"));
  if (choice.channels < 1 || choice.channels > 8)
    return std::unexpected("unsupported channel count " + std::to_string(choice.channels));
  std::unique_ptr<SdlOutput> out(new SdlOutput());
  out->mixer_ = std::move(mixer);
  out->channels_ = choice.channels;
  // Room for the largest block SDL may ask for, so that the audio thread does not allocate.
  out->stereo_.resize(std::size_t{buffer_frames} * 2 * 2);
  const std::uint32_t rate = out->mixer_->sample_rate();
  snd_lib_error_set_handler(&keep_first_alsa_message);
  take_alsa_message();
  std::expected<Opened, std::string> id = std::unexpected(std::string());
  if (!choice.device.empty()) {
    id = open_device(*out, rate, buffer_frames, choice.channels, choice.device, &render_callback);
    if (!id) out->device_fallback_reason_ = id.error();
    take_alsa_message();
  }
  if (!id) id = open_device(*out, rate, buffer_frames, choice.channels, {}, &render_callback);
  if (!id) {
    out->fallback_reason_ = id.error();
    if (const std::string alsa = take_alsa_message(); !alsa.empty()) out->fallback_reason_ += "; ALSA: " + alsa;
    // No device here: the dummy driver keeps the clock of playback without one.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    id = open_device(*out, rate, buffer_frames, choice.channels, {}, &render_callback);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!id)
      return std::unexpected("no audio device (" + out->fallback_reason_ + ") and no dummy driver (" + id.error() +
                             ")");
  }
  out->device_ = id->id;
  out->channels_ = id->spec.channels;
  if (out->stereo_.size() < std::size_t{id->spec.samples} * 2) out->stereo_.resize(std::size_t{id->spec.samples} * 2);
  const char* driver = SDL_GetCurrentAudioDriver();
  out->driver_ = driver ? driver : "";
  SDL_PauseAudioDevice(out->device_, 0);
  return out;
}

SdlOutput::~SdlOutput() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace audio
