#pragma once
// What the play bar takes from the launcher's page builders, under the name the play bar uses for it.
#include "native/pages.hpp"

namespace launcher::native {

// The readiness sentence, and below it the launch check's problem in small muted text.
inline void readiness_text(const PlayState& state) { status_line(state); }

}  // namespace launcher::native
