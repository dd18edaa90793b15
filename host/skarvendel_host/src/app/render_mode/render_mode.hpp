#pragma once
// The render mode and the classic view's scaling. `RenderModeSetting` starts from "--render-mode" and
// follows the core's render mode after every tick; `ClassicScaling` comes from "--integer-scaling".
#include <cstdint>

namespace skarvendel_host::app::render_mode {

struct RenderModeSetting {
  std::uint8_t mode = 0;  // 0 the 3D world view, 1 classic, 2 HD 2D
  friend bool operator==(const RenderModeSetting&, const RenderModeSetting&) = default;
};
inline constexpr std::uint8_t kRender3d = 0, kRenderClassic = 1, kRenderHd2d = 2;

// The host draws the 3D world: mode 0, or no setting at all.
inline bool is_3d(const RenderModeSetting* setting) { return setting == nullptr || setting->mode == kRender3d; }

struct ClassicScaling {
  std::uint8_t fit = 1;  // 1 the classic view is fitted into the window (fractional scale), 0 integer scale
};

}  // namespace skarvendel_host::app::render_mode
