#pragma once
// What the run's files share: the one run record and the small tests of the hunt's mode, hunters and
// monsters that they all ask.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "hud/player_messages.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "text/ui_flags.hpp"

namespace morvellian::run_record {

extern SurvivorsRun Run;

inline void Message(const std::string &text)
{
	AddPlayerMessageTimed(text, UiFlags::ColorWhitegold);
}

inline bool IsAsyncCoop()
{
	return IsAsyncNetActive();
}

inline bool IsCoopClient()
{
	return IsAsyncNetActive() && !IsWorldAuthority();
}

inline SurvivorsHunter &LocalHunter()
{
	return Run.hunters[LocalHunterSlot()];
}

inline bool IsRemovedFromPlay(const Monster &monster)
{
	return monster.finished != 0;
}

inline bool IsGolem(const Monster &monster)
{
	return monster.hasFlag(MFLAG_GOLEM);
}

inline int Chebyshev(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

inline uint32_t RunSeed()
{
	return HuntSeed(CurrentGameData.gameSeed[0], CurrentGameData.gameSeed[1]);
}

inline void HealFully(Player &player)
{
	player._pHitPoints = player._pMaxHP;
	player._pHPBase = player._pMaxHPBase;
	RedrawLifeDisplayOf(player);
}

} // namespace morvellian::run_record
