#pragma once
// The items' services in their full form, for the areas that call them through the item service slot
// (the start-up, the level loading, the game loop and the host interface): the floor items' graphics,
// set-up and tick, the power texts, and what the later item parts add. The start-up installs them with the
// floor item table.
namespace morvellian {

class ItemServices;

/// The full form of the items' services.
ItemServices &GameItemServices();
/// Installs them and the floor item table in their service slots, each unless something else (a test)
/// holds the slot already.
void InstallGameItemServices();

} // namespace morvellian
