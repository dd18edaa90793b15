// The launcher window's look: the toolkit's dark style with the launcher's colours, spacing and
// fonts, forced whatever the system prefers.
#pragma once

#include <imgui.h>

namespace launcher::native {

void apply_launcher_theme(ImGuiStyle& style);

// A toolkit context for the launcher window: its theme and fonts, no settings file of the toolkit's
// own. The caller destroys it.
ImGuiContext* create_launcher_context();

}  // namespace launcher::native
