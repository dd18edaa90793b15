/*
 * Copies one tick's values into records of a separate runtime and hashes those records. Work on
 * the records goes through `run_step`, which enters the runtime and turns every later step into a
 * no-op after the first failure. A write first fits each pool of child entities to its list and
 * then fills the records by index, so a list position, a pool index and a stored slot are the same
 * number. The digest functions read the same pools back, and a snapshot owns copies of the lists
 * so that an earlier tick can be written again.
 */
#include "app/frame/mirror/mirror.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "app/frame/mirror/component_views.hpp"
#include "app/frame/mirror/record_schemas.hpp"
#include "nerith_api/builtin_components.hpp"
#include "nerith_debug/input_log.hpp"
#include "nerith_host/components.hpp"

namespace skarvendel_host::mirror {

namespace {

using nerith_host::ComponentHandle;
using nerith_host::RuntimeEntity;

// The cast keeps the bit pattern: 0xFFFFFFFF goes in as -1 and leaves the same four bytes in the
// record.
void set_u32(const ComponentHandle& h, std::uint32_t offset, std::uint32_t v) {
  nerith_host::component_set_i32(h, offset, static_cast<std::int32_t>(v));
}
void set_u16(const ComponentHandle& h, std::uint32_t offset, std::uint16_t v) {
  nerith_host::component_set_i16(h, offset, static_cast<std::int16_t>(v));
}

// The mirror's recorded input is the core's own: replaying it in the runtime would feed nothing back.
std::optional<nerith_debug::InputFrame> no_event(const nerith_debug::InputFrame&) { return std::nullopt; }

// A new child of the root carrying the named record, with its pool position in `slot`.
RuntimeEntity pooled_child(const MirrorState& mirror, std::string_view record, std::size_t slot, bool slotted) {
  const RuntimeEntity e = nerith_host::entity_named({}, false, 0);
  nerith_host::entity_set_parent(e, mirror.root.entity);
  const std::uint64_t component = nerith_host::component_by_name(record);
  nerith_host::entity_ensure_component(e, component);
  // Offset 0 is `slot` in `SkLight` and `SkSound` but `game_id` in `SkEntity`, so the entity pool
  // passes `slotted` false. The slot is written only here; the per-tick writers leave it alone.
  if (slotted) set_u32(*component_view(e, record).handle, 0, static_cast<std::uint32_t>(slot));
  return e;
}

// Grows the pool to `count`, and when `shrink` deletes the surplus from the end.
void fit_pool(const MirrorState& mirror, std::vector<RuntimeEntity>& pool, std::string_view record, std::size_t count,
              bool shrink, bool slotted) {
  while (pool.size() < count) pool.push_back(pooled_child(mirror, record, pool.size(), slotted));
  // Surplus goes from the end only, so the children that stay keep their index and their stored
  // slot remains right. With five children and a count of three, slots 4 and 3 go, in that order.
  while (shrink && pool.size() > count) {
    nerith_host::entity_delete_raw(nerith_host::entity_check_runtime(pool.back()));
    pool.pop_back();
  }
}

// The offsets here and in the writers below are those of the schemas in record_schemas.cpp,
// repeated by hand. Moving a field there means changing its writer too, or the value lands in
// another field's bytes.
void write_frame(const MirrorState& mirror, const MirrorInput& in) {
  const ComponentHandle h = *component_view(mirror.frame, "SkFrame").handle;
  set_u32(h, 0, in.game_tick);
  set_u32(h, 4, in.ticks_run);
  nerith_host::component_set_u8(h, 8, in.in_game);
  set_u32(h, 12, in.level_revision);
  nerith_host::component_set_u8(h, 16, in.level_type);
  nerith_host::component_set_u8(h, 17, in.current_level);
  nerith_host::component_set_u8(h, 18, in.set_level);
  set_u32(h, 20, in.ui_revision);
  nerith_host::component_set_f32(h, 24, in.camera_x);
  nerith_host::component_set_f32(h, 28, in.camera_y);
  nerith_host::component_set_f32(h, 32, in.camera_z);
  nerith_host::component_set_u8(h, 36, in.view_mode);
  set_u32(h, 40, static_cast<std::uint32_t>(in.entities.size()));
  set_u32(h, 44, static_cast<std::uint32_t>(in.lights.size()));
  // The three counts are the lengths of this tick's lists. The sound pool may hold more children
  // than `sound_count`, the rest being inactive.
  set_u32(h, 48, static_cast<std::uint32_t>(in.sounds.size()));
}

// Starts at offset 4, since the slot in bytes 0 to 3 was set when the child was made.
void write_light(const ComponentHandle& h, const MirrorLight& l) {
  nerith_host::component_set_f32(h, 4, l.x);
  nerith_host::component_set_f32(h, 8, l.y);
  nerith_host::component_set_f32(h, 12, l.z);
  nerith_host::component_set_f32(h, 16, l.radius);
  nerith_host::component_set_u8(h, 20, l.r);
  nerith_host::component_set_u8(h, 21, l.g);
  nerith_host::component_set_u8(h, 22, l.b);
  nerith_host::component_set_u8(h, 23, l.flags);
  set_u32(h, 24, l.entity_id);
}

void write_sound(const ComponentHandle& h, const MirrorSound& s) {
  // `active` is set on each write because the slot may have been switched off in an earlier tick
  // with fewer sounds.
  nerith_host::component_set_u8(h, 4, 1);
  set_u32(h, 8, s.sound_id);
  nerith_host::component_set_f32(h, 12, s.x);
  nerith_host::component_set_f32(h, 16, s.y);
  nerith_host::component_set_f32(h, 20, s.volume);
  nerith_host::component_set_u8(h, 24, s.stop);
  nerith_host::component_set_u8(h, 25, s.looped);
}

// Entity records carry no slot: `game_id` takes offset 0 and is rewritten each tick, so one child
// may stand for different core entities over time.
void write_entity(const ComponentHandle& h, const MirrorEntity& e) {
  set_u32(h, 0, e.game_id);
  nerith_host::component_set_u8(h, 4, e.kind);
  nerith_host::component_set_u8(h, 5, e.facing);
  nerith_host::component_set_u8(h, 6, e.flags);
  set_u32(h, 8, e.type_id);
  set_u32(h, 12, e.variant);
  nerith_host::component_set_f32(h, 16, e.x);
  nerith_host::component_set_f32(h, 20, e.y);
  nerith_host::component_set_f32(h, 24, e.z);
  set_u16(h, 28, e.anim);
  set_u16(h, 30, e.frame);
  set_u16(h, 32, e.frame_count);
  set_u16(h, 34, e.light_radius);
  nerith_host::component_set_f32(h, 36, e.anim_progress);
}

// Runs the step inside the mirror's runtime; a failure there stops the mirror and keeps its text.
template <class F>
bool run_step(MirrorState& mirror, F&& step) {
  // Once stopped, the runtime is not entered again, so the first failure's text is the one that
  // stays.
  if (mirror.stopped) return false;
  auto ran = mirror.runtime.run(std::forward<F>(step));
  if (ran) return true;
  mirror.stopped = true;
  // The runtime's own message is preferred; the bare name of the error code serves when it left
  // none.
  mirror.failure = mirror.runtime.last_failure.value_or(std::string(nerith_host::runtime_error_name(ran.error())));
  return false;
}

// The frame's revision counters count the host's level and interface uploads since the process started,
// not the game: a restored game presents its level again under a new revision.
bool counts_uploads(const RecordSchema& schema, const RecordField& field) {
  // The match is by name, so renaming either field in `frame_schema` would bring its counter into
  // the digest.
  return schema.name == "SkFrame" && (field.name == "level_revision" || field.name == "ui_revision");
}

// The record bytes of the entity's component, with the bytes that belong to no field (and the upload
// counters) as zero.
void add_record(crypto_hash_sha256_state& state, const RuntimeEntity& e, const RecordSchema& schema) {
  const void* data = nerith_host::entity_get_component(e, nerith_host::component_by_name(schema.name));
  std::vector<std::uint8_t> bytes(schema.size, 0);
  // A missing component still adds a block of `schema.size` zero bytes, so the records after it
  // keep their place in the hashed stream.
  if (data != nullptr) {
    const auto* src = static_cast<const std::uint8_t*>(data);
    for (const RecordField& f : schema.fields) {
      if (counts_uploads(schema, f)) continue;
      // Code 0 is one byte wide and code 1 two; the other codes the schemas use, 2 and 8, are both
      // four. A new type code of another width needs a case here.
      const std::uint32_t width = f.type_code == 0 ? 1 : f.type_code == 1 ? 2 : 4;
      std::memcpy(bytes.data() + f.offset, src + f.offset, width);
    }
  }
  crypto_hash_sha256_update(&state, bytes.data(), bytes.size());
}

}  // namespace

// The spans are set on each call, so they stay right after the snapshot is copied or moved. The
// result borrows from this snapshot, which must outlive it with its lists unchanged.
MirrorInput MirrorSnapshot::input() const {
  MirrorInput in = values;
  in.lights = lights;
  in.sounds = sounds;
  in.entities = entities;
  return in;
}

MirrorSnapshot snapshot_of(const MirrorInput& input, std::size_t sound_pool) {
  MirrorSnapshot s;
  s.values = input;
  // The caller's spans are dropped from the copied values, since the memory behind them may be
  // gone by the time the snapshot is used; the lists themselves are copied below.
  s.values.lights = {};
  s.values.sounds = {};
  s.values.entities = {};
  s.lights.assign(input.lights.begin(), input.lights.end());
  s.sounds.assign(input.sounds.begin(), input.sounds.end());
  s.entities.assign(input.entities.begin(), input.entities.end());
  s.sound_pool = sound_pool;
  return s;
}

std::expected<MirrorState, std::string> create_mirror() {
  auto runtime = nerith_host::runtime_new(0, 50000000);
  if (!runtime) return std::unexpected(std::string(nerith_host::runtime_error_name(runtime.error())));
  MirrorState mirror;
  mirror.runtime = std::move(*runtime);
  // A failed setup is not an error of this function: the mirror is returned all the same, with
  // `stopped` and `failure` set, and callers have to look there.
  setup_mirror_runtime(mirror);
  return mirror;
}

void setup_mirror_runtime(MirrorState& mirror) {
  run_step(mirror, [&] {
    // The record types are declared first, because the frame entity and the queries further down
    // refer to them by name.
    nerith_api::register_builtin_components();
    register_entity_schema();
    register_light_schema();
    register_sound_schema();
    register_frame_schema();
    nerith_debug::install_input_recorder();
    nerith_debug::register_input_decoder("sk.input", &no_event);
    nerith_host::EntityDescription root;
    root.name = "Skarvendel";
    mirror.root = nerith_host::entity_named(root, false, 0);
    nerith_host::EntityDescription frame;
    frame.name = "Frame";
    mirror.frame = nerith_host::entity_named(frame, false, 0);
    nerith_host::entity_set_parent(mirror.frame, mirror.root.entity);
    const std::uint64_t sk_frame = nerith_host::component_by_name("SkFrame");
    nerith_host::entity_add_component(mirror.frame, sk_frame);
    nerith_host::entity_ensure_component(mirror.frame, sk_frame);
    // `queries` keeps this order, so index 0 is the entity query and index 3 the frame query.
    for (const char* expr : {"SkEntity", "SkLight", "SkSound", "SkFrame"}) {
      nerith_host::RuntimeQuery q = nerith_host::query_new(std::nullopt, expr);
      if (auto built = nerith_host::query_build(q); !built) nerith_host::stop(built.error().message);
      mirror.queries.push_back(std::move(q));
    }
  });
}

void write_mirror_records(MirrorState& mirror, const MirrorInput& input) {
  run_step(mirror, [&] {
    write_frame(mirror, input);
    // Each pool is fitted before its loop, which indexes the pool by list position and needs a
    // child for every item.
    fit_pool(mirror, mirror.lights, "SkLight", input.lights.size(), true, true);
    for (std::size_t i = 0; i < input.lights.size(); ++i)
      write_light(*light_view(mirror.lights[i]).handle, input.lights[i]);
    fit_pool(mirror, mirror.sounds, "SkSound", input.sounds.size(), false, true);
    // Runs over the pool and not the list: with five slots and two sounds, slots 0 and 1 are
    // written and slots 2 to 4 get `active` 0.
    for (std::size_t i = 0; i < mirror.sounds.size(); ++i) {
      const ComponentHandle h = *sound_view(mirror.sounds[i]).handle;
      if (i < input.sounds.size())
        write_sound(h, input.sounds[i]);
      else
        nerith_host::component_set_u8(h, 4, 0);
    }
    fit_pool(mirror, mirror.entities, "SkEntity", input.entities.size(), true, false);
    for (std::size_t i = 0; i < input.entities.size(); ++i)
      write_entity(*component_view(mirror.entities[i], "SkEntity").handle, input.entities[i]);
  });
}

void restore_mirror_records(MirrorState& mirror, const MirrorSnapshot& snapshot) {
  run_step(mirror, [&] {
    // A normal write never shrinks the sound pool, so slots added after the snapshot would stay
    // and be hashed. With five slots now and three in the snapshot, two are deleted; `min` keeps
    // this call from adding any.
    fit_pool(mirror, mirror.sounds, "SkSound", std::min(snapshot.sound_pool, mirror.sounds.size()), true, true);
  });
  write_mirror_records(mirror, snapshot.input());
}

std::optional<std::array<std::uint8_t, 32>> tick_digest(const std::array<std::uint8_t, 32>& core_state,
                                                        MirrorState& mirror) {
  const auto records = mirror_digest(mirror);
  if (!records) return std::nullopt;
  // Bytes 0 to 31 take the core's digest and bytes 32 to 63 the mirror's; swapping them would
  // change every tick digest.
  std::array<std::uint8_t, 64> both{};
  std::memcpy(both.data(), core_state.data(), 32);
  std::memcpy(both.data() + 32, records->data(), 32);
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), both.data(), both.size());
  return digest;
}

// The records go into one running hash with nothing between them, so the order of the pools and of
// the children in each is part of the result.
std::optional<std::array<std::uint8_t, 32>> mirror_digest(MirrorState& mirror) {
  std::array<std::uint8_t, 32> digest{};
  const bool ran = run_step(mirror, [&] {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    add_record(state, mirror.frame, frame_schema());
    for (const RuntimeEntity& e : mirror.lights) add_record(state, e, light_schema());
    for (const RuntimeEntity& e : mirror.sounds) add_record(state, e, sound_schema());
    for (const RuntimeEntity& e : mirror.entities) add_record(state, e, entity_schema());
    crypto_hash_sha256_final(&state, digest.data());
  });
  // The digest is filled in as the step's last act, so after a failure it is dropped and not
  // returned half made.
  if (!ran) return std::nullopt;
  return digest;
}

}  // namespace skarvendel_host::mirror
