// The host's plugin assembly of its interface, entity and front-end modules, wired with recording
// systems: the Update order must honour every constraint of that assembly, and be the same every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace {

using namespace engine;

// Sink that every recorded system appends its name to. It points at a live vector only while
// record_update runs the schedule it measures; at null a system call does nothing, so startup and
// the first frame leave no entries.
std::vector<std::string>* g_log = nullptr;
// The name is a template argument so that each system gets its own function, and with it its own
// address. Constraints such as .after(update_camera_rig) find their target by that function, so
// two systems must not share one instantiation. The functions take no parameters, hence the order
// under test has to come from declared constraints and not from what the systems read or write.
template <const char* N>
void rec() {
  if (g_log) g_log->push_back(N);
}
// Defines the name array and a constant pointer to its rec instantiation. The array has to be a
// namespace-scope constant, since a string literal cannot be a template argument of this kind. The
// macro supplies the last semicolon itself, so uses are written without one.
#define SYS(name)                    \
  constexpr char name##_n[] = #name; \
  void (*const name)() = &rec<name##_n>;

// Anchors owned by other modules.
SYS(drive_core_frame)
SYS(update_camera_rig)
SYS(run_script_lines)
SYS(update_pause_menu)
SYS(update_brightness_calibration)
SYS(update_light_budget)
SYS(update_crowd_gameplay)
SYS(core_shutdown)
// Impostor runtime and outline submodule.
SYS(prepare_impostor_frame)
SYS(update_impostor_cards)
SYS(place_impostor_cards)
SYS(fade_impostor_cards)
SYS(copy_hover_outline_options)
SYS(update_outline_material)
// Input.
SYS(update_pointer_capture)
SYS(spawn_view_crosshair)
SYS(release_pointer_for_menus)
SYS(update_view_crosshair)
SYS(gather_host_input)
SYS(update_pointer_hover)
SYS(update_view_projection)
SYS(run_autoplay)
// Entities.
SYS(spawn_hover_outline)
SYS(create_billboard_placeholders)
SYS(load_potion_images)
SYS(load_fire_plate)
SYS(sync_entity_visuals)
SYS(update_sprite_billboards)
SYS(update_entity_outlines)
SYS(sync_hero_pose_clips)
SYS(apply_motion_targets)
SYS(animate_fire_plates)
SYS(face_billboards)
SYS(resolve_model_clips)
SYS(drive_clip_playback)
SYS(apply_model_look)
SYS(hide_ground_patches)
SYS(audit_loaded_models)
// Native HUD.
SYS(select_hud_theme)
SYS(sync_native_panels)
SYS(build_v2a_inventory)
SYS(send_panel_clicks)
SYS(release_native_panels)
SYS(build_v2a_hud)
SYS(press_hud_buttons)
// Survivors and front end.
SYS(handle_survivors_draft_input)
SYS(build_soul_ascension_draft)
SYS(build_survivors_run_hud)
SYS(show_cursor_for_draft)
SYS(load_frontend_assets)
SYS(spawn_frontend_scene)
SYS(update_frontend_modal_guard)
SYS(advance_intro)
SYS(handle_frontend_input)
SYS(spawn_character_preview)
SYS(play_preview_idle)
SYS(build_frontend_menu)
SYS(run_intro)
SYS(animate_frontend_stage)
SYS(animate_logo_fire)
SYS(place_classic_overlay)
SYS(show_cursor_in_frontend)

struct InputSystems {};
// Empty types used purely as set labels. A system joins one with in_set, and others are ordered
// against the whole set by type, without knowing its members. A plugin can therefore name a set
// whose systems another plugin adds later.
struct EntitySystems {};
struct ModelLookSystems {};
struct V2aHudSystems {};
struct SurvivorsUiSystems {};
struct FrontendSystems {};
struct PauseMenuSystems {};
struct ScriptSystems {};
struct BrightnessSystems {};
struct LightBudgetSystems {};
struct CrowdGameplaySystems {};

struct PointerCapture {
  bool captured = false;
};
struct EntityIndex {};
struct ModelAssets {};
struct NativeUi {};
struct HudState {};
struct NativePanels {};
struct SurvivorsUiState {};
struct FrontendState {};
struct IntroState {};
struct FrontendModalGuard {};
struct SceneInstanceReady {};

// Read by EntityPlugin::build, so it takes effect only if set before the plugins are added;
// changing it afterwards leaves an assembled App as it is.
bool g_foot_slip = false;

