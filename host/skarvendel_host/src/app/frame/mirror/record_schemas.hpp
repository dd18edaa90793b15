#pragma once
// The record types of the core state mirror, each a dynamic component of the mirror's runtime: the
// frame summary `SkFrame`, one `SkLight` per light slot, one `SkSound` per sound slot and one `SkEntity`
// per mirrored core entity. A record is a fixed block of bytes whose fields sit at the offsets below
// (each at the next multiple of its width, the size rounded up to 4), so that the mirror's writers can
// set single fields by offset. Each declaration must run inside the runtime's scope.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skarvendel_host::mirror {

struct RecordField {
  std::string_view name;
  std::uint8_t type_code = 0;  // 0 "u8", 1 "u16", 2 "u32", 8 "f32"
  std::uint32_t offset = 0;
};

struct RecordSchema {
  std::string_view name;
  std::vector<RecordField> fields;
  std::uint32_t size = 0;
};

const RecordSchema& frame_schema();   // SkFrame: 15 fields, 52 bytes
const RecordSchema& light_schema();   // SkLight: 10 fields, 28 bytes
const RecordSchema& sound_schema();   // SkSound: 8 fields, 28 bytes
const RecordSchema& entity_schema();  // SkEntity: 14 fields, 40 bytes, the core's entity entry

// Declares the record with the runtime; `explicit_offsets` false leaves the offsets to the runtime.
void register_record_schema(const RecordSchema& schema, bool explicit_offsets = true);
void register_frame_schema();
void register_light_schema();
void register_sound_schema();
void register_entity_schema();

}  // namespace skarvendel_host::mirror
