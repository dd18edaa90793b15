/*
 * Turns UTF-8 text into placed glyphs in three stages, run in this order: shape_text decodes and
 * shapes, break_lines cuts each paragraph's clusters into lines, and arrange_line puts one line's
 * clusters in display order and walks the pen along them. The stages meet in ShapedText, whose
 * clusters stay in logical order and point into their paragraph's glyphs. Lines can therefore be
 * broken again at another width without shaping, and right-to-left reordering waits until a line's
 * clusters are known.
 */
#include "engine/text/shaping.hpp"

#include <hb.h>

#include <algorithm>
#include <memory>

namespace engine::inline text {

std::u32string decode_utf8_lossy(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (which excludes overlong forms, surrogates and
    // values past U+10FFFF); each following byte is 80..BF. A sequence broken off after k good bytes
    // becomes one U+FFFD and decoding goes on at the byte that broke it.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF)
      len = 2, cp = b0 & 0x1F;
    else if (b0 == 0xE0)
      len = 3, lo = 0xA0, cp = b0 & 0x0F;
    else if (b0 == 0xED)
      len = 3, hi = 0x9F, cp = b0 & 0x0F;
    else if (b0 >= 0xE1 && b0 <= 0xEF)
      len = 3, cp = b0 & 0x0F;
    else if (b0 == 0xF0)
      len = 4, lo = 0x90, cp = b0 & 0x07;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
      len = 4, cp = b0 & 0x07;
    else if (b0 == 0xF4)
      len = 4, hi = 0x8F, cp = b0 & 0x07;
    // k counts the bytes taken, the lead byte included. E2 82 41 stops at k 2, so one U+FFFD
    // stands for E2 82 and decoding resumes at 41. A byte that cannot lead a sequence leaves len
    // at 0 and is replaced alone.
    std::size_t k = 1;
    for (; len && k < len && i + k < s.size(); ++k) {
      const unsigned char b = byte(i + k);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (len && k == len) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(U'\uFFFD');
      i += k;
    }
  }
  return out;
}

std::size_t ShapedText::glyph_count() const {
  std::size_t n = 0;
  for (auto& p : paragraphs) n += p.glyphs.size();
  return n;
}

namespace {

// The no-break spaces U+00A0, U+2007 and U+202F are left out, so a line cannot break at them.
// U+200B counts although it has no width.
bool is_break_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\u1680' || (c >= U'\u2000' && c <= U'\u2006') ||
         (c >= U'\u2008' && c <= U'\u200B') || c == U'\u205F' || c == U'\u3000';
}

// Bidirectional classes this layout tells apart.
enum class Bidi : std::uint8_t { L, R, Number, Neutral, Mark };

// Marks and digits are told by category before the script is looked at, so a digit of a
// right-to-left script is a Number, not R. Spaces and common punctuation have no script of their
// own and come out Neutral.
Bidi classify(hb_unicode_funcs_t* u, char32_t c) {
  const auto gc = hb_unicode_general_category(u, c);
  if (gc == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || gc == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK)
    return Bidi::Mark;
  if (gc == HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER) return Bidi::Number;
  const auto script = hb_unicode_script(u, c);
  if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) return Bidi::Neutral;
  return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL ? Bidi::R : Bidi::L;
}

// Embedding levels of a left-to-right paragraph: 0 for left-to-right text, 1 for right-to-left text,
// 2 for numbers that follow a right-to-left letter; marks take their base's level, and neutrals the
// level of the text around them when both sides run right to left, else 0.
std::vector<std::uint8_t> levels_of(hb_unicode_funcs_t* u, const std::u32string& text) {
  const std::size_t n = text.size();
  std::vector<Bidi> cls(n);
  for (std::size_t i = 0; i < n; ++i) cls[i] = classify(u, text[i]);
  // Going forward lets a stack of marks hand on the base's class one by one. No Mark is left after
  // this loop, which the steps below rely on.
  for (std::size_t i = 0; i < n; ++i)
    if (cls[i] == Bidi::Mark) cls[i] = i ? cls[i - 1] : Bidi::L;
  // Numbers: right to left in effect (level 2) after a right-to-left letter, else left to right.
  std::vector<bool> rtl_number(n, false);
  Bidi last_strong = Bidi::L;
  for (std::size_t i = 0; i < n; ++i) {
    if (cls[i] == Bidi::L || cls[i] == Bidi::R) last_strong = cls[i];
    if (cls[i] == Bidi::Number) rtl_number[i] = last_strong == Bidi::R;
  }
  // What a neutral sees beside it: a number at level 2 counts as right to left here.
  auto side = [&](std::size_t i) {
    if (cls[i] == Bidi::Number) return rtl_number[i] ? Bidi::R : Bidi::L;
    return cls[i];
  };
  std::vector<std::uint8_t> level(n, 0);
  for (std::size_t i = 0; i < n;) {
    if (cls[i] != Bidi::Neutral) {
      level[i] = cls[i] == Bidi::R ? 1 : (cls[i] == Bidi::Number && rtl_number[i] ? 2 : 0);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && cls[j] == Bidi::Neutral) ++j;
    // The paragraph's ends count as left to right, so a full stop after a closing right-to-left
    // word gets level 0. A right-to-left letter, a space and 12 get the levels 1, 1, 2, 2.
    const Bidi before = i ? side(i - 1) : Bidi::L, after = j < n ? side(j) : Bidi::L;
    const std::uint8_t l = before == Bidi::R && after == Bidi::R ? 1 : 0;
    std::fill(level.begin() + static_cast<std::ptrdiff_t>(i), level.begin() + static_cast<std::ptrdiff_t>(j), l);
    i = j;
  }
  return level;
}

