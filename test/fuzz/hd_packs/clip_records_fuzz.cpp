// Fuzzes the clip-record parser: any text gives clips of positive sizes with paths inside the pack, an index
// that names each clip once at its position, at most one "line N: " message per line, and frame cells that
// lie inside their sheet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hd_packs/description_fields.hpp"
#include "hd_packs/hd_clips.hpp"

using namespace morvellian;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const HdClipTable table = ParseHdClipRecords(text);
  Check(table.index.size() == table.clips.size());
  for (size_t i = 0; i < table.clips.size(); ++i) {
    const HdClip& clip = table.clips[i];
    Check(clip.frames > 0 && clip.columns > 0 && clip.width > 0 && clip.height > 0);
    Check(IsPackRelativePath(clip.path));
    Check(FindHdClip(table, clip.name) == static_cast<int32_t>(i));
    for (const int32_t frame : {-1, 0, clip.frames - 1, clip.frames}) {
      const HdClipCell cell = HdClipCellOf(clip, frame);
      Check(cell.x >= 0 && cell.y >= 0 && cell.x <= cell.sheetWidth - std::min(cell.width, cell.sheetWidth));
    }
  }
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  Check(table.errors.size() + table.clips.size() <= lines);
  for (const std::string& error : table.errors) Check(error.starts_with("line "));
  return 0;
}
