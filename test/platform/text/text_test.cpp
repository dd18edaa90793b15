// Text on the CPU and the Null back-end: shaping and line breaks against HarfBuzz itself, UTF-8 with
// replacement characters, right-to-left runs and combining marks, text nodes in the layout (wrapping,
// justification, sizes relative to the viewport, weight), the glyph atlas's uploads, clipping, and
// fonts as assets. The font is the engine's default, DejaVu Sans from fonts-dejavu-core.

#include <hb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/text/shaping.hpp"
#include "engine/text/text.hpp"
#include "platform/render/render_fixture.hpp"

namespace {

using namespace engine;

std::shared_ptr<FontFace> default_face() {
  auto f = FontFace::open(default_font());
  EXPECT_TRUE(f) << (f ? "" : f.error());
  return f ? *f : nullptr;
}

struct HbGlyph {
  std::uint32_t glyph;
  float advance;
  std::uint32_t cluster;  // byte offset of its text
};

// The same text shaped by HarfBuzz directly, as one buffer.
std::vector<HbGlyph> harfbuzz_shape(const Font& font, const std::string& text, float px) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data->data()),
                                   static_cast<unsigned>(font.data->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hb = hb_font_create(face);
  hb_font_set_scale(hb, static_cast<int>(px * 64), static_cast<int>(px * 64));
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, -1);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(hb, buf, nullptr, 0);
  unsigned n = 0;
  auto* info = hb_buffer_get_glyph_infos(buf, &n);
  auto* pos = hb_buffer_get_glyph_positions(buf, &n);
  std::vector<HbGlyph> out;
  for (unsigned i = 0; i < n; ++i) out.push_back({info[i].codepoint, pos[i].x_advance / 64.0f, info[i].cluster});
  hb_buffer_destroy(buf);
  hb_font_destroy(hb);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

TEST(TextShaping, GlyphsAdvancesAndLineBreaksEqualHarfBuzz) {
  auto face = default_face();
  ASSERT_TRUE(face);
  for (float px : {12.0f, 16.0f, 48.0f}) {
    for (std::string text : {"AVATAR Wave To", "office affluent fjord", "one two three four five six"}) {
      SCOPED_TRACE(text + " at " + std::to_string(px));
      const auto want = harfbuzz_shape(default_font(), text, px);
      const auto shaped = shape_text(*face, text, px);
      ASSERT_EQ(shaped.paragraphs.size(), 1u);
      const auto& got = shaped.paragraphs[0].glyphs;
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].glyph, want[i].glyph) << i;
        EXPECT_FLOAT_EQ(got[i].advance, want[i].advance) << i;
      }
      // Pen positions of one unwrapped line are HarfBuzz's running sums.
      const auto lines = break_lines(shaped, std::nullopt);
      ASSERT_EQ(lines.size(), 1u);
      const auto placed = arrange_line(shaped, lines[0]);
      float pen = 0;
      for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_FLOAT_EQ(placed[i].x, pen);
        pen += want[i].advance;
      }
      EXPECT_FLOAT_EQ(lines[0].width, pen);

      // Breaks: with room for the words up to each space, the line ends there; the width of a
      // line leaves its trailing space out.
      std::vector<float> upto_space;  // HarfBuzz's width of the text before each space (ligatures included)
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        float sum = 0;
        for (auto& g : want)
          if (g.cluster < i) sum += g.advance;
        upto_space.push_back(sum);
      }
      for (std::size_t k = 0; k < upto_space.size(); ++k) {
        const auto wrapped = break_lines(shaped, upto_space[k]);
        ASSERT_GE(wrapped.size(), 2u);
        EXPECT_FLOAT_EQ(wrapped[0].width, upto_space[k]);
        std::size_t space = 0, seen = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
          if (text[i] == ' ' && seen++ == k) space = i;
        EXPECT_EQ(wrapped[0].cluster_end, wrapped[1].cluster_begin);
        EXPECT_EQ(shaped.paragraphs[0].clusters[wrapped[1].cluster_begin].first_codepoint, space + 1)
            << "the second line starts after the space";
      }
      EXPECT_EQ(break_lines(shaped, upto_space.front() - 0.5f).size(), upto_space.size() + 1)
          << "no room for two words: one word a line";
    }
  }
}

