// Audio players as entities, heard through the null output: playback modes over one second, when a
// volume change is heard, saturation, sources that fail, the sink's controls and the spatial listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "engine/asset/asset.hpp"
#include "engine/audio/audio.hpp"
#include "engine/engine.hpp"
#include "fixtures/audio/wav_writer.hpp"

namespace {

using namespace engine;
using namespace fixtures::audio;
namespace fs = std::filesystem;

// Runs a whole App against the null output and checks, sample by sample, what players spawned as
// entities would sound like. The fixture replaces real time with a manual clock of 10 ms a step,
// so one update renders 480 frames and a number of updates fixes the frame at which a change must
// be heard. Tests spawn players, call updates, change the sink between updates and then read the
// kept frames from NullAudioBuffer. Only file loading runs on real time, so that test polls
// instead of counting updates. The last two tests need no App and check plain functions.
constexpr std::uint64_t kFramesPerUpdate = 480;  // 10 ms at 48 kHz

class EngineAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side from sharing, or
    // deleting, each other's directory.
    root = fs::temp_directory_path() / ("engine_audio_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root);
    AssetPlugin assets;
    assets.file_path = root.string();
    ManualTimePlugin clock;
    clock.step = std::chrono::milliseconds(10);
    // Two seconds of frames are kept, twice the 48000 that the longest fixed run renders, so frame
    // 0 can still be read at the end of it.
    app.add_plugins(default_plugins(), std::move(assets),
                    AudioPlugin{{.kind = AudioOutputKind::Null, .null_keep_frames = 48000 * 2}}, std::move(clock));
  }
  void TearDown() override { fs::remove_all(root); }

  // A constant level makes the mix easy to predict: at each frame the expected output is the sum
  // of the levels still playing, whatever their position.
  Handle<AudioSource> constant_sound(std::size_t frames, float level) {
    auto s = ::audio::Sound::from_samples(constant_f32(frames, 1, level), 1, 48000);
    EXPECT_TRUE(s);
    return app.world().resource_mut<Assets<AudioSource>>().add(AudioSource{*s});
  }
  void updates(int n) {
    for (int i = 0; i < n; ++i) app.update();
  }
  const NullAudioBuffer& buffer() { return app.world().resource<NullAudioBuffer>(); }
  // Looks the sink up again at each call, so that no pointer is held across an update that may
  // despawn the entity.
  const AudioSink* sink(ecs::Entity e) { return app.world().get<AudioSink>(e); }

  fs::path root;
  App app;
};

// The three lengths end at different updates: 12000 frames are 25 updates, 24000 are 50, and the
// 4800 frames of the loop go round ten times in 100 updates.
TEST_F(EngineAudioTest, OneSecondOfOnceLoopAndDespawnPlayers) {
  auto& w = app.world();
  const ecs::Entity despawned = w.spawn(AudioPlayer{constant_sound(12000, 0.1f)}, PlaybackSettings::despawn());
  const ecs::Entity looping = w.spawn(AudioPlayer{constant_sound(4800, 0.2f)}, PlaybackSettings::loop());
  const ecs::Entity once = w.spawn(AudioPlayer{constant_sound(24000, 0.4f)});  // Once by default
  updates(25);  // 12000 frames rendered: the despawn player has just played out
  // Playing out and despawning are separate steps: after the update that renders the last frame
  // the entity is still there with an empty sink, and a later update removes it.
  ASSERT_TRUE(w.contains(despawned));
  EXPECT_TRUE(sink(despawned)->empty());
  EXPECT_EQ(sink(despawned)->frames_played(), 12000u);
  updates(75);

  const auto& b = buffer();
  ASSERT_EQ(b.frames_rendered, 48000u);
  for (std::uint64_t f = 0; f < 48000; ++f) {
    // All three sound at first, 0.1 + 0.2 + 0.4 = 0.7; without the despawn player 0.6 is left, and
    // from frame 24000 the loop alone gives 0.2.
    const float want = f < 12000 ? 0.7f : f < 24000 ? 0.6f : 0.2f;
    ASSERT_FLOAT_EQ(b.left(f), want) << f;
    ASSERT_FLOAT_EQ(b.right(f), want) << f;
  }
  EXPECT_FALSE(w.contains(despawned)) << "a despawn player goes once it has played out";
  ASSERT_TRUE(w.contains(looping));
  EXPECT_FALSE(sink(looping)->empty());
  // The count runs on over the loop points: ten passes of 4800 frames give 48000, not a position
  // within the sound.
  EXPECT_EQ(sink(looping)->frames_played(), 48000u);
  ASSERT_TRUE(w.contains(once));
  EXPECT_TRUE(sink(once)->empty()) << "a once player keeps its empty sink";
  EXPECT_EQ(sink(once)->frames_played(), 24000u);
}

