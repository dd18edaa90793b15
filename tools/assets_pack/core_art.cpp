/*
 * Draws a fixed table of art files as palette pixels and writes each to disk as a CLX sprite list.
 * Each frame is painted into a width by height buffer, run-length encoded, then appended behind a
 * table of offsets, and the finished list goes to one file below the given folder. Palette index 0
 * means transparent from the painting through to the encoding, so a shade must not land on it by
 * accident.
 */
#include "core_art.hpp"

#include <fstream>
#include <system_error>

namespace assets_pack {

namespace {

using Style = ArtFile::Style;

// Appends the low 16 bits, low byte first; higher bits are dropped.
void put16(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Overwrites four bytes that must already exist, so the caller sizes the vector before using this.
void put32_at(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The pictures are rows of single colours with a transparent index 0: runs of one colour become fill runs
// (at most 63 pixels each), transparent pixels transparent runs (at most 127), both bottom row first.
std::vector<uint8_t> encode_clx(const std::vector<uint8_t>& pixels, unsigned width, unsigned height) {
  std::vector<uint8_t> out;
  // These three fields take six bytes, so the first one holds the offset at which the runs begin.
  put16(out, 6);
  put16(out, width);
  put16(out, height);
  // The count carries over from one row to the next, so a transparent run may span rows; it is
  // written out only before a coloured pixel or at the end.
  unsigned transparent = 0;
  auto flush = [&] {
    // A count of 300 gives the bytes 127, 127 and 46.
    for (; transparent > 0; transparent -= std::min(transparent, 127U))
      out.push_back(static_cast<uint8_t>(std::min(transparent, 127U)));
  };
  // The test comes before the decrement, so the body sees height - 1 down to 0 and a height of 0
  // runs no row.
  for (unsigned row = height; row-- > 0;) {
    const uint8_t* p = pixels.data() + static_cast<size_t>(row) * width;
    for (unsigned x = 0; x < width;) {
      unsigned end = x + 1;
      while (end < width && p[end] == p[x]) ++end;
      if (p[x] == 0) {
        transparent += end - x;
      } else {
        // Pending transparent pixels come earlier in the picture, so they must go out before this
        // colour.
        flush();
        // A fill run is a length byte and a colour: 100 equal pixels become 128, colour (63
        // pixels), then 154, colour (37 pixels).
        for (unsigned n = end - x; n > 0;) {
          const unsigned m = std::min(n, 63U);
          out.push_back(static_cast<uint8_t>(191 - m));
          out.push_back(p[x]);
          n -= m;
        }
      }
      x = end;
    }
  }
  // Transparent pixels at the end of the last row are still pending; without this the runs would
  // cover less than the whole frame.
  flush();
  return out;
}

// Paints one frame, top row first. Panel and Bar ignore the frame number; the other styles vary
// with it.
std::vector<uint8_t> picture(const ArtFile& art, unsigned frame) {
  const unsigned w = art.width, h = art.height;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, 0);
  auto at = [&](unsigned x, unsigned y) -> uint8_t& { return pixels[static_cast<size_t>(y) * w + x]; };
  const uint8_t c = art.colour;
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const bool edge = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
      const bool inner = x == 1 || y == 1 || x + 2 == w || y + 2 == h;
      const bool top_left = x <= 1 || y <= 1;
      switch (art.style) {
        case Style::Panel:
          at(x, y) = edge    ? static_cast<uint8_t>(c + 2)
                     : inner ? static_cast<uint8_t>(c + 9)
                             : static_cast<uint8_t>(c + 4);
          break;
        case Style::Button:
        case Style::ButtonPairs: {
          // A raised face lit from the top left; pressed frames are lit from the bottom right.
          const bool pressed = art.style == Style::Button ? frame > 0 : frame > 0 && frame % 2 == 0;
          // Pressing swaps which two sides of the bevel are bright. With nine ButtonPairs frames,
          // 2, 4, 6 and 8 are pressed and 0, 1, 3, 5 and 7 are raised.
          const bool lit = top_left != pressed;
          at(x, y) = edge    ? static_cast<uint8_t>(c + 1)
                     : inner ? static_cast<uint8_t>(lit ? c + 12 : c + 3)
                             : static_cast<uint8_t>(pressed ? c + 5 : c + 7);
          break;
        }
        // At a height of 8, rows 0 to 2 take c, rows 3 to 5 take c + 1 and rows 6 and 7 take c +
        // 2.
        case Style::Bar:
          // Three shades across the bar's height.
          at(x, y) = static_cast<uint8_t>(c + (3 * y) / std::max(1U, h));
          break;
        case Style::Tag: {
          // The product and remainder bind before the addition, so the step cycles through 0, 16,
          // 32 and 48: from 128, frame 1 gives 144 and frame 4 is back at 128.
          const auto shade = static_cast<uint8_t>(c + 16 * frame % 64);
          at(x, y) = edge ? static_cast<uint8_t>(shade + 1) : static_cast<uint8_t>(shade + 8);
          // Index 0 in the four corners is encoded as transparent, which rounds the tag off.
          if ((x == 0 || x + 1 == w) && (y == 0 || y + 1 == h)) at(x, y) = 0;
          break;
        }
      }
    }
  }
  return pixels;
}

}  // namespace

