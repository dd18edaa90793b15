// The text plugin: fonts as assets, the measurement of text nodes for the layout, their glyphs after
// it, and the glyphs' extraction into the render world.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/asset/asset.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/shaping.hpp"
#include "engine/text/text.hpp"

namespace engine::inline text {

namespace {

using render::detail::for_each;

// Open faces of the font assets, made again when an asset's bytes change.
struct FontFaces {
  // Holding the bytes, not just their address, makes the pointer test in get reliable: while an
  // entry keeps the old vector alive, no new one can appear at the same address.
  struct Entry {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::shared_ptr<FontFace> face;  // none when FreeType could not open it
  };
  std::unordered_map<AssetId<Font>, Entry> entries;

  // Detects a change by comparing the pointer to the bytes, not their content. A failed open
  // stores the new data as well, so the warning comes once per set of bytes and not on every call;
  // the null face is then returned until the bytes change again.
  std::shared_ptr<FontFace> get(const AssetId<Font>& id, const Assets<Font>& fonts) {
    const Font* font = fonts.get(id);
    if (!font) return nullptr;
    auto& e = entries[id];
    if (e.data != font->data) {
      e.data = font->data;
      auto face = FontFace::open(*font);
      if (!face) spdlog::warn("engine::text: font {} cannot be used: {}", id.debug_text(), face.error());
      e.face = face ? *face : nullptr;
    }
    return e.face;
  }
  // Drops the cache's share of faces whose asset is gone. A TextBlock that still holds such a face
  // keeps it alive through its own pointer.
  void forget_missing(const Assets<Font>& fonts) {
    std::erase_if(entries, [&](auto& kv) { return !fonts.get(kv.first); });
  }
};

// What a block's shaping and line breaks depend on, apart from the viewport, scale and width
// passed in later. Equality decides whether a node keeps its block and everything cached in it.
// The face is named by its serial, 0 for none. Justification is left out because it only shifts
// finished lines, so arrange takes it as an argument.
struct TextInputs {
  std::string text;
  std::uint64_t face = 0;
  FontSize size;
  std::uint16_t weight = 400;
  LineBreak linebreak = LineBreak::WordBoundary;
  bool operator==(const TextInputs&) const = default;
};

// Exclusive bound on the font size in physical pixels; at 64 units a pixel it comes to 4,194,304
// units.
constexpr float kMaxShapedPx = 65536.0f;

// One text node's shaping, measurement and arrangement, each kept until its inputs change.
class TextBlock {
 public:
  // The inputs never change afterwards: prepare_text replaces the whole block instead. That is why
  // the caches below need not check the text, weight or face.
  TextBlock(TextInputs in, std::shared_ptr<FontFace> face) : inputs_(std::move(in)), face_(std::move(face)) {}
  const TextInputs& inputs() const { return inputs_; }

  // Computes in physical pixels and answers in logical ones. At scale 2, an available width of 100
  // gives a room of 200; if the widest line is then 150 and there are 3 lines of 40, the size is
  // 75 by 60. Without an available width the room is infinite, which wrap turns into no limit.
  Vec2 measure(const MeasureArgs& a) {
    const float px = inputs_.size.resolve(a.viewport) * a.scale_factor;
    const float room = a.available_width.value_or(INFINITY) * a.scale_factor;
    // Just the last result is kept. The viewport is not compared because it acts only through px,
    // and two infinite rooms compare equal, so unbounded measurements hit the cache too.
    if (measured_ && measured_->px == px && measured_->room == room && measured_->scale == a.scale_factor)
      return measured_->size;
    Vec2 size{};
    // Text that cannot be shaped measures 0 by 0, and that result is cached like any other.
    if (const ShapedText* s = shape(px)) {
      float w = 0;
      const auto lines = break_lines(*s, wrap(room));
      for (auto& l : lines) w = std::max(w, l.width);
      size = {w / a.scale_factor, static_cast<float>(lines.size()) * s->metrics.line_height() / a.scale_factor};
    }
    measured_ = Measured{px, room, a.scale_factor, size};
    return size;
  }