TEST(TextShaping, InvalidUtf8ShowsReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u32string want;
  };
  const Case cases[] = {
      {"a\xff"
       "b",
       U"a\uFFFDb"},
      {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong
      {"\xe2\x82", U"\uFFFD"},                            // cut off at the end
      {"\xe2\x28\xa1", U"\uFFFD(\uFFFD"},                 // broken after one byte
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xf0\x9f\x98\x80 \xc3\xa9", U"\U0001F600 \u00e9"},
  };
  for (auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.want) << c.bytes;

  auto face = default_face();
  ASSERT_TRUE(face);
  const auto shaped = shape_text(*face, "a\xff", 16);
  const auto want = harfbuzz_shape(default_font(), "a\xef\xbf\xbd", 16);  // U+FFFD written out
  ASSERT_EQ(shaped.paragraphs[0].glyphs.size(), 2u);
  EXPECT_EQ(shaped.paragraphs[0].glyphs[1].glyph, want[1].glyph);
  EXPECT_NE(want[1].glyph, 0u) << "the font has a glyph for U+FFFD";
}

// Combining marks stay with their base; a right-to-left run is shown reversed inside the left-to-right
// line, with its number still left to right and the trailing space of a line at its end.
TEST(TextShaping, CombiningMarksAndRightToLeftRuns) {
  auto face = default_face();
  ASSERT_TRUE(face);
  const std::string text =
      "ab e\xcc\x81\xcc\x82 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123 \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d! "
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 z";
  const auto shaped = shape_text(*face, text, 20);
  ASSERT_EQ(shaped.paragraphs.size(), 1u);
  const auto& p = shaped.paragraphs[0];
  for (auto& g : p.glyphs) EXPECT_NE(g.glyph, 0u) << "every character has a glyph";
  const std::u32string& cps = p.text;
  const auto index_of = [&](char32_t c) { return static_cast<std::uint32_t>(cps.find(c)); };
  // "e" with two marks is one cluster.
  const auto e = index_of(U'e');
  std::size_t with_e = 0;
  for (auto& c : p.clusters)
    if (c.first_codepoint == e) with_e = c.glyph_count;
  EXPECT_GE(with_e, 1u);
  EXPECT_EQ(std::count_if(p.clusters.begin(), p.clusters.end(),
                          [&](auto& c) { return c.first_codepoint == e + 1 || c.first_codepoint == e + 2; }),
            0);

  const auto line = break_lines(shaped, std::nullopt).at(0);
  const auto placed = arrange_line(shaped, line);
  auto x_of = [&](std::uint32_t cp_index) {
    for (auto& g : placed)
      if (g.codepoint == cp_index) return g.x;
    ADD_FAILURE() << "no glyph for code point " << cp_index;
    return -1.0f;
  };
  const auto shin = index_of(U'\u05E9'), final_mem = index_of(U'\u05DD');
  EXPECT_GT(x_of(shin), x_of(final_mem)) << "the Hebrew word reads right to left";
  const auto one = index_of(U'1');
  EXPECT_LT(x_of(one), x_of(one + 1));
  EXPECT_LT(x_of(one + 1), x_of(one + 2)) << "the number inside it reads left to right";
  EXPECT_GT(x_of(shin), x_of(one)) << "and stands after the first Hebrew word in reading order, to its left";
  EXPECT_GT(x_of(index_of(U'z')), x_of(index_of(U'\u0645'))) << "the Latin after the Arabic follows it";
  EXPECT_LT(x_of(index_of(U'b')), x_of(final_mem)) << "the Latin before the Hebrew precedes it";
}

