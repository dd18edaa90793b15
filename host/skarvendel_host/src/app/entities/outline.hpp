#pragma once
// Hover outlines of sprite billboards: the hovered entity's quad gets a coloured copy of its sprite,
// enlarged by 16 source pixels on every side and set just behind it, in its kind's colour, so that a
// coloured rim shows around the sprite. It follows the core's "Hover Outlines" option; the outline quad
// is hidden, not removed, when the hover moves on. The engine has no outline shader, so converted
// models get no outline shell.
#include <array>
#include <cstdint>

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

// The outline colour of an entity kind (sRGB).
std::array<float, 3> outline_colour(std::uint8_t kind);

// Takes the core's hover outline option and width while the core runs.
void sync_hover_outline_settings(ecs::World& world);
void update_entity_outlines(ecs::World& world);

}  // namespace outline
}  // namespace skarvendel_host::app::entities
