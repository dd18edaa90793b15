#pragma once
// The crowd forms of the two passes a monster's own model draws over each of its meshes again, so that a
// switch between the model and the crowd changes nothing on screen: the occluded-actor silhouette twin
// (occluded_silhouette.hpp) and the edge light's rim pass (character_material.hpp). Every part of an
// actor under a player, monster or towner entity gets them as children, with the part's mesh and pose
// tag:
//   - a twin wearing the crowd form of the silhouette material of its crowd material and the entity's
//     kind (shared by every actor of one appearance), a SilhouetteTwin whose visibility the silhouette
//     plugin keeps as for a model's twin; only with that plugin on;
//   - while the edge light is on, a rim pass wearing the crowd form of the rim material of the part's
//     surface class, one per crowd material and entity, whose two sources are chosen for the entity as
//     for its model.
// A prewarm actor gets both as a monster's actor would (its twin shown with it, its rim lit by no light),
// so that the renderer makes their pipelines before a monster switches, and the passes of a probe's parts
// are drawn off screen as its parts are; any other actor with no such entity above it gets neither.
//   attach_crowd_passes       PostUpdate, before transforms and visibility propagate and before the
//                             silhouette plugin sets its twins' visibility: spawns the passes, keeps their
//                             mesh, material and tag the part's, takes them away where they no longer apply,
//                             and drops the materials no pass wears
//   update_crowd_edge_lights  PostUpdate, after the models' edge lights: the rim passes' sources, the lights
//                             the edge light's record of the monster holds (shown_edge_lights, those its
//                             model shows); hidden passes keep theirs
//   add_crowd_passes(app)     the two material kinds (drawn when the app draws standard materials), the
//                             state and both systems
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "app/look/character_material/character_material.hpp"
#include "app/crowd/crowd_gpu/skin_material.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "nerith_look/silhouette.hpp"

namespace skarvendel_host::app::crowd_gpu {

using CrowdSilhouetteMaterial =
    engine::ExtendedMaterial<engine::StandardMaterial, CrowdForm<nerith_look::silhouette::SilhouetteExtension>>;
using CrowdRimMaterial =
    engine::ExtendedMaterial<engine::StandardMaterial, CrowdForm<character_material::CharacterRimExtension>>;

// On a part: its passes, where it has them.
struct CrowdPartPasses {
  std::optional<ecs::Entity> silhouette, rim;
};
// On a rim pass: whose lights it shows and the surface they fall on.
struct CrowdRimPass {
  std::uint32_t core_id = 0;
  character_material::SurfaceClass surface_class = character_material::SurfaceClass::Other;
  float alpha_cutoff = 0.04f;
};

// The owner id of a prewarm actor's rim passes (no core id has kind 0xff).
inline constexpr std::uint32_t kPrewarmPassOwner = 0xffffffffu;

struct CrowdPassKey {
  engine::AssetId<CrowdMaterial> material;
  std::uint32_t owner = 0;  // the entity's kind for a silhouette, its core id for a rim
  friend bool operator==(const CrowdPassKey&, const CrowdPassKey&) = default;
};
struct CrowdPassKeyHash {
  std::size_t operator()(const CrowdPassKey& k) const {
    return std::hash<engine::AssetId<CrowdMaterial>>()(k.material) * 1099511628211ull ^ k.owner;
  }
};

struct CrowdPassState {
  std::unordered_map<CrowdPassKey, engine::Handle<CrowdSilhouetteMaterial>, CrowdPassKeyHash> silhouettes;
  std::unordered_map<CrowdPassKey, engine::Handle<CrowdRimMaterial>, CrowdPassKeyHash> rims;
  float silhouette_strength = 1.0f;  // the strength the silhouette materials were made with
};

void attach_crowd_passes(ecs::World& world);
void update_crowd_edge_lights(ecs::World& world);
void add_crowd_passes(engine::App& app);

}  // namespace skarvendel_host::app::crowd_gpu
