#pragma once
// TOML parsing with a bound on nesting, for every TOML text the host and the tools read.
//
// The TOML library recurses once per level of a document's tree, and a dotted key or a table header adds a
// level per part: a key of 40,000 parts (80 KB of text) overflows the stack. The text is therefore looked
// through before it is parsed: every key, table header, array and inline table adds its levels to the
// depth of the node it sits in, and a text whose tree would be deeper than kMaxDepth is refused with a
// parse error at the key or value that passes the bound. Callers catch `toml::parse_error` as they would
// for any other fault of the text and put the file's name in front of its description.
//
//   toml::table doc = bounded_toml::parse(text);   // throws toml::parse_error
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace bounded_toml {

// Far above what any settings file or recipe nests; far below what the library's recursion survives.
inline constexpr std::size_t kMaxDepth = 128;

struct NestingFault {
  std::string description;  // "a key of 40000 parts; at most 128 levels of nesting are read"
  std::size_t line = 0;     // from 1, of the key or value that passes the bound
  std::size_t column = 0;   // from 1, in bytes
};

// The first place where `text` nests deeper than kMaxDepth, or none. Text that is no TOML is left to the
// parser to describe.
std::optional<NestingFault> nesting_fault(std::string_view text);

// `toml::parse(text)` after the nesting check; a nesting fault is thrown as a `toml::parse_error` at its place.
toml::table parse(std::string_view text);

}  // namespace bounded_toml
