#pragma once
// The players' services in their full form, for the areas that call them through the players' service
// slot (the start-up, the level loading and the game loop): the per-tick update, the walking test, the
// level entry and the placement of the players. The start-up installs them.
namespace morvellian {

class PlayerServices;

/// The full form of the players' services.
PlayerServices &PlayerActionServices();
/// Installs them in the players' service slot; returns the previous installed ones.
PlayerServices *InstallPlayerActionServices();

} // namespace morvellian
