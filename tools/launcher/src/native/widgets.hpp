// The launcher's widgets over the immediate-mode toolkit: labels in the launcher's colours and text
// styles, buttons, check boxes and drop-downs that are drawn disabled rather than hidden and carry
// their hover texts, progress bars, a spinner, one-line text fields, collapsible sections and rows
// that wrap. Each draws one item in the current window.
//   A FrameRecord, when one is installed, receives every item drawn (its kind, text, place, enabled
//   and checked state, colour and hover text), so that frames drawn without a display can be read
//   back and driven by pointer input placed on an item.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace launcher::native {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kGold{207, 173, 104};
inline constexpr Rgb kParchment{227, 218, 196};
inline constexpr Rgb kGrey{155, 153, 144};
inline constexpr Rgb kGreen{132, 185, 152};
inline constexpr Rgb kRed{236, 145, 129};
ImVec4 to_colour(Rgb c);

// Text styles; the numbers are point sizes.
enum class Font : std::uint8_t {
  Body,       // 15, proportional
  Strong,     // 15, bold
  Small,      // 12
  Monospace,  // 13
  Heading,    // 20, bold
  CardTitle,  // 20
  Play,       // 22, bold
  Title,      // 33, bold
};
inline constexpr std::size_t kFontCount = 8;
// Adds the launcher's fonts to the atlas (the system's DejaVu fonts, else the toolkit's own font at
// each size); the first is the default.
void load_fonts(ImGuiIO& io);
ImFont* font(Font f);

enum class ItemKind : std::uint8_t {
  Label,
  Button,
  Checkbox,
  Combo,
  Selectable,
  ProgressBar,
  Spinner,
  TextField,
  Section,
  Separator,
};

struct DrawnItem {
  ItemKind kind = ItemKind::Label;
  std::string text;   // shown text; for a drop-down its shown choice, for a text field its content
  std::string id;     // drop-downs and text fields: their identifier
  std::string hover;  // the hover text that applies now (enabled or disabled form)
  ImVec2 min{}, max{};
  bool enabled = true;
  bool checked = false;  // check boxes: ticked; selectables: selected; sections: open
  std::optional<Rgb> colour;
  Font font = Font::Body;
  float fraction = 0;  // progress bars

  ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

struct FrameRecord {
  std::vector<DrawnItem> items;
  // The first item of that kind with exactly that text; nullptr when none was drawn.
  const DrawnItem* find(ItemKind kind, std::string_view text) const;
  const DrawnItem* find_id(ItemKind kind, std::string_view id) const;
  bool has_label(std::string_view text) const { return find(ItemKind::Label, text) != nullptr; }
  std::vector<std::string> labels() const;
};
// Installs the record that receives the items drawn from now on; nullptr stops recording.
void record_items(FrameRecord* record);

struct LabelStyle {
  std::optional<Rgb> colour;  // none: the theme's text colour
  Font font = Font::Body;
  bool wrap = true;  // wraps at the window's edge; labels inside rows do not
};
void label(std::string_view text, LabelStyle style = {});
// A grey line of secondary text.
inline void weak_label(std::string_view text) { label(text, {kGrey}); }

struct ButtonStyle {
  ImVec2 min_size{};
  std::optional<Rgb> colour;
  Font font = Font::Body;
};
// True when clicked. Hover texts show while the pointer rests on the button; the disabled one (when
// given) replaces the other while the button is disabled.
bool button(std::string_view text, bool enabled = true, std::string_view hover = {},
            std::string_view disabled_hover = {}, ButtonStyle style = {});
// True when the value changed.
bool checkbox(std::string_view text, bool& value, bool enabled = true, std::string_view hover = {},
              std::string_view disabled_hover = {}, std::optional<Rgb> colour = {});

struct ComboEntry {
  std::string text;
  bool enabled = true;
  bool selected = false;
  std::string hover;
};
// A drop-down under `id` showing `shown`; the index of the entry picked in this frame.
std::optional<std::size_t> combo(std::string_view id, std::string_view shown, const std::vector<ComboEntry>& entries,
                                 float width = 0, bool enabled = true, std::string_view hover = {});

// A tab of the header: a selectable text drawn selected for the current page; true when clicked.
bool tab(std::string_view text, bool selected);
void progress_bar(float fraction, std::string_view text);
void spinner();
// A one-line text field under `id`; true when the user changed the text in this frame.
bool text_field(std::string_view id, std::string& text, float width);
// A collapsible section; true while it is open.
bool collapsing(std::string_view title, bool default_open);
void space(float points);
void separator();
// Shows `text` as the hover text of the item drawn last.
void hover_text(std::string_view text);

// Sets the right edge (in screen coordinates) at which labels wrap and rows break, for a framed
// area inside the window such as a card; the window's edge applies outside every scope.
class EdgeScope {
 public:
  explicit EdgeScope(float right);
  ~EdgeScope();
  EdgeScope(const EdgeScope&) = delete;
  EdgeScope& operator=(const EdgeScope&) = delete;

 private:
  float previous_;
};
// The right edge in screen coordinates that applies now.
float right_edge();

// Items side by side on one line; a wrapping row starts a new line when the next item would not fit.
class Row {
 public:
  explicit Row(bool wrap) : wrap_(wrap) {}
  // Call before each item with its width.
  void item(float width);

 private:
  bool first_ = true;
  bool wrap_;
};
float text_width(std::string_view text, Font f = Font::Body);
float button_width(std::string_view text, Font f = Font::Body);
float checkbox_width(std::string_view text);

}  // namespace launcher::native