// Its four Update systems form one chain that waits for the camera rig. The set label is what the
// inventory, the HUD buttons, the front end and the core tick are ordered against, so a system
// added to this chain inherits all of those relations.
struct InputPlugin : NamedPlugin<InputPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::input::InputPlugin";
  void build(App& app) override {
    app.init_resource<PointerCapture>();
    app.add_systems(PreUpdate, system(update_pointer_capture, "update_pointer_capture").after<InputProcessing>());
    app.add_systems(Startup, system(spawn_view_crosshair, "spawn_view_crosshair"));
    app.add_systems(PostUpdate, chain(system(release_pointer_for_menus, "release_pointer_for_menus"),
                                      system(update_view_crosshair, "update_view_crosshair")));
    app.add_systems(
        Update,
        chain(system(gather_host_input, "gather_host_input"), system(update_pointer_hover, "update_pointer_hover"),
              system(update_view_projection, "update_view_projection"), system(run_autoplay, "run_autoplay"))
            .in_set<InputSystems>()
            .after(update_camera_rig));
  }
};

// In Update the frame passes through three stages: prepare_impostor_frame, then the nine chained
// systems of EntitySystems, then the three impostor card systems. The outline pair carries no
// ordering constraint, neither with each other nor with those stages.
struct EntityPlugin : NamedPlugin<EntityPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::entities::EntityPlugin";
  void build(App& app) override {
    // Impostor runtime.
    app.add_systems(Update, system(prepare_impostor_frame, "prepare_impostor_frame").before<EntitySystems>());
    // The cards need four separate constraints because neither the light budget nor the crowd
    // systems are tied to EntitySystems, and the camera rig is tied only to part of that chain.
    app.add_systems(Update, chain(system(update_impostor_cards, "update_impostor_cards"),
                                  system(place_impostor_cards, "place_impostor_cards"),
                                  system(fade_impostor_cards, "fade_impostor_cards"))
                                .after<EntitySystems>()
                                .after(update_camera_rig)
                                .after<LightBudgetSystems>()
                                .after<CrowdGameplaySystems>());
    // Outline submodule.
    app.add_systems(Update, systems(system(copy_hover_outline_options, "copy_hover_outline_options"),
                                    system(update_outline_material, "update_outline_material")));
    // Both anchors are named, so this placement does not depend on how the two propagation passes
    // are ordered with each other.
    app.add_systems(
        PostUpdate,
        system(spawn_hover_outline, "spawn_hover_outline").before<TransformPropagate>().before<VisibilityPropagate>());
    // The unary plus turns the captureless lambda into a plain function pointer. This system
    // writes nothing to the log, so its presence can be seen only by its name in the PostUpdate
    // order.
    if (g_foot_slip)
      app.add_systems(PostUpdate, system(
                                      +[] {}, "audit_foot_slip")
                                      .after<TransformPropagate>());
    app.init_resource<EntityIndex>().init_resource<ModelAssets>();
    app.add_observer([](ecs::On<SceneInstanceReady>) {});
    app.add_systems(
        Startup, systems(system(create_billboard_placeholders, "create_billboard_placeholders"),
                         system(load_potion_images, "load_potion_images"), system(load_fire_plate, "load_fire_plate")));
    // The camera constraint sits on face_billboards alone. The two systems behind it in the chain
    // inherit it, while the first six may run before or after the camera rig. Moving the
    // constraint out to the whole chain would hold those six back as well.
    app.add_systems(
        Update,
        chain(system(sync_entity_visuals, "sync_entity_visuals"),
              system(update_sprite_billboards, "update_sprite_billboards"),
              system(update_entity_outlines, "update_entity_outlines"),
              system(sync_hero_pose_clips, "sync_hero_pose_clips"),
              system(apply_motion_targets, "apply_motion_targets"), system(animate_fire_plates, "animate_fire_plates"),
              system(face_billboards, "face_billboards").after(update_camera_rig),
              system(resolve_model_clips, "resolve_model_clips"), system(drive_clip_playback, "drive_clip_playback"))
            .in_set<EntitySystems>());
    // Grouped with systems rather than chain: the constraint covers both, but neither has to come
    // before the other.
    app.add_systems(PostUpdate, systems(system(apply_model_look, "apply_model_look").in_set<ModelLookSystems>(),
                                        system(hide_ground_patches, "hide_ground_patches"))
                                    .before<VisibilityPropagate>());
    app.add_systems(PostUpdate, system(audit_loaded_models, "audit_loaded_models").after<VisibilityPropagate>());
  }
};

