#pragma once
// Text in interface nodes, shaped by HarfBuzz and rasterized by FreeType into a glyph atlas.
//   commands.spawn(Node{.width = Val::px(200)}, Text("Hello"),
//                  TextFont{.font = server.load<Font>("fonts/a.ttf"), .font_size = 18},
//                  TextColor{Color::white()}, TextLayout{JustifyText::Center});
// TextFont: the font (the default handle is the engine's default font, DejaVu Sans), the size in
// logical pixels or in percent of the target's height (FontSize::vh), and the weight (see font.hpp).
// The text wraps at word boundaries within the node's content width (LineBreak::NoWrap keeps each
// paragraph on one line) and each line is placed left, centred or right in it; lines start at the top
// of the content box. A node whose size is automatic takes the text's size: its widest line (within
// the room its parent gives) by its lines' height. Glyphs are drawn only inside the node's box (and
// its ancestors' clip). Text that is not valid UTF-8 shows U+FFFD for each bad sequence; see
// shaping.hpp for paragraphs, right-to-left runs and line breaking.
// TextPlugin (after UiPlugin): Assets<Font> with the .ttf and .otf loader, the default font, a
// ContentSize for each text node (set UiPrepare), TextLayoutInfo after the layout (set UiLayout), the
// glyph atlas (the GlyphAtlas resource), and the glyphs' extraction into the render world.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/default_plugins.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"
#include "engine/render/ui.hpp"
#include "engine/text/atlas.hpp"
#include "engine/text/font.hpp"

namespace engine::inline text {

struct FontSize {
  enum class Kind : std::uint8_t { Px, Vh };
  Kind kind = Kind::Px;
  float value = 20;
  FontSize() = default;
  FontSize(float px) : value(px) {}  // NOLINT: a size is written as its pixels
  static FontSize px(float v) { return FontSize(v); }
  static FontSize vh(float percent) {
    FontSize s;
    s.kind = Kind::Vh;
    s.value = percent;
    return s;
  }
  // Logical pixels for a target of this logical size.
  float resolve(Vec2 viewport) const { return kind == Kind::Vh ? viewport.y * value / 100.0f : value; }
  friend bool operator==(const FontSize&, const FontSize&) = default;
};

struct FontWeight {
  std::uint16_t value = 400;
  static const FontWeight NORMAL, BOLD;
  friend bool operator==(const FontWeight&, const FontWeight&) = default;
};
inline constexpr FontWeight FontWeight::NORMAL{400};
inline constexpr FontWeight FontWeight::BOLD{700};

struct TextFont {
  Handle<Font> font{};
  FontSize font_size{};
  FontWeight weight{};
  friend bool operator==(const TextFont&, const TextFont&) = default;
};

struct TextColor {
  Color color = Color::white();
  friend bool operator==(const TextColor&, const TextColor&) = default;
};

enum class JustifyText : std::uint8_t { Left, Center, Right };
enum class LineBreak : std::uint8_t { WordBoundary, NoWrap };

struct TextLayout {
  JustifyText justify = JustifyText::Left;
  LineBreak linebreak = LineBreak::WordBoundary;
  friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// One drawn glyph: its bitmap's place from the top-left of the node's content box and its size, in
// physical pixels, and where it lies in the atlas.
struct PositionedGlyph {
  Vec2 position{}, size{};
  std::uint32_t page = 0;
  URect atlas_rect;
  std::uint32_t glyph = 0;
  std::uint32_t line = 0;
  friend bool operator==(const PositionedGlyph&, const PositionedGlyph&) = default;
};

// The text as laid out in its node: its size in physical pixels (widest line by the lines' height),
// its line count and its glyphs (blank ones left out).
struct TextLayoutInfo {
  Vec2 size{};
  std::uint32_t lines = 0;
  std::vector<PositionedGlyph> glyphs;
  friend bool operator==(const TextLayoutInfo&, const TextLayoutInfo&) = default;
};

struct Text {
  using Required = std::tuple<Node, TextFont, TextColor, TextLayout, TextLayoutInfo>;
  std::string text;
  Text() = default;
  explicit Text(std::string t) : text(std::move(t)) {}
  friend bool operator==(const Text&, const Text&) = default;
};

struct TextPlugin : NamedPlugin<TextPlugin> {
  static constexpr std::string_view kName = "engine::text::TextPlugin";
  void build(App& app) override;
};

// Every program that includes this header gets TextPlugin in default_plugins(), after the interface.
namespace detail {
void add_text_default_plugins(PluginGroup& group);
inline const bool kTextDefaultPlugins = register_default_plugins(310, &add_text_default_plugins);
}  // namespace detail

}  // namespace engine::inline text
