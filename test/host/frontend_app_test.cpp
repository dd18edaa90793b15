// The front end inside the host app over the fake core (Null GPU, a fixed frame clock): the introduction
// over the first main menu ends in the frame its clock reaches 6 s, its overlay gone in that frame; the
// menu and the stage show while the core's screen is mirrored and a modal hands the screen back to the
// game's camera in the frame it opens. And the driver, the preview's choices and the intro's skip rules on
// small worlds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/frame/brightness_calibration.hpp"
#include "app/world/camera/camera.hpp"
#include "app/interface/frontend/assets.hpp"
#include "app/interface/frontend/frontend.hpp"
#include "app/interface/frontend/intro/intro.hpp"
#include "app/interface/frontend/preview.hpp"
#include "app/interface/frontend/stage.hpp"
#include "app/world/input/autoplay.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/animation/graph.hpp"
#include "engine/animation/player.hpp"
#include "engine/gltf/gltf.hpp"
#include "app/frame/core/core_start.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "fake_core_app.hpp"
#include "fixtures/audio/wav_writer.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::frontend {
namespace {

namespace fs = std::filesystem;
using engine::KeyCode;

// Replaces the front-end record the fake core hands out; the app sees it on its next update.
// `::FrontendState` is the core's plain record, not the host resource of the same name in this
// namespace. Pass a new revision when the contents change, since it becomes the record's serial.
void main_menu(std::uint32_t revision, std::uint32_t stage = FrontendScreenMainMenu, std::int32_t hero_class = 0) {
  ::FrontendState r{};
  r.heroClass = hero_class;
  r.version = FrontendStateVersion;
  r.screenKind = stage;
  r.serial = revision;
  r.entryCount = 3;
  const char* labels[] = {"Single Player", "Multi Player", "Quit"};
  for (int i = 0; i < 3; ++i) {
    std::strcpy(r.entries[i].text, labels[i]);
    r.entries[i].enabled = 1;
  }
  auto& bytes = fake_core::state().frontend;
  // The record travels as raw bytes, so the buffer must be exactly the size of the structure
  // before the copy.
  bytes.resize(sizeof r);
  std::memcpy(bytes.data(), &r, sizeof r);
}

// A front-end folder with a portrait and a logo sheet of 10 frames at 10 fps on one 2 x 5 page each.
fs::path write_frontend_folder() {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("frontend_app_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 16 x 20 pixels hold two columns of 8 and five rows of 4, which are the 10 frames the manifests
  // below describe.
  const auto page = engine::Image::new_fill(16, 20, {200, 120, 40, 255}, engine::TextureFormat::Rgba8UnormSrgb);
  const auto png = engine::encode_png(page);
  for (const char* name : {"queen.png", "logo.png"}) {
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  const auto sheet = [&](const char* file, const char* page_name) {
    std::ofstream(dir / file) << R"({"fps": 10, "frames": 10, "columns": 2, "rows": 5, "frame_width": 8,
      "frame_height": 4, "frames_per_page": 10, "pages": [")"
                              << page_name << R"("]})";
  };
  sheet("queen-idle.json", "queen.png");
  sheet("queen-standing-idle.json", "queen.png");
  sheet("logo-idle.json", "logo.png");
  // The voice-over: eight seconds of a tone (the decoder reads the file by its content).
  const auto tone = fixtures::audio::sine(8 * 48000, 48000, 440.0);
  // Eight seconds outlast the six-second intro, so a voice that is gone at the end was stopped by
  // the intro and did not simply run out.
  fixtures::audio::write_file(dir / "intro-corvane.mp3", fixtures::audio::wav_f32(tone, 1, 48000));
  return dir;
}

class FrontendAppTest : public FakeCoreAppTest {
 protected:
  // The variable has to be set before start() builds the app, so that the app finds this folder
  // instead of any installed art.
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    folder = write_frontend_folder();
    setenv("SKARVENDEL_FRONTEND_ASSETS", folder.c_str(), 1);
  }
  // The app goes first and its folder after it. The skip variable is cleared here and not in the
  // tests that set it, so that a failed ASSERT cannot leak it into the next test. The error code
  // keeps a failed removal from throwing.
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    unsetenv("SKARVENDEL_FRONTEND_ASSETS");
    unsetenv("SKARVENDEL_SKIP_INTRO");
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  engine::App& start() {
    engine::App& app = build(offscreen(320, 180, 320, 180));
    // Each update advances the clock by 50 ms whatever the machine's speed, so the six seconds of
    // the intro take about 120 updates.
    app.insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(50)));
    return app;
  }
  fs::path folder;
};

