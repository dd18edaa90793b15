/*
 * Renders pages of 256 code points from an outline font with FreeType and packs each into a binary
 * file of header, fixed glyph table and bitmaps. The parsers turn option text into sizes and
 * pages, PageMaker keeps the font open and makes one page per call, and write_pages runs it over
 * each pairing of size and page. The pixel size and the current glyph are state of the shared
 * face, so each call sets the size again and one PageMaker must not serve two threads at once.
 */
#include "font_pages.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace font_pages {

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kRecordSize = 12;
// 16 + 256 * 12 = 3088, the offset of the first bitmap; a record's offset of 0 can therefore never
// point at one.
constexpr std::size_t kBitmapsStart = kHeaderSize + 256 * kRecordSize;

// Overwrites two existing bytes, low byte first, and drops anything above 16 bits.
void put16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Accepts either case and yields 0 to 255: "1e" goes from 1 to 1 * 16 + 14 = 30.
std::expected<int, std::string> parse_hex_page(const std::string& text) {
  if (text.empty() || text.size() > 2) return std::unexpected("page '" + text + "' is not one or two hex digits");
  int value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::unexpected("page '" + text + "' is not one or two hex digits");
    value = value * 16 + digit;
  }
  return value;
}

// "12,,24" gives an empty middle part, which the parsers reject, while "12," gives just "12" and
// an empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

}  // namespace

// Owns the FreeType handles. The face goes first because closing the library also destroys its
// faces; the null checks let a half-opened renderer be destroyed.
struct Renderer {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Renderer() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

const std::vector<FontSize>& interface_sizes() {
  static const std::vector<FontSize> sizes{{12, 12, 11}, {24, 26, 22}, {30, 38, 28}, {42, 42, 38}, {46, 50, 42}};
  return sizes;
}

// The pointer leads into the static table, so it stays valid while the program runs and the caller
// does not own it.
const FontSize* find_size(int nominal) {
  for (const FontSize& size : interface_sizes())
    if (size.nominal == nominal) return &size;
  return nullptr;
}

const std::vector<int>& default_pages() {
  static const std::vector<int> pages{0x00, 0x01, 0x02, 0x03, 0x04, 0x1E, 0x20, 0x21};
  return pages;
}

// Pages keep the order of first mention and repeats are dropped: "02,00-03" gives 2, 0, 1, 3.
std::expected<std::vector<int>, std::string> parse_pages(const std::string& text) {
  std::vector<int> pages;
  for (const std::string& part : split(text, ',')) {
    const std::size_t dash = part.find('-');
    // Without a dash the position is npos, and substr then takes the whole part.
    auto first = parse_hex_page(part.substr(0, dash));
    if (!first) return std::unexpected(first.error());
    int last = *first;
    if (dash != std::string::npos) {
      // Only the first dash splits: "00-04-06" leaves "04-06" here, which is too long for a page
      // and is refused.
      auto end = parse_hex_page(part.substr(dash + 1));
      if (!end) return std::unexpected(end.error());
      last = *end;
    }
    if (last < *first) return std::unexpected("page range '" + part + "' runs backwards");
    for (int page = *first; page <= last; ++page)
      if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  }
  if (pages.empty()) return std::unexpected("no pages");
  return pages;
}

std::expected<std::vector<int>, std::string> parse_sizes(const std::string& text) {
  std::vector<int> sizes;
  for (const std::string& part : split(text, ',')) {
    int value = 0;
    // At most three digits reach stoi, so it can neither throw nor overflow.
    const bool digits = !part.empty() && part.size() < 4 &&
                        std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) value = std::stoi(part);
    if (!digits || find_size(value) == nullptr)
      return std::unexpected("size '" + part + "' is not one of 12, 24, 30, 42, 46");
    if (std::find(sizes.begin(), sizes.end(), value) == sizes.end()) sizes.push_back(value);
  }
  if (sizes.empty()) return std::unexpected("no sizes");
  return sizes;
}

// Takes ownership of the renderer; the destructor deletes it.
PageMaker::PageMaker(Renderer* renderer) : renderer_(renderer) {}
// The source is left with null, which its destructor may delete without effect, but make must not
// be called on it.
PageMaker::PageMaker(PageMaker&& other) noexcept : renderer_(std::exchange(other.renderer_, nullptr)) {}
// After the swap the other object holds this one's former renderer and frees it when it is
// destroyed.
PageMaker& PageMaker::operator=(PageMaker&& other) noexcept {
  std::swap(renderer_, other.renderer_);
  return *this;
}
PageMaker::~PageMaker() { delete renderer_; }

std::expected<PageMaker, std::string> PageMaker::open(const std::filesystem::path& font) {
  auto* renderer = new Renderer;
  // The maker owns the renderer before anything can fail, so both early returns release whatever
  // was opened.
  PageMaker maker(renderer);
  if (FT_Init_FreeType(&renderer->library) != 0) return std::unexpected("FreeType cannot start");
  if (FT_New_Face(renderer->library, font.string().c_str(), 0, &renderer->face) != 0)
    return std::unexpected("cannot read the font " + font.string());
  return maker;
}

