/*
 * Turns the light table into the host's light records and hands out the missile ids those records
 * carry. AppendFrameLights marks the lights worth sending, lets MapLightOwners settle who holds
 * each, then writes place, height, radius and colour. Missile owners get their ids from
 * StableMissileId, which reads and writes the shared `missileIds` maps, so the lights are to be
 * built between BeginMissileIdPass and EndMissileIdPass. On a Survivors sector map, fixed lights
 * chosen by object type replace those that objects own in the table.
 */
#include "host_interface/frame_lists.hpp"

#include <array>
#include <unordered_map>

#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "host_interface/level_mesh_services.hpp"
#include "host_interface/world_record_services.hpp"
#include "level_mesh/level_mesh.hpp"
#include "survivors/survivors_services.hpp"
#include "view/lighting.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

constexpr uint8_t KindHero = 0;
constexpr uint8_t KindMonster = 1;
constexpr uint8_t KindObject = 3;
constexpr uint8_t KindMissile = 5;
constexpr uint32_t MissileIdLimit = 0xFFFFFF;

/// What tells one missile record from a later one in the same place: the list node, the kind, the tile it
/// started from and who fired it.
struct MissileKey {
	const MissileRecord *record;
	int32_t kind;
	int32_t startX, startY;
	int32_t source;
	bool operator==(const MissileKey &) const = default;
};
struct MissileKeyHash {
	size_t operator()(const MissileKey &k) const
	{
		size_t h = std::hash<const void *>()(k.record);
		for (const int32_t v : { k.kind, k.startX, k.startY, k.source })
			h = h * 1000003U ^ std::hash<int32_t>()(v);
		return h;
	}
};
MissileKey KeyOf(const MissileRecord &m)
{
	return { &m, static_cast<int32_t>(m.missileId), m.position.start.x, m.position.start.y, m.source };
}

struct MissileIds {
	// `ids` holds the last finished pass, `seen` the one running; an id lives on by being copied
	// from the first to the second.
	std::unordered_map<MissileKey, uint32_t, MissileKeyHash> ids;
	std::unordered_map<MissileKey, uint32_t, MissileKeyHash> seen;
	uint32_t counter = 0;
} missileIds;

/// Who a light belongs to.
struct LightOwner {
	// Zero means unclaimed. No owner has it: indices are sent plus one, so hero 0, whose kind is
	// also 0, gets id 1.
	uint32_t id = 0;
	const MissileRecord *missile = nullptr;
	bool object = false;
};

bool IsOnMap(Point tile)
{
	return tile.x >= 0 && tile.x < MapSize && tile.y >= 0 && tile.y < MapSize;
}

/// The first claimant of each light: heroes, then monsters, missiles and objects. Only the lights of
/// `wanted` (bit i: light i) are read: once each of them has its owner, the monster and object tables are
/// not walked (their claims could change no owner read). The missiles are walked always, for their ids.
std::array<LightOwner, MaxLights> MapLightOwners(uint32_t wanted)
{
	static_assert(MaxLights <= 32);
	std::array<LightOwner, MaxLights> owners {};
	uint32_t unclaimed = wanted;
	const auto claim = [&](int light, LightOwner owner) {
		// The first claim wins, since a later one finds the id already set; an index out of range,
		// such as a negative one, is ignored.
		if (light >= 0 && light < MaxLights && owners[light].id == 0) {
			owners[light] = owner;
			unclaimed &= ~(uint32_t { 1 } << light);
		}
	};
	for (size_t i = 0; i < PlayerTable.size(); ++i) {
		const Player &player = PlayerTable[i];
		if (player._pActive && IsPlayerOnActiveLevel(player))
			claim(player._pLightId, { HostEntityId(KindHero, static_cast<uint32_t>(i + 1)) });
	}
	for (size_t i = 0; unclaimed != 0 && i < ActiveMonsterCount && i < ActiveMonsters.size(); ++i) {
		const uint32_t index = ActiveMonsters[i];
		if (index < Monsters.size())
			claim(Monsters[index].lightId, { HostEntityId(KindMonster, index + 1) });
	}
	for (const MissileRecord &missile : Missiles)
		claim(missile.lightId, { HostEntityId(KindMissile, StableMissileId(missile)), &missile });
	for (int i = 0; unclaimed != 0 && i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i) {
		const int32_t index = ActiveObjects[i];
		if (index < 0 || index >= MaxObjects)
			continue;
		const ObjectRecord &object = Objects[index];
		if (object.type < 0 || static_cast<size_t>(object.type) >= ObjectDataTable.size())
			continue;
		const bool hasLight = object.type == OBJ_FLAMEHOLE
		    || (ObjectDataTable[static_cast<size_t>(object.type)].hasFlag(ObjectLight) && object.lit);
		const int light = object.lightId;
		if (!hasLight || light < 0 || light >= MaxLights)
			continue;
		const LightRecord &l = Lights[light];
		// The light must lie on the object's own tile. An object whose `lightId` names a light
		// that sits elsewhere would otherwise claim one that is not its own.
		if (l.tile.x != object.position.x || l.tile.y != object.position.y)
			continue;
		claim(light, { HostEntityId(KindObject, static_cast<uint32_t>(index + 1)), nullptr, true });
	}
	return owners;
}

std::array<uint8_t, 3> ColourOf(const LightOwner &owner)
{
	if (owner.missile != nullptr) {
		const auto id = static_cast<size_t>(owner.missile->missileId);
		if (id < MissileDataTable.size()) {
			switch (MissileDataTable[id].damageType()) {
			case DamageType::Fire: return { 255, 140, 50 };
			case DamageType::Lightning: return { 120, 170, 255 };
			case DamageType::Magic: return { 190, 120, 255 };
			default: break;
			}
		}
		return { 242, 219, 178 };
	}
	if (owner.object)
		return { 255, 170, 90 };
	return { 242, 219, 178 };
}

