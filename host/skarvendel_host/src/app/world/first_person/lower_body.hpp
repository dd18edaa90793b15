#pragma once
// The first-person lower body: with the core option "First Person Full Body" on, looking down at least
// 0.45 rad in first person (or in the XR view) shows the hero's own legs and closed waist. Each skinned
// mesh of the hero that spans both halves of the body is cut below the waist once per change of its
// mesh, inverse binds or joints (a child entity skinned to the same joints, with a cap entity of its own),
// and posed every frame through its own inverse binds. While it shows, the hero's complete model is
// parked on render layer 31, which no camera draws but the shadow-casting lights do, and its scene turns
// with the camera; everything is undone at the start of the next frame.
//   FirstPersonBodyPlugin            the state, the four systems below at their places in the frame
//   restore_first_person_body        PreUpdate: undo the last frame's parking and turning, hide proxies
//   turn_hero_model_to_camera        Update, after the entity systems and the camera rig
//   build_first_person_lower_body    PostUpdate in FirstPersonBodySystems: cut, pose, show, park
//   keep_parked_meshes_visible       PostUpdate after the visibility check: parked meshes reach the
//                                    shadow passes
#include <string_view>

#include "app/world/first_person/body_state.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app {
struct SceneState;
}
namespace skarvendel_host::app::camera {
struct CameraRig;
}

namespace skarvendel_host::app::first_person {

inline constexpr std::uint32_t kParkingLayer = 31;
inline constexpr float kLookDownPitch = -0.45f;

// Whether the lower body shows this frame, and for which hero entity.
std::optional<ecs::Entity> lower_body_hero(const ecs::World& world);

void restore_first_person_body(ecs::World& world);
void turn_hero_model_to_camera(ecs::World& world);
void build_first_person_lower_body(ecs::World& world);
void keep_parked_meshes_visible(ecs::World& world);

// Adds the cap mesh and spawns the closed-waist entity under the lower body (hidden until its material
// exists).
std::pair<engine::Handle<engine::Mesh>, ecs::Entity> spawn_closed_waist(
    ecs::World& world, const engine::Handle<engine::SkinnedMeshInverseBindposes>& body_inverse_binds,
    const std::vector<ecs::Entity>& joints, ecs::Entity lower_body, engine::Mesh cap);

struct FirstPersonBodyPlugin : engine::NamedPlugin<FirstPersonBodyPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::first_person::FirstPersonBodyPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::first_person