TEST_F(FrontendAppTest, TheIntroEndsInTheFrameItsClockReachesSixSeconds) {
  main_menu(1);
  engine::App& app = start();
  auto& w = app.world();
  // Looks the resource up again on each call, so the checks after an update read the current
  // state.
  const auto intro = [&]() -> const intro::IntroState& { return w.resource<intro::IntroState>(); };
  bool started = false;
  // The art takes a number of updates to load, so the loop waits for the clock to move and gives
  // up after 400 updates instead of hanging.
  for (int i = 0; i < 400 && !started; ++i) {
    app.update();
    started = intro().playing && intro().elapsed > 0;
  }
  ASSERT_TRUE(started) << "the art loads and the intro's clock runs";
  ASSERT_TRUE(intro().root && w.is_alive(*intro().root)) << "the overlay is up";
  EXPECT_TRUE(intro().logo && w.is_alive(*intro().logo)) << "without a still logo, the sheet's logo joins it";
  const auto voices = [&] {
    std::size_t n = 0;
    engine::render::detail::for_each<ecs::Entity, ecs::With<intro::IntroVoice>>(w, [&](ecs::Entity) { ++n; });
    return n;
  };
  EXPECT_EQ(voices(), 1u) << "the voice-over plays with the intro";
  EXPECT_TRUE(w.resource<FrontendState>().intro_active);
  EXPECT_FALSE(w.resource<FrontendState>().menu_root) << "no menu under the intro";
  float before = 0;
  // 200 updates are 10 s, enough for the intro to end. `before` keeps the clock of the last frame
  // in which it was still playing, which shows that it did not end early.
  for (int i = 0; i < 200 && intro().playing; ++i) {
    before = intro().elapsed;
    app.update();
  }
  ASSERT_FALSE(intro().playing);
  EXPECT_LT(before, intro::kIntroSeconds);
  EXPECT_GE(intro().elapsed, intro::kIntroSeconds);
  // One frame is 0.05 s, so the first frame at or past 6 s can overshoot by at most that; 0.06
  // leaves room for rounding.
  EXPECT_LT(intro().elapsed, intro::kIntroSeconds + 0.06f) << "it ended in the first frame at 6 s";
  EXPECT_FALSE(intro().root) << "the overlay went in that frame";
  EXPECT_EQ(voices(), 0u) << "and the voice-over";
  EXPECT_FALSE(w.resource<FrontendState>().intro_active);
  // The overlay goes in the final frame, but the menu is checked one update later.
  app.update();
  EXPECT_TRUE(w.resource<FrontendState>().menu_root) << "the menu comes back";
  EXPECT_FALSE(intro().armed) << "it does not return by itself";
}