TEST_F(EngineAudioTest, AVolumeRaisedFromZeroIsHeardFromTheFrameTheChangeApplies) {
  auto& w = app.world();
  const ecs::Entity e =
      w.spawn(AudioPlayer{constant_sound(48000, 0.5f)}, PlaybackSettings::loop().with_volume(Volume::linear(0.0f)));
  updates(30);
  w.get_mut<AudioSink>(e)->set_volume(Volume::linear(1.0f));
  updates(70);
  const auto& b = buffer();
  // 30 updates of 480 frames put the change at frame 14400: frame 14399 must still be silent and
  // frame 14400 at full level.
  const std::uint64_t change = 30 * kFramesPerUpdate;
  // The comparison is exact on purpose, so a volume that ramps up over some frames would fail
  // here.
  for (std::uint64_t f = 0; f < 48000; ++f) ASSERT_EQ(b.left(f), f < change ? 0.0f : 0.5f) << f;
  EXPECT_EQ(w.get<AudioSink>(e)->volume(), Volume::linear(1.0f));
}

TEST_F(EngineAudioTest, TwoSoundsMixWithoutGoingBeyondFullScale) {
  auto& w = app.world();
  w.spawn(AudioPlayer{constant_sound(4800, 0.7f)}, PlaybackSettings::despawn());
  w.spawn(AudioPlayer{constant_sound(4800, 0.7f)}, PlaybackSettings::despawn());
  updates(20);
  const auto& b = buffer();
  // 0.7 + 0.7 = 1.4 is limited to 1.0 for the 4800 frames both sounds last; the other ten updates
  // must be silent.
  for (std::uint64_t f = 0; f < 4800; ++f) ASSERT_EQ(b.left(f), 1.0f) << f;
  for (std::uint64_t f = 4800; f < 9600; ++f) ASSERT_EQ(b.left(f), 0.0f) << f;
}

