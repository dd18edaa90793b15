#pragma once
// The host's error value: a text written for the user, carried in std::expected results.
#include <string>

namespace skarvendel_host {

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace skarvendel_host
