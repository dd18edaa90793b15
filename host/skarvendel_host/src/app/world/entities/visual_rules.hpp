#pragma once
// The rules every entity model shares, pure functions of their arguments:
//   v2a_bow_name            the sequel's bow model of a classic bow item ("Long_Bow" is "Hunters_Bow")
//   gear_part_visible       show, hide or leave a node of a converted sequel hero for its graphic number
//   entity_anim_progress    how far a core entity is through its current animation, 0..1
//   wanted_clip_phase       where a model's wanted clip stands in its cycle, 0..1 (none while unbound)
//   visual_local_transform  the model's turn, offset and scale under its entity root
// The hero graphic number: weapon class in bits 0-3 (0 none, 1 shield, 2 sword, 3 sword and shield, 4 bow,
// 5 axe, 6 mace, 7 mace and shield, 8 staff), armour class in bits 4-5 (0 "lit", 1 "med", 2 or 3 "hvy").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/animation/player.hpp"
#include "engine/engine.hpp"
#include "engine/transform/transform.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::entities {

struct WantedClip;

enum class GearPartDecision : std::uint8_t { Hide = 0, Show = 1, NotGear = 2 };

// The sequel's bow model name of a classic item's base name (apostrophes dropped); none for no bow.
std::optional<std::string> v2a_bow_name(std::string_view item);

// Attachment points by weapon class, armour pieces by their class suffix before the colon, helmets hidden.
GearPartDecision gear_part_visible(std::string_view name, std::uint32_t graphic);

// (frame + fraction) / frames, clamped; a floor item's flip ends on its last frame, so it counts
// frames - 1 (1 with fewer than two frames). With classic motion the fraction is left out.
float entity_anim_progress(const HostEntity& e, bool classic_motion);
// The same with the process's SKARVENDEL_CLASSIC_MOTION switch.
float entity_anim_progress(const HostEntity& e);

// The phase of the wanted clip: Free reads the player's time in the clip over its duration, Walk the
// running phase (both wrapped into [0, 1)), Progress the progress and Fraction the fraction (clamped);
// none while the clip is unbound, its duration is not a positive number, or its player or animation is gone.
std::optional<float> wanted_clip_phase(const WantedClip& clip, const ecs::World& world);

// The model's turn by the core's facing (direction 1 faces straight along the world's axis, each step 45
// degrees) plus the model's own yaw, its offset turned with it and lifted, and its uniform scale.
engine::Transform visual_local_transform(float scale, float yaw_degrees, float y_offset, engine::Vec3 offset,
                                         std::uint8_t direction);

}  // namespace skarvendel_host::app::entities
