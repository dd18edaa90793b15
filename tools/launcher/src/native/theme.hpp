// The launcher window's look: the toolkit's dark style with the launcher's colours, spacing and
// fonts, forced whatever the system prefers.
#pragma once

#include <imgui.h>

namespace launcher::native {

// Prepares the toolkit context the window was created with, before its first frame, and makes it current:
// the theme above, the launcher's fonts, and no settings or log file of the toolkit's own.
void apply_launcher_theme(ImGuiContext* context);

}  // namespace launcher::native
