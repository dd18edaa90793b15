// The host's audio module over the fake core interface, heard through the engine's null output: sound
// events by kind, stops, sounds that cannot be found or decoded, mute, and the channel levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <limits>

#include "app/world/audio/audio.hpp"
#include "app/host/host_plugin.hpp"
#include "app/assets/model_map/model_map.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "fake_core_app.hpp"
#include "log_capture.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core.hpp"
#include "fixtures/audio/wav_writer.hpp"
#include "headless_app.hpp"

namespace skarvendel_host::app::audio {
namespace {

using fixtures::audio::constant_s16;
using fixtures::audio::wav_s16;

using host_test::kAudioFramesPerUpdate;

using fake_core::play_event;
using fake_core::stop_event;

// A sound file the fake core serves for an id: `frames` frames of `level` at 48 kHz.
void serve(std::uint32_t id, std::size_t frames, float level) {
  // The id is part of the path, so each sound has a file of its own and the list of reads shows
  // which one was asked for. Levels must stay below 1.0: that would scale to 32768, one more than
  // a 16-bit sample can hold.
  const std::string path = "sfx\\" + std::to_string(id) + ".wav";
  fake_core::state().sound_paths[id] = path;
  fake_core::state().assets[path] =
      wav_s16(constant_s16(frames, 1, static_cast<std::int16_t>(std::lround(level * 32768.0f))), 1, 48000);
}

// Runs the audio plugin alone on a headless engine. A test serves sounds, builds the app, hands in
// events frame by frame and then checks the entities, the cache and the rendered output.
class HostAudioTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_core::reset(); }
  void TearDown() override { app.reset(); }

  // The options, the scene state and the core are put in place before the plugin is added. Sounds
  // must be heard through the null output, whose fixed clock renders 480 frames an update, so
  // sample positions can be worked out. Without attach_core the world has no core at all.
  void build(HostOptions options = {}, bool attach_core = true) {
    app = std::make_unique<engine::App>();
    app->add_plugins(host_test::headless_plugins());
    host_test::add_null_audio_on_a_fixed_clock(*app);
    app->insert_resource(options);
    app->init_resource<SceneState>();
    if (attach_core) {
      auto core = core::start_game_core({}, 8, 4);
      ASSERT_TRUE(core) << core.error().message;
      app->insert_non_send_resource(std::move(*core));
    }
    app->add_plugins(AudioPlugin{});
  }
  // One engine frame with these events from the core.
  void frame(std::vector<HostSoundEvent> events = {}) {
    // Replaces the whole list, so a frame without arguments also clears events that were left
    // over.
    app->world().resource_mut<SceneState>().pending_sounds = std::move(events);
    app->update();
  }
  // Returns copies, since a later frame may despawn the entities. Tests tell the sounds apart by
  // id, not by their place in the list.
  std::vector<std::pair<ecs::Entity, GameSound>> sounds() {
    std::vector<std::pair<ecs::Entity, GameSound>> out;
    engine::render::detail::for_each<ecs::Entity, const GameSound&>(
        app->world(), [&](auto item) { out.emplace_back(std::get<0>(item), std::get<1>(item)); });
    return out;
  }
  const engine::NullAudioBuffer& heard() { return app->world().resource<engine::NullAudioBuffer>(); }
  const SoundCache& cache() { return app->world().resource<SoundCache>(); }

  std::unique_ptr<engine::App> app;
};

