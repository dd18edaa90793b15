#pragma once
// What the game loop, the game ticks and the event handling take from the network game under their own
// names: starting or joining the game, the turn timing, the turns of all players, the network mutex held
// by the game thread and the authoritative mode's step before each tick.
#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {

/// Starts or joins the network game; false when the user backs out.
inline bool InitNetworkGame(bool singlePlayer)
{
	return GetMultiplayerServices().NetInit(singlePlayer);
}

/// Whether a game tick is due now; `drawFrame` is cleared when the game is more than one tick behind.
inline bool IsNextTurnDue(bool &drawFrame)
{
	return GetMultiplayerServices().IsGameTickDue(drawFrame);
}

/// The network step of one tick; false while the turns of all players are not there.
inline bool ReceiveNetworkTurns()
{
	return GetMultiplayerServices().ProcessNetworkTurn();
}

/// Unlocks (true) or locks (false) the network mutex that the game thread holds.
inline void SetNetMutexReleased(bool released)
{
	GetMultiplayerServices().SetTurnThreadRunning(released);
}

inline void RunAsyncBeforeTick()
{
	GetMultiplayerServices().AsyncNetBeforeTick();
}

} // namespace morvellian
