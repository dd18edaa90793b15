// Impostor cards in a headless app: a monster's billboard gives way to a card cut from its pack's sheet
// once the card is reported ready, and comes back when the card must go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include "app/world/art/entity_art.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/animation/player.hpp"
#include "engine/asset/asset.hpp"
#include "headless_app_test.hpp"
#include "impostor_fixture.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {
namespace {

namespace fs = std::filesystem;
using namespace impostor_fixture;
using script_test::entity;

class ImpostorCardsTest : public host_test::HeadlessAppTest {
 protected:
  void SetUp() override {
    setenv("SKARVENDEL_IMPOSTOR_DIAGNOSTICS", "1", 1);
    unsetenv("SKARVENDEL_V2A_IMPOSTORS");
    unsetenv("SKARVENDEL_EXPERIMENTAL_V2A_IMPOSTORS");
    HeadlessAppTest::SetUp();
    folder_ = fs::temp_directory_path() / ("skarvendel-cards-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    write_sheet(folder_ / "impostors/x/walk__loop.png");
    engine::register_asset_source(*app, "v2a", folder_.string());
    add_manual_clock(std::chrono::milliseconds(16));
    app->init_resource<SceneState>();
    app->init_resource<camera::CameraRig>();
    app->insert_resource([] {
      survivors_ui::SurvivorsUiState running;
      running.in_run = 1;
      return running;
    }());
    v2a_models::ModelSources sources;
    sources.add(std::make_shared<StubSource>(model_on_));
    app->insert_resource(std::move(sources));
    add_impostor_runtime(*app, std::nullopt);
    app->add_plugins(art::ArtPlugin{}, entities::EntityPlugin{});
    app->world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
    scene().in_game = 1;
    scene().level_revision = 1;
    scene().entities = {entity((1u << 24) | 1, 1, 5.5f, 5.5f)};
    rig_mut().yaw = 45.0f * std::numbers::pi_v<float> / 180.0f;
    rig_mut().pitch = 30.0f * std::numbers::pi_v<float> / 180.0f;
    *model_on_ = false;
    app->update();  // the monster gets its billboard
    *model_on_ = true;
    runtime().catalogue = catalogue();
  }
  void TearDown() override {
    HeadlessAppTest::TearDown();
    fs::remove_all(folder_);
    unsetenv("SKARVENDEL_IMPOSTOR_DIAGNOSTICS");
  }
  SceneState& scene() { return app->world().resource_mut<SceneState>(); }
  camera::CameraRig& rig_mut() { return app->world().resource_mut<camera::CameraRig>(); }
  Runtime& runtime() { return app->world().resource_mut<Runtime>(); }
  impostor::CardReadiness& readiness() { return *app->world().resource<CardReadinessRef>().shared; }
  ecs::Entity host() { return *app->world().resource<entities::EntityIndex>().find((1u << 24) | 1); }
  ecs::Entity billboard() { return app->world().get<entities::Visual>(host())->billboard; }
  std::optional<ecs::Entity> card() {
    for (ecs::Entity kid : *app->world().get<ecs::Children>(host()))
      if (app->world().get<AtlasCard>(kid)) return kid;
    return std::nullopt;
  }
  std::string reason() {
    const auto& reasons = runtime().reasons;
    auto it = reasons.find(billboard());
    return it == reasons.end() ? std::string("shown") : it->second;
  }
  // The render side's answer: everything asked for is prepared, as of now.
  void report_all_ready(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now()) {
    impostor::PreparedAssets all{[](const auto&) { return true; }, [](const auto&) { return true; },
                                 [](const impostor::CardKey&) { return true; }};
    impostor::record_card_report(readiness(), all, false, at);
  }
  // Updates until the card exists (at most 400 frames), lets its key be asked for and reports every
  // asked-for asset prepared: the card is then shown.
  void show_the_card() {
    for (int i = 0; i < 400 && !card(); ++i) {
      app->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(card());
    app->update();  // the card's key is asked for
    report_all_ready();
    app->update();
    ASSERT_EQ(reason(), "shown");
  }
  const engine::Handle<engine::StandardMaterial>& billboard_material() {
    return app->world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(billboard())->handle;
  }
  // Updates until the reason is no longer `text`, at most 200 frames and 10 s.
  void update_while(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 200 && reason() == text && std::chrono::steady_clock::now() < end; ++i) {
      app->update();
      if (reason() == text) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The cell materials of the one resident sheet; 0 while none is resident.
  std::size_t cells() { return runtime().resident.empty() ? 0 : runtime().resident.begin()->second.cells.size(); }
  // With a sheet of `frames` columns: the frames from the first made cell material until every cell of
  // the sheet has one (the count asserted by the caller), and the cell count then.
  std::pair<int, std::size_t> prewarm(std::uint32_t frames) {
    write_sheet(folder_ / "impostors/x/walk__loop.png", frames);
    runtime().catalogue = catalogue(true, frames);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 400 && cells() == 0 && std::chrono::steady_clock::now() < end; ++i) {
      app->update();
      if (cells() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int updates = 1;
    for (std::size_t before = 0; cells() < frames * 8u && cells() != before && updates < 40; ++updates) {
      before = cells();
      app->update();
    }
    return {updates, cells()};
  }

  fs::path folder_;
  std::shared_ptr<bool> model_on_ = std::make_shared<bool>(false);
};

TEST_F(ImpostorCardsTest, TheStatesFromAtlasToShownAndBack) {
  ASSERT_TRUE(app->world().get<entities::BillboardQuad>(billboard()));
  const auto own = billboard_material();
  // Four other sheets hold the selection for a while: the monster's sheet waits for the next one.
  runtime().selection.selected = {"v2a://impostors/o/a.png", "v2a://impostors/o/b.png", "v2a://impostors/o/c.png",
                                  "v2a://impostors/o/d.png"};
  runtime().selection.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  app->update();
  EXPECT_EQ(reason(), "atlas not selected");
  EXPECT_TRUE(runtime().resident.empty());
  EXPECT_FALSE(card());
  update_while("atlas not selected");
  // The sheet was selected and starts loading in the same frame.
  EXPECT_EQ(runtime().selection.selected, (std::set<std::string>{"v2a://impostors/x/walk__loop.png"}));
  EXPECT_EQ(reason(), "atlas loading");
  update_while("atlas loading");
  EXPECT_EQ(reason(), "card spawning");
  app->update();
  ASSERT_TRUE(card());
  EXPECT_EQ(reason(), "material or pipeline prewarming");
  const auto parked = app->world().get<engine::Transform>(*card())->translation;
  EXPECT_GT(parked.x, 999'000.0f) << "a waiting card is parked far away";
  EXPECT_EQ(billboard_material(), own);
  report_all_ready();
  app->update();
  EXPECT_EQ(reason(), "shown");
  EXPECT_EQ(billboard_material(), runtime().hidden_material);
  const auto& placed = *app->world().get<engine::Transform>(*card());
  EXPECT_LT(placed.translation.x, 10.0f);
  EXPECT_FLOAT_EQ(placed.scale.x, 3.0f);
  EXPECT_FLOAT_EQ(placed.scale.y, 3.0f / std::cos(30.0f * std::numbers::pi_v<float> / 180.0f));
  // 4 frames of 8 facings: the prewarm made every cell.
  EXPECT_EQ(runtime().resident.begin()->second.cells.size(), 32u);

  // A report a second old parks the card and brings the billboard back.
  report_all_ready(std::chrono::steady_clock::now() - std::chrono::milliseconds(1000));
  app->update();
  EXPECT_EQ(reason(), "material or pipeline prewarming");
  EXPECT_EQ(billboard_material(), own);
  report_all_ready();
  app->update();
  EXPECT_EQ(reason(), "shown");

  // Highlighted: the card goes that frame and the billboard gets its own material back.
  scene().entities[0].flags = HostEntityFlagUnderCursor;
  app->update();
  EXPECT_EQ(reason(), "highlighted");
  EXPECT_NE(billboard_material(), runtime().hidden_material);
  EXPECT_FALSE(card());
  EXPECT_EQ(runtime().fallback_transitions, 2u);
}

// A sheet of 3 frames gets its 24 cell materials in its first loaded frame; one of 32 frames (256 cells)
// needs 8 frames at 32 a frame, the card's own cell being made at once.
TEST_F(ImpostorCardsTest, ThreeFramesMakeTwentyFourCellMaterialsInOneFrame) {
  EXPECT_EQ(prewarm(3), (std::pair<int, std::size_t>{1, 24}));
  app->update();
  EXPECT_EQ(cells(), 24u);
}

TEST_F(ImpostorCardsTest, ThirtyTwoFramesArePrewarmedInEightFrames) {
  EXPECT_EQ(prewarm(32), (std::pair<int, std::size_t>{8, 256}));
}

// A sheet whose image is not what its manifest implies (here 3 columns for 4 frames) fails for good: it
// leaves the resident atlases, is never loaded again and drops out of the selection when its window
// ends, and the monster keeps its billboard.
TEST_F(ImpostorCardsTest, ASheetOfAnotherSizeFailsForGood) {
  write_sheet(folder_ / "impostors/x/walk__loop.png", 3);
  const std::string sheet = "v2a://impostors/x/walk__loop.png";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < 400 && !runtime().failed_sheets.contains(sheet) && std::chrono::steady_clock::now() < end; ++i) {
    app->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(runtime().failed_sheets.contains(sheet));
  const auto own = billboard_material();
  // Past a whole selection window: the sheet stays out.
  const auto window_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  for (int i = 0; i < 400 && std::chrono::steady_clock::now() < window_end; ++i) {
    app->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(runtime().resident.empty()) << i;
    ASSERT_FALSE(card()) << i;
  }
  EXPECT_FALSE(runtime().selection.selected.contains(sheet));
  EXPECT_EQ(reason(), "atlas not selected");
  EXPECT_EQ(billboard_material(), own);
}

TEST_F(ImpostorCardsTest, AMaterialAnotherSystemPutOnTheBillboardStaysAndBitFourKeepsTheBillboard) {
  ASSERT_NO_FATAL_FAILURE(show_the_card());
  const auto other = app->world().resource_mut<engine::Assets<engine::StandardMaterial>>().add({});
  app->world().get_mut<engine::MeshMaterial3d<engine::StandardMaterial>>(billboard())->handle = other;
  scene().entities[0].flags = HostEntityFlagPlaced3D;
  app->update();
  EXPECT_EQ(reason(), "replaced by mesh");
  EXPECT_EQ(billboard_material(), other);
  EXPECT_FALSE(card());
}

// A shown card whose new cell the render side has not prepared keeps wearing its previous cell, in place,
// for half a second of waiting; then it is parked and the billboard comes back.
TEST_F(ImpostorCardsTest, ANewCellNotYetPreparedKeepsThePreviousOneForHalfASecond) {
  ASSERT_NO_FATAL_FAILURE(show_the_card());
  const ecs::Entity shown_card = *card();
  const auto worn = app->world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(shown_card)->handle.id();
  const auto worn_mesh = app->world().get<engine::Mesh3d>(shown_card)->handle.untyped_id();
  // From here on the render side has prepared the worn cell only.
  impostor::PreparedAssets worn_only{
      [&](const engine::UntypedAssetId& id) { return id == engine::UntypedAssetId(worn); },
      [](const auto&) { return true; }, [&](const impostor::CardKey& key) { return key.mesh == worn_mesh; }};
  scene().entities[0].direction = 5;  // another facing: another cell
  const auto turned = std::chrono::steady_clock::now();
  const auto end = turned + std::chrono::seconds(10);
  int kept = 0;
  for (int i = 0; i < 2000 && reason() == "shown" && std::chrono::steady_clock::now() < end; ++i) {
    app->update();
    impostor::record_card_report(readiness(), worn_only, false, std::chrono::steady_clock::now());
    if (reason() != "shown") break;
    ++kept;
    ASSERT_EQ(app->world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(shown_card)->handle.id(), worn);
    ASSERT_LT(app->world().get<engine::Transform>(shown_card)->translation.x, 1000.0f);
    ASSERT_EQ(billboard_material(), runtime().hidden_material);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - turned, std::chrono::milliseconds(500));
  EXPECT_GT(kept, 2) << "the previous cell stood in for several frames";
  EXPECT_EQ(reason(), "material or pipeline prewarming");
  EXPECT_GT(app->world().get<engine::Transform>(shown_card)->translation.x, 999'000.0f);
  EXPECT_NE(billboard_material(), runtime().hidden_material);
}

TEST_F(ImpostorCardsTest, AChangedViewSetupRenewsEveryCardsKey) {
  ASSERT_NO_FATAL_FAILURE(show_the_card());
  // A second 3D camera changes the view signature: the card waits for a report under the new one.
  app->world().spawn(engine::Camera3d{}, engine::Transform{});
  app->update();
  EXPECT_EQ(reason(), "material or pipeline prewarming");
  report_all_ready();
  app->update();
  EXPECT_EQ(reason(), "shown");
}

TEST(ImpostorSwitch, OffWinsOverTheExperimentalSwitchAndUnsetIsOn) {
  struct Case {
    const char* v2a;
    const char* experimental;
    bool on;
  };
  for (const Case& c : {Case{"off", "1", false}, Case{nullptr, nullptr, true}, Case{nullptr, "no", false},
                        Case{"maybe", "off", true}, Case{" FALSE ", nullptr, false}}) {
    c.v2a ? setenv("SKARVENDEL_V2A_IMPOSTORS", c.v2a, 1) : unsetenv("SKARVENDEL_V2A_IMPOSTORS");
    c.experimental ? setenv("SKARVENDEL_EXPERIMENTAL_V2A_IMPOSTORS", c.experimental, 1)
                   : unsetenv("SKARVENDEL_EXPERIMENTAL_V2A_IMPOSTORS");
    EXPECT_EQ(impostor_runtime_enabled(), c.on)
        << (c.v2a ? c.v2a : "unset") << " / " << (c.experimental ? c.experimental : "unset");
    engine::App app;
    add_impostor_runtime(app, std::nullopt);
    EXPECT_EQ(app.world().get_resource<Runtime>() != nullptr, c.on);
  }
  unsetenv("SKARVENDEL_V2A_IMPOSTORS");
  unsetenv("SKARVENDEL_EXPERIMENTAL_V2A_IMPOSTORS");
}

// A model root that replaces a card of the same clip and mode continues the card's phase.
TEST(ImpostorPhaseHandOver, AModelStartsAtTheCardsPhaseOnlyForTheSameClipAndMode) {
  struct Case {
    const char* what;
    const char* card_clip;
    bool card;
    bool player;
    float seek;  // the model's seek time after the run; -1: untouched (0)
    bool marked;
  };
  const Case cases[] = {
      {"same clip and mode", "walk", true, true, 2.0f * 0.4f, true},
      {"another clip", "run", true, true, -1, true},
      {"no card", "walk", false, true, -1, true},
      {"no player yet", "walk", true, false, -1, false},
  };
  for (const Case& c : cases) {
    ecs::World world;
    world.insert_resource(engine::Time{});
    Runtime rt;
    if (c.card) {
      CardRecord& record = rt.cards[7];
      record.model = "v2a://m.glb";
      record.tracker.clip = entities::ClipRef::named(c.card_clip);
      record.tracker.mode = 1;
      record.tracker.rate = 1.0f;
      record.tracker.phase = 0.3f;
      record.tracker.has_last_progress = 1;
      record.tracker.last_progress = 0.5f;
      record.clip_duration = 2.0f;
    }
    world.insert_resource(std::move(rt));
    const ecs::Entity host = world.spawn(entities::GameEntity{7, 1, 0});
    engine::AnimationPlayer player;
    player.play(engine::AnimationNodeIndex{0});
    const ecs::Entity animator = world.spawn(std::move(player));
    entities::WantedClip wanted;
    wanted.model = "v2a://m.glb";
    wanted.source = "v2a";
    wanted.clip = entities::ClipRef::named("walk");
    wanted.mode = entities::ClipMode::Walk;
    wanted.progress = 0.6f;
    if (c.player) wanted.player = animator;
    wanted.duration = 2.0f;
    const ecs::Entity root = world.spawn(std::move(wanted));
    world.insert(root, engine::ChildOf{host});
    restore_model_phases(world);
    const float seek =
        world.get<engine::AnimationPlayer>(animator)->animation(engine::AnimationNodeIndex{0})->seek_time();
    if (c.seek < 0) {
      EXPECT_EQ(seek, 0.0f) << c.what;
    } else {
      EXPECT_FLOAT_EQ(seek, c.seek) << c.what;
      EXPECT_FLOAT_EQ(world.get<entities::WantedClip>(root)->phase, 0.4f) << c.what;
      EXPECT_EQ(world.get<entities::WantedClip>(root)->last_progress, 0.6f) << c.what;
    }
    EXPECT_EQ(world.get<ModelPhaseRestored>(root) != nullptr, c.marked) << c.what;
  }
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_impostor::runtime
