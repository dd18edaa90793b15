#pragma once
// The atmosphere's particles: a fixed pool of 576 glowing cards (24 slots of 24) that flame tongues, sparks,
// smoke, missile trails, splashes, motes round the local player and two ring effects are drawn with.
//   particle_kind_of_missile   the kind a core missile type emits; none for portals and unlisted types
//   particles_switch_on        SKARVENDEL_PARTICLES: off only for "off" in any case or exactly "0"
//   card_placement             a card's offset in its slot's frame, its size and phase: a pure function of
//                              the core tick, the slot's seed and the card's number
//   card_pose                  the card's world transform, mesh and material from its slot and the view
//   collect_emitter_slots      the frame's slots from the core's missiles, lights and player and the
//                              entities marked `AtmosphereEmitter`, the 24 most important within 24 units
//   particle_shape_mesh        the star (false) or ring (true) mesh; particle_card_mesh the square card
//   soft_disc_image            the 32 x 32 soft white disc every particle material draws
//   update_atmosphere_particles  each frame: the pool, the slots and every card
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/assets/v2a_env/light_anchors.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app {
struct SceneState;
}

namespace skarvendel_host::app::atmosphere {

// The particle kind an entity gives off; the level scenery sets it (kind 0) on flames and hearths.
using AtmosphereEmitter = v2a_env::AtmosphereEmitter;

enum class ParticleKind : std::uint8_t {
  Ember = 0,
  Mote = 1,
  FlameTrail = 2,
  Streak = 3,
  Splash = 4,
  StarTrail = 5,
  Helix = 6,
  BlueRing = 7,
  RedRing = 8,
};
inline constexpr std::uint8_t kParticleKinds = 9;

inline constexpr std::size_t kCardsPerSlot = 24, kMaxEmitterSlots = 24, kParticlePool = 576;
inline constexpr float kEmitterRange = 24.0f;

// A card of the pool: its fixed slot number 0..575.
struct Particle {
  std::uint64_t slot = 0;
};

// One emitter of the frame in world space: a frame (axes may carry scale), its kind and seed.
struct EmitterSlot {
  engine::Affine3 frame;
  ParticleKind kind = ParticleKind::Ember;
  std::uint32_t seed = 0;
};

// Where a missile was last seen moving and the unit direction it moved in (core coordinates).
struct MissileTrack {
  engine::Vec3 position;
  engine::Vec3 direction{0, 0, -1};
};

// The particle system's memory between frames.
struct ParticleTracks {
  std::unordered_map<std::uint32_t, MissileTrack> tracks;
  std::uint32_t revision = 0;
  std::uint32_t tick = 0;
};

std::optional<ParticleKind> particle_kind_of_missile(std::uint32_t missile_type);
// How many of its 24 cards a slot of the kind shows.
std::uint32_t kind_card_count(ParticleKind kind);
// Life cycles per second of core time of a kind's card.
double kind_speed(ParticleKind kind, std::uint32_t card);

// The switch's value (none: not set or not valid text); never trimmed.
bool particles_switch_on(std::optional<std::string_view> value);
// SKARVENDEL_PARTICLES as read on first use and kept for the life of the process.
bool particles_enabled();

struct CardPlacement {
  float phase = 0.0f;   // p, 0 to below 1
  engine::Vec3 offset;  // in the slot's frame
  float width = 0.0f, height = 0.0f;
};
CardPlacement card_placement(ParticleKind kind, std::uint32_t card, std::uint32_t seed, std::uint32_t tick);

enum class CardMesh : std::uint8_t { Card, Star, Ring };
// The nine materials in the order of `AtmosphereAssets::materials`.
enum class CardMaterial : std::uint8_t { Ember, Smoke, Mote, BlueRing, RedRing, Streak, Splash, Star, Helix };

struct CardPose {
  engine::Transform transform;
  CardMesh mesh = CardMesh::Card;
  CardMaterial material = CardMaterial::Ember;
};
// `view` is the main camera's world rotation, `root_height` the world root's height.
CardPose card_pose(const EmitterSlot& slot, std::uint32_t card, std::uint32_t tick, engine::Quat view,
                   float root_height);

// What the slots are made from this frame; the tracks are updated as the missiles move.
struct EmitterInputs {
  const SceneState* scene = nullptr;
  engine::Affine3 root;                   // the world root's global transform
  engine::Quat view;                      // the main camera's world rotation
  std::optional<engine::Vec3> rig_focus;  // the camera rig's focus once it has started
  std::vector<std::pair<engine::Affine3, std::pair<std::uint8_t, std::uint32_t>>> marked;  // (frame, (kind, seed))
};
std::vector<EmitterSlot> collect_emitter_slots(const EmitterInputs& in, ParticleTracks& tracks);

engine::Mesh particle_card_mesh();
engine::Mesh particle_shape_mesh(bool ring);
engine::Image soft_disc_image();
// The nine particle materials over the disc image, in `CardMaterial` order.
std::array<engine::StandardMaterial, 9> particle_materials(const engine::Handle<engine::Image>& disc);

struct AtmosphereAssets {
  engine::Handle<engine::Mesh> card, star, ring;
  std::array<engine::Handle<engine::StandardMaterial>, 9> materials;
  engine::Handle<engine::Image> beam, glow;  // the haze's density textures
};

void build_atmosphere_assets(ecs::World& world);
void update_atmosphere_particles(ecs::World& world);

}  // namespace skarvendel_host::app::atmosphere
