#include "native/theme.hpp"

#include "native/widgets.hpp"

namespace launcher::native {
namespace {

ImVec4 rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

void style_launcher(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = rgb(227, 218, 196);
  // Widgets at rest: a 1-point outline and a dark fill (button faces keep the toolkit's fill).
  style.FrameBorderSize = 1.0f;
  c[ImGuiCol_Border] = rgb(91, 77, 49);
  c[ImGuiCol_FrameBg] = rgb(35, 34, 32);
  // Hovered and pressed widgets; the toolkit has one outline colour for every state.
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_HeaderHovered] = rgb(61, 50, 33);
  c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = rgb(79, 61, 33);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = rgb(207, 173, 104);
  // Selected text and items.
  c[ImGuiCol_TextSelectedBg] = c[ImGuiCol_Header] = rgb(83, 67, 38);
  c[ImGuiCol_TableRowBgAlt] = rgb(30, 30, 29);
  c[ImGuiCol_PopupBg] = rgb(23, 24, 27);
  c[ImGuiCol_WindowBg] = c[ImGuiCol_ChildBg] = rgb(12, 14, 18);
  c[ImGuiCol_ChildBg].w = 0.0f;
  style.ItemSpacing = ImVec2(10, 8);
  style.FramePadding = ImVec2(13, 8);
  style.WindowPadding = ImVec2(8, 8);
  style.WindowRounding = 0;
}

}  // namespace

void apply_launcher_theme(ImGuiContext* context) {
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  load_fonts(io);
  style_launcher(ImGui::GetStyle());
}

}  // namespace launcher::native