TEST_F(HostAudioTest, EffectsPlayOnceMusicLoopsAndMonsterSoundsPlayAtTheirGain) {
  serve(5, 960, 0.5f);                       // an effect, 2 frames long
  serve(0x10000, 4800, 0.25f);               // the first music track
  serve(0x20000 + 8 + 2 + 1, 1440, 0.125f);  // monster kind 1, sound kind 1, variant 1
  build();
  // 0x2000B is the monster sound served above: 0x20000 + 8 + 2 + 1.
  frame({play_event(5, 0.5f), play_event(0x10000, 0.8f, true), play_event(0x2000B, 1.0f)});
  auto& w = app->world();
  auto playing = sounds();
  ASSERT_EQ(playing.size(), 3u);
  for (const auto& [e, sound] : playing) {
    const auto* settings = w.get<engine::PlaybackSettings>(e);
    ASSERT_NE(settings, nullptr);
    const bool music = sound.sound_id == 0x10000;
    // Only the music loops. The other modes remove the entity at the end of the sound, which is
    // what keeps played effects from piling up.
    EXPECT_EQ(settings->mode, music ? engine::PlaybackMode::Loop : engine::PlaybackMode::Despawn) << sound.sound_id;
    EXPECT_FLOAT_EQ(sound.relative_gain, music ? 0.8f : sound.sound_id == 5 ? 0.5f : 1.0f);
    EXPECT_EQ(*w.get<engine::Transform>(e), engine::Transform{});
  }
  // With the first frame this makes ten, or 4800 output frames, exactly one pass of the music.
  for (int i = 0; i < 9; ++i) frame();

  const auto& b = heard();
  for (std::uint64_t f = 0; f < 10 * kAudioFramesPerUpdate; ++f) {
    // The sum falls in steps as sounds end: 0.2 + 0.25 + 0.125 = 0.575 up to frame 960, 0.325 up
    // to 1440, then 0.2 from the music alone.
    float want = 0.25f * 0.8f;         // music, looping
    if (f < 960) want += 0.5f * 0.5f;  // effect
    if (f < 1440) want += 0.125f;      // monster sound
    ASSERT_NEAR(b.left(f), want, 1e-4f) << f;
  }
  playing = sounds();
  ASSERT_EQ(playing.size(), 1u) << "the effect and the monster sound are despawned once played out";
  EXPECT_EQ(playing[0].second.sound_id, 0x10000u);

  // A sound is read from the core once, on its first event.
  frame({play_event(5, 0.5f), play_event(5, 0.5f)});
  // Three events of sound 5 have been played by now, but only the first one reached the core.
  EXPECT_EQ(std::count(fake_core::state().asset_reads.begin(), fake_core::state().asset_reads.end(), "sfx\\5.wav"), 2)
      << "one size query and one read";
  EXPECT_EQ(sounds().size(), 3u);
}

TEST_F(HostAudioTest, AStopEndsEverySoundOfItsIdEvenOneStartedInTheSameFrame) {
  serve(0x10001, 4800, 0.25f);
  serve(7, 48000, 0.5f);
  build();
  // The stop follows its play in the same list, before the music has been heard at all, and must
  // still find it. Sound 7 shows that other ids are left alone.
  frame({play_event(0x10001, 1.0f, true), stop_event(0x10001), play_event(7, 1.0f)});
  auto playing = sounds();
  ASSERT_EQ(playing.size(), 1u);
  EXPECT_EQ(playing[0].second.sound_id, 7u);
  frame({play_event(7, 1.0f)});
  EXPECT_EQ(sounds().size(), 2u);
  // Two entities of sound 7 are playing, started in different frames, and one stop ends both.
  frame({stop_event(7)});
  EXPECT_TRUE(sounds().empty());
  frame();
  const auto& b = heard();
  for (std::uint64_t f = 0; f < kAudioFramesPerUpdate; ++f) ASSERT_FLOAT_EQ(b.left(f), 0.5f) << f;
  // The second update is left out because two voices overlap there. The stop comes with the third,
  // whose output starts at 960 and must be silent from its first sample.
  for (std::uint64_t f = 2 * kAudioFramesPerUpdate; f < 4 * kAudioFramesPerUpdate; ++f) ASSERT_EQ(b.left(f), 0.0f) << f;
}

TEST_F(HostAudioTest, SoundsThatCannotBeFoundOrDecodedAreTriedOnceAndStaySilent) {
  // The three sounds fail at different steps: 8 has no path, 9 has a path but no file, and 10 has
  // a file that is not audio.
  fake_core::state().sound_paths[9] = "sfx\\gone.wav";  // a path without a file
  fake_core::state().sound_paths[10] = "sfx\\bad.wav";
  fake_core::state().assets["sfx\\bad.wav"] = std::vector<std::uint8_t>(64, 0x41);
  build();
  frame({play_event(8, 1.0f), play_event(9, 1.0f), play_event(10, 1.0f)});
  // The same events again, to show that a failure is remembered and not looked up anew.
  frame({play_event(8, 1.0f), play_event(9, 1.0f), play_event(10, 1.0f)});
  EXPECT_TRUE(sounds().empty());
  ASSERT_EQ(cache().handles.size(), 3u);
  for (std::uint32_t id : {8u, 9u, 10u})
    EXPECT_EQ(cache().handles.at(id), engine::Handle<engine::AudioSource>{}) << id << " is remembered as missing";
  const auto& reads = fake_core::state().asset_reads;
  // Sound 9 stops after a single request, while sound 10 is asked for twice, for its size and its
  // bytes, before decoding fails. Neither count grows with the second frame.
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "sfx\\gone.wav"), 1);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "sfx\\bad.wav"), 2);
}

