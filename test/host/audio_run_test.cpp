// The host with the test core: a core script queues an effect, music, a monster sound, another effect
// and the music's stop on set frames, and the host's null audio output must hold each sound from the
// engine frame that ticked its core frame, in that order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/host/host_plugin.hpp"
#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "fixtures/audio/wav_writer.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "headless_app.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sound_events.hpp"
#include "options/options.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fixtures::audio;

using host_test::kAudioFramesPerUpdate;
constexpr int kCoreFrames = 12;

fs::path sound_folder() { return fs::temp_directory_path() / ("host_audio_run_" + std::to_string(::getpid())); }

void write_sound(const fs::path& path, std::size_t frames, float level) {
  fs::create_directories(path.parent_path());
  write_file(path,
             wav_s16(constant_s16(frames, 1, static_cast<std::int16_t>(std::lround(level * 32768.0f))), 1, 48000));
}

// Core frames 1, 3, 5, 6 and 8 queue their sounds the way the game's sound code does while embedded.
int sound_script(int, char**) {
  using namespace morvellian;
  InitEmbeddedDisplay();
  const fs::path folder = sound_folder();
  SoundEffectTable() = {SoundEffectRecord{}, SoundEffectRecord{0, (folder / "hit.wav").string()},
                        SoundEffectRecord{0, (folder / "door.wav").string()}};
  MonstersData = {MonsterData{"zombie", false}};
  OverrideFolders = {folder.string() + "/"};
  AudioOptions& audio = OptionsInstance().Audio;
  audio.soundVolume.SetValue(0);
  audio.musicVolume.SetValue(0);
  static Player hero;
  hero = Player{};
  hero._pActive = true;
  // The hero stands where the positional sounds come from, so they are heard at full volume.
  hero.position.tile = {10, 20};
  SetLocalPlayer(&hero);
  for (int frame = 0; frame < kCoreFrames; ++frame) {
    SDL_Event event;
    while (PollHostEvent(&event))
      if (event.type == SDL_QUIT) return 0;
    switch (frame) {
      case 1: QueueEffectEvent(1, false, 0, 0); break;
      case 3:
        CurrentMusicTrack = 0;
        QueueMusicEvent(0);
        break;
      case 5: QueueSoundAt(0, 0, 0, 10, 20); break;
      case 6: QueueEffectEvent(2, true, 10, 20); break;
      case 8: StopMusicEvent(); break;
      default: break;
    }
    CountGameFrame();
    PresentFrame();
  }
  return 0;
}

TEST(HostAudioRunTest, TheCoresSoundEventsAreHeardInTickOrder) {
  const fs::path folder = sound_folder();
  write_sound(folder / "hit.wav", kAudioFramesPerUpdate, 0.1f);
  write_sound(folder / "door.wav", kAudioFramesPerUpdate, 0.2f);
  write_sound(folder / "music" / "dtowne.wav", 4800, 0.05f);
  write_sound(folder / "monsters" / "zombiea1.wav", kAudioFramesPerUpdate, 0.4f);
  test_host::SetCoreScript(&sound_script);

  skarvendel_host::HostOptions options;
  options.offscreen = true;
  options.window_width = 32;
  options.window_height = 16;
  options.ui_width = 64;
  options.ui_height = 48;
  auto app = std::make_unique<engine::App>();
  app->add_plugins(host_test::headless_plugins());
  host_test::add_null_audio_on_a_fixed_clock(*app);
  app->add_plugins(skarvendel_host::app::SkarvendelHostPlugin{options, "/nowhere"});
  ASSERT_FALSE(app->world().contains_resource<skarvendel_host::app::CoreStartFailure>());
  // Engine frame n ticks core frame n and renders output frames from (n - 1) x 480 on.
  for (int i = 0; i < kCoreFrames + 2; ++i) app->update();

  const auto& heard = app->world().resource<engine::NullAudioBuffer>();
  ASSERT_GE(heard.frames_rendered, (kCoreFrames + 1) * kAudioFramesPerUpdate);
  struct Span {
    std::uint64_t from, to;  // engine frames
    float level;
  } spans[] = {
      {0, 1, 0.1f},                                  // core frame 1: the effect
      {1, 2, 0.0f},         {2, 4, 0.05f},           // frame 3: music starts, looping
      {4, 5, 0.05f + 0.4f},                          // frame 5: the monster sound
      {5, 6, 0.05f + 0.2f},                          // frame 6: the second effect
      {6, 7, 0.05f},        {7, kCoreFrames, 0.0f},  // frame 8: the music stops
  };
  for (const auto& s : spans)
    for (std::uint64_t f = s.from * kAudioFramesPerUpdate; f < s.to * kAudioFramesPerUpdate; ++f) {
      ASSERT_NEAR(heard.left(f), s.level, 1e-4f) << "output frame " << f;
      ASSERT_NEAR(heard.right(f), s.level, 1e-4f) << "output frame " << f;
    }
  app.reset();
  fs::remove_all(folder);
}

}  // namespace