// A new entry's colour must leave room for what picture adds: up to 9 for a panel, 12 for a
// button, 2 for a bar and 56 for a tag. Past 255 the cast wraps, and 256 would turn into the
// transparent 0.
const std::vector<ArtFile>& core_art_files() {
  // Sizes the interface's layouts take from frame 0 of each file; frame counts as the panels index them.
  static const std::vector<ArtFile> files{
      {"data\\charbg.clx", 320, 352, 1, Style::Panel, 192},
      {"data\\boxleftend.clx", 3, 21, 1, Style::Panel, 192},
      {"data\\boxmiddle.clx", 160, 21, 1, Style::Panel, 192},
      {"data\\boxrightend.clx", 3, 21, 1, Style::Panel, 192},
      {"data\\panel8buc.clx", 71, 19, 2, Style::Button, 208},
      {"data\\panel8bucp.clx", 71, 19, 6, Style::Button, 208},
      {"data\\dirtybuc.clx", 71, 13, 2, Style::Panel, 208},
      {"data\\dirtybucp.clx", 71, 13, 2, Style::Panel, 208},
      {"data\\talkbutton.clx", 61, 16, 2, Style::Button, 208},
      {"data\\xpbar.clx", 308, 8, 1, Style::Bar, 224},
      {"data\\healthbox.clx", 234, 28, 1, Style::Panel, 192},
      {"data\\health.clx", 228, 22, 1, Style::Bar, 234},
      {"data\\resistance.clx", 12, 12, 6, Style::Tag, 128},
      {"data\\monstertags.clx", 12, 12, 5, Style::Tag, 160},
      {"data\\charbut.clx", 41, 22, 9, Style::ButtonPairs, 208},
      {"data\\quest.clx", 320, 352, 1, Style::Panel, 192},
      {"data\\golddrop.clx", 261, 162, 1, Style::Panel, 192},
      {"data\\stash.clx", 320, 352, 1, Style::Panel, 192},
      {"data\\stashnavbtns.clx", 21, 19, 5, Style::Button, 208},
      {"data\\store.clx", 320, 352, 1, Style::Panel, 192},
      {"data\\tabBtnUp.clx", 71, 19, 2, Style::Button, 208},
      {"data\\repairAllBtn.clx", 26, 26, 2, Style::Button, 208},
      {"data\\repairSingleBtn.clx", 26, 26, 2, Style::Button, 208},
      {"data\\hintbox.clx", 39, 39, 1, Style::Panel, 192},
      {"data\\hintboxbackground.clx", 37, 38, 1, Style::Panel, 176},
      {"data\\hinticons.clx", 37, 38, 6, Style::Tag, 128},
      {"ui_art\\mvl_but_sml.clx", 110, 28, 15, Style::Button, 208},
  };
  return files;
}

std::vector<uint8_t> draw_art(const ArtFile& art) {
  std::vector<std::vector<uint8_t>> frames;
  for (unsigned f = 0; f < art.frames; ++f) frames.push_back(encode_clx(picture(art, f), art.width, art.height));
  // The count, one offset per frame and a closing offset, four bytes each: a single frame needs 12
  // bytes, so its data starts at offset 12.
  std::vector<uint8_t> list(4 + 4 * (frames.size() + 1), 0);
  put32_at(list, 0, static_cast<uint32_t>(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    // The size before the insert is where this frame will start, counted from the start of the
    // list.
    put32_at(list, 4 + 4 * i, static_cast<uint32_t>(list.size()));
    list.insert(list.end(), frames[i].begin(), frames[i].end());
  }
  // The closing offset marks the end of the last frame, so each frame's length is the difference
  // of two neighbouring offsets.
  put32_at(list, 4 + 4 * frames.size(), static_cast<uint32_t>(list.size()));
  return list;
}

// Stops at the first file that fails; files written before it stay in the folder.
std::expected<void, std::string> write_core_art(const std::filesystem::path& folder) {
  for (const ArtFile& art : core_art_files()) {
    std::string relative = art.name;
    for (char& c : relative)
      if (c == '\\') c = '/';
    const std::filesystem::path path = folder / relative;
    std::error_code ec;
    // The error code keeps this from throwing; if the folder is still missing, opening the file
    // below fails and the stream check reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::vector<uint8_t> bytes = draw_art(art);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) return std::unexpected("cannot write " + path.string());
  }
  return {};
}

}  // namespace assets_pack
