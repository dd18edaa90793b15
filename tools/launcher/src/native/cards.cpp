/*
 * Draws the framed asset cards of the launcher's pages with their status badges, and the rows that
 * choose folders. asset_card puts a header and the caller's body inside framed_card, which
 * measures the content first and paints the frame behind it. Everything is drawn immediately on
 * each call, so changes go straight into the settings or paths passed in.
 */
#include <algorithm>

#include "app/actions.hpp"
#include "assets/installs.hpp"
#include "files/utf8.hpp"
#include "native/asset_services.hpp"
#include "native/pages.hpp"
#include "native/widgets.hpp"

namespace launcher::native {
namespace {

constexpr float kCardMargin = 18;
constexpr ImU32 kCardFill = IM_COL32(23, 24, 27, 255);
constexpr ImU32 kCardStroke = IM_COL32(72, 64, 46, 255);
constexpr float kCardRadius = 5;

}  // namespace

// The array order fixes what each index means, so callers depend on it. An index past the end
// gives the last item: 12 becomes 9. The result refers into r, which must outlive it.
const SetupStatus& setup_item(const SetupCheck& r, std::size_t index) {
  const SetupStatus* items[] = {&r.executable,
                                &r.data,
                                &r.hd,
                                &r.models,
                                &r.environment,
                                &r.interface,
                                &r.portal,
                                &r.v2_sounds,
                                &r.v2a_classic_sounds,
                                &r.v2a_remastered_sounds};
  return *items[std::min<std::size_t>(index, 9)];
}

void ready_badge(const SetupStatus& item) {
  label(item.ok ? "READY" : "NOT SET UP", {item.ok ? kGreen : kGrey, Font::Small, false});
  hover_text(item.message);
}

// Shown only when the item has a path; an item with no path is covered by its badge alone.
void problem_line(const SetupStatus& item) {
  if (!item.ok && item.path) label(item.message, {kGold});
}

void path_label(const std::optional<fs::path>& path) { label(app::path_label_text(path), {kGrey}); }

// The frame is drawn behind the content once the content's height is known.
void framed_card(std::string_view id, float margin, const std::function<void()>& content) {
  ImGui::PushID(std::string(id).c_str());
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Channel 1 takes the content and channel 0 the frame; merging puts channel 0 underneath. ImGui
  // does not support nested splits of one draw list, so the content must not open another framed
  // card in the same window.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  // Leaves at least one pixel between the margins in a very narrow window: a margin of 18 gives a
  // width of 37 or more.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 2 * margin + 1);
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + margin, top_left.y + margin));
  ImGui::BeginGroup();
  {
    // Right-aligned content ends at the inner margin: a card at x 0 with width 400 and margin 18
    // has its edge at 382.
    EdgeScope edge(top_left.x + width - margin);
    content();
  }
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its lower corner gives the content's
  // height.
  const ImVec2 bottom_right(top_left.x + width, ImGui::GetItemRectMax().y + margin);
  draw->ChannelsSetCurrent(0);
  draw->AddRectFilled(top_left, bottom_right, kCardFill, kCardRadius);
  draw->AddRect(top_left, bottom_right, kCardStroke, kCardRadius, 0, 1.0f);
  draw->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, bottom_right.y));
  // An item of the card's full width, placed at the bottom edge, makes ImGui's layout count the
  // frame and its margin.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PopID();
}

void asset_card_header(std::string_view number, std::string_view title, const SetupStatus& item) {
  label(number, {kGold, Font::Body, false});
  ImGui::SameLine();
  label(title, {kParchment, Font::CardTitle, false});
  // The badge sits at the right end of the header row.
  ImGui::SameLine();
  // Must use the same text and font as ready_badge, or the badge misses the right edge.
  const float badge = text_width(item.ok ? "READY" : "NOT SET UP", Font::Small);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // With a long title the badge follows it instead of being drawn over it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right_edge() - badge), at.y));
  ready_badge(item);
}

// The number is also the card's ImGui ID, so cards in one window need different numbers.
void asset_card(std::string_view number, std::string_view title, const SetupStatus& item,
                const std::function<void()>& body) {
  framed_card(number, kCardMargin, [&] {
    asset_card_header(number, title, item);
    space(8);
    body();
  });
}

void folder_row(app::LauncherApp& app, std::string_view title, std::optional<fs::path>& folder) {
  // Each row has the same Browse button label; the title as ID keeps the buttons apart.
  ImGui::PushID(std::string(title).c_str());
  label(title, {std::nullopt, Font::Body, false});
  path_label(folder);
  if (button("Browse\u2026")) {
    const auto picked = app.pick ? app.pick({true, title, {}, {}}) : std::nullopt;
    // A cancelled picker leaves the folder as it was.
    if (picked) folder = *picked;
  }
  ImGui::PopID();
}

// Asks only when the saved folder is missing or no longer holds an installation. A picked folder
// is normalized but neither checked nor saved here.
std::optional<fs::path> v2a_install_for_import(app::LauncherApp& app, std::string_view picker_title) {
  const std::optional<fs::path>& saved = app.settings.v2a_install;
  if (saved && assets::is_v2a_install(*saved)) return *saved;
  const auto picked = app.pick ? app.pick({true, picker_title, {}, {}}) : std::nullopt;
  if (!picked) return std::nullopt;
  return normalize_v2a_install(*picked);
}

void path_text_field(std::string_view id, fs::path& path) {
  std::string text = files::lossy_utf8(path.native());
  // The path is replaced only when the field reports a change, so a name that is not valid UTF-8
  // keeps its bytes while it is merely displayed.
  if (text_field(id, text, 300)) path = fs::path(text);
}

}  // namespace launcher::native
