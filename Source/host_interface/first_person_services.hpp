#pragma once
// What the host interface's action-timing query takes from the first-person control: the timing of the
// hero's swing and of the hit feedback, under the name the host interface uses for it.
#include "first_person/first_person.hpp"

namespace morvellian {

/// The swing's start, toggle and active flag and the hit feedback's end, in the first-person clock's ms.
using FirstPersonAttackState = FirstPersonTimers;

} // namespace morvellian