// An app with a 200 x 100 image camera at a scale factor, and the text plugin.
struct TextApp {
  RenderTestApp t{gpu::Backends::null()};
  ecs::Entity camera;
  Handle<Image> target;
  explicit TextApp(float scale = 1.0f) {
    t.app.add_plugins(TextPlugin{});
    target = t.images().add(Image::new_render_target(200, 100, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    cam.target = RenderTarget::image(target, scale);
    camera = t.world().spawn(Camera2d{}, std::move(cam));
  }
  ecs::World& w() { return t.world(); }
  const TextLayoutInfo& info(ecs::Entity e) { return *w().get<TextLayoutInfo>(e); }
  const ComputedNode& node(ecs::Entity e) { return *w().get<ComputedNode>(e); }
  const gpu::RenderPass& pass() {
    for (auto& p : t.null()->frames().back().passes)
      if (p.target.texture) return p;
    throw std::runtime_error("no pass");
  }
};

Node abs_node(float l, float t, std::optional<float> w = {}, std::optional<float> h = {}) {
  Node n{.position_type = PositionType::Absolute, .left = Val::px(l), .top = Val::px(t)};
  if (w) n.width = Val::px(*w);
  if (h) n.height = Val::px(*h);
  return n;
}

TEST(TextNodes, AutomaticSizeIsTheTextsAndWrapsWithinAWidth) {
  TextApp a;
  const std::string words = "the quick brown fox jumps over the lazy dog";
  auto free = a.w().spawn(abs_node(0, 0), Text("quick fox"), TextFont{.font_size = 16});
  auto narrow = a.w().spawn(abs_node(0, 40, 70.0f), Text(words), TextFont{.font_size = 16});
  // In a row that centres its items, a text node of automatic size is as big as its text.
  Node row = abs_node(0, 0, 200.0f, 100.0f);
  row.align_items = AlignItems::Center;
  row.justify_content = JustifyContent::Center;
  auto box = a.w().spawn(std::move(row));
  auto centred = a.w().spawn(Text("hi"), TextFont{.font_size = 16}, ecs::ChildOf{box});
  a.t.app.update();

  auto face = default_face();
  const auto shaped = shape_text(*face, words, 16);
  const float line_height = shaped.metrics.line_height();
  const auto one_line = break_lines(shape_text(*face, "quick fox", 16), std::nullopt).at(0);
  EXPECT_EQ(a.info(free).lines, 1u);
  EXPECT_FLOAT_EQ(a.node(free).size.x, one_line.width);
  EXPECT_FLOAT_EQ(a.node(free).size.y, line_height);
  EXPECT_FLOAT_EQ(a.info(free).size.x, one_line.width);

  const auto wrapped = break_lines(shaped, 70.0f);
  ASSERT_GT(wrapped.size(), 3u);
  EXPECT_EQ(a.info(narrow).lines, wrapped.size());
  EXPECT_FLOAT_EQ(a.node(narrow).size.y, wrapped.size() * line_height);
  for (auto& g : a.info(narrow).glyphs) {
    EXPECT_LE(g.position.x + g.size.x, 70.0f + 1) << "glyph of line " << g.line;
    EXPECT_LT(g.line, wrapped.size());
  }

  const auto hi = break_lines(shape_text(*face, "hi", 16), std::nullopt).at(0);
  EXPECT_FLOAT_EQ(a.node(centred).size.x, hi.width);
  EXPECT_FLOAT_EQ(a.node(centred).position.x, (200 - hi.width) / 2);
  EXPECT_FLOAT_EQ(a.node(centred).position.y, (100 - line_height) / 2);
  a.t.expect_no_errors();
}

TEST(TextNodes, JustificationSizeRelativeToTheViewportAndWeight) {
  TextApp a;
  auto spawn = [&](JustifyText j, FontSize size, FontWeight weight = FontWeight::NORMAL) {
    return a.w().spawn(abs_node(0, 0, 200.0f), Text("centre"), TextFont{.font_size = size, .weight = weight},
                       TextLayout{j});
  };
  auto left = spawn(JustifyText::Left, 20);
  auto centre = spawn(JustifyText::Center, 20);
  auto right = spawn(JustifyText::Right, 20);
  auto vh = spawn(JustifyText::Left, FontSize::vh(20));  // 20% of 100 logical pixels
  auto bold = spawn(JustifyText::Left, 20, FontWeight::BOLD);
  a.t.app.update();
  const float w = a.info(left).size.x;
  auto first_x = [&](ecs::Entity e) { return a.info(e).glyphs.at(0).position.x; };
  EXPECT_NEAR(first_x(centre) - first_x(left), (200 - w) / 2, 1.0f);
  EXPECT_NEAR(first_x(right) - first_x(left), 200 - w, 1.0f);
  EXPECT_EQ(a.info(vh), a.info(left)) << "20 vh of a 100 pixel target is 20 pixels";
  EXPECT_NEAR(a.info(bold).size.x - w, 6 * (20.0f / 24), 0.01f)
      << "bold adds a twenty-fourth of the size to each advance";
  EXPECT_GT(a.info(bold).glyphs.at(0).size.x, a.info(left).glyphs.at(0).size.x);

  // The same text at scale 2 with a size relative to the viewport lands on the same physical
  // pixels; a size in logical pixels doubles.
  TextApp b(2.0f);
  auto vh2 = b.w().spawn(abs_node(0, 0, 100.0f), Text("centre"), TextFont{.font_size = FontSize::vh(20)});
  auto px2 = b.w().spawn(abs_node(0, 0, 100.0f), Text("centre"), TextFont{.font_size = 10});
  b.t.app.update();
  EXPECT_EQ(b.info(vh2), a.info(left));
  EXPECT_EQ(b.info(px2), a.info(left));
}

// Glyphs go into the atlas once: a text seen again uploads nothing, a new glyph uploads only itself.
TEST(TextNodes, GlyphAtlasUploadsOnlyNewGlyphs) {
  TextApp a;
  auto e = a.w().spawn(abs_node(0, 0), Text("abc"), TextFont{.font_size = 24});
  a.t.app.update();
  const auto& atlas = a.w().resource<GlyphAtlas>();
  ASSERT_EQ(atlas.page_count(), 1u);
  auto* null = a.t.null();
  gpu::TextureId page = 0;
  for (auto id : null->texture_ids())
    if (null->texture_desc(id)->width == GlyphAtlas::kPageSize) page = id;
  ASSERT_NE(page, 0u);
  EXPECT_EQ(null->writes(page), (std::vector<gpu::Rect>{{0, 0, 1024, 1024}}))
      << "the new page goes up whole, glyphs included";
  const auto bytes = *null->read_texture(page);
  EXPECT_GT(std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0 && b != 255; }), 0)
      << "it holds coverage";

