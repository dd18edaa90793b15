#include "game/world_bridges.hpp"

#include "game/install_unless_held.hpp"
#include "game/world_services_bridge.hpp"

#include <cstring>

#include "levels/level_services.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster_services.hpp"
#include "objects/object.hpp"
#include "quests/quests.hpp"

namespace morvellian {

namespace {

class ObjectAwareLevelServices : public LevelServices {
public:
	int SpawnObject(int type, Point tile) override
	{
		const DungeonObject *object = morvellian::SpawnObject(type, tile);
		return object != nullptr ? ObjectIndexOf(*object) : -1;
	}

	bool HasObjectAt(Point tile) override { return FindObjectAtTile(tile, true) != nullptr; }

	void MarkBookstandRead(int object) override
	{
		if (object < 0 || object >= MaxObjects)
			return;
		Objects[object].frame += 2;
		Objects[object].selectionRegion = 0;
	}

	void ClearWorldTileMaps() override { std::memset(ObjectMap, 0, sizeof(ObjectMap)); }

	// A set piece's monsters get their sprites from the one monster-graphics loader.
	std::expected<void, std::string> LoadLevelMonsterGraphics() override { return GetMonsterServices().LoadMonsterGraphics(); }
};

class WorldAwareMonsterServices : public MonsterServices {
public:
	std::optional<TileObject> ObjectOnTile(Point tile) override
	{
		const DungeonObject *object = FindObjectAtTile(tile, true);
		if (object == nullptr)
			return std::nullopt;
		return TileObject { object->solid, object->isDoor, object->missilesPass };
	}

	void CheckQuestKill(Monster &monster, bool send) override { morvellian::CheckQuestKill(monster, send); }

	bool SpawnMonsterMissile(Monster &monster, Point from, Point to, int direction, int missile, int damage) override
	{
		return SpawnMissile(from, to, direction, static_cast<MissileID>(missile), TargetKind::Players,
		           static_cast<int>(MonsterIndexOf(monster)), damage, 0)
		    != nullptr;
	}
};

ObjectAwareLevelServices levelBridge;
WorldAwareMonsterServices monsterBridge;

} // namespace

void InstallWorldBridges()
{
	InstallUnlessHeld(SetLevelServices, static_cast<LevelServices &>(levelBridge));
	InstallUnlessHeld(SetMonsterServices, static_cast<MonsterServices &>(monsterBridge));
	InstallWorldServicesBridge();
}

} // namespace morvellian
