#include "audio/sdl_output.hpp"

#include <SDL.h>
#include <alsa/asoundlib.h>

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

void render_callback(void* user, Uint8* stream, int len) {
  auto* mixer = static_cast<Mixer*>(user);
  mixer->render(std::span<float>(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float)));
}

// Starts SDL's audio with the current driver choice and opens the default device; the reason when
// either fails (audio is then shut again).
std::expected<SDL_AudioDeviceID, std::string> open_device(Mixer& mixer, std::uint16_t buffer_frames) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(std::string(SDL_GetError()));
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(mixer.sample_rate());
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = buffer_frames;
  want.callback = &render_callback;
  want.userdata = &mixer;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::unexpected(std::move(why));
  }
  return id;
}

}  // namespace

std::expected<std::unique_ptr<SdlOutput>, std::string> SdlOutput::open(std::shared_ptr<Mixer> mixer,
                                                                       std::uint16_t buffer_frames) {
  if (!mixer) return std::unexpected(std::string("no mixer"));
  std::unique_ptr<SdlOutput> out(new SdlOutput());
  out->mixer_ = std::move(mixer);
  snd_lib_error_set_handler(&keep_first_alsa_message);
  take_alsa_message();
  auto id = open_device(*out->mixer_, buffer_frames);
  if (!id) {
    out->fallback_reason_ = id.error();
    if (const std::string alsa = take_alsa_message(); !alsa.empty()) out->fallback_reason_ += "; ALSA: " + alsa;
    // No device here: the dummy driver keeps the clock of playback without one.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    id = open_device(*out->mixer_, buffer_frames);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!id)
      return std::unexpected("no audio device (" + out->fallback_reason_ + ") and no dummy driver (" + id.error() +
                             ")");
  }
  out->device_ = *id;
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