// Returns an empty vector when the font has no glyph on the page; one glyph that fails to load or
// fit fails the whole page.
std::expected<std::vector<uint8_t>, std::string> PageMaker::make(const FontSize& size, int page) {
  FT_Face face = renderer_->face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size.em)) != 0)
    return std::unexpected("the font has no size " + std::to_string(size.em));
  // FreeType gives these metrics in 64ths of a pixel, and adding 63 rounds up: 705 becomes 12. The
  // descender is normally negative, hence the minus sign below.
  const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  // Spare height is split above and below: a line of 26 with ascent 18 and descent 4 puts the
  // baseline at 18 + 4 / 2 = 20. A font taller than the line makes the spare part negative, and
  // the clamp keeps the baseline inside the line.
  const int baseline = std::clamp(ascent + (size.line_height - (ascent + descent)) / 2, 0, size.line_height);

  std::vector<uint8_t> file(kBitmapsStart, 0);
  bool any = false;
  for (int i = 0; i < 256; ++i) {
    const auto code_point = static_cast<FT_ULong>(page * 256 + i);
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) continue;  // control characters
    const FT_UInt glyph = FT_Get_Char_Index(face, code_point);
    // Index 0 means the font lacks the character; its record stays all zero, flag included.
    if (glyph == 0) continue;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
      return std::unexpected("cannot render U+" + std::to_string(code_point));
    // The next load reuses this slot, so everything needed is copied out before the loop goes on.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A glyph without pixels, such as a space, has nothing to copy, so its pixel mode does not
    // matter.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.width != 0)
      return std::unexpected("glyph of U+" + std::to_string(code_point) + " is not a grey bitmap");
    // The record has one unsigned byte each for width and height and one signed byte for each
    // placement; larger values would be cut without notice.
    if (bitmap.width > 255 || bitmap.rows > 255 || slot->bitmap_left < -128 || slot->bitmap_left > 127 ||
        slot->bitmap_top < -128 || slot->bitmap_top > 127)
      return std::unexpected("glyph of U+" + std::to_string(code_point) + " is too large");
    const std::size_t record = kHeaderSize + kRecordSize * static_cast<std::size_t>(i);
    // Rounds 64ths to the nearest pixel: 480, or 7.5 pixels, becomes 8.
    put16(file, record, static_cast<uint32_t>((slot->advance.x + 32) >> 6));
    file[record + 2] = static_cast<uint8_t>(bitmap.width);
    file[record + 3] = static_cast<uint8_t>(bitmap.rows);
    file[record + 4] = static_cast<uint8_t>(static_cast<int8_t>(slot->bitmap_left));
    file[record + 5] = static_cast<uint8_t>(static_cast<int8_t>(slot->bitmap_top));
    // The flag is set for blank glyphs too, which tells a space with its advance from a missing
    // character.
    put16(file, record + 6, 1);
    if (bitmap.width != 0 && bitmap.rows != 0) {
      // The current size is where this bitmap will start, so it is recorded before the rows are
      // appended.
      put32(file, record + 8, static_cast<uint32_t>(file.size()));
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        // The pitch may exceed the width, so rows are copied one by one and their padding is left
        // out.
        const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        file.insert(file.end(), line, line + bitmap.width);
      }
    }
    any = true;
  }
  if (!any) return std::vector<uint8_t>{};
  file[0] = 'S';
  file[1] = 'K';
  file[2] = 'F';
  file[3] = '1';
  put16(file, 4, static_cast<uint32_t>(size.nominal));
  put16(file, 6, static_cast<uint32_t>(size.line_height));
  put16(file, 8, static_cast<uint32_t>(baseline));
  put16(file, 10, static_cast<uint32_t>(page));
  // The total is known only after the last bitmap, so the header is filled in last, over bytes
  // reserved at the start.
  put32(file, 12, static_cast<uint32_t>(file.size()));
  return file;
}

// Stops at the first error; pages already written stay on disk.
std::expected<int, std::string> write_pages(const std::filesystem::path& font, const std::filesystem::path& out,
                                            const std::vector<int>& sizes, const std::vector<int>& pages) {
  auto maker = PageMaker::open(font);
  if (!maker) return std::unexpected(maker.error());
  const std::filesystem::path folder = out / "fonts";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  int written = 0;
  for (const int nominal : sizes) {
    const FontSize* size = find_size(nominal);
    if (size == nullptr) return std::unexpected("no size " + std::to_string(nominal));
    for (const int page : pages) {
      auto bytes = maker->make(*size, page);
      if (!bytes) return std::unexpected(bytes.error());
      if (bytes->empty()) continue;
      char name[32];
      // Size 12 and page 30 give "12-1e.skf".
      std::snprintf(name, sizeof name, "%d-%02x.skf", nominal, page);
      const std::filesystem::path path = folder / name;
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      // Flushing first brings out errors that buffering would hide, and a file that never opened
      // fails here as well.
      if (!file.flush()) return std::unexpected("cannot write " + path.string());
      ++written;
    }
  }
  return written;
}

}  // namespace font_pages