TEST_F(FrontendAppTest, AModalHandsTheScreenBackInTheFrameItOpens) {
  // Set before the app is built, so the test begins on the menu with no intro in the way.
  setenv("SKARVENDEL_SKIP_INTRO", "1", 1);
  main_menu(1);
  engine::App& app = start();
  auto& w = app.world();
  for (int i = 0; i < 5; ++i) app.update();
  // Reads both cameras together, because the rule under test is that exactly one of them draws:
  // either the game's or the stage's.
  const auto cameras = [&] {
    std::pair<bool, bool> active{false, false};  // game camera, stage camera
    engine::render::detail::for_each<const engine::Camera&, ecs::With<camera::MainCamera>>(
        w, [&](const engine::Camera& c) { active.first = c.is_active; });
    engine::render::detail::for_each<const engine::Camera&, ecs::With<CampCamera>>(
        w, [&](const engine::Camera& c) { active.second = c.is_active; });
    return active;
  };
  const auto stage_shown = [&] {
    const auto stage = w.resource<FrontendState>().camp_stage;
    return stage && *w.get<engine::Visibility>(*stage) == engine::Visibility::Visible;
  };
  ASSERT_TRUE(w.resource<FrontendState>().mirrored);
  EXPECT_FALSE(w.resource<intro::IntroState>().playing);
  // Without a backdrop image or the converted torch: floor, 3 tiers, 2 pillars, 4 bands, 2 posts, 6 flames,
  // 3 lights and 54 embers, and the hero preview's anchor.
  const auto* children = w.get<ecs::Children>(*w.resource<FrontendState>().camp_stage);
  ASSERT_TRUE(children);
  // 1 + 3 + 2 + 4 + 2 + 6 + 3 + 54 + 1 = 76. These are direct children, so a new object placed
  // straight under the stage changes this number, while one nested deeper does not.
  EXPECT_EQ(children->size(), 76u);
  EXPECT_TRUE(w.resource<FrontendState>().menu_root);
  EXPECT_EQ(cameras(), std::make_pair(false, true));
  EXPECT_TRUE(stage_shown());
  // The classic layer is hidden while the host draws the menu, and aimed at the stage's camera.
  const auto overlay = w.resource<ui_overlay::UiOverlay>().node;
  ASSERT_TRUE(overlay);
  EXPECT_EQ(w.get<engine::Node>(*overlay)->display, engine::Display::None);
  ASSERT_TRUE(w.get<engine::UiTargetCamera>(*overlay));
  EXPECT_EQ(w.get<engine::UiTargetCamera>(*overlay)->camera, *w.resource<FrontendState>().camp_camera);

  // Opening gets a single update: the hand-over has to be complete in that frame, or the modal
  // would show over the stage for one frame. Closing is allowed two updates further down.
  w.resource_mut<brightness::BrightnessCalibrationState>().open = true;
  app.update();
  EXPECT_EQ(cameras(), std::make_pair(true, false)) << "in the same frame";
  EXPECT_FALSE(stage_shown());
  EXPECT_FALSE(w.resource<FrontendState>().menu_root);
  w.resource_mut<brightness::BrightnessCalibrationState>().open = false;
  app.update();
  app.update();
  EXPECT_EQ(cameras(), std::make_pair(false, true)) << "closing reverses both";
  EXPECT_TRUE(stage_shown());

  // Screen kind 0 means the core shows no front-end screen, so the game's camera and the classic
  // layer must both come back within one update.
  main_menu(2, 0);  // a game runs
  app.update();
  EXPECT_EQ(cameras(), std::make_pair(true, false));
  EXPECT_FALSE(w.resource<FrontendState>().menu_root);
  EXPECT_EQ(w.get<engine::Node>(*overlay)->display, engine::Display::Flex);
  EXPECT_FALSE(w.get<engine::UiTargetCamera>(*overlay)) << "the layer goes back to the default camera";
}

// A converted hero model for every hero, as the converted-art source would give it; it keeps what it was
// asked.
class HeroModelSource final : public v2a_models::ModelSource {
 public:
  explicit HeroModelSource(std::string path) : path_(std::move(path)) {}
  std::string_view name() const override { return "v2a"; }
  // Gives the same model for any entity and ignores the context, so the test can look at what was
  // asked rather than at what was found.
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                 const v2a_models::ResolveContext&) const override {
    asked.push_back(e);
    v2a_models::EntityModel m;
    m.source = "v2a";
    m.asset_path = path_;
    return m;
  }
  // Mutable because resolve() is const in the interface but still has to record its calls.
  mutable std::vector<HostEntity> asked;

 private:
  std::string path_;
};