TEST_F(EngineAudioTest, MissingOrDamagedFilesPlayNothingAndSayWhy) {
  write_file(root / "damaged.wav", std::vector<std::uint8_t>(500, 0x33));
  // 16384 / 32768 is exactly 0.5, which lets the end of the test count samples by equality. The
  // 960 frames last two updates.
  write_file(root / "good.wav", wav_s16(constant_s16(960, 1, 16384), 1, 48000));
  auto& w = app.world();
  const auto& server = w.resource<AssetServer>();
  const ecs::Entity missing = w.spawn(AudioPlayer{server.load<AudioSource>("missing.wav")});
  const ecs::Entity damaged = w.spawn(AudioPlayer{server.load<AudioSource>("damaged.wav")});
  const ecs::Entity damaged_despawn =
      w.spawn(AudioPlayer{server.load<AudioSource>("damaged.wav")}, PlaybackSettings::despawn());
  // Loading takes real time, so this waits in steps of at least 1 ms, up to 200 times, and stops
  // once both errors are there. The update in the loop is what lets the world take up a finished
  // load.
  for (int i = 0; i < 200 && (!w.has<AudioPlaybackError>(missing) || !w.has<AudioPlaybackError>(damaged)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app.update();
  }
  ASSERT_TRUE(w.has<AudioPlaybackError>(missing));
  ASSERT_TRUE(w.has<AudioPlaybackError>(damaged));
  EXPECT_NE(w.get<AudioPlaybackError>(missing)->reason.find("missing.wav"), std::string::npos)
      << w.get<AudioPlaybackError>(missing)->reason;
  EXPECT_NE(w.get<AudioPlaybackError>(damaged)->reason.find("damaged.wav"), std::string::npos)
      << w.get<AudioPlaybackError>(damaged)->reason;
  EXPECT_FALSE(w.has<AudioSink>(missing));
  // The loop above does not wait for this entity. It shares its path with the damaged player and
  // has to be gone by the time both errors show.
  EXPECT_FALSE(w.contains(damaged_despawn)) << "a despawn player that cannot play is despawned";
  // This reference is read again after the good file has played, so it must go on showing the live
  // buffer.
  const auto& b = buffer();
  EXPECT_TRUE(std::all_of(b.samples.begin(), b.samples.end(), [](float s) { return s == 0.0f; }));

  // The same server loads and plays a good file.
  const ecs::Entity good = w.spawn(AudioPlayer{server.load<AudioSource>("good.wav")});
  for (int i = 0; i < 200 && !w.has<AudioSink>(good); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app.update();
  }
  ASSERT_TRUE(w.has<AudioSink>(good));
  updates(3);
  EXPECT_TRUE(w.get<AudioSink>(good)->empty());
  // Counts values, not positions, because the frame at which loading ends is not fixed. Each of
  // the 960 mono frames appears twice, once per ear.
  EXPECT_EQ(std::count(b.samples.begin(), b.samples.end(), 0.5f), 960 * 2);
}

TEST_F(EngineAudioTest, TheSinkPausesMutesAndDespawningStops) {
  auto& w = app.world();
  const ecs::Entity e = w.spawn(AudioPlayer{constant_sound(48000, 0.25f)}, PlaybackSettings::loop().with_paused());
  updates(2);
  EXPECT_TRUE(sink(e)->is_paused());
  EXPECT_EQ(sink(e)->frames_played(), 0u);
  w.get_mut<AudioSink>(e)->toggle_playback();
  updates(2);
  EXPECT_EQ(sink(e)->frames_played(), 2 * kFramesPerUpdate);
  w.get_mut<AudioSink>(e)->mute();
  updates(2);
  EXPECT_TRUE(sink(e)->is_muted());
  EXPECT_EQ(sink(e)->frames_played(), 4 * kFramesPerUpdate) << "a muted sound goes on";
  w.get_mut<AudioSink>(e)->unmute();
  updates(1);
  w.despawn(e);
  updates(2);
  const auto& b = buffer();
  for (std::uint64_t f = 0; f < b.frames_rendered; ++f) {
    // In updates: 0 to 2 paused, 2 to 4 heard, 4 to 6 muted, 6 to 7 heard, then despawned. That
    // leaves frames 960 to 1919 and 2880 to 3359 audible out of 4320.
    const bool heard = (f >= 2 * kFramesPerUpdate && f < 4 * kFramesPerUpdate) ||
                       (f >= 6 * kFramesPerUpdate && f < 7 * kFramesPerUpdate);
    ASSERT_EQ(b.left(f), heard ? 0.25f : 0.0f) << f;
  }
  EXPECT_EQ(w.resource<AudioOutput>().mixer->voice_count(), 0u);
}

TEST_F(EngineAudioTest, SpatialPlayersAreHeardThroughTheListenersEars) {
  auto& w = app.world();
  w.spawn(SpatialListener{0.6f, {-0.3f, 0, 0}, {0.3f, 0, 0}}, Transform::from_xyz(0, 0, 0));
  w.spawn(AudioPlayer{constant_sound(4800, 0.5f)}, PlaybackSettings::once().with_spatial(true),
          Transform::from_xyz(5, 0, 0));
  // Has a Transform but is not spatial, so its place must not count; if it did, the left ear would
  // get 0.05 instead of 0.25.
  w.spawn(AudioPlayer{constant_sound(4800, 0.25f)}, PlaybackSettings::once(), Transform::from_xyz(-5, 0, 0));
  updates(2);
  const auto& b = buffer();
  EXPECT_FLOAT_EQ(b.left(10), 0.25f) << "not spatial: both ears at its volume";
  EXPECT_FLOAT_EQ(b.right(10), 0.25f + 0.5f / 5.0f) << "spatial on the right: the right ear, at a fifth";
}

// The expected gains follow from the middle between the ears: loudness is 1 / distance, held at 1
// when nearer than one unit, and the ear on the far side is scaled by 1 - |pan|. For {3, 0, 4} the
// distance is 5 and pan 3 / 5 = 0.6, so right is 0.2 and left 0.2 * 0.4 = 0.08. At distance 0 both
// gains are 1.
TEST(SpatialEarGainsTest, BalanceFollowsTheSideAndLoudnessTheDistance) {
  const Vec3 l{-0.5f, 0, 0}, r{0.5f, 0, 0};
  struct Case {
    Vec3 at;
    EarGains want;
  } cases[] = {
      {{0, 0, 0}, {1, 1}},               // between the ears
      {{0, 0, -4}, {0.25f, 0.25f}},      // straight ahead, four units off
      {{0.5f, 0, 0}, {0, 1}},            // at the right ear
      {{-10, 0, 0}, {0.1f, 0}},          // far left
      {{3, 0, 4}, {0.2f * 0.4f, 0.2f}},  // right and behind, five units off: pan 0.6
  };
  for (const auto& c : cases) {
    const EarGains g = spatial_ear_gains(c.at, l, r);
    EXPECT_NEAR(g.left, c.want.left, 1e-5f) << c.at.x << "," << c.at.z;
    EXPECT_NEAR(g.right, c.want.right, 1e-5f) << c.at.x << "," << c.at.z;
  }
}

TEST(VolumeTest, DebugTextIsTheLinearValue) {
  // Whole values keep one decimal, "1.0" and not "1".
  EXPECT_EQ(Volume::linear(1.0f).debug_text(), "Linear(1.0)");
  EXPECT_EQ(Volume::linear(0.5f).debug_text(), "Linear(0.5)");
  EXPECT_EQ(Volume::linear(0.0f).debug_text(), "Linear(0.0)");
}

}  // namespace
