/*
 * Both overloads append the number to the message; the second takes the message from the code's
 * own category.
 */
#include "error.hpp"

namespace launcher {

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace launcher
