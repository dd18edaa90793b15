#pragma once
// The classic interface layer over the 3D view. After each tick of the core driver this module stages the
// layer's changed rectangle from the published frame record (`stage_ui_layer`), then writes that
// rectangle into the overlay image (only it is uploaded again) and keeps one image node on the main
// camera, drawn above every other interface node. The node keeps the layer's aspect in every view: it is
// centred in the window at the largest scale that fits, a whole one with "--integer-scaling"
// (`render_mode::layer_area`, which the pointer mapping uses too).
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "app/frame/core_frame.hpp"
#include "app/frame/options/host_options.hpp"
#include "engine/render/render.hpp"

namespace skarvendel_host::app::ui_overlay {

// The part of the interface layer to upload this frame, copied out of the core's memory.
struct UiUpload {
  std::uint32_t serial = 0, width = 0, height = 0;
  // The classic frame's size the layer stands for, by which it is placed: the HD 2D frame is drawn at a
  // whole multiple of it, so that HD art shows its own pixels on a large window. 0: the layer's own size.
  std::uint32_t shown_width = 0, shown_height = 0;
  engine::URect dirty;             // layer pixels; empty when nothing changed
  std::vector<std::uint8_t> rgba;  // the dirty rectangle, rows tightly packed
  bool pending = false;
  float brightness = 0.0f;  // the display brightness the staged pixels carry
};

// The overlay's image and node, and what the last upload cost.
struct UiOverlay {
  std::optional<engine::Handle<engine::Image>> image;
  std::optional<ecs::Entity> node;
  std::uint32_t width = 0, height = 0;
  std::uint32_t shown_width = 0, shown_height = 0;  // as the upload's
  std::uint64_t bytes_last_frame = 0;               // texel bytes handed to the GPU for the layer this frame
  std::uint64_t bytes_total = 0;
};

// The classic layer lies under every host-drawn interface (native HUD 90 and panels 91, pause menu 500,
// brightness calibration 20000), which draw over it.
inline constexpr std::int32_t kOverlayZIndex = 0;

// Copies the frame's changed rectangle (clipped to the layer) into `upload`, adding to one not taken yet.
// A layer of a new size is staged whole. False when the frame's layer is missing or malformed.
// With a display brightness other than the one the staged pixels carry, the whole layer is staged again;
// the copied pixels get the brightness on the CPU (the 3D view gets it as its last pass).
bool stage_ui_layer(UiUpload& upload, const HostFrame& frame, float brightness = 0.0f);

// The view the layer is placed in: the primary window's size, or offscreen (or without a window) the
// options' window size; 1280 x 720 without either.
engine::Vec2 layer_view(const HostOptions* options, const engine::Window* window);

struct UiOverlayPlugin : engine::NamedPlugin<UiOverlayPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::ui_overlay::UiOverlayPlugin";
  void build(engine::App& app) override;
};

// The staging of the published layer in Update, after the core driver's set; then the set of the upload
// systems. Systems that change the staged layer run between the two.
struct UiStageSystems {};
struct UiUploadSystems {};

}  // namespace skarvendel_host::app::ui_overlay