  // The glyphs in a content box `width` physical pixels wide; none when nothing changed since the
  // last call.
  std::optional<TextLayoutInfo> arrange(float width, Vec2 viewport, float scale, JustifyText justify, GlyphAtlas& atlas,
                                        Assets<Image>& images) {
    const float px = inputs_.size.resolve(viewport) * scale;
    const Arranged key{px, width, justify};
    if (arranged_ && *arranged_ == key) return std::nullopt;
    // Stored before shaping, so a block without a usable face returns one empty layout, which
    // replaces older glyphs, and then nullopt. A face that arrives later comes with a new block,
    // whose key is unset.
    arranged_ = key;
    TextLayoutInfo info;
    const ShapedText* s = shape(px);
    if (!s) return info;
    const auto lines = break_lines(*s, wrap(width));
    const float line_height = s->metrics.line_height();
    info.lines = static_cast<std::uint32_t>(lines.size());
    for (std::uint32_t li = 0; li < lines.size(); ++li) {
      const TextLine& line = lines[li];
      info.size.x = std::max(info.size.x, line.width);
      float offset = 0;
      // In a box 300 wide, a line of 120 starts at 90 when centred and at 180 when set right. A
      // line wider than the box gets a negative offset and sticks out on the left.
      if (justify == JustifyText::Center) offset = (width - line.width) / 2;
      if (justify == JustifyText::Right) offset = width - line.width;
      // Y grows downwards from the top of the content box: with an ascender of 30 and a line
      // height of 40 the baselines lie at 30, 70 and 110.
      const float baseline = s->metrics.ascender + static_cast<float>(li) * line_height;
      for (const LineGlyph& g : arrange_line(*s, line)) {
        const AtlasGlyph* a = atlas.glyph(*face_, g.glyph, px, inputs_.weight, images);
        if (!a || a->rect.width() == 0) continue;
        // Whole pixels: the bitmap then maps one to one onto the target.
        const float ox = std::round(offset + g.x), oy = std::round(baseline - g.y_offset);
        // The atlas gives the bitmap's top as a height above the baseline, hence the subtraction:
        // baseline 30 and top 22 put the quad's upper edge at 8.
        info.glyphs.push_back({{ox + static_cast<float>(a->left), oy - static_cast<float>(a->top)},
                               {static_cast<float>(a->rect.width()), static_cast<float>(a->rect.height())},
                               a->page,
                               a->rect,
                               g.glyph,
                               li});
      }
    }
    info.size.y = static_cast<float>(lines.size()) * line_height;
    return info;
  }

 private:
  // The scale is kept beside px and room because the size is divided by it: equal physical values
  // at another scale give another logical size.
  struct Measured {
    float px, room, scale;
    Vec2 size;
  };
  struct Arranged {
    float px, width;
    JustifyText justify;
    bool operator==(const Arranged&) const = default;
  };

  std::optional<float> wrap(float room) const {
    if (inputs_.linebreak == LineBreak::NoWrap || !std::isfinite(room)) return std::nullopt;
    return room;
  }
  // Keeps the shaping of one size, so measure and arrange share it as long as they agree on px.
  // The pointer refers to the member and its content is overwritten by the next call with another
  // size. Written as negated comparisons, the tests also turn away NaN.
  const ShapedText* shape(float px) {
    // Sizes past what the shaper's 1/64-pixel integers hold are not shaped.
    if (!face_ || !(px > 0) || !(px < kMaxShapedPx)) return nullptr;
    if (shaped_px_ != px) {
      shaped_ = shape_text(*face_, inputs_.text, px, inputs_.weight);
      shaped_px_ = px;
    }
    return &shaped_;
  }

