#pragma once
// The world lists of the host frame record that the core builds from its own tables: the stable ids of the
// missiles (a missile keeps its id for its whole life; ids of vanished missiles come back only when the
// counter wraps) and the light list (every active light of the light table with the entity that owns it:
// a hero, a monster, a missile or an object, and its colour by owner; the Survivors sector map adds fixed
// lights of some objects) and the entity list (heroes, monsters, corpses, towners in town, objects, items
// on the ground and missiles, each with its position, animation state and flags, and the sprite frame it
// shows now).
#include <cstdint>
#include <vector>

#include "host_interface/host_api.hpp"
#include "missiles/missile.hpp"

namespace morvellian {

/// Starts a pass over the missile list; missiles not met again by `EndMissileIdPass` lose their ids.
void BeginMissileIdPass();
/// The missile's stable id (1..0xFFFFFF), given on its first sight in a pass.
uint32_t StableMissileId(const Missile &missile);
void EndMissileIdPass();
/// Forgets every missile id and restarts the counter (a new process or game).
void ResetMissileIds();

/// One sprite frame of an entity of the frame: the frame (from its header), the bytes of its run commands
/// and the palette translation it is drawn with (null for none).
struct HostSpriteRef {
	uint32_t id;
	uint32_t reserved0;
	const uint8_t *frameData;
	uint32_t dataSize;
	uint32_t reserved;
	const uint8_t *translation;
};
static_assert(sizeof(HostSpriteRef) == 32);

/// Appends the frame's entities in kind order (heroes, monsters, corpses, towners in town, objects, items,
/// missiles) and a sprite reference for each that shows a frame of non-zero size. Missile ids come from the
/// running missile id pass.
void AppendFrameEntities(std::vector<HostEntity> &entities, std::vector<HostSpriteRef> &sprites);
/// Whether the entity list keeps what it found between frames (the tiles holding corpses, each monster's
/// animation), each kept with what it was found from; off, every frame finds everything again. The lists
/// are the same either way.
void KeepFrameEntityFindings(bool on);

/// Appends the frame's lights in the light table's active order, then the Survivors object lights.
void AppendFrameLights(std::vector<HostLight> &lights);

/// Entity ids: the kind in the top byte, index + 1 (or the missile's stable id) below.
constexpr uint32_t HostEntityId(uint8_t kind, uint32_t index)
{
	return (static_cast<uint32_t>(kind) << 24) | (index & 0xFFFFFF);
}

} // namespace morvellian
