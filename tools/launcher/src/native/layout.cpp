/*
 * Draws the whole launcher window afresh every frame: a header with tabs, a page body and a play
 * bar at the bottom. launcher_central_panel runs the header first, so a tab click written to
 * app.page already picks the page that page_body draws in the same frame. The play bar follows and
 * leaves its measured height in app.window for the next frame, and the body fills what remains.
 */
#include <algorithm>

#include "native/pages.hpp"
#include "native/widgets.hpp"

namespace launcher::native {
namespace {

constexpr float kPlayBarMinHeight = 20;
constexpr float kImportLogMaxHeight = 160;
constexpr std::string_view kFooter = "Use files from your own Vhorak and Vhorak II: Ascendant installations.";

struct TabInfo {
  std::string_view text;
  app::LauncherPage page;
};
// Left to right; the row is laid out from the right edge.
constexpr TabInfo kTabs[] = {{"Asset library", app::LauncherPage::Library},
                             {"Launch options", app::LauncherPage::Options},
                             {"Sounds", app::LauncherPage::Sounds}};

}  // namespace

void title_block() {
  label("SKARVENDEL", {kGold, Font::Title, false});
  label("PREPARE YOUR DESCENT", {kGrey, Font::Small, false});
}

void page_tabs(app::LauncherApp& app) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float width = 0;
  // The row is measured before it is drawn: texts of 90, 100 and 50 with a padding of 8 and a
  // spacing of 6 give 240 + 48 + 12 = 300. In a window too narrow for that, the row starts at the
  // cursor and does not slide left over the title.
  for (const TabInfo& t : kTabs) width += text_width(t.text) + style.FramePadding.x * 2;
  width += style.ItemSpacing.x * (std::size(kTabs) - 1);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right_edge() - width), at.y));
  bool first = true;
  for (const TabInfo& t : kTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    if (tab(t.text, app.page == t.page)) app.page = t.page;
  }
}

void header_row(app::LauncherApp& app) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  title_block();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y;
  // The tabs are centred on the title block's height.
  const float tabs_height = ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2;
  ImGui::SameLine();
  // With a title block from 10 to 60 and tabs 26 high, the row starts 12 below the top.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top.y + (bottom - top.y - tabs_height) / 2));
  page_tabs(app);
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(0, 0));
}

void import_activity_log(const app::LauncherApp& app) {
  ImGui::PushFont(font(Font::Monospace));
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float content = line * static_cast<float>(app.import_log.size()) + ImGui::GetStyle().WindowPadding.y * 2;
  // Four lines of 18 with a padding of 8 give a box 88 high; content taller than 160 scrolls
  // inside the box.
  ImGui::BeginChild("import_logs", ImVec2(0, std::min(kImportLogMaxHeight, content)), true);
  ImGuiListClipper clipper;
  // Only the visible lines are submitted, which keeps a long log cheap. The clipper counts on one
  // fixed line height, so an entry must not take up more than one line.
  clipper.Begin(static_cast<int>(app.import_log.size()), line);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      label(app.import_log[static_cast<std::size_t>(i)], {std::nullopt, Font::Monospace, false});
    }
  }
  ImGui::EndChild();
  ImGui::PopFont();
}

// The pages get a copy of the report, so they work from one consistent set of results even if a
// click replaces app.setup_check halfway through the frame.
void page_body(app::LauncherApp& app) {
  // Before the first check every item counts as not ready, with no text and no folder.
  const SetupCheck items = app.setup_check ? *app.setup_check : SetupCheck{};
  const bool idle = !app.job;
  switch (app.page) {
    case app::LauncherPage::Library: library_page(app, items, idle); break;
    case app::LauncherPage::Sounds: sounds_page(app, items, idle); break;
    case app::LauncherPage::Options: options_page(app, idle); break;
  }
  if (!app.import_log.empty()) {
    space(12);
    if (collapsing("Import activity", app.job.has_value())) import_activity_log(app);
  }
  space(10);
  weak_label(kFooter);
}

void launcher_central_panel(app::LauncherApp& app) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kPanel = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##launcher", nullptr, kPanel);
  space(8);
  header_row(app);
  space(12);
  separator();
  space(8);

  // The play bar is placed first, at the bottom, so that it keeps its place while the body scrolls;
  // its height is the one its content took on the last frame.
  const float bar_height = std::max(kPlayBarMinHeight, app.window.play_bar_height);
  const ImVec2 body_top = ImGui::GetCursorPos();
  const float available = ImGui::GetContentRegionAvail().y;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  ImGui::SetCursorPos(ImVec2(body_top.x, body_top.y + std::max(0.0f, available - bar_height)));
  ImGui::BeginChild("playbar", ImVec2(0, bar_height), false, ImGuiWindowFlags_NoScrollbar);
  play_bar(app);
  // The cursor stands one item spacing below the last widget, so that spacing is taken off to get
  // the height of the content alone.
  app.window.play_bar_height = std::max(0.0f, ImGui::GetCursorPosY() - spacing);
  ImGui::EndChild();

  ImGui::SetCursorPos(body_top);
  // The height is kept at 1 or more because ImGui reads zero or a negative child size as "fill the
  // remaining space", which would run the body over the play bar in a very low window.
  ImGui::BeginChild("page_body", ImVec2(0, std::max(1.0f, available - bar_height - spacing)), false);
  page_body(app);
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace launcher::native
