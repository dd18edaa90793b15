#pragma once
// The clip phase of a monster drawn from sprite frames that the GPU crowd shows as a model: one
// `SpritePhase` per monster, where a new one starts (a hand-over record of the model the monster was shown
// with, the impostor runtime's snapshot or card, or zero), when one is kept, and how it advances.
//   SpriteClip               the model, clip, mode and rate a monster's resolution asks for
//   sprite_phase_agrees      whether a record plays the same: model, clip names (both present), mode and,
//                            for modes 1 and 3, rate (exactly: a NaN rate never agrees)
//   advance_sprite_phase     one step: mode 0 loops on time over the duration, 1 follows the rise of the
//                            progress times the rate (a fall of more than half is a wrap), 2 is the
//                            progress, 3 the rate (both clamped to 0..1)
//   impostor_sprite_phase    the impostor runtime's phase of a monster, when it agrees
//   phase_sprite_monster     chooses, advances and stores the monster's state; gives this frame's phase
//   ready_crowd_clip         a Ready model's baked clip in the registry, by name
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

using ClipSelector = v2a_impostor::runtime::ClipSelector;

struct SpritePhase {
  std::string model;  // the model key (the GLB's asset path)
  ClipSelector clip;  // a name in the states the sprite path makes; a recorded model may carry an index
  std::uint32_t mode = 0;
  float rate = 0.0f;
  double updated_at = 0.0;  // engine seconds when `phase` was computed
  float phase = 0.0f;
  float last_progress = 0.0f;  // the monster's animation progress at `updated_at`
  float duration = 0.0f;       // the clip's seconds; 0 while unknown
  friend bool operator==(const SpritePhase&, const SpritePhase&) = default;
};

// Core entity id to its phase state.
using SpritePhaseMap = std::unordered_map<std::uint32_t, SpritePhase>;

// What the monster's model resolution asks for this frame.
struct SpriteClip {
  std::string model;
  ClipSelector clip;
  std::uint32_t mode = 0;
  float rate = 0.0f;
};

bool sprite_phase_agrees(const std::string& model, const ClipSelector& clip, std::uint32_t mode, float rate,
                         const SpriteClip& wanted);
bool sprite_phase_agrees(const SpritePhase& record, const SpriteClip& wanted);

// x modulo 1 with a negative remainder moved up by 1.
float wrap_sprite_phase(float x);

// Takes a known `duration` (one of 0 keeps the state's), then moves the phase to `now` and `progress`.
void advance_sprite_phase(SpritePhase& state, float progress, double now, float duration);

// The monster's wanted-clip snapshot phase, else its card's tracker phase, when that record agrees with
// `wanted` (a card without a model path never does); none otherwise.
std::optional<float> impostor_sprite_phase(const v2a_impostor::runtime::Runtime& impostors, std::uint32_t id,
                                           const SpriteClip& wanted);

// One monster's phase for this frame. Its hand-over record is taken out of `hand_over` (used or not); an
// agreeing record replaces the state as it is; otherwise an agreeing state of `table` is kept, or one
// starts at the impostor runtime's phase (only when neither record exists) or at 0, and advances. The
// state is stored in `table` under `id`.
float phase_sprite_monster(SpritePhaseMap& hand_over, SpritePhaseMap& table, std::uint32_t id, const SpriteClip& wanted,
                           float progress, double now, float duration, const v2a_impostor::runtime::Runtime* impostors);

// A Ready model's baked clip `clip` (its duration is the phase's clip length); null while the model is not
// ready or when it has no such clip.
const bake::BakedCrowdClip* ready_crowd_clip(const CrowdRegistry& registry, const std::string& model,
                                             const std::string& clip);

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
