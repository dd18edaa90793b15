#pragma once
// The player mode machine and its per-tick driver: every tick each active player on the level runs its
// mode (walking, melee, ranged attack, block, hit recovery, death, spell), and a mode that ends starts the
// next walk step or the queued destination action within the same tick; then run stamina, the local
// player's death check and life drain, the animations and the overlay advance.
//
// The same code runs for the local player, for remote players and for companions: which player is local
// and which machine decides it is asked explicitly.
#include <cstdint>

#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Once per game tick.
void AdvancePlayersOneTick();
/// One tick of one player's own logic (its mode, run stamina, the local player's death check, animations).
void AdvanceOnePlayer(Player &player, bool local);
/// One tick of the player's weapon animation over its mode alone (a co-op client shows the animations the
/// authority's heroes started without running those heroes).
void AdvancePlayerOverlay(Player &player);
/// Starts the next walk step or the queued destination action; `advanced` when a mode just ended within
/// this tick (one more skipped frame, so that the animation loses no tick).
void RunDestinationAction(Player &player, bool advanced);
/// On the world authority of the host-authoritative mode: another player's talk to a towner (a valid
/// index), run with the towner-talk-on-behalf flag set (no screen opens, nothing is said here), and a talk
/// beside the healer restores the player's life.
void RunTownerTalkOnAuthority(Player &player, int towner);
/// The walk step onto the neighbour in the direction (with smooth movement the drawn facing follows the
/// path ahead).
void StartWalk(Player &player, Direction direction, bool includesFirstFrame);
/// Per tick in a mode; true when the mode ended.
bool AdvanceWalk(Player &player);
bool AdvanceAttack(Player &player);
bool AdvanceRangedAttack(Player &player);
/// A player the host-authoritative protocol moves between its updates.
void AdvanceRemoteWalk(Player &player);
/// The first frame of the action a command starts, drawn before the tick that starts it; the command
/// senders call it for the local player while the game runs unpaused with the players processed.
void UpdatePreviewFrame(Player &player, int command, Point tile, int param1, int param2);
/// Fires an attack or the queued spell at once instead of queueing it as the destination action (the
/// Survivors mode's commands): the walk and the queued action are dropped, the player faces the tile and
/// swings, shoots or casts toward it; a spell keeps `direction` as its own direction (the wall spells').
void PerformImmediatePlayerAction(Player &player, Point tile, bool ranged, bool spell, int direction);

} // namespace morvellian
