#pragma once
// Named records whose fields all hold text, built by chained calls (the mirror describes each frame's input
// record for the core this way, as "sk.input"). Each call takes the record by value and returns it with the
// field set; a field set again keeps only its last value. Numbers are stored in decimal, "-" for negatives.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace skarvendel_host::mirror {

struct TextRecord {
  std::string name;
  std::map<std::string, std::string, std::less<>> fields;
};

TextRecord with_text_field(TextRecord record, std::string_view key, std::string_view value);
TextRecord with_i32_field(TextRecord record, std::string_view key, std::int32_t value);
TextRecord with_u32_field(TextRecord record, std::string_view key, std::uint32_t value);
TextRecord with_i16_field(TextRecord record, std::string_view key, std::int16_t value);

}  // namespace skarvendel_host::mirror
