/*
 * Carries the classic interface layer from the core's frame record to a texture shown by one
 * interface node. `stage_ui_layer` copies the changed pixels into `UiUpload` and marks them
 * pending, `upload_ui_layer` writes them into the image and clears the mark, and `place_ui_layer`
 * fits the node to the view. Because the pixels are copied, the upload does not read the core's
 * memory. The steps must run in this order within a frame for a change to appear in that frame.
 */
#include "app/interface/ui_overlay/ui_overlay.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "app/frame/brightness_calibration.hpp"
#include "app/world/camera/camera.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"
#include "nerith_look/brightness.hpp"

namespace skarvendel_host::app::ui_overlay {

namespace {

// Bounds both sides of a layer that `stage_ui_layer` accepts, so one staged layer takes at most
// 16384 x 16384 x 4 bytes, which is 1 GiB.
constexpr std::uint32_t kMaxLayerSide = 16384;

// Smallest rectangle around both. An empty one is skipped, since its zero corner would stretch the
// result to the origin. (10, 10)..(20, 20) with (30, 5)..(40, 15) gives (10, 5)..(40, 20).
engine::URect united(engine::URect a, engine::URect b) {
  if (a.width() == 0 || a.height() == 0) return b;
  if (b.width() == 0 || b.height() == 0) return a;
  return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)},
          {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

// Stages the interface layer of the frame record that the core driver published in this frame, with the
// display brightness applied on the CPU (the 3D view gets it as its last pass); a new brightness stages
// the whole layer again.
void stage_published_layer(ecs::OptRes<CoreFrame> frame, ecs::ResMut<UiUpload> upload,
                           ecs::OptRes<brightness::BrightnessCalibrationState> calibration) {
  // Without a published frame the upload stays as it is, including one still pending.
  if (!frame || !frame->view) return;
  stage_ui_layer(upload.get_mut(), *frame->view->frame, calibration ? calibration->brightness : 0.0f);
}

void upload_ui_layer(ecs::Commands commands, ecs::ResMut<UiUpload> upload, ecs::ResMut<UiOverlay> overlay,
                     ecs::ResMut<engine::Assets<engine::Image>> images,
                     ecs::Query<ecs::Entity, ecs::With<camera::MainCamera>> cameras) {
  // Cleared before the early return, so a frame without an upload reports zero bytes.
  overlay.get_mut().bytes_last_frame = 0;
  if (!upload->pending) return;
  auto& up = upload.get_mut();
  auto& ov = overlay.get_mut();
  up.pending = false;
  auto& store = images.get_mut();

  // A shown size of 0 means the layer stands for its own size. It is kept apart from the texture
  // size because only the placement uses it.
  ov.shown_width = up.shown_width ? up.shown_width : up.width;
  ov.shown_height = up.shown_height ? up.shown_height : up.height;
  const bool resized = !ov.image || ov.width != up.width || ov.height != up.height;
  if (resized) {
    auto image =
        engine::Image::new_fill(up.width, up.height, engine::Rgba8{0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
    // Nearest sampling keeps the layer's pixel edges hard when the node is scaled up.
    image.sampler = engine::ImageSampler::nearest();
    if (ov.image) {
      // Storing the new image under the old id keeps the existing handle valid, so the node needs
      // no change after a resize.
      store.insert(ov.image->id(), std::move(image));
    } else {
      ov.image = store.add(std::move(image));
    }
    ov.width = up.width;
    ov.height = up.height;
    ov.bytes_last_frame = std::uint64_t{up.width} * up.height * 4;  // a new texture goes up whole
  }
  if (up.dirty.width() > 0 && up.dirty.height() > 0) {
    if (auto* image = store.get_mut(ov.image->id()); image && image->write_region(up.dirty, up.rgba)) {
      // After a resize the whole texture has been counted already, and adding the region would
      // count its bytes twice.
      if (!resized) ov.bytes_last_frame = up.rgba.size();
    } else {
      module_logger("skarvendel_host::app::ui_overlay")
          ->warn("interface layer update of {}x{} at {},{} not applied", up.dirty.width(), up.dirty.height(),
                 up.dirty.min.x, up.dirty.min.y);
    }
  }
  ov.bytes_total += ov.bytes_last_frame;
  // Only the rectangle and its pixels are emptied. The size and brightness stay, because the next
  // staging compares against them to decide whether the whole layer is needed.
  up.dirty = {};
  up.rgba.clear();

  // The node is spawned once and covers the window at first; `place_ui_layer` then gives it its
  // real rectangle.
  if (!ov.node) {
    auto camera = cameras.single();
    engine::Node node;
    node.position_type = engine::PositionType::Absolute;
    node.left = engine::Val::px(0);
    node.top = engine::Val::px(0);
    node.width = engine::Val::percent(100);
    node.height = engine::Val::percent(100);
    auto e = commands.spawn(node, engine::ImageNode{*ov.image}, engine::GlobalZIndex{kOverlayZIndex},
                            engine::Name("Classic interface layer"));
    if (camera) e.insert(engine::UiTargetCamera{*camera});
    ov.node = e.id();
  }
}

}  // namespace

bool stage_ui_layer(UiUpload& upload, const HostFrame& frame, float brightness) {
  const std::uint32_t w = frame.uiWidth, h = frame.uiHeight;
  // A malformed layer is refused before anything is written, so an earlier staged upload survives.
  if (w == 0 || h == 0 || w > kMaxLayerSide || h > kMaxLayerSide || frame.uiPixels == nullptr) return false;
  const bool new_size = w != upload.width || h != upload.height;
  // The sums are taken in 64 bits so that a large offset plus width cannot wrap before it is
  // clipped. In a layer 640 wide, x 600 with width 100 ends at 640, leaving 40 columns.
  engine::URect dirty{
      {frame.uiDirtyX, frame.uiDirtyY},
      {static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{frame.uiDirtyX} + frame.uiDirtyWidth, w)),
       static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{frame.uiDirtyY} + frame.uiDirtyHeight, h))}};
  // A rectangle starting outside the layer would have its start beyond the clipped end, so it is
  // replaced by an empty one.
  if (dirty.min.x >= w || dirty.min.y >= h) dirty = {};
  // NaN compares unequal even to itself, so without this every frame would look like a new
  // brightness and stage the whole layer.
  if (std::isnan(brightness)) brightness = 0.0f;  // a NaN brightness counts as none
  const bool new_brightness = brightness != upload.brightness;
  // Pixels uploaded earlier have the old size or brightness, so a partial update would leave a
  // mixture. The first layer also comes this way, as the stored size starts at 0.
  if (new_size || new_brightness) {
    dirty = {{0, 0}, {w, h}};
  } else if (upload.pending) {
    // An upload not taken yet (no frame ran in between): widen it to cover both.
    dirty = united(upload.dirty, dirty);
  }
  upload.width = upload.shown_width = w;
  upload.height = upload.shown_height = h;
  upload.serial = frame.uiSerial;
  // An unchanged layer is still a valid one, hence true. Pixels still waiting for upload are left
  // alone.
  if (dirty.width() == 0 || dirty.height() == 0) {
    if (!upload.pending) {
      upload.dirty = {};
      upload.rgba.clear();
    }
    return true;
  }
  upload.dirty = dirty;
  const std::size_t row_bytes = std::size_t{dirty.width()} * 4;
  upload.rgba.resize(row_bytes * dirty.height());
  // Source rows are a full layer width apart while the copy is packed tightly. With a width of 640
  // and a start at (16, 2), reading begins at byte (2 * 640 + 16) * 4 = 5184.
  engine::copy_rect(upload.rgba.data(), row_bytes, frame.uiPixels + (std::size_t{dirty.min.y} * w + dirty.min.x) * 4,
                    std::size_t{w} * 4, row_bytes, dirty.height());
  nerith_look::apply_brightness_rgba(upload.rgba, brightness);
  upload.brightness = brightness;
  upload.pending = true;
  return true;
}

