#pragma once
// What the camera view's overlay takes from the first-person control: the timing of the hero's swing and
// of the hit marker, under the name the overlay uses for it.
#include "first_person/first_person.hpp"

namespace morvellian {

/// The swing's start, toggle and active flag and the hit marker's end, in the first-person clock's ms.
using FirstPersonAttackState = FirstPersonTimers;

} // namespace morvellian
