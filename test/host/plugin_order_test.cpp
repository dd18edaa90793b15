// The host app's assembly of its interface, entity and front-end modules: the order in which its
// schedules run their systems (the schedule runs them in the order it reports) honours every constraint
// of the assembly around the core's tick, and the modules create their resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/world/audio/audio.hpp"
#include "app/world/audio/capture.hpp"
#include "app/world/entities/entities.hpp"
#include "app/interface/fps/fps.hpp"
#include "app/interface/frontend/frontend.hpp"
#include "app/world/input/input.hpp"
#include "app/world/level/level.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "app/interface/v2a_ui/v2a_ui.hpp"
#include "app/interface/voice_badge/voice_badge.hpp"
#include "app/world/world_extras/class_models.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/pbr/draw_records.hpp"
#include "fake_core_app.hpp"

namespace skarvendel_host {
namespace {

using Names = std::vector<std::string>;

// Builds full system names by joining the namespace, the module and each short name, so "input"
// with "run_autoplay" gives "skarvendel_host::app::input::run_autoplay". The tests compare these
// literally with the names a schedule reports. The order of the list is kept, because the chain
// checks read it as the running order.
Names prefixed(std::string_view module, std::initializer_list<const char*> names) {
  Names out;
  for (const char* n : names) out.push_back(std::string("skarvendel_host::app::") + std::string(module) + "::" + n);
  return out;
}

// The system that marks the core's tick in Update. The checks called before or after the tick
// compare positions with this one name.
const std::string kDrive = "skarvendel_host::app::drive_core_frame";
const std::string kCameraRig = "skarvendel_host::app::camera::update_camera_rig";
// The list stands in the running order the tests demand, so a new system belongs at its place in
// the chain, not simply at the end.
const Names kInput =
    prefixed("input", {"gather_host_input", "update_pointer_hover", "update_view_projection", "run_autoplay"});
// Besides being a chain, this list is read by index: [0] is sync_entity_visuals and [6] is
// face_billboards. A name inserted ahead of either shifts the index, and the check would then
// quietly test another system.
const Names kEntities =
    prefixed("entities", {"sync_entity_visuals", "update_sprite_billboards", "update_entity_outlines",
                          "sync_hero_pose_clips", "apply_motion_targets", "animate_fire_plates", "face_billboards",
                          "resolve_model_clips", "drive_clip_playback"});
const Names kSurvivors = prefixed("survivors_ui", {"handle_survivors_draft_input", "build_soul_ascension_draft",
                                                   "build_survivors_run_hud", "show_cursor_for_draft"});
const Names kFrontend = prefixed(
    "frontend", {"update_frontend_modal_guard", "advance_intro", "handle_frontend_input", "spawn_character_preview",
                 "play_preview_idle", "build_frontend_menu", "run_intro", "animate_frontend_stage", "animate_logo_fire",
                 "place_classic_overlay", "show_cursor_in_frontend"});
// Gives one name at a time, as these systems form no single chain: each is tied to the tick, the
// input or another panel system by its own check.
std::string v2a(const char* n) { return std::string("skarvendel_host::app::v2a_ui::") + n; }

class PluginOrderTest : public FakeCoreAppTest {
 protected:
  // The environment belongs to the whole process, so a switch set by one test would also reach
  // apps built by later tests. Both variables are removed after each test, whether it set them or
  // not; unsetenv accepts a name that is not set.
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    unsetenv("SKARVENDEL_FOOT_SLIP");
    unsetenv("SKARVENDEL_CAPTURE_AUDIO");
  }
  // Builds the app at the first call when there is none yet. A test that needs an environment
  // switch must therefore set it before its first call of app() or order(), since order() comes
  // through here too.
  engine::App& app() { return app_ ? *app_ : build(offscreen()); }
  // Returns a copy of the names, so a test can hold the lists of several schedules side by side.
  Names order(const engine::ScheduleLabel& label) { return app().world().schedules().entry(label).order(); }
};

// Finds a system's position and at the same time checks that it is there. A missing name records a
// failure and yields order.size(), so the test goes on. Calls that drop the result use it purely
// as a presence check.
std::size_t at(const Names& order, const std::string& name) {
  auto it = std::find(order.begin(), order.end(), name);
  EXPECT_NE(it, order.end()) << name << " is not in the schedule";
  return static_cast<std::size_t>(it - order.begin());
}

TEST_F(PluginOrderTest, UpdateRunsEveryModuleAtItsPlaceAroundTheTick) {
  const Names update = order(engine::Update);
  // Compares each name of the first list with each of the second, so the last of a must run ahead
  // of the first of b. Other systems may stand in between, and the order inside either list is not
  // looked at here.
  const auto before = [&](const Names& a, const Names& b) {
    for (const auto& x : a)
      for (const auto& y : b) EXPECT_LT(at(update, x), at(update, y)) << x << " before " << y;
  };
  // Comparing neighbours is enough, as order carries over from pair to pair: the four input
  // systems need three comparisons.
  for (const Names* chain : {&kInput, &kEntities, &kSurvivors, &kFrontend})
    for (std::size_t i = 1; i < chain->size(); ++i) before({(*chain)[i - 1]}, {(*chain)[i]});
  // The HUD choice and the panel hand-over reach the core before it ticks.
  before({v2a("select_hud_theme")}, {v2a("sync_native_panels")});
  before({v2a("select_hud_theme"), v2a("sync_native_panels")}, {kDrive});
  // The panels are built from this tick's snapshot, the inventory before input reads the pointer.
  before({kDrive}, {v2a("build_v2a_inventory"), v2a("build_v2a_hud")});
  // Only the inventory is bound to precede input. The HUD is tied to the tick and to
  // press_hud_buttons, which leaves it free to run before or after input.
  before({v2a("build_v2a_inventory")}, kInput);
  // The camera moves after the tick and input is gathered after the camera.
  before({kDrive}, {kCameraRig});
  // Together with the check above, this also places all of input after the tick.
  before({kCameraRig}, kInput);
  // press_hud_buttons closes this group: it needs the panel clicks sent, the HUD built and, by the
  // next check, the input systems done.
  before({v2a("send_panel_clicks"), v2a("build_v2a_hud")}, {v2a("press_hud_buttons")});
  before(kInput, {v2a("press_hud_buttons")});
  // The entity chain after the tick, its billboards after the camera.
  before({kDrive}, kEntities);
  // Index 6 is face_billboards. The two clip systems behind it in the chain follow the camera as
  // well, while the six ahead of it are bound only to the tick.
  before({kCameraRig}, {kEntities[6]});
  // The front end after input, the Survivors chain after the front end.
  before(kInput, kFrontend);
  // Compares all 44 pairs of the 11 front-end and 4 Survivors systems. Through input and the
  // camera, both chains also follow the tick.
  before(kFrontend, kSurvivors);
}

TEST_F(PluginOrderTest, StartupPostUpdateAndLastAnchors) {
  const Names post = order(engine::PostUpdate);
  // The engine's two propagation passes are the fixed points of PostUpdate. What should show in
  // this frame has to be in place before them, and what reads their results has to come after.
  const auto transform = at(post, "engine::transform::propagate_transforms");
  const auto visibility = at(post, "engine::transform::propagate_visibility");
  EXPECT_LT(at(post, "skarvendel_host::app::input::release_pointer_for_menus"),
            at(post, "skarvendel_host::app::input::update_view_crosshair"));
  // The outline has to exist before both passes, or they could not cover it in the frame that
  // spawns it.
  EXPECT_LT(at(post, "skarvendel_host::app::entities::spawn_hover_outline"), transform);
  EXPECT_LT(at(post, "skarvendel_host::app::entities::spawn_hover_outline"), visibility);
  EXPECT_LT(at(post, "skarvendel_host::app::entities::apply_model_look"), visibility);
  EXPECT_LT(at(post, "skarvendel_host::app::entities::hide_ground_patches"), visibility);
  // The audit reads the models after the visibility pass, so it sees this frame's result and not
  // the last one's.
  EXPECT_GT(at(post, "skarvendel_host::app::entities::audit_loaded_models"), visibility);
  // Counts instead of calling at(), which would record a failure for the very absence that is
  // wanted here.
  EXPECT_EQ(std::count(post.begin(), post.end(), "skarvendel_host::app::stride::audit_foot_slip"), 0)
      << "the foot sliding audit is off by default";

  // After the engine's input processing, which the capture tests show: it sees the click of its frame.
  at(order(engine::PreUpdate), "skarvendel_host::app::input::update_pointer_capture");

  const Names last = order(engine::Last);
  // Both systems stand in the same schedule, so the order between them has to be asked for: the
  // panels are released while the core has not yet been shut down.
  EXPECT_LT(at(last, v2a("release_native_panels")), at(last, "skarvendel_host::app::shut_down_core"));

  const Names startup = order(engine::Startup);
  EXPECT_LT(at(startup, "skarvendel_host::app::frontend::load_frontend_assets"),
            at(startup, "skarvendel_host::app::frontend::spawn_frontend_scene"));
  // These three need only be present; no order among them is demanded.
  for (const char* n : {"create_billboard_placeholders", "load_potion_images", "load_fire_plate"})
    at(startup, std::string("skarvendel_host::app::entities::") + n);
  at(startup, "skarvendel_host::app::input::spawn_view_crosshair");
}

TEST_F(PluginOrderTest, TheFootSlidingAuditFollowsItsSwitchAtBuild) {
  // The blanks and the capital letter are deliberate: the switch must be understood in spite of
  // them. It is set before order() builds the app, because the audit is registered or left out at
  // that moment.
  setenv("SKARVENDEL_FOOT_SLIP", " On ", 1);
  const Names post = order(engine::PostUpdate);
  EXPECT_GT(at(post, "skarvendel_host::app::stride::audit_foot_slip"),
            at(post, "engine::transform::propagate_transforms"));
}

TEST_F(PluginOrderTest, ThePluginsComeInTheirOrderWithTheirResources) {
  auto& a = app();
  const auto names = a.plugin_names();
  // Unlike at(), this reports nothing for a missing name and returns names.size(), which the last
  // comparison of the chain depends on.
  const auto pos = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos(app::entities::EntityPlugin::kName), pos(app::input::InputPlugin::kName));
  EXPECT_LT(pos(app::input::InputPlugin::kName), pos(app::v2a_ui::V2aUiPlugin::kName));
  EXPECT_LT(pos(app::v2a_ui::V2aUiPlugin::kName), pos(app::frontend::FrontendPlugin::kName));
  EXPECT_LT(pos(app::frontend::FrontendPlugin::kName), pos(app::survivors_ui::SurvivorsUiPlugin::kName));
  // Proves that all five plugins are present. A missing one would sit at names.size(), and then
  // either its own comparison with the next plugin or this last one would fail.
  EXPECT_LT(pos(app::survivors_ui::SurvivorsUiPlugin::kName), static_cast<std::ptrdiff_t>(names.size()));
  auto& w = a.world();
  // The resources are looked up before this test's update, so a plugin that created them only
  // while a frame runs would fail here.
  EXPECT_TRUE(w.contains_resource<app::input::PointerCapture>());
  EXPECT_TRUE(w.contains_resource<app::entities::EntityIndex>());
  EXPECT_TRUE(w.contains_resource<app::entities::ModelAssets>());
  EXPECT_TRUE(w.contains_resource<app::v2a_ui::NativeUi>()) << "an empty layout without converted art";
  EXPECT_TRUE(w.contains_resource<app::v2a_ui::HudState>());
  EXPECT_TRUE(w.contains_resource<app::v2a_ui::NativePanels>());
  EXPECT_TRUE(w.contains_resource<app::survivors_ui::SurvivorsUiState>());
  EXPECT_TRUE(w.contains_resource<app::frontend::FrontendState>());
  EXPECT_TRUE(w.contains_resource<app::frontend::IntroState>());
  EXPECT_TRUE(w.contains_resource<app::frontend::FrontendModalGuard>());
  const auto& pending = w.resource<app::input::PendingInput>();
  // The hovered tile must start at (-1, -1). A record that was merely zeroed would give (0, 0) and
  // fail.
  EXPECT_EQ(std::make_pair(pending.record.hoverTileX, pending.record.hoverTileY), std::make_pair(-1, -1));
  a.update();  // one frame of the whole assembly runs
  // The renderer records its draws only for a reader that asks (the GPU crowd, off here).
  ASSERT_NE(a.render_app(), nullptr);
  // Asked of the render app's own world, and after the update, so that a frame has had its chance
  // to create the resource.
  EXPECT_FALSE(a.render_app()->world().contains_resource<engine::PbrDrawRecords>());
}

