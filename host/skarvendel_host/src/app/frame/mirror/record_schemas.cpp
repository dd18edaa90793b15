/*
 * Holds the byte layout of the four mirror records and declares them to the runtime. Each layout
 * is a constant table, and both the declaration and the mirror's digest read it, so those two
 * cannot disagree. The writers in mirror.cpp use the same offsets as plain numbers and must be
 * changed together with the tables.
 */
#include "app/frame/mirror/record_schemas.hpp"

#include "nerith_api/api.hpp"
#include "nerith_host/stop.hpp"

namespace skarvendel_host::mirror {

namespace {
// The digest in mirror.cpp derives each field's width from these codes, so a code added here must
// be handled there too.
constexpr std::uint8_t kU8 = 0, kU16 = 1, kU32 = 2, kF32 = 8;
}  // namespace

const RecordSchema& frame_schema() {
  // Built on the first call and kept until the program ends, so callers may hold the reference. A
  // one-byte field before a four-byte one leaves a gap: `in_game` sits at 8 and `level_revision`
  // at 12, so bytes 9 to 11 belong to no field. The last field ends at 48 + 4 = 52, the size.
  static const RecordSchema s{"SkFrame",
                              {{"game_tick", kU32, 0},
                               {"ticks_run", kU32, 4},
                               {"in_game", kU8, 8},
                               {"level_revision", kU32, 12},
                               {"level_type", kU8, 16},
                               {"current_level", kU8, 17},
                               {"set_level", kU8, 18},
                               {"ui_revision", kU32, 20},
                               {"camera_x", kF32, 24},
                               {"camera_y", kF32, 28},
                               {"camera_z", kF32, 32},
                               {"view_mode", kU8, 36},
                               {"entity_count", kU32, 40},
                               {"light_count", kU32, 44},
                               {"sound_count", kU32, 48}},
                              52};
  return s;
}

const RecordSchema& light_schema() {
  // The four one-byte fields fill 20 to 23 exactly, so `entity_id` follows at 24 and the record
  // has no gaps.
  static const RecordSchema s{"SkLight",
                              {{"slot", kU32, 0},
                               {"x", kF32, 4},
                               {"y", kF32, 8},
                               {"z", kF32, 12},
                               {"radius", kF32, 16},
                               {"r", kU8, 20},
                               {"g", kU8, 21},
                               {"b", kU8, 22},
                               {"flags", kU8, 23},
                               {"entity_id", kU32, 24}},
                              28};
  return s;
}

const RecordSchema& sound_schema() {
  // `looped` ends at byte 26, and rounding up to a multiple of 4 gives the size of 28.
  static const RecordSchema s{"SkSound",
                              {{"slot", kU32, 0},
                               {"active", kU8, 4},
                               {"sound_id", kU32, 8},
                               {"x", kF32, 12},
                               {"y", kF32, 16},
                               {"volume", kF32, 20},
                               {"stop", kU8, 24},
                               {"looped", kU8, 25}},
                              28};
  return s;
}

const RecordSchema& entity_schema() {
  // Only byte 7 is unused. The four two-byte fields fill 28 to 35, which puts `anim_progress` at
  // 36 and the end at 40.
  static const RecordSchema s{"SkEntity",
                              {{"game_id", kU32, 0},
                               {"kind", kU8, 4},
                               {"facing", kU8, 5},
                               {"flags", kU8, 6},
                               {"type_id", kU32, 8},
                               {"variant", kU32, 12},
                               {"x", kF32, 16},
                               {"y", kF32, 20},
                               {"z", kF32, 24},
                               {"anim", kU16, 28},
                               {"frame", kU16, 30},
                               {"frame_count", kU16, 32},
                               {"light_radius", kU16, 34},
                               {"anim_progress", kF32, 36}},
                              40};
  return s;
}

void register_record_schema(const RecordSchema& schema, bool explicit_offsets) {
  // The lists run in parallel: entry i of each describes field i, in the table's order.
  std::vector<std::string> names;
  std::vector<std::uint8_t> codes;
  std::vector<std::uint32_t> offsets;
  for (const RecordField& f : schema.fields) {
    names.emplace_back(f.name);
    codes.push_back(f.type_code);
    // Without explicit offsets the list stays empty, while the size is still passed.
    if (explicit_offsets) offsets.push_back(f.offset);
  }
  // The schemas are constant: a runtime that refuses one is broken, which stops the program.
  if (auto registered = nerith_api::register_component_schema(schema.name, names, codes, offsets, schema.size);
      !registered)
    nerith_host::stop(registered.error().message);
}

// These four use the explicit offsets, which the mirror's writers and digest depend on.
void register_frame_schema() { register_record_schema(frame_schema()); }
void register_light_schema() { register_record_schema(light_schema()); }
void register_sound_schema() { register_record_schema(sound_schema()); }
void register_entity_schema() { register_record_schema(entity_schema()); }

}  // namespace skarvendel_host::mirror
