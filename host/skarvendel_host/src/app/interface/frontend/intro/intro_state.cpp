/*
 * Builds the introduction's starting state from two environment settings.
 */
#include "app/interface/frontend/intro/intro_state.hpp"

#include <cstdlib>
#include <string_view>

#include "app/frame/plain_number.hpp"

namespace skarvendel_host::app::frontend::intro {

// Only exactly "true" or "1" disarms it; unset, "TRUE" or "yes" all leave it armed.
IntroState intro_state_from_values(const char* skip_intro, const char* capture_frame) {
  IntroState s;
  const std::string_view skip = skip_intro ? skip_intro : "";
  s.armed = !(skip_intro && (skip == "true" || skip == "1"));
  // Text that does not parse, or 1200 and above, leaves no capture frame set.
  if (capture_frame)
    if (const auto frame = parse_plain_u32(capture_frame); frame && *frame < 1200) s.capture_frame = *frame;
  return s;
}

IntroState intro_state_from_env() {
  return intro_state_from_values(std::getenv("SKARVENDEL_SKIP_INTRO"), std::getenv("SKARVENDEL_INTRO_CAPTURE_FRAME"));
}

}  // namespace skarvendel_host::app::frontend::intro
