/*
 * Carries the brightness exponent to the GPU as the first of four floats and adds the fullscreen
 * material that uses it. The plugin registers the embedded shaders before adding the material that
 * names one of them.
 */
#include "nerith_look/brightness_pass.hpp"

#include <cstring>

#include "nerith_look/brightness.hpp"
#include "nerith_look/grade_pass.hpp"

namespace nerith_look {

std::vector<std::uint8_t> DisplayBrightness::uniform() const {
  std::vector<std::uint8_t> bytes(sizeof params);
  std::memcpy(bytes.data(), params.data(), sizeof params);
  return bytes;
}

DisplayBrightness brightness_gain(float brightness) { return {{brightness_exponent(brightness), 0, 0, 0}}; }

void DisplayBrightnessPlugin::build(engine::App& app) {
  register_look_shaders_once();
  app.add_plugins(engine::FullscreenMaterialPlugin<DisplayBrightness>{});
}

}  // namespace nerith_look
