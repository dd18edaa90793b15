#pragma once
// The look settings the camera reads: the camera section of the look file (angles in degrees, the view
// height in world units). The look module that loads look files inserts `LookSettings`; without it the
// camera uses its built-in defaults.
namespace skarvendel_host::app::look {

struct CameraLook {
  float pitch = 35.5f;          // degrees
  float yaw = 45.0f;            // degrees
  float fov = 28.0f;            // vertical field of view, degrees
  float view_height = 12.965f;  // world units that fill the vertical field of view
};

struct LookSettings {
  CameraLook camera;
  bool ray_tracing = false;  // kept equal to the ray-tracing state at run time
};

}  // namespace skarvendel_host::app::look
