#pragma once
// Hover outlines. A hovered sprite billboard gets a coloured copy of its sprite, enlarged by 16 source
// pixels on every side and set just behind it, in its kind's colour, so that a coloured rim shows around
// the sprite. Each mesh of a hovered model gets a shell: the mesh pushed out along its normals by the
// outline width, drawn from the inside (front faces culled) unlit in the kind's colour, so that a rim of
// it shows round the model's silhouette; a skinned mesh's shell shares its skin and deforms with it.
// Both follow the core's "Hover Outlines" option and width; outlines are hidden, not removed, when the
// hover moves on, and reused when it comes back.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/engine.hpp"

namespace skarvendel_host::app::entities {

// A mesh that never gets a model outline.
struct NoModelOutline {};

namespace outline {

struct HoverOutlineSettings {
  std::int32_t width = 4;
  bool enabled = true;
};

// The outline quad of a sprite billboard (a child of the quad).
struct SpriteOutline {
  std::uint8_t kind = 0;
};
struct ModelOutline {};

// The outline width in the outline's own units: the core's width (2 to 12) a quarter each.
float outline_units(std::int32_t width);
// How far a model's shell stands out, in world units, at `units`.
inline constexpr float kShellWorldPerUnit = 0.025f;
// A copy of `mesh` with every vertex moved `offset` along its normal; the copy unchanged when the mesh
// has no normals, none when its data is gone.
std::optional<engine::Mesh> inflated_mesh(const engine::Mesh& mesh, float offset);

// The outline colour of an entity kind (sRGB).
std::array<float, 3> outline_colour(std::uint8_t kind);

// Takes the core's hover outline option and width while the core runs.
void sync_hover_outline_settings(ecs::World& world);
void update_entity_outlines(ecs::World& world);
// The shells of the hovered model's meshes (before the transforms and visibilities propagate).
void spawn_hover_outline(ecs::World& world);

}  // namespace outline
}  // namespace skarvendel_host::app::entities