TEST_F(FrontendAppTest, TheHeroOfTheSelectionPlaysItsIdleClipOnTheStage) {
  setenv("SKARVENDEL_SKIP_INTRO", "1", 1);
  namespace scenes = fixtures::gltf_scenes;
  const auto curves = scenes::walker_curves().front().curves;
  // The three clips share the same curves and differ in name alone. The idle clip sits second, so
  // a choice of simply the first clip would fail the check at the end.
  const auto glb = scenes::walker_glb_with(6, {{"Attack", curves}, {"IDLE_Breathe", curves}, {"Walk", curves}});
  const fs::path model = folder / "hero.glb";
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // the app is asked to load it.
  std::ofstream(model, std::ios::binary)
      .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
  main_menu(1, FrontendScreenMainMenu, 7);
  engine::App& app = start();
  auto& w = app.world();
  auto source = std::make_shared<HeroModelSource>("abs://" + model.relative_path().string());
  w.resource_mut<v2a_models::ModelSources>().add(source);
  bool played = false;
  for (int i = 0; i < 400 && !played; ++i) {
    app.update();
    const auto root = w.resource<FrontendState>().preview_root;
    // The preview's root may be unset or already despawned while the model loads, so it is checked
    // for life before the component is read.
    const Preview* p = root && w.is_alive(*root) ? w.get<Preview>(*root) : nullptr;
    played = p && p->played;
  }
  ASSERT_TRUE(played);
  ASSERT_FALSE(source->asked.empty());
  EXPECT_EQ(source->asked.back().type, 5u) << "class 7 previews as class 5";
  EXPECT_EQ(source->asked.back().variant, 21u);
  // The key joins the class that is shown, 5 and not the selected 7, with the revision of the
  // model sources. A change of either one is what tells a new preview from the old one.
  EXPECT_EQ(w.resource<FrontendState>().preview_key,
            (std::pair<std::uint32_t, std::uint64_t>{5, w.resource<v2a_models::ModelSources>().revision}));
  const ecs::Entity root = *w.resource<FrontendState>().preview_root;
  const Preview& p = *w.get<Preview>(root);
  const engine::Gltf* gltf = w.resource<engine::Assets<engine::Gltf>>().get(p.model->id());
  ASSERT_TRUE(gltf);
  std::optional<engine::Handle<engine::AnimationClip>> playing;
  // A player holds graph nodes, not clips, so the clip is found through the graph asset. Nodes
  // without a clip are passed over.
  engine::render::detail::for_each<const engine::AnimationPlayer&, const engine::AnimationGraphHandle&>(
      w, [&](auto item) {
        auto [player, graph_handle] = item;
        const auto* graph = w.resource<engine::Assets<engine::AnimationGraph>>().get(graph_handle.handle.id());
        for (const auto& [node, active] : player.playing_animations())
          if (graph && graph->get(node) && graph->get(node)->clip) playing = graph->get(node)->clip;
      });
  EXPECT_EQ(playing, gltf->named_animations.at("IDLE_Breathe"));
  const std::size_t asks = source->asked.size();
  // Going from class 7 to class 5 gives the same key, since 7 already previews as 5. The new
  // serial alone must neither ask the source again nor respawn the root.
  main_menu(2, FrontendScreenMainMenu, 5);
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_EQ(source->asked.size(), asks) << "the same class keeps its preview";
  EXPECT_EQ(w.resource<FrontendState>().preview_root, root);
}

// A small world for the intro's and the driver's systems.
class SmallWorld : public ::testing::Test {
 protected:
  // Inserts the resources the tested systems read and no app schedule, so each test calls its
  // systems directly and decides their order. The core handle is moved into the world, which owns
  // it from then on.
  void SetUp() override {
    fake_core::reset();
    auto core = core::start_game_core({}, 8, 4);
    ASSERT_TRUE(core.has_value());
    w.insert_non_send_resource(std::move(*core));
    HostOptions o;
    o.offscreen = true;
    o.ui_width = 640;
    o.ui_height = 480;
    w.insert_resource(o);
    w.insert_resource(FrontendState{});
    w.insert_resource(input::PendingInput{});
    w.insert_resource(engine::Time{});
    w.insert_resource(SceneState{});
    w.insert_resource(engine::ButtonInput<KeyCode>{});
  }
  // Releases the core explicitly at the end of the test, before the world itself is destroyed.
  void TearDown() override { w.remove_non_send_resource<core::CoreHandle>(); }
  HostInputRecord& in() { return w.resource_mut<input::PendingInput>().record; }
  // Appends one key press to the frame's record. The key must have an SDL code, as the result of
  // the lookup is dereferenced unchecked.
  void key(KeyCode k, bool repeat = false) {
    auto& r = in();
    r.keys[r.keyCount++] = {static_cast<std::int32_t>(*keys::keycode_to_sdl(k)), 0, 1,
                            static_cast<std::uint8_t>(repeat)};
  }
  ecs::World w;
};

