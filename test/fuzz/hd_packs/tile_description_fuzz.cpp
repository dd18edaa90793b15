// Fuzzes the tile page description parser and its lookups: any text either parses into a description
// whose every range lies within its images, whose images lie on their pages, or gives one error message
// beginning with the description's name; a lookup at any tile, piece and special returns such a range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hd_packs/tile_description.hpp"

using namespace morvellian;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRange(const TilePageDescription& description, TileImageRange range) {
  const uint64_t first = TileRangeFirst(range);
  const uint64_t count = TileRangeCount(range);
  Check(first + count <= description.images.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = ParseTilePageDescription(text, "tiles-town.txt");
  if (!result) {
    Check(result.error().starts_with("tiles-town.txt "));
    return 0;
  }
  const TilePageDescription& description = *result;
  Check(description.scale >= 1 && description.scale <= 4 && !description.pages.empty());
  for (const TileImage& image : description.images) {
    Check(image.page < description.pages.size());
    const TilePage& page = description.pages[image.page];
    Check(image.width > 0 && image.height > 0 && image.x + image.width <= page.width &&
          image.y + image.height <= page.height);
  }
  for (const TileImageRange range : description.floorPieces) CheckRange(description, range);
  const int probes[] = {-1, 0, 1, 40, 1023, 1024, 65535, 70000};
  for (const int x : probes) {
    for (const int id : probes) {
      CheckRange(description, LookupPieceImages(description, x, x / 2, id, TileLayer::Floor));
      CheckRange(description, LookupPieceImages(description, x, x, id, TileLayer::Cell));
      CheckRange(description, LookupSpecialImages(description, x / 3, x, id));
    }
  }
  return 0;
}
