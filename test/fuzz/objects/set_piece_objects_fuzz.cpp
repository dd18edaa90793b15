// The object layer of level pieces from arbitrary bytes, as a mod may supply them: every code, at an origin
// taken from the input (with room past the map's edges), with and without a lever id, and as a quest map's
// objects at an offset. Nothing may be read or written outside the piece, the object table or the maps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "levels/dun_piece.hpp"
#include "objects/object.hpp"
#include "objects/set_piece_objects.hpp"
#include "menus/engine_services.hpp"
#include "world/object_data.hpp"

namespace {

struct Headless : morvellian::EngineServices {
  bool IsHeadless() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvellian;
  static Headless headless;
  static const bool installed = [] {
    SetEngineServices(&headless);
    // One still, walkable row per type: the placement, not the kinds' set-up, is what is tried here.
    ObjectDataTable.assign(109, ObjectData{.animDelay = 1, .animLen = 1});
    ObjectGraphicNames.clear();
    return true;
  }();
  (void)installed;
  if (size < 3) return 0;
  const Point origin{static_cast<int>(data[0] % 128) - 8, static_cast<int>(data[1] % 128) - 8};
  const int leverId = data[2] % 3;
  std::vector<uint16_t> words((size - 3) / 2);
  if (!words.empty()) std::memcpy(words.data(), data + 3, words.size() * 2);
  auto piece = DunPiece::Parse(words, "fuzz.dun");
  if (!piece) return 0;
  ClearObjects();
  PlaceSetPieceObjects(*piece, origin, {1, 2, 3, 4}, leverId);
  (void)LoadSetMapObjects(*piece, {origin.x / 4, origin.y / 4});
  return 0;
}