engine::Vec2 layer_view(const HostOptions* options, const engine::Window* window) {
  // Offscreen, the main camera draws into an image of the options' window size; else into the window.
  if (options && (options->offscreen || !window))
    return {static_cast<float>(options->window_width), static_cast<float>(options->window_height)};
  if (window) return {window->resolution.width(), window->resolution.height()};
  return {1280, 720};
}

namespace {

// The layer node's place in the window (or, offscreen, the view of the options' window size).
void place_ui_layer(ecs::Res<UiOverlay> overlay, ecs::OptRes<HostOptions> options,
                    ecs::OptRes<render_mode::ClassicScaling> scaling,
                    ecs::Query<const engine::Window&, ecs::With<engine::PrimaryWindow>> windows,
                    ecs::Query<ecs::Mut<engine::Node>> nodes) {
  // Both shown sizes are 0 until the first upload, and there is nothing to place before that.
  if (!overlay->node || overlay->shown_width == 0 || overlay->shown_height == 0) return;
  auto window = windows.single();
  const engine::Vec2 view = layer_view(options ? &*options : nullptr, window ? &window->get() : nullptr);
  const bool integer = scaling && scaling->fit == 0;
  const render_mode::LayerArea at = render_mode::layer_area(view, static_cast<std::int32_t>(overlay->shown_width),
                                                            static_cast<std::int32_t>(overlay->shown_height), integer);
  auto node = nodes.get(*overlay->node);
  if (!node) return;
  // Works on a copy of the node, so that fields other than the rectangle keep their values and an
  // unchanged placement writes nothing.
  engine::Node placed = (*node).get();
  placed.left = engine::Val::px(at.offset.x);
  placed.top = engine::Val::px(at.offset.y);
  placed.width = engine::Val::px(at.area.x);
  placed.height = engine::Val::px(at.area.y);
  (*node).set_if_neq(placed);
}

}  // namespace

void UiOverlayPlugin::build(engine::App& app) {
  app.init_resource<UiUpload>();
  app.init_resource<UiOverlay>();
  app.configure_sets(engine::Update, ecs::set<UiStageSystems>().after<CoreDriverSystems>());
  app.configure_sets(engine::Update, ecs::set<UiUploadSystems>().after<UiStageSystems>());
  app.add_systems(engine::Update,
                  ecs::system(&stage_published_layer, "skarvendel_host::app::ui_overlay::stage_published_layer")
                      .in_set<UiStageSystems>());
  // Chained so that the placement uses the shown size set by this frame's upload.
  app.add_systems(engine::Update, ecs::chain(&upload_ui_layer, &place_ui_layer).in_set<UiUploadSystems>());
}

}  // namespace skarvendel_host::app::ui_overlay
