#include "nerith_look/brightness_pass.hpp"

#include <cstring>
#include <mutex>

#include "gpu/shader.hpp"
#include "nerith_look/brightness.hpp"

namespace nerith_look {

void register_look_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build

std::vector<std::uint8_t> DisplayBrightness::uniform() const {
  std::vector<std::uint8_t> bytes(sizeof params);
  std::memcpy(bytes.data(), params.data(), sizeof params);
  return bytes;
}

DisplayBrightness brightness_gain(float brightness) { return {{brightness_exponent(brightness), 0, 0, 0}}; }

void DisplayBrightnessPlugin::build(engine::App& app) {
  static std::once_flag shaders;
  std::call_once(shaders, [] { register_look_shaders(gpu::ShaderRegistry::global()); });
  app.add_plugins(engine::FullscreenMaterialPlugin<DisplayBrightness>{});
}

}  // namespace nerith_look
