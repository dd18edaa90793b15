#pragma once
// The world lists of the host frame record that the core builds from its own tables: the stable ids of the
// missiles (a missile keeps its id for its whole life; ids of vanished missiles come back only when the
// counter wraps) and the light list (every active light of the light table with the entity that owns it:
// a hero, a monster, a missile or an object, and its colour by owner; the Survivors sector map adds fixed
// lights of some objects).
#include <cstdint>
#include <vector>

#include "hostinterface/host_api.hpp"
#include "missiles/missile.hpp"

namespace morvellian {

/// Starts a pass over the missile list; missiles not met again by `EndMissileIdPass` lose their ids.
void BeginMissileIdPass();
/// The missile's stable id (1..0xFFFFFF), given on its first sight in a pass.
uint32_t StableMissileId(const Missile &missile);
void EndMissileIdPass();
/// Forgets every missile id and restarts the counter (a new process or game).
void ResetMissileIds();

/// Appends the frame's lights in the light table's active order, then the Survivors object lights.
void AppendFrameLights(std::vector<HostLight> &lights);

/// Entity ids: the kind in the top byte, index + 1 (or the missile's stable id) below.
constexpr uint32_t HostEntityId(uint8_t kind, uint32_t index)
{
	return (static_cast<uint32_t>(kind) << 24) | (index & 0xFFFFFF);
}

} // namespace morvellian
