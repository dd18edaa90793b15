#pragma once
// What the store benches share: the sample item world with a headless engine, the floor items and the
// game's store handlers installed, and the hero's inventory full of rings (the smith's longest sell list).
// Leaving the scope closes the store and puts the earlier services back.
#include <cstdint>

#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/item_generation.hpp"
#include "players/player_inventory.hpp"
#include "menus/engine_services.hpp"
#include "stores/store_screens.hpp"

namespace morvellian::bench {

class SellListScene {
 public:
  SellListScene()
      : previousEngine_(SetEngineServices(&engine_)),
        previousFloor_(InstallFloorItems()),
        previousHandlers_(SetStoreScreenHandlers(&GameStoreScreenHandlers())) {
    Player& hero = world_.player();
    for (int i = 0; i < NumInvGridElem; ++i) {
      Item& item = hero._pInventory[i];
      SetItemBaseAttributes(item, test::SampleItem::Ring);
      item.seed = static_cast<uint32_t>(i);
      hero._pInvGrid[i] = static_cast<int8_t>(i + 1);
    }
    hero._pNumInv = NumInvGridElem;
  }
  ~SellListScene() {
    CloseStore();
    Store = {};
    SetStoreScreenHandlers(previousHandlers_);
    SetFloorServices(previousFloor_);
    SetEngineServices(previousEngine_);
  }
  SellListScene(const SellListScene&) = delete;
  SellListScene& operator=(const SellListScene&) = delete;

  Player& hero() { return world_.player(); }

 private:
  struct HeadlessEngine : EngineServices {
    bool IsHeadless() override { return true; }
  };

  test::SampleItemWorld world_;
  HeadlessEngine engine_;
  EngineServices* previousEngine_;
  FloorServices* previousFloor_;
  StoreScreenHandlers* previousHandlers_;
};

}  // namespace morvellian::bench
