// A toolkit context for drawing launcher frames without a display: the launcher's theme and fonts, a
// window-sized display and a built font atlas. The caller destroys it.
#pragma once

#include <imgui.h>

#include "native/theme.hpp"

namespace launcher::test {

inline ImGuiContext* headless_launcher_context() {
  ImGuiContext* context = ImGui::CreateContext();
  native::apply_launcher_theme(context);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(980, 870);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  return context;
}

}  // namespace launcher::test
