// The converter's error record: one user-facing text, carried by every std::expected result.
#pragma once

#include <string>
#include <utility>

namespace v2a_convert {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  bool operator==(const Error&) const = default;
};

}  // namespace v2a_convert
