#pragma once
// What the class colour translation loading takes from the class data, under the names the loader uses
// for it.
#include <cstdint>

#include "players/class_data.hpp"

namespace morvellian {

/// The sprite record of a loaded class: its paths, its colour translation name and its animations.
inline const ClassSprites &GetClassSpriteData(uint8_t playerClass)
{
	return GetClassSprites(playerClass);
}

} // namespace morvellian
