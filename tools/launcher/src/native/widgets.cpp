/*
 * Draws the launcher's widgets with Dear ImGui and, when a record is installed, notes each drawn
 * item with its place and state. A widget typically opens its style and disabled scopes, draws,
 * closes them in reverse order, shows its hover text and then calls `record`. Three file-level
 * variables are shared by the calls: the current record, the right edge for wrapping, and the font
 * table. `load_fonts` must fill that table before the text styles take effect; until then text is
 * drawn in the toolkit's current font. Nothing here is locked, so the calls belong on the thread
 * that draws the frame.
 */
#include "native/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <imgui_stdlib.h>

namespace launcher::native {
namespace {

// Not owned: whoever installs a record must keep it alive until another one or nullptr replaces
// it.
FrameRecord* g_record = nullptr;
// In screen coordinates, set and restored by `EdgeScope`.
float g_edge = 0;  // 0: the window's own edge
std::array<ImFont*, kFontCount> g_fonts{};

// One font of the atlas. The same file appears at several sizes because each size is loaded as a
// font of its own.
struct FontSpec {
  Font font;
  float size;
  const char* file;  // below the system's DejaVu folder
};
// Fonts are stored by their enum value, so the order here is free, but each `Font` needs an entry
// or its slot in `g_fonts` stays null.
constexpr FontSpec kFontSpecs[kFontCount] = {
    {Font::Body, 15, "DejaVuSans.ttf"},         {Font::Strong, 15, "DejaVuSans-Bold.ttf"},
    {Font::Small, 12, "DejaVuSans.ttf"},        {Font::Monospace, 13, "DejaVuSansMono.ttf"},
    {Font::Heading, 20, "DejaVuSans-Bold.ttf"}, {Font::CardTitle, 20, "DejaVuSans.ttf"},
    {Font::Play, 22, "DejaVuSans-Bold.ttf"},    {Font::Title, 33, "DejaVuSans-Bold.ttf"},
};
// Latin with its extensions, general punctuation (the ellipsis, dashes), the arrows, the
// multiplication sign's block and the replacement character.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0};
// Tried in this order; the first folder that holds DejaVuSans.ttf serves all the fonts.
constexpr const char* kFontFolders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                                        "/usr/local/share/fonts/dejavu"};

// Takes the rectangle of the toolkit's last item, so it has to run before another item is drawn.
void record(DrawnItem item) {
  if (g_record == nullptr) return;
  item.min = ImGui::GetItemRectMin();
  item.max = ImGui::GetItemRectMax();
  g_record->items.push_back(std::move(item));
}

// The disabled text wins only when the widget is disabled and such a text was given. A disabled
// button with only a normal hover text therefore still shows that one.
std::string_view applicable_hover(bool enabled, std::string_view hover, std::string_view disabled_hover) {
  return !enabled && !disabled_hover.empty() ? disabled_hover : hover;
}

void show_hover(std::string_view text) {
  // The toolkit does not report a disabled item as hovered unless asked to, and the disabled hover
  // texts depend on it.
  if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  // Wraps at 32 times the font size, which is 480 points for the 15-point body font.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Pushes a text colour and font for the enclosing block and pops just what it pushed, so the
// toolkit's stacks stay balanced. The body font is never pushed, being the default already, and a
// font that is not loaded is skipped.
struct StyleScope {
  int colours = 0;
  bool font = false;
  StyleScope(std::optional<Rgb> colour, Font f) {
    if (colour) {
      ImGui::PushStyleColor(ImGuiCol_Text, to_colour(*colour));
      colours = 1;
    }
    if (f != Font::Body && g_fonts[static_cast<std::size_t>(f)] != nullptr) {
      ImGui::PushFont(g_fonts[static_cast<std::size_t>(f)]);
      font = true;
    }
  }
  ~StyleScope() {
    if (font) ImGui::PopFont();
    if (colours) ImGui::PopStyleColor(colours);
  }
};

}  // namespace

ImVec4 to_colour(Rgb c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f}; }