struct BufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

void shape_paragraph(hb_font_t* font, hb_buffer_t* buf, hb_unicode_funcs_t* u, float extra_advance,
                     ShapedParagraph& p) {
  const auto& text = p.text;
  if (text.empty()) return;
  const auto level = levels_of(u, text);
  // Runs of one level and one script (the script of their first letter).
  std::size_t begin = 0;
  hb_script_t run_script = HB_SCRIPT_INVALID;
  auto shape_run = [&](std::size_t b, std::size_t e) {
    hb_buffer_clear_contents(buf);
    // HarfBuzz gets the whole paragraph with the run marked as a range in it. It can then see the
    // letters around the run, and its cluster values are indices into the paragraph's text, not
    // into the run.
    hb_buffer_add_codepoints(buf, reinterpret_cast<const hb_codepoint_t*>(text.data()), static_cast<int>(text.size()),
                             static_cast<unsigned>(b), static_cast<int>(e - b));
    const bool rtl = level[b] & 1;
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // This fills in only what is unset, the script and the language, so the direction has to be
    // set before it.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    std::vector<ShapedCluster> run;
    for (unsigned g = 0; g < count; ++g) {
      ShapedGlyph sg{info[g].codepoint, pos[g].x_advance / 64.0f, pos[g].x_offset / 64.0f, pos[g].y_offset / 64.0f};
      // Glyphs without an advance, such as combining marks, stay that way, so emboldening does not
      // push them off their base.
      if (sg.advance != 0) sg.advance += extra_advance;
      if (run.empty() || run.back().first_codepoint != info[g].cluster) {
        ShapedCluster c;
        c.first_codepoint = info[g].cluster;
        c.glyph_begin = static_cast<std::uint32_t>(p.glyphs.size());
        c.level = level[b];
        c.whitespace = info[g].cluster < text.size() && is_break_space(text[info[g].cluster]);
        run.push_back(c);
      }
      run.back().glyph_count++;
      run.back().advance += sg.advance;
      p.glyphs.push_back(sg);
    }
    // HarfBuzz returns a right-to-left run in display order, with clusters such as 7, 6, 5.
    // Reversing them restores logical order, while the glyphs themselves stay where they are and
    // glyph_begin still finds them.
    if (rtl) std::reverse(run.begin(), run.end());
    p.clusters.insert(p.clusters.end(), run.begin(), run.end());
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool split = i > begin && level[i] != level[begin];
    const auto c = classify(u, text[i]);
    // Only letters can change the script. Spaces, digits and marks stay in the current run unless
    // their level differs, and a run that starts with them takes the script of its first letter.
    if (c == Bidi::L || c == Bidi::R) {
      const auto script = hb_unicode_script(u, text[i]);
      if (run_script != HB_SCRIPT_INVALID && script != run_script && i > begin) split = true;
      if (split || run_script == HB_SCRIPT_INVALID) run_script = script;
    } else if (split) {
      run_script = HB_SCRIPT_INVALID;
    }
    if (split) {
      shape_run(begin, i);
      begin = i;
    }
  }
  shape_run(begin, text.size());
}

}  // namespace

