#pragma once
// The town-art switch: while the camera rests at the angle the classic town art was drawn for, the
// town shows its original art instead of the reconstructed houses, cross-faded through the occlusion
// fade's dither over a quarter of a second (4 per second). `update_town_art_switch` (Update, after the
// camera rig) writes the share into the fade's `town_share` and hides the `TownArtMesh` entities at 0.
// It sits above the town art's own module (app/world/town_art, which the level module calls), as it reads the
// camera and the fade. The switch SKARVENDEL_TOWN_ART ("off" in any case, or "0": off) is read once when the plugin is built.
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::camera {
struct CameraRig;
}

namespace skarvendel_host::app::town_art_switch {

inline constexpr std::string_view kModule = "skarvendel_host::app::town_art_switch";
inline constexpr float kFadeRate = 4.0f;         // share per second
inline constexpr float kYawTolerance = 0.045f;   // radians
inline constexpr float kPitchTolerance = 0.06f;  // radians

struct TownArtSwitch {
  float shown = 0;  // share of the original art shown, 0..1
  bool enabled = true;
  bool art_wanted = false;
};

// Whether the rig looks at the town from the art angle (neither first person nor the third-person view).
bool at_art_angle(float art_yaw, float art_pitch, const camera::CameraRig& rig);

void update_town_art_switch(ecs::World& world);

struct TownArtPlugin : engine::NamedPlugin<TownArtPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::town_art_switch::TownArtPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::town_art_switch