  a.t.app.update();
  a.w().get_mut<Text>(e)->text = "cab";
  a.t.app.update();
  EXPECT_EQ(null->writes(page).size(), 1u) << "known glyphs upload nothing";

  a.w().get_mut<Text>(e)->text = "abcd";
  a.t.app.update();
  const auto writes = null->writes(page);
  ASSERT_EQ(writes.size(), 2u);
  const auto& d = a.info(e).glyphs.back();
  EXPECT_EQ(writes[1].width, d.atlas_rect.width()) << "the rectangle of the new glyph alone";
  EXPECT_EQ(writes[1].height, d.atlas_rect.height());
  EXPECT_EQ(writes[1].x, d.atlas_rect.min.x);
  EXPECT_EQ(atlas.glyph_count(), 4u);

  // The same glyphs at another size are new glyphs.
  a.w().get_mut<TextFont>(e)->font_size = 12;
  a.t.app.update();
  EXPECT_EQ(atlas.glyph_count(), 8u);
  a.t.expect_no_errors();
}

// Text wider and taller than its node, in a node inside a clipping parent: every glyph quad lies in
// both, and glyphs at the edge are cut, not dropped or drawn whole.
TEST(TextNodes, OverflowingTextIsClippedToItsNode) {
  TextApp a;
  Node clip = abs_node(20, 10, 100.0f, 50.0f);
  clip.overflow = Overflow::clip();
  auto parent = a.w().spawn(std::move(clip));
  auto text = a.w().spawn(abs_node(-10, 5, 80.0f, 20.0f), Text("overflowing words that will not fit in here"),
                          TextFont{.font_size = 18}, TextColor{Color::linear_rgba(1, 0, 0, 1)}, ecs::ChildOf{parent});
  a.t.app.update();
  const auto& n = a.node(text);
  ASSERT_FLOAT_EQ(n.position.x, 10);
  ASSERT_GT(a.info(text).lines, 1u);
  const float x0 = 20, y0 = n.position.y, x1 = n.position.x + n.size.x, y1 = n.position.y + n.size.y;
  std::size_t glyphs = 0, cut = 0;
  for (auto& q : a.pass().quads) {
    if (q.color != std::array<float, 4>{1, 0, 0, 1}) continue;
    ++glyphs;
    EXPECT_GE(q.x0, x0);
    EXPECT_GE(q.y0, y0);
    EXPECT_LE(q.x1, x1);
    EXPECT_LE(q.y1, y1);
    const float du = (q.u1 - q.u0) * GlyphAtlas::kPageSize, dv = (q.v1 - q.v0) * GlyphAtlas::kPageSize;
    if (std::abs(du - (q.x1 - q.x0)) > 0.01f || std::abs(dv - (q.y1 - q.y0)) > 0.01f)
      ADD_FAILURE() << "texels stay one to one";
    if (q.x0 == x0 || q.y1 == y1) ++cut;
  }
  EXPECT_GT(glyphs, 3u);
  EXPECT_GT(cut, 0u) << "some glyph lies across an edge";
  EXPECT_LT(glyphs, a.info(text).glyphs.size()) << "glyphs wholly outside are left out";
}

