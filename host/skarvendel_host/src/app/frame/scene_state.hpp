#pragma once
// The host's copy of the core's per-frame state, refreshed after every tick by the core driver;
// absent before the first tick. Host modules read the core through it and never keep the core's
// own pointers, which are valid only until the next tick.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::core {
struct HostFrameView;
}

namespace skarvendel_host::app {

// The core's camera options as copied every frame.
struct CameraOptions {
  float fov_degrees = 28.0f;  // horizontal
  float look_sensitivity = 1.0f;
  float zoom = 1.0f;
  std::uint32_t view_mode = 0;  // 1 "Orbit", others "Over shoulder"
  std::uint32_t flags = 0;      // bit 0 head bob, bit 1 first-person body, bit 2 invert look Y, bit 3 weapon
};

struct RollingOrigin {
  std::int64_t x = 0, z = 0;
  friend bool operator==(const RollingOrigin&, const RollingOrigin&) = default;
};

struct SceneState {
  std::uint32_t tick = 0;                         // the core's 20 Hz native tick
  std::uint32_t level_revision = 0;               // changes with every new level scene, 0 until one exists
  std::uint8_t in_game = 0;                       // 1 while a level of a running game is shown
  std::uint8_t core_loading = 0;                  // the last tick reported that the core waits for its world
  std::uint8_t input_dropped = 0;                 // the loading screen holds the core and drops its input
  std::uint8_t level_type = 0, level_number = 0;  // level number 0: the town
  std::uint8_t camera_mode = 0;                   // 1 first person, 2 third person, else the classic view
  engine::Vec3 anchor;                            // camera anchor, world units
  engine::Vec3 hero_position;
  CameraOptions camera_options;
  std::optional<RollingOrigin> rolling_origin;  // while the Survivors rolling sector map is active
  std::uint32_t sector_seed = 0;                // its level seed, 0 without it
  std::uint8_t survivors_run = 0;               // a Survivors run is on
  std::vector<HostEntity> entities;             // 40-byte records of the frame
  std::vector<HostLight> lights;                // 24-byte records of the frame
  std::vector<HostSoundEvent> pending_sounds;   // appended after every tick, taken whole by the audio
};

// Takes the frame record's tick, level, camera anchor, entities and lights: after every tick, and when a
// checkpoint restored into the core makes the record the restored tick's. The running flags are the tick
// result's (the core driver's).
void copy_frame_to_scene(SceneState& scene, const core::HostFrameView& view);

// The first entity record flagged as the local hero; none without one.
inline const HostEntity* local_hero_record(const SceneState& scene) {
  for (const HostEntity& e : scene.entities)
    if (e.flags & HostEntityFlagLocalHero) return &e;
  return nullptr;
}

// The classic interface's open panels (0x4000: a panel that does not take the pointer); a missing
// resource counts as none open.
struct GameUi {
  std::uint32_t panel_flags = 0;
};
inline constexpr std::uint32_t kPanelWithoutPointer = 0x4000;

// Marker of the root entity of the 3D world.
struct WorldRoot {};

}  // namespace skarvendel_host::app