// Fills `g_fonts` for each style even on a system without the DejaVu fonts. A single missing file
// affects only its own style, which falls back to the toolkit's font at the same size.
void load_fonts(ImGuiIO& io) {
  std::string folder;
  for (const char* candidate : kFontFolders) {
    // The error-code form makes an unreadable folder count as not found instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(candidate) / "DejaVuSans.ttf", ec)) {
      folder = candidate;
      break;
    }
  }
  for (const FontSpec& spec : kFontSpecs) {
    ImFont* loaded = nullptr;
    const std::string path = folder.empty() ? std::string() : folder + "/" + spec.file;
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
      // The atlas keeps a pointer to the glyph ranges until it is built, so they need static
      // storage.
      loaded = io.Fonts->AddFontFromFileTTF(path.c_str(), spec.size, nullptr, kGlyphRanges);
    }
    if (loaded == nullptr) {
      ImFontConfig config;
      config.SizePixels = spec.size;
      loaded = io.Fonts->AddFontDefault(&config);
    }
    g_fonts[static_cast<std::size_t>(spec.font)] = loaded;
  }
  // Index 0 is `Font::Body`; `StyleScope` relies on this when it leaves the body font unpushed.
  io.FontDefault = g_fonts[0];
}

ImFont* font(Font f) { return g_fonts[static_cast<std::size_t>(f)]; }

// The result points into `items` and is invalid once the record grows or is cleared. When two
// items share kind and text, the one drawn earlier is returned.
const DrawnItem* FrameRecord::find(ItemKind kind, std::string_view text) const {
  for (const DrawnItem& item : items) {
    if (item.kind == kind && item.text == text) return &item;
  }
  return nullptr;
}

const DrawnItem* FrameRecord::find_id(ItemKind kind, std::string_view id) const {
  for (const DrawnItem& item : items) {
    if (item.kind == kind && item.id == id) return &item;
  }
  return nullptr;
}

std::vector<std::string> FrameRecord::labels() const {
  std::vector<std::string> out;
  for (const DrawnItem& item : items) {
    if (item.kind == ItemKind::Label) out.push_back(item.text);
  }
  return out;
}

void record_items(FrameRecord* record) { g_record = record; }

