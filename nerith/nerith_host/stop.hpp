#pragma once
// Result errors and the stop of the program on misuse of the runtime.

#include <string>
#include <string_view>

namespace nerith_host {

// A failure for data reasons, with a text meant for the user.
struct Error {
  std::string message;
};

// Misuse or a broken invariant: reports the text on standard error and ends the process.
[[noreturn]] void stop(std::string_view text);
// A failed equality assertion carrying the text.
[[noreturn]] void stop_assert_eq(std::string_view text);

}  // namespace nerith_host