TEST_F(SmallWorld, OnlyAFreshInputSkipsTheIntro) {
  main_menu(1);
  intro::IntroState s;
  s.armed = true;
  s.last_pad_buttons = 1;  // South held since the frame before
  w.insert_resource(std::move(s));
  FrontendAssets art;
  art.queen_idle = SpriteAnimation{};
  // A manifest is enough for the intro to start here; the sheet has no pages, and the checks never
  // look at its picture.
  art.queen_idle->manifest.fps = 10;
  art.queen_idle->manifest.frames = 10;
  w.insert_resource(std::move(art));
  auto& keys = w.resource_mut<engine::ButtonInput<KeyCode>>();
  keys.press(KeyCode::Enter);
  // clear() forgets that the key was just pressed but leaves it down, which is how a key held from
  // an earlier frame looks.
  keys.clear();  // held since before the intro
  in().padButtons = 1;
  intro::advance_intro(w);
  const auto& intro = w.resource<intro::IntroState>();
  ASSERT_TRUE(intro.playing) << "the main menu starts it";
  EXPECT_TRUE(intro.input_held);
  key(KeyCode::Enter, true);
  // The intro empties the record it reads, so the held button has to be reported again for each
  // frame.
  in().padButtons = 1;
  intro::advance_intro(w);
  EXPECT_TRUE(intro.playing) << "a held key, a repeat and a held pad button do not skip";
  EXPECT_EQ(in().keyCount, 0u) << "the intro takes the frame's input";
  EXPECT_EQ(w.resource<FrontendState>().pad_flags, kNavConfirm);
  // The previous frame had buttons 1, so bit 2 is the one that is new. A skip needs such a change,
  // not merely a button that is down.
  in().padButtons = 1 | 2;
  intro::advance_intro(w);
  EXPECT_FALSE(intro.playing) << "a new pad button does";
  EXPECT_FALSE(w.resource<FrontendState>().intro_active);
}

