#pragma once
// The fall of the final boss and the closing videos of the game.
#include "monsters/monster.hpp"

namespace morvellian {

/// The boss's death: his quest done (sent when `send`), the players' processing stopped, every other live
/// monster dying in the same tick when he was awake, his light and vision, the camera's slide and the
/// beaten difficulty of a single-player hero.
void OnVhorakDefeated(Monster &vhorak, bool send);
/// The closing sequence once the game is won: a multiplayer game is left, the victory video of the local
/// hero's class, the closing video, and the looping credits with the music at full volume.
void PlayEndingVideos();

/// The leave reason of a won game.
inline constexpr uint32_t LeaveReasonVhorakDefeated = 0x40000004;

} // namespace morvellian
