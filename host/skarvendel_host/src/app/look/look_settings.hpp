#pragma once
// The look settings the camera reads: the camera section of the look file (angles in degrees, the view
// height in world units), and the anti-aliasing, bloom and fog choices the pause menu changes for the
// run. The pause menu inserts `LookSettings` with these defaults when nothing else has; the 3D view's
// passes do not apply anti-aliasing, bloom or fog yet.
#include <cstdint>

namespace skarvendel_host::app::look {

struct CameraLook {
  float pitch = 35.5f;          // degrees
  float yaw = 45.0f;            // degrees
  float fov = 28.0f;            // vertical field of view, degrees
  float view_height = 12.965f;  // world units that fill the vertical field of view
};

// Anti-aliasing modes.
inline constexpr std::uint8_t kAaOff = 0, kAaFxaa = 1, kAaSmaa = 2, kAaTaa = 3, kAaMsaa = 4;

struct LookSettings {
  CameraLook camera;
  bool ray_tracing = false;  // kept equal to the ray-tracing state at run time
  std::uint8_t anti_aliasing = kAaOff;
  float bloom = 0;                           // strength, 0..0.6 from the menu
  bool fog_town = true, fog_dungeon = true;  // level type 0, and every other level type
};

}  // namespace skarvendel_host::app::look
