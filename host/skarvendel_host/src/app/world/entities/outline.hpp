#pragma once
// Hover outlines, of constant screen width, in the hovered entity's kind colour. Each mesh of a hovered
// model gets a shell: a child drawing the same mesh (and skin, so that it deforms with it) with the look
// library's model outline material, one material per kind, which pushes it out the outline width on
// screen and cuts it against the main camera's depth prepass (given to the main camera here). A hovered
// sprite billboard gets a card 16 source pixels larger than its frame on every side, just in front of
// it, with its own sprite outline material cut from the frame's atlas alpha. Both follow the core's
// "Hover Outlines" option and width (2 to 12, a quarter pixel each); outlines are hidden, not removed,
// when the hover moves on, and reused when it comes back.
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

// The outline card of a sprite billboard (a child of the quad).
struct SpriteOutline {
  std::uint8_t kind = 0;
};
struct ModelOutline {};

// The outline width in screen pixels: the core's width limited to 2 to 12, a quarter each.
float outline_units(std::int32_t width);
// The shell tolerance of model outlines along the view axis, in world units.
inline constexpr float kShellTolerance = 0.05f;
// The card margin of sprite outlines, in source pixels on every side.
inline constexpr float kSpriteMargin = 16.0f;

// The outline colour of an entity kind (sRGB).
std::array<float, 3> outline_colour(std::uint8_t kind);

// Registers the outlines: the settings, the look library's outline materials, the main camera's depth
// prepass, the settings sync and the hovered model outline (the sprite outline runs with the entity
// systems).
void add_outline_systems(engine::App& app);
// Takes the core's hover outline option and width while the core runs.
void sync_hover_outline_settings(ecs::World& world);
// Gives the main camera the depth prepass the model outlines are cut against.
void give_main_camera_depth_prepass(ecs::World& world);
void update_entity_outlines(ecs::World& world);
// The shells of the hovered model's meshes (before the transforms and visibilities propagate).
void spawn_hover_outline(ecs::World& world);

}  // namespace outline
}  // namespace skarvendel_host::app::entities
