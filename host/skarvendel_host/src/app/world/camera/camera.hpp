#pragma once
// The main 3D camera: `CameraPlugin` creates the one perspective camera (ambient light, exposure, the
// spatial audio listener, the offscreen render target in offscreen runs), the camera state `CameraRig`
// with its look defaults, steers it every frame (`update_camera_rig`: the classic orbit, first person,
// third person pulled in by the level's walls) and hides the hero's own model while the view is inside or
// very close to it (restored each next frame).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <unordered_set>
#include <vector>

#include "engine/audio/audio.hpp"
#include "engine/engine.hpp"
#include "engine/render/render.hpp"

namespace skarvendel_host::app::look {
struct LookSettings;
}
namespace skarvendel_host::app::level {
struct LevelUpload;
}
namespace skarvendel_host::app::xr {
struct XrInput;
}
namespace skarvendel_host::app {
struct SceneState;
}

namespace skarvendel_host::app::camera {

// Marker of the one 3D view camera.
struct MainCamera {};

// The point the view is about, when a module sets one (none does yet); lights and shadows rank by it and
// fall back to the core's camera anchor while it is absent or not valid, the texture pool to the rig's focus.
struct CameraFocusPoint {
  engine::Vec3 point;
  bool valid = false;
};

// Look input in first and third person is taken only while this is on; the input module sets it.
struct CameraControl {
  bool look_enabled = false;
};

// The heroes whose own model is shown in first person this frame (by the first-person lower body, which
// fills it in PostUpdate before `HideHeroSystems`): the camera leaves their model visible.
struct FirstPersonShownHeroes {
  std::unordered_set<std::uint64_t> active_heroes;  // entity bits
  bool contains(ecs::Entity hero) const { return active_heroes.count(hero.bits) != 0; }
};
// The camera's hiding of the hero's model from inside it (PostUpdate, before the visibility propagation).
struct HideHeroSystems {};

// The entities hidden for this frame with the visibility each had before.
struct CameraHiddenVisibility {
  std::vector<std::pair<ecs::Entity, engine::Visibility>> entries;
};

// The image the main camera renders into in offscreen runs; none in window runs.
struct OffscreenTarget {
  std::optional<engine::Handle<engine::Image>> image;
};

// The target the main camera renders to without a reduced view: the primary window, or the offscreen
// image.
struct MainViewTarget {
  engine::RenderTarget target;
};

struct CameraRig {
  std::optional<engine::Vec3> look_at;
  bool options_seen = false;
  float seen_zoom = 0;
  std::uint32_t seen_view_mode = 0;
  std::optional<engine::Vec3> xr_eye;
  float yaw = 0, pitch = 0, distance = 0;
  engine::Vec3 focus;
  float zoom = 1.0f;
  float heading = 0.7853982f;
  float look_pitch = -0.12f;
  float chase_distance = 2.8f;
  float shoulder_side = 1.0f;
  float resolved_distance = 2.8f;
  engine::Vec3 eye;
  float first_person_pitch = -0.12f;
  float third_person_pitch = -0.28f;
  float bob = 0;
  bool free_orbit = false;
  bool started = false;
  bool first_person = false;
  bool third_person = false;
  bool over_shoulder = true;
  bool xr_first_person = false;
};

// The classic orbit defaults from the look settings (or the built-in ones).
struct LookDefaults {
  float yaw = 0.7853982f, pitch = 0.62f, distance = 26.0f;
  float fov_y = 28.0f * 3.14159265f / 180.0f;  // radians
};
LookDefaults look_defaults(const look::LookSettings* settings);

// The rotation that turns a camera at `eye` (looking along -Z, +Y up) towards `target`.
engine::Quat look_rotation(engine::Vec3 eye, engine::Vec3 target, engine::Vec3 up = {0, 1, 0});

// The third-person distance at or below which the hero is hidden.
inline constexpr float kHideHeroDistance = 0.32f;

struct CameraCollisionCache;

// What one run of the rig update reads.
struct RigInput {
  const SceneState* scene = nullptr;
  float dt = 0;
  const look::LookSettings* look = nullptr;
  std::uint8_t render_mode = 0;
  std::uint32_t ui_flags = 0;
  bool look_enabled = false;
  bool survivors_run = false;
  const xr::XrInput* xr = nullptr;
  engine::Vec2 mouse{}, stick{};
  float wheel = 0;  // lines
  bool q_pressed = false, home_pressed = false, middle_held = false;
  const level::LevelUpload* level = nullptr;
};
RigInput gather_rig_input(ecs::World& world);

// What the cameras show: the eye, its rotation, the near plane and the field of view (vertical, or the
// horizontal half angle that the camera's aspect ratio turns into the vertical one).
struct RigView {
  engine::Vec3 eye;
  engine::Quat rotation;
  float near = 0.1f;
  float fov_y = 0.0f;
  float half_horizontal_fov = 0.0f;
  bool horizontal = false;
};
// One step of the rig.
RigView step_camera_rig(CameraRig& rig, CameraCollisionCache& cache, const RigInput& in);
// An angle in [0, 2 pi).
float wrap_angle(float a);

// The camera rig's update in Update, the anchor of the modules around it: the core driver and the level
// mesh run before it, the input chain and the billboards after it.
void update_camera_rig(ecs::World& world);

struct CameraPlugin : engine::NamedPlugin<CameraPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::camera::CameraPlugin";
  void build(engine::App& app) override;
};

// Saves the current view to `path` (PNG) a frame or more later: from the offscreen image when one is
// given, else from the primary window. With an output root the file is written only below that folder
// (a path that leaves it is refused at once).
void queue_screenshot_save(ecs::Commands& commands, const std::optional<engine::Handle<engine::Image>>& target,
                           std::string path, const std::optional<std::filesystem::path>& output_root = std::nullopt);

}  // namespace skarvendel_host::app::camera