void label(std::string_view text, LabelStyle style) {
  {
    StyleScope scope(style.colour, style.font);
    // The toolkit expects a wrap position relative to the window, while `g_edge` is a screen
    // position. With the edge at 700 and the window at 100 the text wraps at 600; 0 stands for the
    // window's own edge.
    if (style.wrap) ImGui::PushTextWrapPos(g_edge > 0 ? g_edge - ImGui::GetWindowPos().x : 0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (style.wrap) ImGui::PopTextWrapPos();
  }
  record({.kind = ItemKind::Label, .text = std::string(text), .colour = style.colour, .font = style.font});
}

bool button(std::string_view text, bool enabled, std::string_view hover, std::string_view disabled_hover,
            ButtonStyle style) {
  bool clicked = false;
  ImGui::BeginDisabled(!enabled);
  {
    StyleScope scope(style.colour, style.font);
    // The toolkit needs a terminated string, which a view does not promise. The text is also the
    // button's identifier, so two buttons with equal text in one window need separate id scopes.
    const std::string id(text);
    const ImVec2 label_size = ImGui::CalcTextSize(id.c_str(), nullptr, true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The button grows with its text but never falls below the requested minimum. With a padding
    // of 13 by 8, a label of 80 by 15 gives 106 by 31.
    const ImVec2 size(std::max(style.min_size.x, label_size.x + padding.x * 2),
                      std::max(style.min_size.y, label_size.y + padding.y * 2));
    clicked = ImGui::Button(id.c_str(), size);
  }
  ImGui::EndDisabled();
  const std::string_view shown = applicable_hover(enabled, hover, disabled_hover);
  show_hover(shown);
  record({.kind = ItemKind::Button,
          .text = std::string(text),
          .hover = std::string(shown),
          .enabled = enabled,
          .colour = style.colour,
          .font = style.font});
  return clicked && enabled;
}

bool checkbox(std::string_view text, bool& value, bool enabled, std::string_view hover, std::string_view disabled_hover,
              std::optional<Rgb> colour) {
  bool changed = false;
  ImGui::BeginDisabled(!enabled);
  {
    StyleScope scope(colour, Font::Body);
    changed = ImGui::Checkbox(std::string(text).c_str(), &value);
  }
  ImGui::EndDisabled();
  const std::string_view shown = applicable_hover(enabled, hover, disabled_hover);
  show_hover(shown);
  // `value` is read after the check box was drawn, so the record shows the state that a click in
  // this frame produced.
  record({.kind = ItemKind::Checkbox,
          .text = std::string(text),
          .hover = std::string(shown),
          .enabled = enabled,
          .checked = value,
          .colour = colour});
  return changed && enabled;
}

// Reports the pick and leaves the selection to the caller, which must store it and mark the entry
// as selected in the next frame. The result is empty in frames without a pick.
std::optional<std::size_t> combo(std::string_view id, std::string_view shown, const std::vector<ComboEntry>& entries,
                                 float width, bool enabled, std::string_view hover) {
  std::optional<std::size_t> picked;
  ImGui::BeginDisabled(!enabled);
  if (width > 0) ImGui::SetNextItemWidth(width);
  const std::string label = "##" + std::string(id);
  const std::string preview(shown);
  const bool open = ImGui::BeginCombo(label.c_str(), preview.c_str());
  show_hover(hover);
  record({.kind = ItemKind::Combo,
          .text = preview,
          .id = std::string(id),
          .hover = std::string(hover),
          .enabled = enabled,
          .checked = open});
  if (open) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ComboEntry& entry = entries[i];
      // All entries use the same "##entry" label, so the index is what keeps their identifiers
      // apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::BeginDisabled(!entry.enabled);
      // The entry's text is drawn over an unlabelled selectable, so that no text is read as an id.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const bool clicked = ImGui::Selectable("##entry", entry.selected);
      const ImVec2 after = ImGui::GetCursorScreenPos();
      // Goes back to the start of the row to draw the text over the selectable, then restores the
      // position below it so that the next entry starts in the right place.
      ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
      ImGui::TextUnformatted(entry.text.data(), entry.text.data() + entry.text.size());
      ImGui::SetCursorScreenPos(after);
      ImGui::EndDisabled();
      if (clicked && entry.enabled) picked = i;
      if (entry.selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
      if (g_record != nullptr) {
        DrawnItem item{.kind = ItemKind::Selectable,
                       .text = entry.text,
                       .id = std::string(id),
                       .hover = entry.hover,
                       .enabled = entry.enabled,
                       .checked = entry.selected};
        // The rectangle is set by hand because the last item is now the text, which is narrower
        // than the row. The cursor already includes the item spacing, so that is taken off the
        // bottom.
        item.min = at;
        item.max = ImVec2(at.x + ImGui::GetContentRegionAvail().x, after.y - ImGui::GetStyle().ItemSpacing.y);
        g_record->items.push_back(std::move(item));
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  return picked;
}

// Changes no page itself: the caller switches on true and passes `selected` accordingly in the
// next frame.
bool tab(std::string_view text, bool selected) {
  const std::string id(text);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec2 size = ImGui::CalcTextSize(id.c_str());
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
  const bool clicked =
      ImGui::Selectable(id.c_str(), selected, 0, ImVec2(size.x + padding.x * 2, size.y + padding.y * 2));
  ImGui::PopStyleVar();
  record({.kind = ItemKind::Selectable, .text = id, .checked = selected});
  return clicked;
}

void progress_bar(float fraction, std::string_view text) {
  const std::string overlay(text);
  // A width of -1 stretches the bar to the right edge, and height 0 takes the default. An empty
  // text hides the percentage that the toolkit would show without an overlay.
  ImGui::ProgressBar(fraction, ImVec2(-1, 0), overlay.c_str());
  record({.kind = ItemKind::ProgressBar, .text = overlay, .fraction = fraction});
}

// Draws an open arc whose start angle follows the clock at 6 radians a second, about one turn a
// second. It moves only when frames are drawn.
void spinner() {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the square in the layout, as the drawing calls below do not move the cursor. It is
  // also the item whose rectangle gets recorded.
  ImGui::Dummy(ImVec2(size, size));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  const float radius = size * 0.4f;
  const float start = static_cast<float>(ImGui::GetTime() * 6.0);
  constexpr int kSegments = 16;
  draw->PathClear();
  for (int i = 0; i <= kSegments; ++i) {
    // Seventeen points span 4.5 radians, about 258 degrees, which leaves the gap that makes the
    // rotation visible.
    const float angle = start + static_cast<float>(i) / kSegments * 4.5f;
    draw->PathLineTo(ImVec2(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius));
  }
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
  record({.kind = ItemKind::Spinner});
}

bool text_field(std::string_view id, std::string& text, float width) {
  ImGui::SetNextItemWidth(width);
  const std::string label = "##" + std::string(id);
  const bool changed = ImGui::InputText(label.c_str(), &text);
  record({.kind = ItemKind::TextField, .text = text, .id = std::string(id)});
  return changed;
}

bool collapsing(std::string_view title, bool default_open) {
  const std::string label(title);
  // `default_open` counts only until the toolkit has stored a state for this section; after that
  // the user's choice holds.
  const bool open = ImGui::CollapsingHeader(label.c_str(), default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
  record({.kind = ItemKind::Section, .text = label, .checked = open});
  return open;
}

void space(float points) {
  // The item spacing already separates two items; the space adds the rest.
  const float extra = points - ImGui::GetStyle().ItemSpacing.y;
  if (extra > 0) ImGui::Dummy(ImVec2(0, extra));
}

void separator() {
  ImGui::Separator();
  record({.kind = ItemKind::Separator});
}

void hover_text(std::string_view text) {
  show_hover(text);
  // Also replaces the hover text in the record, so it must come straight after the item it
  // describes.
  if (g_record != nullptr && !g_record->items.empty()) g_record->items.back().hover = std::string(text);
}

// Scopes nest: each one saves the edge it found and puts it back, so they must end in reverse
// order.
EdgeScope::EdgeScope(float right) : previous_(g_edge) { g_edge = right; }
EdgeScope::~EdgeScope() { g_edge = previous_; }

float right_edge() { return g_edge > 0 ? g_edge : ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

// The toolkit moves to a new line by default, so staying on the line takes a `SameLine` and
// breaking it takes nothing. If the last item ends at 400, with spacing 10 and the edge at 500, an
// item 80 wide stays (490) and one 120 wide wraps (530).
void Row::item(float width) {
  if (first_) {
    first_ = false;
    return;
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float next_x = ImGui::GetItemRectMax().x + spacing;
  if (wrap_ && next_x + width > right_edge()) return;
  ImGui::SameLine();
}

// Measures in the given style without pushing it, so a row can ask for a width before the item is
// drawn. No wrapping is applied.
float text_width(std::string_view text, Font f) {
  ImFont* chosen = font(f);
  if (chosen == nullptr) return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  return chosen->CalcTextSizeA(chosen->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

float button_width(std::string_view text, Font f) { return text_width(text, f) + ImGui::GetStyle().FramePadding.x * 2; }

// The box is a square as high as a frame, followed by the inner spacing and the text.
float checkbox_width(std::string_view text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + text_width(text);
}

}  // namespace launcher::native