// The world-extras, frame-rate, audio and level modules: each plugin's resources, and its systems in their
// stages around the core's tick, the scripts, the camera rig and the core's shut-down.
TEST_F(PluginOrderTest, WorldExtrasFrameRateAudioAndLevelRegisterInTheirStages) {
  const Names update = order(engine::Update);
  // Both systems must follow the tick, but only the second serves as an anchor below; their order
  // between themselves is not checked.
  const Names extras = prefixed("world_extras", {"select_3d_pack", "sync_placement_meshes"});
  for (const auto& n : extras) EXPECT_GT(at(update, n), at(update, kDrive)) << n;
  const std::string install = "skarvendel_host::app::world_extras::install_class_model_packs";
  EXPECT_GT(at(update, install), at(update, extras[1])) << "after the world-extras system";
  // kEntities[0] heads the entity chain, so the packs are installed ahead of every system in it.
  EXPECT_LT(at(update, install), at(update, kEntities[0])) << "before the heroes are spawned";

  at(order(engine::Startup), "skarvendel_host::app::fps::set_up_render_fps");
  at(update, "skarvendel_host::app::fps::update_render_fps");

  const Names audio =
      prefixed("audio", {"select_hero_voice", "play_game_sounds", "apply_sound_volumes", "log_audio_outputs"});
  for (std::size_t i = 1; i < audio.size(); ++i) EXPECT_LT(at(update, audio[i - 1]), at(update, audio[i])) << audio[i];
  // Only the first audio system is compared with the scripts; the chain checked above carries the
  // rest along.
  EXPECT_GT(at(update, audio[0]), at(update, "skarvendel_host::app::script::run_script")) << "after the scripts";
  at(order(engine::Startup), "skarvendel_host::app::audio::report_host_audio");
  const Names last = order(engine::Last);
  EXPECT_LT(at(last, "skarvendel_host::app::audio::finish_native_pcm_capture"),
            at(last, "skarvendel_host::app::shut_down_core"));

  EXPECT_LT(at(update, "skarvendel_host::app::level::sync_stair_profiles"), at(update, kDrive));
  EXPECT_GT(at(update, "skarvendel_host::app::level::sync_level_mesh"), at(update, kDrive));
  // With the line above, this puts the level mesh between the tick and the camera rig. The stair
  // profiles, in contrast, must be ready before the tick.
  EXPECT_LT(at(update, "skarvendel_host::app::level::sync_level_mesh"), at(update, kCameraRig));

  auto& a = app();
  const auto names = a.plugin_names();
  for (std::string_view n : {app::world_extras::WorldExtrasPlugin::kName, app::fps::FpsPlugin::kName,
                             app::audio::AudioPlugin::kName, app::level::LevelPlugin::kName})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  auto& w = a.world();
  EXPECT_TRUE(w.contains_resource<app::world_extras::WorldExtras>());
  EXPECT_TRUE(w.contains_resource<app::world_extras::ClassModelPaths>());
  EXPECT_TRUE(w.contains_resource<app::audio::SoundCache>());
  EXPECT_FALSE(w.resource<app::audio::OfflineAudioCapture>().enabled) << "capture is off without its switch";
  EXPECT_TRUE(w.contains_resource<app::level::LevelUpload>());
  a.update();
  const auto& fps = w.resource<app::fps::RenderFps>();
  EXPECT_EQ(fps.label, "Application render FPS");
  // After this single update the label is there but no rate yet, so a reader of the resource has
  // to cope with an empty value.
  EXPECT_FALSE(fps.frames_per_second);
}

