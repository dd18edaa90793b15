// font_pages --font FILE.ttf --out DIR [--sizes 12,24,30,42,46] [--pages 00-04,1e,20-21]
// Writes DIR/fonts/<size>-<page>.skf for every size and page on which the font has a glyph.
// Exit status: 0 done, 1 the font or a file failed, 2 a usage error.
#include <cstdio>
#include <string>
#include <vector>

#include "font_pages.hpp"

namespace {

int usage(const std::string& message) {
  std::fprintf(
      stderr,
      "font_pages: %s\nusage: font_pages --font FILE.ttf --out DIR [--sizes 12,24,30,42,46] [--pages 00-04,1e,20-21]\n",
      message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string font;
  std::string out;
  std::vector<int> sizes;
  for (const auto& size : font_pages::interface_sizes()) sizes.push_back(size.nominal);
  std::vector<int> pages = font_pages::default_pages();
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--font") {
      font = value;
    } else if (option == "--out") {
      out = value;
    } else if (option == "--sizes") {
      auto parsed = font_pages::parse_sizes(value);
      if (!parsed) return usage(parsed.error());
      sizes = *parsed;
    } else if (option == "--pages") {
      auto parsed = font_pages::parse_pages(value);
      if (!parsed) return usage(parsed.error());
      pages = *parsed;
    } else {
      return usage("unknown option " + option);
    }
  }
  if (font.empty() || out.empty()) return usage("--font and --out are needed");
  auto written = font_pages::write_pages(font, out, sizes, pages);
  if (!written) {
    std::fprintf(stderr, "font_pages: %s\n", written.error().c_str());
    return 1;
  }
  std::printf("font_pages: %d pages written to %s\n", *written, out.c_str());
  return 0;
}