  TextInputs inputs_;
  std::shared_ptr<FontFace> face_;
  // No accepted size is negative, so the first call always shapes.
  float shaped_px_ = -1;
  ShapedText shaped_;
  std::optional<Measured> measured_;
  std::optional<Arranged> arranged_;
};

// On text nodes: their block, shared with the measurement in their ContentSize.
struct TextBlockRef {
  // Never null: prepare_text, which alone inserts this component, fills it with make_shared.
  std::shared_ptr<TextBlock> block;
};

// The tick of prepare_text's previous run: only text nodes whose text, font or layout changed since then
// (or that have no block yet) have their inputs gathered and compared; the rest compare their font face.
struct TextPrepareState {
  ecs::Tick last_run = 0;
};

// Gathers the new blocks first and inserts them once both queries are done, since inserting
// components can move entities while a query walks them. Without font assets it returns before
// last_run moves, so the edits of that time are still found later.
void prepare_text(ecs::World& w) {
  auto* fonts = w.get_resource<Assets<Font>>();
  auto& faces = w.resource_mut<FontFaces>();
  if (!fonts) return;
  auto& state = w.resource_mut<TextPrepareState>();
  const ecs::Tick now = w.current_tick();
  std::vector<std::pair<ecs::Entity, std::shared_ptr<TextBlock>>> changed;
  auto consider = [&](ecs::Entity e, const Text& text, const TextFont& font, const TextLayout& layout,
                      const TextBlockRef* ref, std::shared_ptr<FontFace> face) {
    TextInputs in{text.text, face ? face->serial() : 0, font.font_size, font.weight.value, layout.linebreak};
    // A change tick says a component was written, not that its value differs. Equal writes and
    // edits of justify alone stop here and keep the shaped text.
    if (ref && ref->block->inputs() == in) return;
    changed.emplace_back(e, std::make_shared<TextBlock>(std::move(in), std::move(face)));
  };
  using Edited =
      ecs::Or<ecs::Changed<Text>, ecs::Changed<TextFont>, ecs::Changed<TextLayout>, ecs::Without<TextBlockRef>>;
  {
    ecs::QueryState<ecs::Entity, const Text&, const TextFont&, const TextLayout&, ecs::Opt<TextBlockRef>, Edited> qs(w);
    ecs::Query<ecs::Entity, const Text&, const TextFont&, const TextLayout&, ecs::Opt<TextBlockRef>, Edited> q(
        w, qs, state.last_run, now);
    for (auto [e, text, font, layout, ref] : q) consider(e, text, font, layout, ref, faces.get(font.font.id(), *fonts));
  }
  {
    // A font asset replaced under an unchanged node gives it another face.
    ecs::QueryState<ecs::Entity, const Text&, const TextFont&, const TextLayout&, const TextBlockRef&> qs(w);
    ecs::Query<ecs::Entity, const Text&, const TextFont&, const TextLayout&, const TextBlockRef&> q(w, qs, 0, now);
    for (auto [e, text, font, layout, ref] : q) {
      auto face = faces.get(font.font.id(), *fonts);
      // A node taken by the first pass still shows its old block here, because the inserts wait;
      // without the search it would be added twice. The search runs only for nodes whose face
      // differs.
      if (ref.block->inputs().face != (face ? face->serial() : 0) &&
          std::none_of(changed.begin(), changed.end(), [&](const auto& c) { return c.first == e; }))
        consider(e, text, font, layout, &ref, std::move(face));
    }
  }
  state.last_run = now;
  for (auto& [e, block] : changed) {
    // The closure shares ownership of the block, so the layout measures with the very object that
    // layout_text arranges later, and the shaping can be reused.
    auto measure = std::make_shared<const std::function<Vec2(const MeasureArgs&)>>(
        [b = block](const MeasureArgs& a) { return b->measure(a); });
    w.insert(e, TextBlockRef{block}, ContentSize{std::move(measure)});
  }
  // Nodes that lost their text lose its measurement.
  std::vector<ecs::Entity> gone;
  for_each<ecs::Entity, ecs::With<TextBlockRef>, ecs::Without<Text>>(w, [&](ecs::Entity e) { gone.push_back(e); });
  // Removing TextLayoutInfo as well takes the entity out of extract_text's query, so its old
  // glyphs are no longer drawn.
  for (auto e : gone) w.remove<TextBlockRef, ContentSize, TextLayoutInfo>(e);
  faces.forget_missing(*fonts);
}

// Arranges glyphs in the boxes the layout has settled, then writes the results after the walk.
// Hidden nodes are passed over with their block's key untouched, so one shown again is arranged
// only if its size, width or justification has changed.
void layout_text(ecs::World& w) {
  auto* images = w.get_resource_mut<Assets<Image>>();
  auto& atlas = w.resource_mut<GlyphAtlas>();
  if (!images) return;
  std::vector<std::pair<ecs::Entity, TextLayoutInfo>> changed;
  for_each<ecs::Entity, const TextBlockRef&, const ComputedNode&, const TextLayout&>(w, [&](auto item) {
    auto [e, ref, node, layout] = item;
    if (!node.visible) return;
    const auto* target = w.get<CameraTargetInfo>(node.camera);
    const Vec2 viewport = target ? Vec2{target->logical_width(), target->logical_height()} : Vec2{};
    const Rect content = node.content_rect();
    auto info = ref.block->arrange(std::max(0.0f, content.width()), viewport, node.scale_factor, layout.justify, atlas,
                                   *images);
    if (info) changed.emplace_back(e, std::move(*info));
  });
  for (auto& [e, info] : changed) {
    auto* cur = w.get<TextLayoutInfo>(e);
    // A new key can yield the same glyphs, as when a box grows from 300 to 310 around short
    // left-set text; skipping the insert then avoids a needless change.
    if (!cur || !(*cur == info)) w.insert(e, std::move(info));
  }
  // Comes after the loop because arrange asks the atlas for glyphs along the way.
  atlas.flush(*images);
}

// Reads the main world and writes quads to the render world, joining the node's position, the
// glyphs placed relative to its content box and their atlas rectangles. Text without a TextColor
// is white.
void extract_text(ecs::World& render) {
  ecs::World* main = render.resource<MainWorld>().world;
  auto* out = render.get_resource_mut<ExtractedUiQuads>();
  if (!main || !out) return;
  auto* atlas = main->get_resource<GlyphAtlas>();
  if (!atlas) return;
  constexpr float inv = 1.0f / GlyphAtlas::kPageSize;
  for_each<const ComputedNode&, const TextLayoutInfo&, ecs::Opt<TextColor>>(*main, [&](auto item) {
    auto [node, info, color] = item;
    if (!node.visible || info.glyphs.empty()) return;
    const Rect content = node.content_rect();
    // Glyph positions were rounded inside the box; rounding the box's origin too keeps the sum on
    // whole pixels, so an origin of 10.4 and a glyph at 3 give 13.
    const float ox = std::round(content.min.x), oy = std::round(content.min.y);
    const auto tint = (color ? color->color : Color::white()).to_linear_array();
    for (auto& g : info.glyphs) {
      if (g.page >= atlas->page_count()) continue;
      gpu::QuadDraw q;
      q.x0 = ox + g.position.x, q.y0 = oy + g.position.y;
      q.x1 = q.x0 + g.size.x, q.y1 = q.y0 + g.size.y;
      q.u0 = g.atlas_rect.min.x * inv, q.v0 = g.atlas_rect.min.y * inv;
      q.u1 = g.atlas_rect.max.x * inv, q.v1 = g.atlas_rect.max.y * inv;
      q.color = tint;
      // Text never draws outside its node.
      out->push(node, UiLayer::Text, std::move(q), atlas->page(g.page).id(), node.rect());
    }
  });
}

}  // namespace

// The asset type is registered first because the default font goes straight into its storage,
// under the default-constructed id. layout_text must follow UiLayout, as it reads the ComputedNode
// boxes.
void TextPlugin::build(App& app) {
  init_asset<Font>(app);
  register_asset_loader(app, FontLoader{});
  app.world().resource_mut<Assets<Font>>().insert(AssetId<Font>{}, default_font());
  app.init_resource<FontFaces>();
  app.init_resource<GlyphAtlas>();
  app.init_resource<TextPrepareState>();
  app.add_systems(PostUpdate, system(&prepare_text).in_set<UiPrepare>());
  app.add_systems(PostUpdate, system(&layout_text).after<UiLayout>());
  render::detail::add_render_extract_system(app, ecs::system(&extract_text));
}

void detail::add_text_default_plugins(PluginGroup& g) { g.add(TextPlugin{}); }

}  // namespace engine::inline text
