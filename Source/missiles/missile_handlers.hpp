#pragma once
// The missile handlers by the ids that the missile table names: a creation handler that
// `SpawnMissile` runs and a per-tick handler that the missile walk runs.
//
// The tables are filled by the handler code; an entry that no handler code fills yet holds the least
// handler: creation changes nothing, and the first tick ends the missile. Tests may replace entries (and
// put them back).
#include <array>

#include "missiles/missile.hpp"

namespace morvellian {

using MissileAddHandler = void (*)(Missile &missile, AddMissileParameter &parameter);
using MissileProcessHandler = void (*)(Missile &missile);

/// Indexed by `MissileAddFn` and `MissileProcessFn`; the None entries are null.
extern std::array<MissileAddHandler, 74> MissileAddHandlers;
extern std::array<MissileProcessHandler, 46> MissileProcessHandlers;

/// The least handlers of the ids that no handler code fills yet.
void AddMissileNotBuilt(Missile &missile, AddMissileParameter &parameter);
void ProcessMissileNotBuilt(Missile &missile);

/// Runs the handler of the id; nothing for None.
void RunMissileAddHandler(MissileAddFn id, Missile &missile, AddMissileParameter &parameter);
void RunMissileProcessHandler(MissileProcessFn id, Missile &missile);

} // namespace morvellian