// The voice badge: its start-up pair in order, its per-frame pair after the transforms are final.
TEST_F(PluginOrderTest, TheVoiceBadgeRunsAtStartUpInOrderAndAfterTheTransforms) {
  const Names startup = order(engine::Startup);
  EXPECT_LT(at(startup, "skarvendel_host::app::voice_badge::set_up_voice_badge"),
            at(startup, "skarvendel_host::app::voice_badge::load_voice_badge_art"));
  const Names post = order(engine::PostUpdate);
  // Each of the two is compared with the transform pass alone, so they may swap places without
  // failing this test.
  for (const char* n : {"update_voice_badge", "place_voice_badge"})
    EXPECT_GT(at(post, std::string("skarvendel_host::app::voice_badge::") + n),
              at(post, "engine::transform::propagate_transforms"))
        << n;
  const auto names = app().plugin_names();
  EXPECT_NE(std::find(names.begin(), names.end(), app::voice_badge::VoiceBadgePlugin::kName), names.end());
}

// The capture switch is read when the audio plugin is built (its values: CaptureSwitchTest).
TEST_F(PluginOrderTest, TheAudioPluginReadsTheCaptureSwitchAtBuild) {
  // Has to come before app(), which builds the plugin; set any later, the switch would go unread.
  setenv("SKARVENDEL_CAPTURE_AUDIO", "1", 1);
  EXPECT_TRUE(app().world().resource<app::audio::OfflineAudioCapture>().enabled);
}

}  // namespace
}  // namespace skarvendel_host