/// The fixed light of an object type on the Survivors sector map: colour and radius; none for others.
bool SurvivorsObjectLight(const ObjectRecord &object, std::array<uint8_t, 3> &colour, float &radius)
{
	switch (object.type) {
	case 0:
	case 3: colour = { 255, 165, 85 }, radius = 7.5F; return true;
	case 8:
	case 9: colour = { 255, 180, 100 }, radius = 5.5F; return true;
	case 59:
	case 60:
		// These two types shine only while `selectionRegion` is non-zero. On false the outputs are
		// left untouched, so the caller has to test the result before using them.
		if (object.selectionRegion == 0)
			return false;
		colour = { 120, 160, 255 }, radius = 4.0F;
		return true;
	case 65: colour = { 255, 170, 90 }, radius = 6.5F; return true;
	default: return false;
	}
}

} // namespace

void BeginMissileIdPass()
{
	missileIds.seen.clear();
}

uint32_t StableMissileId(const MissileRecord &missile)
{
	const MissileKey key = KeyOf(missile);
	// A second request in one pass gets the same id, even for a missile first met in this pass and
	// so not yet in `ids`.
	if (auto it = missileIds.seen.find(key); it != missileIds.seen.end())
		return it->second;
	uint32_t id = 0;
	if (auto it = missileIds.ids.find(key); it != missileIds.ids.end()) {
		id = it->second;
	} else {
		// Runs from 1 to 0xFFFFFF and then starts at 1 again: 0xFFFFFF % 0xFFFFFF + 1 = 1. Zero is
		// never given out, and the value fits the 24 bits below the kind.
		missileIds.counter = missileIds.counter % MissileIdLimit + 1;
		id = missileIds.counter;
	}
	missileIds.seen.emplace(key, id);
	return id;
}

void EndMissileIdPass()
{
	// The missiles met become the known ones; a key not asked for in this pass stays behind in the
	// old map and is cleared with it.
	std::swap(missileIds.ids, missileIds.seen);
	missileIds.seen.clear();
}

void ResetMissileIds()
{
	missileIds = MissileIds {};
}

void AppendFrameLights(std::vector<HostLight> &lights)
{
	// The lights listed, whose owners are read.
	const auto listed = [](int index) {
		if (index < 0 || index >= MaxLights)
			return false;
		const LightRecord &light = Lights[index];
		return !light.removalPending && light.radius != 0 && IsOnMap({ light.tile.x, light.tile.y });
	};
	// Bit i stands for light i, not for place i in the active list. `listed` has already bounded
	// the index, so the shift stays below 32.
	uint32_t wanted = 0;
	for (int i = 0; i < std::clamp(ActiveLightCount, 0, MaxLights); ++i) {
		if (listed(ActiveLights[i]))
			wanted |= uint32_t { 1 } << ActiveLights[i];
	}
	const std::array<LightOwner, MaxLights> owners = MapLightOwners(wanted);
	const bool sectorMap = HasSurvivorsSectorMap();
	for (int i = 0; i < std::clamp(ActiveLightCount, 0, MaxLights); ++i) {
		const int index = ActiveLights[i];
		if (!listed(index))
			continue;
		const LightRecord &light = Lights[index];
		const LightOwner &owner = owners[index];
		// The loop over the objects below adds their fixed lights; sending the table's as well
		// could light one object twice.
		if (sectorMap && owner.object)
			continue;
		HostLight out {};
		// Offsets are eighths of a tile, and 0.5 moves to the tile's centre: tile 10 with offset 4
		// gives 10 + 0.5 + 0.5 = 11.0. The map's y becomes the host's z.
		out.x = static_cast<float>(light.tile.x) + static_cast<float>(light.offsetX) / 8.0F + 0.5F;
		out.z = static_cast<float>(light.tile.y) + static_cast<float>(light.offsetY) / 8.0F + 0.5F;
		out.height = GroundHeightAt(out.x, out.z) + (owner.missile != nullptr ? 0.5F : 0.6F);
		out.radius = static_cast<float>(light.radius);
		const std::array<uint8_t, 3> colour = ColourOf(owner);
		out.red = colour[0], out.green = colour[1], out.blue = colour[2];
		// A light nobody claimed is still sent, with `owned` and `owner` both 0.
		out.owned = owner.id != 0 ? 1 : 0;
		out.owner = owner.id;
		lights.push_back(out);
	}
	if (!sectorMap)
		return;
	for (int i = 0; i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i) {
		const int32_t index = ActiveObjects[i];
		if (index < 0 || index >= MaxObjects)
			continue;
		const ObjectRecord &object = Objects[index];
		std::array<uint8_t, 3> colour {};
		float radius = 0;
		if (object.deleteFlag || object.breakState == -1 || !IsOnMap(object.position) || !SurvivorsObjectLight(object, colour, radius))
			continue;
		HostLight out {};
		out.x = static_cast<float>(object.position.x) + 0.5F;
		out.z = static_cast<float>(object.position.y) + 0.5F;
		out.height = GroundHeightAt(out.x, out.z) + 0.6F;
		out.radius = radius;
		out.red = colour[0], out.green = colour[1], out.blue = colour[2];
		// Table lights carry 0 or 1 here; 3 sets these fixed lights apart from them.
		out.owned = 3;
		out.owner = HostEntityId(KindObject, static_cast<uint32_t>(index + 1));
		lights.push_back(out);
	}
}

} // namespace morvellian