TEST_F(HostAudioTest, WithoutTheCoreNoGameSoundIsLookedUp) {
  serve(5, 960, 0.5f);
  build({}, false);
  frame({play_event(5, 1.0f)});
  EXPECT_TRUE(sounds().empty());
  EXPECT_TRUE(fake_core::state().asset_reads.empty());
  // The sound is served, yet an empty handle is cached for it, because there was no core to ask.
  EXPECT_EQ(cache().handles.at(5), engine::Handle<engine::AudioSource>{});
}

TEST_F(HostAudioTest, AMutedHostFindsTheSoundsButPlaysNothing) {
  serve(5, 960, 0.5f);
  HostOptions muted;
  muted.mute = true;
  build(muted);
  frame({play_event(5, 1.0f), play_event(0x10002, 1.0f, true)});
  EXPECT_TRUE(sounds().empty());
  ASSERT_TRUE(cache().handles.contains(5));
  // Muting acts after the lookup: the handle is a real one, but no entity is spawned for it.
  EXPECT_NE(cache().handles.at(5), engine::Handle<engine::AudioSource>{}) << "resolved and cached all the same";
  EXPECT_TRUE(app->world().resource<SceneState>().pending_sounds.empty()) << "the events were taken";
}

TEST_F(HostAudioTest, ChannelLevelsSetTheVolumesAndMusicOnASilentChannelWaitsUnheard) {
  serve(0x10003, 4800, 0.5f);
  serve(4, 48000, 0.5f);
  serve(6, 48000, 0.5f);
  build();
  // The core's levels are set by hand here: music is switched off but keeps its gain, and sounds
  // are on.
  app->insert_resource(GameAudio{.music_gain = 0.5f, .sound_gain = 0.8f, .music_on = 0, .sound_on = 1});
  frame({play_event(0x10003, 0.25f, true), play_event(4, 0.4f)});
  frame();
  auto& w = app->world();
  for (const auto& [e, sound] : sounds()) {
    // The channel's gain times the sound's own. Event gains are divided by the channel's first:
    // 0.4 / 0.8 = 0.5 for the effect, and 0.25 / 0.5 = 0.5 for the music. The effect then plays at
    // 0.8 x 0.5 = 0.4, and the music at 0 while its channel is off.
    const float volume = w.get<engine::AudioSink>(e)->volume().to_linear();
    if (sound.sound_id == 4) {
      EXPECT_FLOAT_EQ(volume, 0.4f);
      EXPECT_FLOAT_EQ(sound.relative_gain, 0.5f);
    } else {
      EXPECT_FLOAT_EQ(volume, 0.0f) << "music is off: it starts unheard";
      EXPECT_FLOAT_EQ(sound.relative_gain, 0.5f);
    }
  }
  // Music switched on and sounds switched off: the looping track is raised, a new effect is dropped.
  w.resource_mut<GameAudio>() = GameAudio{.music_gain = 0.5f, .sound_gain = 0.8f, .music_on = 1, .sound_on = 0};
  frame({play_event(6, 1.0f)});
  frame();
  const auto& b = heard();
  // Ten samples into the fourth update, when the changed levels have had a full frame to take
  // effect.
  const std::uint64_t f = 3 * kAudioFramesPerUpdate + 10;
  EXPECT_NEAR(b.left(f), 0.5f * 0.5f * 0.5f, 1e-4f) << "music at its channel's gain times its own; the effect is off";
  for (const auto& [e, sound] : sounds()) EXPECT_NE(sound.sound_id, 6u);
  EXPECT_NEAR(b.left(10), 0.5f * 0.4f, 1e-4f) << "before: the effect alone";
}