// These systems lie on both sides of the core tick. Theme choice and panel sync come before
// drive_core_frame; the HUD and inventory are built after it. The button press closes the
// sequence, behind the HUD build, the input chain, the scripts and the panel clicks.
struct V2aUiPlugin : NamedPlugin<V2aUiPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_ui::V2aUiPlugin";
  void build(App& app) override {
    app.insert_resource(NativeUi{}).init_resource<HudState>().init_resource<NativePanels>();
    app.add_systems(Update, system(select_hud_theme, "select_hud_theme").before(drive_core_frame));
    app.add_systems(Update,
                    system(sync_native_panels, "sync_native_panels").after(select_hud_theme).before(drive_core_frame));
    // This pins the inventory between the core tick and the first input system. Through
    // InputSystems it also comes before press_hud_buttons, though no constraint says so directly.
    app.add_systems(Update,
                    system(build_v2a_inventory, "build_v2a_inventory").after(drive_core_frame).before<InputSystems>());
    // The anchor press_hud_buttons is added only further down; a constraint may name a system
    // before it is registered.
    app.add_systems(Update,
                    system(send_panel_clicks, "send_panel_clicks").after<ScriptSystems>().before(press_hud_buttons));
    app.add_systems(Last, system(release_native_panels, "release_native_panels").before(core_shutdown));
    app.add_systems(Update, system(build_v2a_hud, "build_v2a_hud").after(drive_core_frame));
    app.add_systems(Update, system(press_hud_buttons, "press_hud_buttons")
                                .in_set<V2aHudSystems>()
                                .after(build_v2a_hud)
                                .after<InputSystems>()
                                .after<ScriptSystems>());
  }
};

// Brightness calibration is not named here, yet it still comes first: FrontendSystems runs after
// BrightnessSystems, and this chain runs after FrontendSystems.
struct SurvivorsUiPlugin : NamedPlugin<SurvivorsUiPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::survivors_ui::SurvivorsUiPlugin";
  void build(App& app) override {
    app.init_resource<SurvivorsUiState>();
    app.add_systems(Update, chain(system(handle_survivors_draft_input, "handle_survivors_draft_input"),
                                  system(build_soul_ascension_draft, "build_soul_ascension_draft"),
                                  system(build_survivors_run_hud, "build_survivors_run_hud"),
                                  system(show_cursor_for_draft, "show_cursor_for_draft"))
                                .in_set<SurvivorsUiSystems>()
                                .after<FrontendSystems>()
                                .after<PauseMenuSystems>());
  }
};

struct FrontendPlugin : NamedPlugin<FrontendPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::frontend::FrontendPlugin";
  void build(App& app) override {
    app.init_resource<FrontendState>().init_resource<IntroState>().init_resource<FrontendModalGuard>();
    // Chained, so the scene is spawned only after the asset load system has run, unlike the
    // Startup group of EntityPlugin, which has no order of its own.
    app.add_systems(Startup, chain(system(load_frontend_assets, "load_frontend_assets"),
                                   system(spawn_frontend_scene, "spawn_frontend_scene")));
    app.add_systems(
        Update,
        chain(system(update_frontend_modal_guard, "update_frontend_modal_guard"),
              system(advance_intro, "advance_intro"), system(handle_frontend_input, "handle_frontend_input"),
              system(spawn_character_preview, "spawn_character_preview"),
              system(play_preview_idle, "play_preview_idle"), system(build_frontend_menu, "build_frontend_menu"),
              system(run_intro, "run_intro"), system(animate_frontend_stage, "animate_frontend_stage"),
              system(animate_logo_fire, "animate_logo_fire"), system(place_classic_overlay, "place_classic_overlay"),
              system(show_cursor_in_frontend, "show_cursor_in_frontend"))
            .in_set<FrontendSystems>()
            .after<InputSystems>()
            .after<ScriptSystems>()
            .after<PauseMenuSystems>()
            .after<BrightnessSystems>());
  }
};