TEST_F(SmallWorld, AutoplayDriver) {
  // A leading plus is accepted. Text that is no number, a missing value and 4294967296, one more
  // than 32 bits can hold, give 0, which means no waiting.
  EXPECT_EQ(input::autoplay_start_tick("+500"), 500u);
  EXPECT_EQ(input::autoplay_start_tick("abc"), 0u);
  EXPECT_EQ(input::autoplay_start_tick("4294967296"), 0u);
  EXPECT_EQ(input::autoplay_start_tick(nullptr), 0u);

  w.resource_mut<HostOptions>().autoplay = true;
  auto& scene = w.resource_mut<SceneState>();
  scene.in_game = 1;
  scene.level_number = 1;
  HostEntity hero{};
  hero.id = 1;
  hero.kind = 0;
  hero.flags = HostEntityFlagLocalHero;
  hero.type = 2;  // sorcerer
  // The hero stands at (10, 10), so `near` is 3 away and `far` is 20 away. That puts one inside
  // the casting range of 8 and the other beyond the limit of 12 for keeping a target.
  hero.x = hero.z = 10;
  HostEntity near{}, far{};
  near.id = 0x01000002;
  near.kind = far.kind = 1;
  near.x = 13;
  near.z = 10;
  far.id = 0x01000003;
  far.x = 10;
  far.z = 30;
  scene.entities = {hero, near, far};
  HeroStatus status{};
  // Both values are shifted by six bits, 1280 of 6400, so the hero is at a fifth of the maximum
  // and the driver reaches for a potion.
  status.mana = 20 << 6;
  status.maxMana = 100 << 6;
  status.belt[2] = HeroBeltSlot{0, 7, 0, 0, 1};  // a full mana potion in slot 3
  fake_core::state().hero = status;
  // The last argument is the id of the target held so far. With 0 the nearest monster is chosen;
  // with `far` the driver would hold on to it if it were in reach.
  EXPECT_EQ(input::choose_autoplay_target(scene.entities, 10, 10, 0)->id, near.id);
  EXPECT_EQ(input::choose_autoplay_target(scene.entities, 10, 10, far.id)->id, near.id)
      << "a target beyond 12 gives way";

  LogCapture log;
  // Empties the key list before each run, as if the game had taken the last frame's keys, so the
  // counts below belong to one tick.
  const auto tick = [&](std::uint32_t t) {
    w.resource_mut<SceneState>().tick = t;
    in().keyCount = 0;
    input::run_autoplay(w);
  };
  tick(100);
  ASSERT_EQ(in().keyCount, 1u);
  EXPECT_EQ(in().keys[0].key, '3');
  EXPECT_EQ(in().keys[0].pressed, 1);
  EXPECT_EQ(in().hoverTarget, near.id);
  EXPECT_EQ(in().buttonsHeld, input::kButtonRight) << "a sorcerer casts within 8";
  tick(100);
  EXPECT_EQ(in().keyCount, 0u) << "one tick is acted on once";
  tick(101);
  ASSERT_EQ(in().keyCount, 1u);
  EXPECT_EQ(in().keys[0].key, '3');
  EXPECT_EQ(in().keys[0].pressed, 0) << "released the next tick";
  // The potion was drunk at tick 100 and the belt still shows it, so only the waiting time
  // prevents another. Ticks 102 to 119 fall within 20 of it, and 121 is past that.
  for (std::uint32_t t = 102; t < 120; ++t) tick(t);
  EXPECT_EQ(log.count("autoplay: owned mana potion slot=3"), 1u) << "no further potion for 20 ticks";
  tick(121);
  EXPECT_EQ(log.count("autoplay: owned mana potion slot=3"), 2u);

  auto& entities = w.resource_mut<SceneState>().entities;
  // The monster dies between two ticks. The driver has to notice the flag on an entity it already
  // knew as living and count it once.
  entities[1].flags |= HostEntityFlagDead;
  tick(130);
  EXPECT_EQ(w.resource<input::AutoplayState>().native_deaths, 1u);
  // Tick 90 after 130 means that time ran backwards, so the counters start over. The monster still
  // carries its dead flag, yet the count must be 0, as this death was not seen since the reset.
  tick(90);
  EXPECT_EQ(log.count("autoplay: native rewind reset at tick=90"), 1u);
  EXPECT_EQ(w.resource<input::AutoplayState>().native_deaths, 0u);
  tick(91);
  EXPECT_EQ(log.count("autoplay: native rewind reset"), 1u) << "logged once";
}

TEST_F(SmallWorld, AutoplayWaitsForItsStartTick) {
  setenv("SKARVENDEL_AUTOPLAY_START_TICK", "+500", 1);
  w.resource_mut<HostOptions>().autoplay = true;
  auto& scene = w.resource_mut<SceneState>();
  scene.in_game = 1;
  scene.level_number = 2;
  // The hero's type stays 0, which makes it a warrior, and the monster stands 1 away, within melee
  // reach.
  HostEntity hero{}, monster{};
  hero.id = 1;
  hero.flags = HostEntityFlagLocalHero;
  monster.id = 2;
  monster.kind = 1;
  monster.x = 1;
  scene.entities = {hero, monster};
  scene.tick = 499;
  input::run_autoplay(w);
  // Cleared before the checks so that the setting cannot reach later tests.
  unsetenv("SKARVENDEL_AUTOPLAY_START_TICK");
  EXPECT_EQ(in().buttonsHeld, 0u) << "nothing before tick 500";
  // A tick before the start is not even remembered as seen. The start tick itself counts, so 500
  // acts at once.
  EXPECT_FALSE(w.resource<input::AutoplayState>().last_tick_valid);
  w.resource_mut<SceneState>().tick = 500;
  input::run_autoplay(w);
  EXPECT_EQ(in().buttonsHeld, input::kButtonLeft) << "a warrior goes for the monster in melee";
  EXPECT_EQ(in().hoverTarget, 2u);
}

