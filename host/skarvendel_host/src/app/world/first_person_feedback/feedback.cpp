/*
 * Turns the core's action timing and the host's view state into interface nodes in three stages.
 * update_combat_feedback gathers the frame's inputs from world resources and the core,
 * feedback_frame reduces them to one FeedbackFrame, and mark_layout turns that plus a mark's kind
 * and index into a place and an alpha. The last two touch neither world nor core, so equal inputs
 * give equal layouts. The marks are spawned at start-up and rewritten in place by the update,
 * which runs after the input systems.
 */
#include "app/world/first_person_feedback/feedback.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/first_person/viewmodel_state.hpp"
#include "app/frame/core_frame.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::first_person_feedback {

namespace {

constexpr std::uint32_t kCameraOptionWeapon = 0x8;
constexpr float kSwingMs = 400.0f;

}  // namespace

FeedbackFrame feedback_frame(const FeedbackInputs& in) {
  // A single interface flag outside kPanelWithoutPointer hides both kinds of mark.
  const bool shown = in.first_person && (in.ui_flags & ~kPanelWithoutPointer) == 0 && in.in_game && !in.xr_active;
  FeedbackFrame f;
  f.flags = in.timing.flags;
  // The slash yields only when the option is on and the viewmodel state exists and reports a built
  // weapon; an absent state counts as not built, so the swing stays readable.
  f.slash_on = shown && (in.timing.flags & 1) != 0 &&
               (!in.weapon_option || !in.weapon_viewmodel_built || !*in.weapon_viewmodel_built);
  f.hit_on = shown && in.timing.hit_ms_left != 0;
  f.scale = static_cast<float>(in.window_height) / 720.0f;
  f.progress = std::min(1.0f, static_cast<float>(in.timing.elapsed_ms) / kSwingMs);
  return f;
}

MarkLayout mark_layout(const Mark& mark, const FeedbackFrame& f) {
  const float s = f.scale;
  MarkLayout out;
  if (mark.kind == MarkKind::Slash) {
    const float u = static_cast<float>(mark.index) / 23.0f;
    // At progress 0 the angles run from -2.5 (index 0) to -1.1 (index 23), at progress 1 from -0.3
    // to 1.1. As top grows downward, the arc starts at the upper left and sweeps over to the
    // right.
    const float a = ((u * 1.4f) + (-2.5f)) + 2.2f * f.progress;
    float x = std::cos(a);
    if (f.flags & 2) x = -x;
    out.left = x * (100.0f * s);
    out.top = (std::sin(a) * (100.0f * s)) * 0.6f;
    out.size = std::max(5.0f * s, 1.0f);
    // The leading square is the brightest: at progress 0.5 index 0 has alpha 0.15 and index 23 has
    // 0.5.
    out.alpha = (u * 0.7f + 0.3f) * (1.0f - f.progress);
    out.visible = f.slash_on && f.progress < 1.0f;
    return out;
  }
  // Bit 0 of the index picks the distance, bit 1 the side, and indices below 4 the upper half.
  // Index 6 at scale 1 therefore lands at (7, 7), with index 7 further out on the same arm at (10,
  // 10).
  const float d = mark.index % 2 ? 10.0f : 7.0f;
  out.left = mark.index & 2 ? d * s : -d * s;
  out.top = mark.index < 4 ? -d * s : d * s;
  out.size = std::max(2.0f * s, 1.0f);
  out.alpha = 1.0f;
  out.visible = f.hit_on;
  return out;
}

void spawn_combat_feedback(ecs::World& world) {
  engine::Node root;
  root.position_type = engine::PositionType::Absolute;
  root.left = engine::Val::percent(50);
  root.top = engine::Val::percent(50);
  const ecs::Entity r =
      world.spawn(std::move(root), engine::GlobalZIndex{kFeedbackZIndex}, engine::Pickable{engine::Pickable::IGNORE},
                  engine::Name("First-person combat feedback"));
  auto mark = [&](MarkKind kind, std::uint64_t index) {
    engine::Node n;
    n.position_type = engine::PositionType::Absolute;
    n.display = engine::Display::None;
    const ecs::Entity m =
        world.spawn(Mark{kind, index}, std::move(n), engine::BackgroundColor{engine::Color::linear_rgba(0, 0, 0, 0)},
                    engine::Visibility::Hidden, engine::Pickable{engine::Pickable::IGNORE});
    // Being children of the root, the marks can use offsets from the screen centre as their left
    // and top.
    world.insert(m, ecs::ChildOf{r});
  };
  for (std::uint64_t i = 0; i < kSlashSquares; ++i) mark(MarkKind::Slash, i);
  for (std::uint64_t i = 0; i < kHitPips; ++i) mark(MarkKind::Hit, i);
}

void update_combat_feedback(ecs::World& world) {
  const auto* rig = world.get_resource<camera::CameraRig>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* ui = world.get_resource<GameUi>();
  const auto* options = world.get_resource<HostOptions>();
  // Without these resources the marks keep what was last written; a missing GameUi merely counts
  // as no open panel.
  if (!rig || !scene || !options) return;
  FeedbackInputs in;
  in.first_person = rig->first_person;
  in.ui_flags = ui ? ui->panel_flags : 0;
  in.in_game = scene->in_game != 0;
  if (const auto* xr = world.get_resource<xr::XrInput>()) in.xr_active = xr->running;
  in.weapon_option = (scene->camera_options.flags & kCameraOptionWeapon) != 0;
  if (const auto* vm = world.get_resource<first_person::ViewmodelState>()) in.weapon_viewmodel_built = vm->weapon_built;
  in.window_height = options->window_height;
  // While the core is not running the timing stays all zero, which leaves both the slash bit and
  // the hit window off.
  if (core_running(world)) {
    ActionTiming t{};
    HostGetActionTiming(&t);
    in.timing = {t.sinceStart, t.remaining, t.flags};
  }
  const FeedbackFrame frame = feedback_frame(in);
  // Every mark is written every frame, shown or not.
  engine::render::detail::for_each<const Mark&, ecs::Mut<engine::Node>, ecs::Mut<engine::BackgroundColor>,
                                   ecs::Mut<engine::Visibility>>(world, [&](auto item) {
    auto [mark, node, colour, visibility] = item;
    const MarkLayout l = mark_layout(mark, frame);
    engine::Node& n = node.get_mut();
    n.left = engine::Val::px(l.left);
    n.top = engine::Val::px(l.top);
    n.width = n.height = engine::Val::px(l.size);
    // Interface nodes are drawn by their display: a hidden mark takes no part in the frame.
    n.display = l.visible ? engine::Display::Flex : engine::Display::None;
    colour.get_mut().color = engine::Color::srgba(1.0f, 0.91f, 0.76f, l.alpha);
    visibility.get_mut() = l.visible ? engine::Visibility::Inherited : engine::Visibility::Hidden;
  });
}

void FirstPersonFeedbackPlugin::build(engine::App& app) {
  app.add_systems(engine::Startup, ecs::system(&spawn_combat_feedback,
                                               "skarvendel_host::app::first_person_feedback::spawn_combat_feedback"));
  app.add_systems(engine::Update, ecs::system(&update_combat_feedback,
                                              "skarvendel_host::app::first_person_feedback::update_combat_feedback")
                                      .after<input::InputSystems>());
}

}  // namespace skarvendel_host::app::first_person_feedback
