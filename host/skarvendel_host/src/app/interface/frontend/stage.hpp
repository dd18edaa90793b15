#pragma once
// The candle-lit stage behind the host menu: a stepped stone dais between two pillars, two torches with
// flickering flames and lights, drifting embers, a floor and a painted backdrop, seen through a camera of
// its own. It is built once at start-up, hidden and with its camera off; while the front end is on screen
// the stage shows through its camera, the flames, lights and embers move, and the menu's portrait and
// logo play their loops; otherwise the game's camera takes over again.
//   spawn_frontend_scene     Startup, after load_frontend_assets
//   animate_frontend_stage   cameras, stage visibility, flames, embers, torch lights, portrait loop
//   animate_logo_fire        the menu logo's loop
//   place_classic_overlay    the classic interface layer hidden while the menu is drawn, on the stage camera
//                            while the front end is active
//   show_cursor_in_frontend  the system cursor visible while the menu is drawn
#include <array>
#include <cstdint>

#include "ecs/world.hpp"
#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::frontend {

struct CampStage {};
struct CampCamera {};
struct TorchFlame {
  float phase = 0;  // radians
  engine::Vec3 base_scale{1, 1, 1};
};
struct TorchLight {
  float phase = 0;
};
struct Ember {
  engine::Vec3 origin{};
  float phase = 0;
  float rise_speed = 0;  // units per second
};
// The menu's portrait and logo image nodes, whose sheets play here.
struct QueenPortrait {};
struct LogoFire {};

inline constexpr float kTorchLumens = 115000.0f;
inline constexpr float kEmberCycle = 4.8f;
inline constexpr std::size_t kEmberCount = 54;

// A flame at time t: its scale around the rest scale and its sway about the z axis (radians).
struct FlamePose {
  engine::Vec3 scale;
  float roll = 0;
};
FlamePose flame_pose(const TorchFlame& flame, float t);
// An ember at time t: its place and uniform scale.
struct EmberPose {
  engine::Vec3 translation;
  float scale = 1;
};
EmberPose ember_pose(const Ember& ember, float t);
// A torch light's intensity in lumens at time t.
float torch_intensity(const TorchLight& light, float t);
// The ember k of the 54 spread over the stage by the golden angle.
Ember ember_at(std::size_t k);

// The stage's shapes: a box of size 1 (face UVs times `uv_scale`), a +Y plane, a +Z rectangle, an
// icosphere.
engine::Mesh box_mesh(engine::Vec2 uv_scale = {1, 1});
engine::Mesh plane_mesh(float half_x, float half_z, engine::Vec2 uv_scale = {1, 1});
engine::Mesh rectangle_mesh(float half_x, float half_y);
engine::Mesh icosphere_mesh(float radius, std::uint32_t subdivisions);

void spawn_frontend_scene(ecs::World& world);
void animate_frontend_stage(ecs::World& world);
void animate_logo_fire(ecs::World& world);
void place_classic_overlay(ecs::World& world);
void show_cursor_in_frontend(ecs::World& world);

}  // namespace skarvendel_host::app::frontend