TEST(TextNodes, FontsLoadAsAssetsAndUnreadableOnesFail) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "skarvendel_fonts";
  std::filesystem::create_directories(dir);
  {
    std::ofstream bad(dir / "bad.ttf", std::ios::binary);
    bad << "not a font at all";
  }
  const auto bold = std::filesystem::path("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  ASSERT_TRUE(std::filesystem::exists(bold)) << "fonts-dejavu-core is installed by scripts/install-deps.sh";
  std::filesystem::copy_file(bold, dir / "bold.ttf", std::filesystem::copy_options::overwrite_existing);

  TextApp a;
  register_asset_source(a.t.app, "fonts", dir.string());
  auto& server = a.w().resource<AssetServer>();
  auto good = server.load<Font>("fonts://bold.ttf");
  auto broken = server.load<Font>("fonts://bad.ttf");
  auto e = a.w().spawn(abs_node(0, 0), Text("Bold"), TextFont{.font = good, .font_size = 20});
  for (int i = 0; i < 100 && (server.load_state(good.id()).is_loading() || server.load_state(broken.id()).is_loading());
       ++i) {
    a.t.app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  a.t.app.update();
  ASSERT_TRUE(server.is_loaded(good.id()));
  const auto state = server.load_state(broken.id());
  ASSERT_TRUE(state.is_failed());
  EXPECT_NE(state.error->reason.find("not a font"), std::string::npos) << state.error->reason;
  EXPECT_EQ(a.info(e).glyphs.size(), 4u);

  // Until a font is there, text takes no room and draws nothing.
  auto waiting = a.w().spawn(abs_node(0, 0), Text("x"),
                             TextFont{.font = Handle<Font>::weak_from(AssetId<Font>::from_uuid({1, 2}))});
  a.t.app.update();
  EXPECT_TRUE(a.info(waiting).glyphs.empty());
  EXPECT_EQ(a.node(waiting).size, (Vec2{0, 0}));
}

}  // namespace
