#pragma once
// The core state mirror: after every core tick it copies what the core published (the frame summary, its
// lights, its sound events and its entities) into a runtime of its own, as `SkFrame`, `SkLight`,
// `SkSound` and `SkEntity` records under one tree: "Skarvendel", with "Frame" (the one `SkFrame`) and a
// child per light, sound slot and core entity. The input is plain values, so that the mirror needs no core.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nerith_host/entities.hpp"
#include "nerith_host/runtime.hpp"

namespace skarvendel_host::mirror {

// The core's light entry: fields 2 to 10 of `SkLight`.
struct MirrorLight {
  float x = 0, y = 0, z = 0, radius = 0;
  std::uint8_t r = 0, g = 0, b = 0, flags = 0;
  std::uint32_t entity_id = 0;
};

// The core's sound event: fields 3 to 8 of `SkSound`.
struct MirrorSound {
  std::uint32_t sound_id = 0;
  float x = 0, y = 0, volume = 0;
  std::uint8_t stop = 0, looped = 0;
};

// The core's entity entry: the fields of `SkEntity`.
struct MirrorEntity {
  std::uint32_t game_id = 0;
  std::uint8_t kind = 0, facing = 0, flags = 0;
  std::uint32_t type_id = 0, variant = 0;
  float x = 0, y = 0, z = 0;
  std::uint16_t anim = 0, frame = 0, frame_count = 0, light_radius = 0;
  float anim_progress = 0;
};

// One tick of the core as the mirror copies it: the values of `SkFrame` and the frame's lists.
struct MirrorInput {
  std::uint32_t game_tick = 0, ticks_run = 0;
  std::uint8_t in_game = 0;
  std::uint32_t level_revision = 0;
  std::uint8_t level_type = 0, current_level = 0, set_level = 0;
  std::uint32_t ui_revision = 0;
  float camera_x = 0, camera_y = 0, camera_z = 0;
  std::uint8_t view_mode = 0;
  std::span<const MirrorLight> lights;
  std::span<const MirrorSound> sounds;
  std::span<const MirrorEntity> entities;
};

struct MirrorState {
  nerith_host::RuntimeContext runtime;
  nerith_host::RuntimeEntity root;                                   // "Skarvendel"
  nerith_host::RuntimeEntity frame;                                  // "Frame", carrying the `SkFrame`
  std::vector<nerith_host::RuntimeQuery> queries;                    // "SkEntity", "SkLight", "SkSound", "SkFrame"
  std::vector<nerith_host::RuntimeEntity> lights, sounds, entities;  // the pools, in slot order
  std::optional<std::string> failure;  // set when a step failed inside the runtime; the mirror then stops
  bool stopped = false;
};

// The records of one tick kept beside a checkpoint: the tick's values and lists and the size the sound pool
// had, so that going back to the tick gives the same records again.
struct MirrorSnapshot {
  MirrorInput values;  // its lists are the vectors below, set again by `input`
  std::vector<MirrorLight> lights;
  std::vector<MirrorSound> sounds;
  std::vector<MirrorEntity> entities;
  std::size_t sound_pool = 0;
  MirrorInput input() const;
};
MirrorSnapshot snapshot_of(const MirrorInput& input, std::size_t sound_pool);

// A runtime of its own (a 50 ms step) set up by `setup_mirror_runtime`; the runtime's error when none opens.
std::expected<MirrorState, std::string> create_mirror();
// Declares the records, registers the input source "sk.input" (a decoder that answers no event), builds the
// tree's root and frame entities and the four queries. A failure marks the mirror stopped with its text.
void setup_mirror_runtime(MirrorState& mirror);
// The mirror step after a core tick: the frame summary, the light pool (one per light, surplus deleted from
// the end), the sound pool (only grows; unused slots `active` 0) and the entity pool. Nothing once stopped.
void write_mirror_records(MirrorState& mirror, const MirrorInput& input);
// Puts the snapshot's records back: the sound pool shrinks to its size again, then the step writes it.
void restore_mirror_records(MirrorState& mirror, const MirrorSnapshot& snapshot);
// SHA-256 of the mirrored records: `SkFrame`, then every light, sound and entity record in pool order; the
// frame's level and interface revisions, which count the host's uploads rather than the game, are left out.
std::optional<std::array<std::uint8_t, 32>> mirror_digest(MirrorState& mirror);
// The digest of a tick: SHA-256 of the core state's digest (32 zero bytes when the core took no state)
// followed by the mirror's; none once the mirror stopped.
std::optional<std::array<std::uint8_t, 32>> tick_digest(const std::array<std::uint8_t, 32>& core_state,
                                                        MirrorState& mirror);

}  // namespace skarvendel_host::mirror
