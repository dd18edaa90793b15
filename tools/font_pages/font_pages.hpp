#pragma once
// The core's font pages made from an outline font with FreeType: for each nominal size and each page of
// 256 code points, one ".skf" file holding every glyph's advance, placement and 8-bit coverage bitmap.
//
// Page file (version 1, little-endian): "SKF1", u16 nominal size, u16 line height, u16 baseline (pixels
// from a line's top to its baseline), u16 page, u32 file size; 256 glyph records of 12 bytes (u16
// advance, u8 width, u8 height, s8 left, s8 top above the baseline, u16 flags with bit 0 = has a glyph,
// u32 bitmap offset); the bitmaps, rows from the top, one coverage byte (0-255) a pixel.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace font_pages {

struct FontSize {
  int nominal;      // the size in the file name
  int line_height;  // pixels from one line's top to the next
  int em;           // the pixel size FreeType renders
};

// The five sizes of the interface: 12, 24, 30, 42 and 46.
const std::vector<FontSize>& interface_sizes();
// The size of a nominal size, or nothing for a size the interface does not have.
const FontSize* find_size(int nominal);

// The pages made when none are asked for: Latin, Greek, Cyrillic, Latin Extended Additional,
// punctuation, currency and letterlike symbols.
const std::vector<int>& default_pages();

// "00-04,1e,20-21" -> the pages; an error for anything else.
std::expected<std::vector<int>, std::string> parse_pages(const std::string& text);
// "12,24" -> the sizes; an error for a size the interface does not have.
std::expected<std::vector<int>, std::string> parse_sizes(const std::string& text);

// One page's file, or nothing when the font has no glyph on it.
struct Renderer;
class PageMaker {
 public:
  static std::expected<PageMaker, std::string> open(const std::filesystem::path& font);
  PageMaker(PageMaker&&) noexcept;
  PageMaker& operator=(PageMaker&&) noexcept;
  ~PageMaker();

  std::expected<std::vector<uint8_t>, std::string> make(const FontSize& size, int page);

 private:
  explicit PageMaker(Renderer* renderer);
  Renderer* renderer_;
};

// Writes DIR/fonts/<size>-<page>.skf for every size and page with a glyph; the number of files.
std::expected<int, std::string> write_pages(const std::filesystem::path& font, const std::filesystem::path& out,
                                            const std::vector<int>& sizes, const std::vector<int>& pages);

}  // namespace font_pages
