#pragma once
// The reduced-size 3D view: `RenderScalePlugin` renders the main camera into an image smaller than the
// output when the output is large (auto: above 5,000,000 pixels, aiming at 2048 x 1152) or at the fixed
// factor of "--render-scale", and a composite camera draws that image upscaled (sharpened or bilinear)
// as the lowest interface node, under every other interface node, which it draws at native size.
//   choose_render_scale(settings, 3840, 2160, false) -> {0.5333, active}; internal 2048 x 1152
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/render/render.hpp"
#include "engine/render/ui_material.hpp"
#include "app/frame/options/upscale_filter.hpp"

namespace skarvendel_host {
struct HostOptions;
}

namespace skarvendel_host::app::render_scale {

// Auto picks the factor from the output size; Fixed carries it.
struct RenderScaleChoice {
  enum class Kind : std::uint8_t { Auto, Fixed };
  Kind kind = Kind::Auto;
  float scale = 1.0f;
  static RenderScaleChoice automatic() { return {}; }
  static RenderScaleChoice fixed(float scale) { return {Kind::Fixed, scale}; }
  // "Auto", or "Fixed(0.5)".
  std::string debug_text() const;
  friend bool operator==(const RenderScaleChoice&, const RenderScaleChoice&) = default;
};

// Set at start-up; the pause menu's "3D resolution" changes the choice, which the next frame takes.
struct RenderScaleSettings {
  RenderScaleChoice choice;
  float sharpness = 0.8f;  // the sharpening's strength, 0..1
  UpscaleFilter filter = UpscaleFilter::Fsr;
  bool enabled = true;  // false: always native
};

// x: 1 sharpened reconstruction, 0 bilinear; y: sharpness 0..1; z, w: 0.
struct UpscaleParams {
  std::array<float, 4> settings{};
  friend bool operator==(const UpscaleParams&, const UpscaleParams&) = default;
};

// The interface material of the quad: the parameters and the reduced image (sampled linearly).
struct UpscaleMaterial {
  UpscaleParams params;
  engine::Handle<engine::Image> image;
  static std::string_view fragment_shader();
  engine::UiMaterialData data() const;
};

// Written only by `update_render_scale`; other modules read the internal size and whether it is in use.
struct RenderScaleState {
  std::uint32_t output_width = 0, output_height = 0;
  std::uint32_t internal_width = 0, internal_height = 0;
  std::optional<ecs::Entity> composite_camera;
  std::optional<ecs::Entity> quad;
  std::optional<engine::Handle<engine::Image>> image;
  std::optional<engine::Handle<UpscaleMaterial>> material;
  float scale = 1.0f;
  bool active = false;
  UpscaleFilter filter = UpscaleFilter::Fsr;
  bool applied = false;  // set by the first frame that had a main camera and its target
};

struct RenderScaleComposite {};  // the composite camera
struct RenderScaleQuad {};       // the interface node showing the upscaled view

inline constexpr std::string_view kShaderPath = "embedded://skarvendel_host/app/render_scale/render_scale.frag";
inline constexpr std::string_view kBilinearShaderPath =
    "embedded://skarvendel_host/app/render_scale/render_scale_bilinear.frag";
std::string_view upscale_shader_source();

struct ScaleChoice {
  float factor = 1.0f;
  bool active = false;  // factor below 0.999
};
// The factor for an output of width x height; native when the XR view runs, scaling is off or a
// dimension is 0.
ScaleChoice choose_render_scale(const RenderScaleSettings& settings, std::uint32_t width, std::uint32_t height,
                                bool xr_active);
// The pause menu's "3D resolution": the choice `direction` steps away over the presets automatic, 1.0,
// 0.85, 0.75, 0.67 and 0.5, wrapping (a fixed factor between them counts as the nearest, ties the earlier).
RenderScaleChoice step_render_scale(const RenderScaleChoice& choice, int direction);
// "Auto · 53%" (the factor the automatic choice takes for an output of width x height, 100% up to
// 5,000,000 pixels), "Native" for a fixed factor of 1 or more, else the factor as "75%".
std::string render_scale_label(const RenderScaleChoice& choice, std::uint32_t width, std::uint32_t height);
// The "3D resolution" row's value: none without settings or while they are off; else the label of the
// output size, followed by " · {width}×{height}" once the render size is known.
std::optional<std::string> render_scale_value_text(const RenderScaleSettings* settings, const RenderScaleState* state);
// round(size x factor), half away from zero, saturated to 32 bits and at least 1.
std::uint32_t scaled_size(std::uint32_t size, float factor);
// The options' choice, sharpness and filter; off for the VR view or a non-native "--upscale".
RenderScaleSettings settings_from_options(const HostOptions* options);
// "render-scale active=true scale=0.533 internal=2048x1152 output=3840x2160 filter=fsr choice=Auto".
std::string render_scale_line(const RenderScaleState& state, const RenderScaleChoice& choice);

// Applies the choice to the main camera, the composite camera, the quad and their image and material
// (PostUpdate, before the camera update and the interface's preparation).
void update_render_scale(ecs::World& world);

struct RenderScalePlugin : engine::NamedPlugin<RenderScalePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::render_scale::RenderScalePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::render_scale
