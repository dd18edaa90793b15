// JSON text into a value tree: one value with white space around it and nothing else; integers that
// fit take the integer forms, other numbers the float form; a later duplicate key replaces an earlier
// one. Nesting deeper than MAX_JSON_DEPTH is refused, so outside files cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::value {

inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// The error is the parser's message, which names the byte position.
std::expected<Value, Error> parse_json(std::string_view text);
std::expected<Value, Error> parse_json(std::span<const std::uint8_t> bytes);
// The same after skipping a leading UTF-8 byte-order mark.
std::expected<Value, Error> parse_json_skipping_bom(std::span<const std::uint8_t> bytes);

}  // namespace v2a_convert::value