// The host's own systems the modules are ordered against, then the module plugins in the host's order.
struct HostPlugin : NamedPlugin<HostPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::SkarvendelHostPlugin";
  void build(App& app) override {
    // The core tick is ordered by what must follow it. The pause menu, brightness, light budget
    // and crowd systems are absent from the list, so they may run on either side of it.
    app.add_systems(Update, system(drive_core_frame, "drive_core_frame")
                                .before(update_camera_rig)
                                .before<EntitySystems>()
                                .before<InputSystems>()
                                .before<ScriptSystems>());
    app.add_systems(Update, system(update_camera_rig, "update_camera_rig"));
    app.add_systems(Update, system(run_script_lines, "run_script_lines").in_set<ScriptSystems>());
    app.add_systems(Update, system(update_pause_menu, "update_pause_menu").in_set<PauseMenuSystems>());
    app.add_systems(Update,
                    system(update_brightness_calibration, "update_brightness_calibration").in_set<BrightnessSystems>());
    app.add_systems(Update, system(update_light_budget, "update_light_budget").in_set<LightBudgetSystems>());
    app.add_systems(Update, system(update_crowd_gameplay, "update_crowd_gameplay").in_set<CrowdGameplaySystems>());
    app.add_systems(Last, system(core_shutdown, "core_shutdown"));
    app.add_plugins(EntityPlugin{}, InputPlugin{});
    app.add_plugins(V2aUiPlugin{});
    app.add_plugins(FrontendPlugin{}, SurvivorsUiPlugin{});
  }
};

// Builds a fresh App on each call and returns the names in the order one Update pass ran them.
// Running that schedule directly, instead of a whole frame, keeps Startup, PreUpdate, PostUpdate
// and Last systems out of the log.
std::vector<std::string> record_update(bool foot_slip = false) {
  g_foot_slip = foot_slip;
  App app;
  app.add_plugins(default_plugins().disable<TimePlugin>()).add_plugins(HostPlugin{});
  app.update();  // startup and a first frame
  std::vector<std::string> log;
  g_log = &log;
  app.world().run_schedule(Update);
  // The log is a local, so the global pointer must be cleared before returning or a later system
  // call would write through a dangling pointer.
  g_log = nullptr;
  return log;
}

// Gives the index of the first occurrence. A missing name fails the test without stopping it and
// yields order.size(), one past the last valid index.
std::size_t pos(const std::vector<std::string>& order, const std::string& name) {
  auto it = std::find(order.begin(), order.end(), name);
  EXPECT_NE(it, order.end()) << name << " did not run";
  return static_cast<std::size_t>(it - order.begin());
}

TEST(EngineHostOrder, UpdateHonoursEveryConstraintOfTheAssembly) {
  const auto order = record_update();
  // 47 is the sum of the Update systems: 7 from the host, 4 input, 15 entity, 6 HUD, 4 survivors
  // and 11 front end. It must change with any system added or removed. It also catches one that
  // ran twice, which pos would not notice.
  ASSERT_EQ(order.size(), 47u);

  // These lists repeat the plugin chains by hand, in order, so a change to a chain has to be made
  // here too.
  const std::vector<std::string> input = {"gather_host_input", "update_pointer_hover", "update_view_projection",
                                          "run_autoplay"};
  const std::vector<std::string> entity = {"sync_entity_visuals",  "update_sprite_billboards", "update_entity_outlines",
                                           "sync_hero_pose_clips", "apply_motion_targets",     "animate_fire_plates",
                                           "face_billboards",      "resolve_model_clips",      "drive_clip_playback"};
  const std::vector<std::string> survivors = {"handle_survivors_draft_input", "build_soul_ascension_draft",
                                              "build_survivors_run_hud", "show_cursor_for_draft"};
  // clang-format off
  const std::vector<std::string> frontend = {
      "update_frontend_modal_guard", "advance_intro", "handle_frontend_input", "spawn_character_preview",
      "play_preview_idle", "build_frontend_menu", "run_intro", "animate_frontend_stage", "animate_logo_fire",
      "place_classic_overlay", "show_cursor_in_frontend"};
  // clang-format on
  const std::vector<std::string> impostor = {"update_impostor_cards", "place_impostor_cards", "fade_impostor_cards"};

  // Each chain is a strict sequence.
  for (const auto* c : {&input, &entity, &survivors, &frontend, &impostor})
    for (std::size_t i = 1; i < c->size(); ++i)
      EXPECT_LT(pos(order, (*c)[i - 1]), pos(order, (*c)[i])) << (*c)[i - 1] << " before " << (*c)[i];

  // Checks every pair across the two lists, so relations that hold only through a chain or set are
  // tested as well. Front end against survivors, for example, gives 11 times 4, or 44 comparisons.
  auto before = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (auto& x : a)
      for (auto& y : b) EXPECT_LT(pos(order, x), pos(order, y)) << x << " before " << y;
  };
  // 1. HUD choice and panel hand-over, then 2. the core tick.
  before({"select_hud_theme"}, {"sync_native_panels"});
  before({"select_hud_theme", "sync_native_panels"}, {"drive_core_frame"});
  // 3. Panels from this tick's snapshot; the inventory before the input chain.
  before({"drive_core_frame"}, {"build_v2a_inventory", "build_v2a_hud"});
  before({"build_v2a_inventory"}, input);
  // 4. Camera rig, then input; panel clicks after scripts, then the HUD buttons.
  before({"drive_core_frame"}, {"update_camera_rig", "run_script_lines"});
  before({"update_camera_rig"}, input);
  before({"run_script_lines"}, {"send_panel_clicks"});
  before({"send_panel_clicks", "build_v2a_hud", "run_script_lines"}, {"press_hud_buttons"});
  before(input, {"press_hud_buttons"});
  // 5. Entity chain after the tick; its seventh system after the camera rig.
  before({"drive_core_frame", "prepare_impostor_frame"}, entity);
  // Only this member is compared with the camera rig, since the six before it in the chain are
  // free to run earlier.
  before({"update_camera_rig"}, {"face_billboards"});
  before(entity, impostor);
  before({"update_camera_rig", "update_light_budget", "update_crowd_gameplay"}, impostor);
  // 6. Front end after input, scripts, pause menu and brightness; Survivors after front end and pause menu.
  before(input, frontend);
  before({"run_script_lines", "update_pause_menu", "update_brightness_calibration"}, frontend);
  before(frontend, survivors);
  before({"update_pause_menu"}, survivors);
}