TEST_F(HostAudioTest, TheModelMapsSoundComesBeforeTheCoresFile) {
  // The core offers the same id at another level, 0.25 against 0.75, so the loudness tells which
  // file plays.
  serve(5, 48000, 0.25f);
  const auto dir = std::filesystem::temp_directory_path() / ("sk_mapped_sound_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto wav = wav_s16(constant_s16(48000, 1, static_cast<std::int16_t>(0.75f * 32768.0f)), 1, 48000);
  std::FILE* out = std::fopen((dir / "mapped.wav").c_str(), "wb");
  ASSERT_TRUE(out);
  std::fwrite(wav.data(), 1, wav.size(), out);
  std::fclose(out);
  build();
  model_map::ModelMap map;
  map.sounds[5] = "abs://" + (dir / "mapped.wav").string().substr(1);
  app->insert_resource(map);
  frame({play_event(5, 1.0f)});
  // The file loads on the engine's task pool.
  for (int i = 0; i < 200 && !app->world().get<engine::AudioSink>(sounds().at(0).first); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frame();
  }
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(fake_core::state().asset_reads.empty()) << "the core's file is not read";
  ASSERT_EQ(sounds().size(), 1u);
  const auto& b = heard();
  float loudest = 0;
  // The start depends on when the file was loaded, so the test looks for the peak over the whole
  // output and not at a fixed sample.
  for (std::uint64_t f = 0; f < b.frames_rendered; ++f) loudest = std::max(loudest, b.left(f));
  EXPECT_NEAR(loudest, 0.75f, 1e-3f) << "the mapped file plays";
  std::filesystem::remove_all(dir);
}

// Resolves the local hero to a converted model while `on` is set.
class HeroSource final : public v2a_models::ModelSource {
 public:
  std::string_view name() const override { return "v2a"; }
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                 const v2a_models::ResolveContext&) const override {
    // Kind 0 is the kind the test gives its hero; other entities get no model from this source.
    if (!on || e.kind != 0) return std::nullopt;
    v2a_models::EntityModel m;
    m.source = "v2a";
    m.asset_path = "v2a://heroes/warrior.glb";
    return m;
  }
  bool on = true;
};

TEST_F(HostAudioTest, TheHeroVoiceFollowsTheHerosConvertedModel) {
  build();
  // The test keeps its own pointer, so it can flip the switch after the sources have been handed
  // to the app.
  auto source = std::make_shared<HeroSource>();
  v2a_models::ModelSources sources;
  sources.add(source);
  app->insert_resource(std::move(sources));
  SceneState scene;
  HostEntity hero{};
  hero.kind = 0;
  hero.flags = HostEntityFlagLocalHero;
  scene.entities = {hero};
  app->insert_resource(std::move(scene));
  auto& s = fake_core::state();
  // An empty handle serves as a marker: it is gone as soon as the cache has been cleared.
  app->world().resource_mut<SoundCache>().handles[7] = {};
  {
    LogCapture log;
    frame();
    frame();
    // Two frames with the same answer lead to a single call to the core.
    EXPECT_EQ(s.art_override_modes, (std::vector<std::uint8_t>{1})) << "told once";
    EXPECT_EQ(log.count("hero voice: Vhorak II (V2A model)"), 1u);
  }
  EXPECT_TRUE(cache().handles.contains(7)) << "the first answer does not clear the cache";

  source->on = false;
  {
    LogCapture log;
    frame();
    EXPECT_TRUE(log.contains("hero voice: original"));
  }
  // The hero has lost the model, so the core is told 0, once more only on the change.
  EXPECT_EQ(s.art_override_modes, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_TRUE(cache().handles.empty()) << "a switch clears the cache";

  // In the classic view the hero's model does not count.
  source->on = true;
  // The source offers the model again, so only the render mode can keep the answer at 0.
  app->insert_resource(render_mode::RenderMode{render_mode::kRenderClassic});
  frame();
  EXPECT_EQ(s.art_override_modes.back(), 0);
}

class GameAudioFromTheCore : public FakeCoreAppTest {};

TEST_F(GameAudioFromTheCore, TheDriverCopiesTheCoresLevelsWhenTheyChange) {
  auto& app = build(offscreen());
  auto& levels = fake_core::state().audio_levels;
  // The last value is the revision, which decides whether the driver copies the levels at all.
  levels = AudioLevels{0.5f, 0.25f, 1.0f, 1, 0, {0, 0}, 3};
  app.update();
  const GameAudio copied = app.world().resource<GameAudio>();
  EXPECT_EQ(copied, (GameAudio{0.5f, 0.25f, 1.0f, 1, 0, 3}));
  // Changed through the reference, so the fake core already holds the new value while the copy
  // keeps the old one.
  levels.musicOn = 0;  // the same revision: not taken
  app.update();
  EXPECT_EQ(app.world().resource<GameAudio>().music_on, 1);
  // Raising the revision makes the next update take the change made before it.
  levels.revision = 4;
  app.update();
  EXPECT_EQ(app.world().resource<GameAudio>().music_on, 0);
}

}  // namespace
}  // namespace skarvendel_host::app::audio