TEST_F(SmallWorld, TheLogoAndPortraitLoopsFollowTheClock) {
  FrontendAssets art;
  engine::Assets<engine::Image> images;
  const auto page = images.add(engine::Image::new_fill(16, 20, {1, 2, 3, 255}, engine::TextureFormat::Rgba8UnormSrgb));
  SpriteAnimation sheet;
  // The fields are 10 fps, 10 frames, 2 columns, 5 rows, frames of 8 x 4 and 10 frames a page, the
  // same layout as the files of the app tests.
  sheet.manifest = {10, 10, 2, 5, 8, 4, 10, {"page.png"}};
  sheet.pages = {page};
  art.logo_idle = sheet;
  art.queen_standing_idle = sheet;
  w.insert_resource(std::move(art));
  auto& front = w.resource_mut<FrontendState>();
  front.active = true;
  front.portrait_animated = true;
  const ecs::Entity logo = w.spawn(engine::ImageNode{}, LogoFire{});
  const ecs::Entity portrait = w.spawn(engine::ImageNode{}, QueenPortrait{});
  // 350 ms at 10 fps is frame 3. 3 % 2 gives column 1 and 3 / 2 gives row 1, hence the rectangle
  // from (8, 4) to (16, 8).
  w.resource_mut<engine::Time>().advance_by(std::chrono::milliseconds(350));
  animate_logo_fire(w);
  EXPECT_EQ(w.get<engine::ImageNode>(logo)->rect, (engine::Rect{{8, 4}, {16, 8}})) << "frame 3: column 1, row 1";
  EXPECT_EQ(w.get<engine::ImageNode>(logo)->image, page);
  w.resource_mut<FrontendState>().intro_active = true;
  w.resource_mut<engine::Time>().advance_by(std::chrono::milliseconds(100));
  animate_logo_fire(w);
  EXPECT_EQ(w.get<engine::ImageNode>(logo)->rect, (engine::Rect{{8, 4}, {16, 8}})) << "the logo holds under the intro";
  // The clock now stands at 450 ms, which is frame 4: column 0, row 2, so the rectangle starts at
  // (0, 8). Unlike the logo, the portrait does not stop for the intro.
  animate_frontend_stage(w);
  EXPECT_EQ(w.resource<FrontendState>().portrait_frame, 4u) << "the portrait keeps playing";
  EXPECT_EQ(w.get<engine::ImageNode>(portrait)->rect, (engine::Rect{{0, 8}, {8, 12}}));
}

TEST(FrontendPreview, ClassAndClipChoices) {
  EXPECT_EQ(preview_graphic(7), 21u) << "class 7 previews as class 5";
  EXPECT_EQ(preview_graphic(0), 19u);
  EXPECT_EQ(preview_graphic(2), 24u);
  engine::Assets<engine::AnimationClip> clips;
  engine::Gltf model;
  for (int i = 0; i < 3; ++i) model.animations.push_back(clips.add(engine::AnimationClip{}));
  model.named_animations = {
      {"Attack", model.animations[0]}, {"IDLE_Breathe", model.animations[1]}, {"Walk", model.animations[2]}};
  // The idle clip is found by its name whatever the case of its letters, and although it is not
  // the first in the list.
  EXPECT_EQ(preview_clip(model, PreviewIdle{}), model.animations[1]);
  // A clip can also be asked for by index or by exact name. Index 7 is out of range for three
  // clips and gives nothing instead of falling back to another clip.
  EXPECT_EQ(preview_clip(model, std::uint64_t{7}), std::nullopt);
  EXPECT_EQ(preview_clip(model, std::string("Walk")), model.animations[2]);
  // Removes the name but leaves the clip in the list, so the idle choice finds no match and falls
  // back to the first clip.
  model.named_animations.erase("IDLE_Breathe");
  EXPECT_EQ(preview_clip(model, PreviewIdle{}), model.animations[0]) << "no idle: the first clip";
}

}  // namespace
}  // namespace skarvendel_host::app::frontend
