#pragma once
// The world the save fuzz targets read in: a scratch preferences folder and the sample item tables, made
// once for the process and kept to its end.
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"

namespace morvellian::test {

struct SaveFuzzWorld {
  ScratchPrefPath prefPath;
  SampleItemWorld items;
};

inline SaveFuzzWorld& TheSaveFuzzWorld() {
  static SaveFuzzWorld* world = new SaveFuzzWorld();
  return *world;
}

}  // namespace morvellian::test
