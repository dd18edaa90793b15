// The launcher's error record: one text ready to show the user, carried by every std::expected
// result. The first failure decides the text; callers pass it on or add their own context.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace launcher {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// A system error as the launcher shows it: "No such file or directory (os error 2)".
std::string os_error_text(int error);
std::string os_error_text(const std::error_code& error);

}  // namespace launcher
