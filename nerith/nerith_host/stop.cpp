/*
 * Both functions write their text and a newline to standard error, flush it and then abort, so no
 * destructors or exit handlers run.
 */
#include "nerith_host/stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace nerith_host {

void stop(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

void stop_assert_eq(std::string_view text) {
  std::fprintf(stderr, "assertion `left == right` failed: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace nerith_host
