#pragma once
// The payload text of replay events: `key=value` fields joined by ";". Reading splits at semicolons and
// white space outside double quotes, unquotes quoted values and never fails; writing escapes a value and
// quotes it when it holds white space, ";" or "=", or needed escapes. Typed getters answer "absent" for a missing key or a
// value that does not parse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "nerith_host/fixture_records.hpp"

namespace nerith_api {

struct ReplayPayload {
  std::string text;
  std::unordered_map<std::string, std::string> fields;
};

ReplayPayload parse_payload_text(std::string_view text);
std::string escape_payload_value(std::string_view value);

std::optional<std::string> payload_str(const ReplayPayload& p, std::string_view key);
std::optional<bool> payload_bool(const ReplayPayload& p, std::string_view key);
std::optional<std::int16_t> payload_i16(const ReplayPayload& p, std::string_view key);
std::optional<std::uint64_t> payload_u64(const ReplayPayload& p, std::string_view key);
std::optional<nerith_host::FixtureId> payload_u128(const ReplayPayload& p, std::string_view key);

}  // namespace nerith_api
