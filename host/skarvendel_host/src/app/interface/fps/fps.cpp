/*
 * Measures the frame rate from the engine's frame times and puts it in a label entity and in
 * `RenderFps`. The start-up system spawns the label; the update system then feeds `FrameCounter`,
 * publishes the last measured rate, decides visibility and keeps the label at the right edge. The
 * label's components are compared before they are fetched mutably, so an unchanged label is left
 * untouched.
 */
#include "app/interface/fps/fps.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/frame/core/core_start.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/window/window.hpp"
#include "host_interface/host_api.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::fps {

namespace {

constexpr float kMargin = 8.0f;

// The "--fps" byte: 0 off, 1 on, 2 not given.
std::uint8_t fps_option(const ecs::World& world) {
  // Missing options and a missing flag both give 2, which the callers treat like on, since they
  // test only for 0.
  const auto* options = world.get_resource<HostOptions>();
  if (!options || !options->fps) return 2;
  return *options->fps ? 1 : 0;
}

}  // namespace

bool count_frame(FrameCounter& counter, double seconds) {
  // Zero, subnormal, infinite and NaN times fail isnormal, and negative ones the second test. Such
  // a frame changes nothing, not even the frame count, so it cannot distort the running window.
  if (!std::isnormal(seconds) || seconds <= 0) return false;
  counter.elapsed += seconds;
  ++counter.frames;
  if (counter.elapsed < 0.5) return false;
  // Divides by the time really elapsed, not by 0.5, so the overshoot of the last frame does not
  // raise the rate. At 0.03 s a frame the window fills on frame 17 with 0.51 s, giving 17 / 0.51 =
  // 33.3 and the label "FPS 33".
  counter.fps = static_cast<double>(counter.frames) / counter.elapsed;
  counter.has_value = true;
  // The next window starts from zero, while `fps` and `has_value` stay, so the label keeps the
  // last rate meanwhile.
  counter.frames = 0;
  counter.elapsed = 0;
  return true;
}

std::string fps_label_text(const FrameCounter& counter) {
  return counter.has_value ? fmt::format("FPS {:.0f}", counter.fps) : std::string("FPS \u2026");
}

void spawn_fps_label(ecs::World& world) {
  engine::Node node;
  node.position_type = engine::PositionType::Absolute;
  node.top = engine::Val::px(kMargin);
  // A starting value only: `update_fps_label` moves the node once its laid-out size and the window
  // width are known.
  node.left = engine::Val::px(0);
  node.padding = engine::UiRect::px(6, 6, 3, 3);
  // Interface nodes are shown and hidden by their display, not by the visibility of world entities.
  if (fps_option(world) == 0) node.display = engine::Display::None;
  engine::TextFont font;
  font.font_size = engine::FontSize::px(16);
  world.spawn(FpsLabel{}, engine::Name(std::string(kRenderFpsLabel)), std::move(node), engine::Text("FPS \u2026"),
              std::move(font), engine::TextColor{engine::Color::srgba(0.95f, 0.9f, 0.7f, 1.0f)},
              engine::BackgroundColor{engine::Color::srgba(0, 0, 0, 0.7f)}, engine::GlobalZIndex{11000},
              engine::Pickable{engine::Pickable::IGNORE});
}

void update_fps_label(ecs::World& world) {
  if (!world.get_resource<FrameCounter>()) world.insert_resource(FrameCounter{});
  FrameCounter& counter = world.resource_mut<FrameCounter>();
  if (const auto* time = world.get_resource<engine::Time>()) count_frame(counter, time->delta_secs_f64());
  // Before the first window fills, the published rate stays empty rather than reading 0.
  if (auto* value = world.get_resource_mut<RenderFps>(); value && counter.has_value)
    value->frames_per_second = counter.fps;

  // The option is the fallback. The core's answer replaces it only when a core handle exists and
  // `HostGetShowFps` reports success.
  std::uint8_t show = fps_option(world) == 0 ? 0 : 1;
  if (world.contains_non_send<core::CoreHandle>()) {
    std::uint8_t core = 1;
    if (HostGetShowFps(&core)) show = core;
  }
  const std::string text = fps_label_text(counter);
  float window_width = 0;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) { window_width = w.resolution.width(); });
  // The entities are gathered first and changed afterwards, so no component is modified while the
  // query is being walked.
  std::vector<ecs::Entity> labels;
  engine::render::detail::for_each<ecs::Entity, ecs::With<FpsLabel>>(world,
                                                                     [&](ecs::Entity e) { labels.push_back(e); });
  for (const ecs::Entity e : labels) {
    const engine::Display wanted = show == 0 ? engine::Display::None : engine::Display::Flex;
    if (const auto* n = world.get<engine::Node>(e); n && n->display != wanted)
      world.get_mut<engine::Node>(e)->display = wanted;
    if (const auto* t = world.get<engine::Text>(e); t && t->text != text) world.get_mut<engine::Text>(e)->text = text;
    // Kept 8 pixels from the right edge: the node has a left side only, set from its laid-out width.
    const auto* computed = world.get<engine::ComputedNode>(e);
    const auto* node = world.get<engine::Node>(e);
    if (computed && node && window_width > 0) {
      // The computed size is divided by the scale factor to bring it into the window width's
      // units. With a window 1280 wide, a size of 150 and a scale of 1.5, the label is 100 wide
      // and left becomes 1280 - 100 - 8 = 1172. The size is from the last layout, so text assigned
      // just above is not counted in it yet. A window narrower than the label gives 0.
      const float scale = computed->scale_factor > 0 ? computed->scale_factor : 1.0f;
      const engine::Val left = engine::Val::px(std::max(0.0f, window_width - computed->size.x / scale - kMargin));
      if (node->left != left) world.get_mut<engine::Node>(e)->left = left;
    }
  }
}

void set_up_render_fps(ecs::World& world) {
  // Also works when the plugin has not created the resource; an existing one loses its old rate.
  if (!world.get_resource<RenderFps>()) world.insert_resource(RenderFps{});
  RenderFps& value = world.resource_mut<RenderFps>();
  value.label = std::string(kRenderFpsLabel);
  value.frames_per_second.reset();
  spawn_fps_label(world);
}

void update_render_fps(ecs::World& world) { update_fps_label(world); }

void FpsPlugin::build(engine::App& app) {
  app.init_resource<RenderFps>();
  app.init_resource<FrameCounter>();
  app.add_systems(engine::Startup, ecs::system(&set_up_render_fps, "skarvendel_host::app::fps::set_up_render_fps"));
  app.add_systems(engine::Update, ecs::system(&update_render_fps, "skarvendel_host::app::fps::update_render_fps"));
}

}  // namespace skarvendel_host::app::fps
