#pragma once
// The missile handlers by the ids that the missile table names: a creation handler that
// `SpawnMissile` runs and a per-tick handler that the missile walk runs.
//
// Every name of the table's two handler columns has its handler (missiles/missile_add_handlers.hpp,
// missiles/missile_process_handlers.hpp, missiles/town_portals.hpp). Tests may replace entries (and put
// them back).
#include <array>

#include "missiles/missile.hpp"

namespace morvellian {

using MissileAddHandler = void (*)(Missile &missile, AddMissileParameter &parameter);
using MissileProcessHandler = void (*)(Missile &missile);

/// Indexed by `MissileAddFn` and `MissileProcessFn`; the None entries are null.
extern std::array<MissileAddHandler, 74> MissileAddHandlers;
extern std::array<MissileProcessHandler, 46> MissileProcessHandlers;

/// Runs the handler of the id; nothing for None.
void RunMissileAddHandler(MissileAddFn id, Missile &missile, AddMissileParameter &parameter);
void RunMissileProcessHandler(MissileProcessFn id, Missile &missile);

} // namespace morvellian
