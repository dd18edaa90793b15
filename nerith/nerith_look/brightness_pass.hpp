#pragma once
// The display brightness as the last pass of a 3D camera: `DisplayBrightness` on a camera is the pass's
// uniform (params = (exponent, 0, 0, 0)) and switches it on; it runs after tonemapping, the grade, FXAA,
// SMAA and sharpening, before the upscale to the window. `DisplayBrightnessPlugin` embeds the shader
// ("embedded://nerith_look/brightness.frag") and adds the engine's fullscreen material for it.
//   app.add_plugins(nerith_look::DisplayBrightnessPlugin{});
//   world.insert(camera, nerith_look::brightness_gain(0.25f));
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core_pipeline/post.hpp"

namespace nerith_look {

struct DisplayBrightness {
  std::array<float, 4> params{1, 0, 0, 0};
  static std::string_view fragment_shader() { return "embedded://nerith_look/brightness.frag"; }
  static std::string_view after() { return engine::post_labels::kContrastAdaptiveSharpening; }
  static engine::FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const;
  friend bool operator==(const DisplayBrightness&, const DisplayBrightness&) = default;
};

// The pass for a brightness b: params = (2^(-clamp(b, -1, 1)), 0, 0, 0), exponent 1 for a NaN b.
DisplayBrightness brightness_gain(float brightness);

struct DisplayBrightnessPlugin : engine::NamedPlugin<DisplayBrightnessPlugin> {
  static constexpr std::string_view kName = "nerith_look::DisplayBrightnessPlugin";
  void build(engine::App& app) override;
};

}  // namespace nerith_look
