/*
 * The number setters turn their value into decimal text with std::to_string and hand the record on
 * to with_text_field, which alone writes the map.
 */
#include "app/frame/mirror/text_record.hpp"

#include <utility>

namespace skarvendel_host::mirror {

TextRecord with_text_field(TextRecord record, std::string_view key, std::string_view value) {
  // The key and value are copied into strings of the record, so the caller's views need not
  // outlive the call.
  record.fields.insert_or_assign(std::string(key), std::string(value));
  return record;
}

TextRecord with_i32_field(TextRecord record, std::string_view key, std::int32_t value) {
  return with_text_field(std::move(record), key, std::to_string(value));
}

TextRecord with_u32_field(TextRecord record, std::string_view key, std::uint32_t value) {
  return with_text_field(std::move(record), key, std::to_string(value));
}

TextRecord with_i16_field(TextRecord record, std::string_view key, std::int16_t value) {
  return with_text_field(std::move(record), key, std::to_string(value));
}

}  // namespace skarvendel_host::mirror