TEST(EngineHostOrder, OrderIsTheSameEveryRun) {
  const auto a = record_update();
  const auto b = record_update();
  // Compares whole sequences from two separate Apps, so pairs that no constraint orders must also
  // land in the same places.
  EXPECT_EQ(a, b);
}

TEST(EngineHostOrder, PostUpdateAndLastAnchors) {
  // Has to precede add_plugins. It is cleared again before the first ASSERT, because a failing
  // ASSERT leaves the test at once and would carry the switch into later tests.
  g_foot_slip = true;
  App app;
  app.add_plugins(default_plugins()).add_plugins(HostPlugin{});
  // No frame is run here: the order is read from the schedule, by the name strings given at
  // registration.
  auto post = app.world().schedules().entry(PostUpdate).order();
  auto last = app.world().schedules().entry(Last).order();
  g_foot_slip = false;
  // A name that is not found gives the size of the list. The two ASSERTs on the propagation passes
  // rule that out for the anchors; otherwise the less-than checks against them would pass for any
  // system present.
  auto at = [](const std::vector<std::string>& o, std::string_view n) {
    return std::find(o.begin(), o.end(), n) - o.begin();
  };
  const auto transform = at(post, "engine::transform::propagate_transforms");
  const auto visibility = at(post, "engine::transform::propagate_visibility");
  ASSERT_LT(transform, static_cast<long>(post.size()));
  ASSERT_LT(visibility, static_cast<long>(post.size()));
  EXPECT_LT(at(post, "release_pointer_for_menus"), at(post, "update_view_crosshair"));
  EXPECT_LT(at(post, "spawn_hover_outline"), transform);
  EXPECT_LT(at(post, "spawn_hover_outline"), visibility);
  EXPECT_LT(at(post, "apply_model_look"), visibility);
  EXPECT_LT(at(post, "hide_ground_patches"), visibility);
  EXPECT_GT(at(post, "audit_loaded_models"), visibility);
  EXPECT_GT(at(post, "audit_foot_slip"), transform);
  EXPECT_LT(at(last, "release_native_panels"), at(last, "core_shutdown"));
}

TEST(EngineHostOrder, FootSlipAuditOnlyWhenSwitchedOn) {
  App app;
  // Set explicitly, so the result does not depend on which test ran before.
  g_foot_slip = false;
  app.add_plugins(default_plugins()).add_plugins(HostPlugin{});
  auto post = app.world().schedules().entry(PostUpdate).order();
  EXPECT_EQ(std::count(post.begin(), post.end(), "audit_foot_slip"), 0);
}

}  // namespace
