// Fuzzes the sprite-sheet description parser: any text gives a scale of 1..8, sheets of 1..8192 pixels
// with relative paths, frames that lie on existing sheets and one "line N: " message per rejected line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hd_packs/sheet_description.hpp"

using namespace morvellian;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Inside the pack: not absolute, no drive letter, and no part of the path is "..". A name that merely
// begins with two dots ("..x") is a file like any other.
bool IsInsideThePack(std::string_view file) {
  if (file.empty() || file.front() == '/' || file.front() == '\\' || file.find(':') != std::string_view::npos)
    return false;
  for (size_t start = 0; start <= file.size();) {
    const size_t end = std::min(file.find_first_of("/\\", start), file.size());
    if (file.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SheetDescription description = ParseSheetDescription(text);
  Check(description.scale >= 1 && description.scale <= 8);
  for (const Sheet& sheet : description.sheets) {
    Check(sheet.width >= 1 && sheet.width <= 8192 && sheet.height >= 1 && sheet.height <= 8192);
    Check(IsInsideThePack(sheet.file));
  }
  for (const auto& [key, frames] : description.assets) {
    for (const char c : key) Check(c != '\\' && !(c >= 'A' && c <= 'Z'));
    Check(frames.size() <= 65536);
    for (const SheetFrame& frame : frames) {
      if (frame.sheet < 0) continue;
      Check(static_cast<size_t>(frame.sheet) < description.sheets.size());
      const Sheet& sheet = description.sheets[static_cast<size_t>(frame.sheet)];
      Check(frame.w > 0 && frame.h > 0 && frame.x >= 0 && frame.y >= 0 && frame.x + frame.w <= sheet.width &&
            frame.y + frame.h <= sheet.height);
    }
  }
  for (const std::string& error : description.errors) Check(error.starts_with("line "));
  return 0;
}