ShapedText shape_text(FontFace& face, std::string_view utf8, float px, std::uint16_t weight) {
  ShapedText out;
  out.size = px;
  out.metrics = face.metrics(px);
  hb_font_t* font = face.hb_font(px);
  std::unique_ptr<hb_buffer_t, BufferDeleter> buf(hb_buffer_create());
  hb_unicode_funcs_t* u = hb_unicode_funcs_get_default();
  const float extra = FontFace::embolden_advance(px, weight);
  std::u32string all = decode_utf8_lossy(utf8);
  std::size_t start = 0;
  // The loop goes one past the end to close the last paragraph. Empty text thus gives one empty
  // paragraph, and "a\n" gives two, the second empty.
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] != U'\n') continue;
    ShapedParagraph p;
    std::size_t end = i;
    if (end > start && all[end - 1] == U'\r') --end;
    p.text = all.substr(start, end - start);
    shape_paragraph(font, buf.get(), u, extra, p);
    out.paragraphs.push_back(std::move(p));
    start = i + 1;
  }
  return out;
}

std::vector<TextLine> break_lines(const ShapedText& text, std::optional<float> max_width) {
  constexpr float kSlack = 0.01f;  // rounding between a measured width and the same width given back
  std::vector<TextLine> lines;
  for (std::uint32_t pi = 0; pi < text.paragraphs.size(); ++pi) {
    const auto& cl = text.paragraphs[pi].clusters;
    const auto n = static_cast<std::uint32_t>(cl.size());
    std::uint32_t line_begin = 0, i = 0;
    float full = 0, visible = 0;  // the line's width with and without its trailing white space
    while (i < n) {
      std::uint32_t j = i;
      float word = 0, spaces = 0;
      while (j < n && !cl[j].whitespace) word += cl[j++].advance;
      std::uint32_t k = j;
      while (k < n && cl[k].whitespace) spaces += cl[k++].advance;
      // A break needs something on the line already, so a word that is too wide never leaves an
      // empty line before it. With a width of 100, words of 40, 50 and 30 and spaces of 5, the
      // third word would reach 130, so the line ends with a visible width of 95.
      if (max_width && line_begin < i && full + word > *max_width + kSlack) {
        lines.push_back({pi, line_begin, i, visible});
        line_begin = i;
        full = 0;
      }
      visible = full + word;
      full = visible + spaces;
      i = k;
    }
    // This also runs for a paragraph without clusters, so a blank line in the text is still a
    // line.
    lines.push_back({pi, line_begin, n, visible});
  }
  return lines;
}

// The line must come from break_lines on the same ShapedText, as its cluster range indexes
// straight into the paragraph.
std::vector<LineGlyph> arrange_line(const ShapedText& text, const TextLine& line) {
  std::vector<LineGlyph> out;
  if (line.paragraph >= text.paragraphs.size()) return out;
  const auto& p = text.paragraphs[line.paragraph];
  std::vector<std::uint32_t> order;
  std::vector<std::uint8_t> level;
  for (auto c = line.cluster_begin; c < line.cluster_end; ++c) {
    order.push_back(c);
    level.push_back(p.clusters[c].level);
  }
  // Trailing white space takes the paragraph's level, then every run at a level or above is
  // reversed, from the highest level down to 1.
  for (std::size_t i = order.size(); i-- > 0 && p.clusters[order[i]].whitespace;) level[i] = 0;
  const std::uint8_t top = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
  // Clusters 0 to 4 with levels 0, 1, 1, 2, 2 become 0, 1, 2, 4, 3 at level 2 and then 0, 3, 4, 2,
  // 1 at level 1: the number reads forward again and the letters run backward.
  for (std::uint8_t l = top; l >= 1; --l) {
    for (std::size_t i = 0; i < order.size();) {
      if (level[i] < l) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < order.size() && level[j] >= l) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      // The levels move with the order, so that level[i] still belongs to order[i] in the next
      // pass.
      std::reverse(level.begin() + static_cast<std::ptrdiff_t>(i), level.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  float pen = 0;
  for (auto c : order) {
    const auto& cluster = p.clusters[c];
    // Glyphs inside a cluster are already in display order, so they are read forward at any level.
    // An offset shifts only its own glyph; the pen moves by the advance alone.
    for (std::uint32_t g = cluster.glyph_begin; g < cluster.glyph_begin + cluster.glyph_count; ++g) {
      const auto& sg = p.glyphs[g];
      out.push_back({sg.glyph, cluster.first_codepoint, pen + sg.x_offset, sg.y_offset});
      pen += sg.advance;
    }
  }
  return out;
}

}  // namespace engine::inline text
