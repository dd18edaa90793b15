#include "game/level_delta_world.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "automap/automap.hpp"
#include "engine/random.hpp"
#include "floor/floor_items.hpp"
#include "game/remote_commands.hpp"
#include "game/world_command_services.hpp"
#include "levels/level_grids.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/monster_references.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/summons.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/monster_sync.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "objects/object_state.hpp"
#include "players/player.hpp"
#include "view/animation.hpp"
#include "world/quest_data.hpp"
#include "view/lighting.hpp"

namespace morvellian {

namespace {

static_assert(sizeof(AutomapView) == DeltaAutomapSize);

/// The golem holding tiles: a monster there is not on the map.
bool IsHoldingTile(Point tile)
{
	return tile.y == 0 && (tile.x == 0 || tile.x == 1);
}

} // namespace

uint8_t LocalLevelDeltaIndex()
{
	return static_cast<uint8_t>(OnSetLevel ? CurrentLevel + 25 : CurrentLevel);
}

uint8_t GetMultiplayerLevelIndex(const Player &player)
{
	return static_cast<uint8_t>(player._pOnSetLevel ? player.plrlevel + 25 : player.plrlevel);
}

void RecordLevelLeft(LevelDeltaStore &store, uint8_t level)
{
	if (level == 0) {
		// The town is made anew on every visit.
		LevelSeeds.seeds[0] = NextLocalRandom();
		return;
	}
	DeltaLevel &delta = store.GetDeltaLevel(level);
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		const Monster &monster = Monsters[index];
		if (monster.life == 0)
			continue;
		DeltaMonster &entry = delta.monsters[index];
		entry.x = static_cast<uint8_t>(monster.position.tile.x);
		entry.y = static_cast<uint8_t>(monster.position.tile.y);
		entry.enemy = static_cast<uint8_t>(EncodeMonsterEnemy(monster));
		entry.hitPoints = monster.life;
		entry.activeTicks = monster.alertTicks;
		entry.whoHit = monster.hitByPlayers;
	}
	std::array<uint8_t, DeltaAutomapSize> explored;
	std::memcpy(explored.data(), AutomapView, explored.size());
	store.SetLocalLevel(level, explored);
}

void ApplyLevelEntered(LevelDeltaStore &store, uint8_t level)
{
	DeltaLevel &delta = store.GetDeltaLevel(level);
	if (level != 0) {
		// The monsters spawned while the level ran come out in their records first (at the golem holding
		// tile); their entries below put them where they stand.
		for (const auto &[index, spawned] : delta.spawnedMonsters)
			RespawnMonsterFromDelta(spawned.typeIndex, index, spawned.seed, spawned.golemOwner, spawned.golemSpellLevel);
		// Moved, hurt and killed monsters first, so that no one stands on another's new tile yet.
		for (std::size_t i = 0; i < DeltaMonsterCount; ++i) {
			const DeltaMonster &entry = delta.monsters[i];
			if (entry.x >= DeltaMapSize || entry.y >= DeltaMapSize || entry.hitPoints < 0)
				continue;
			Monster &monster = Monsters[i];
			const Point tile { entry.x, entry.y };
			RemoveMonsterFromMap(monster);
			monster.position.tile = monster.position.future = monster.position.old = { entry.x, entry.y };
			ActorPositionClearOffsets(monster.position);
			if (monster.lightId != NoLight)
				ChangeLightPosition(monster.lightId, tile);
			monster.life = entry.hitPoints;
			monster.hitByPlayers = entry.whoHit;
			if (entry.hitPoints != 0)
				continue;
			constexpr uint8_t NoCorpseAi = 27;
			if (monster.ai != NoCorpseAi) {
				const uint8_t corpse = monster.isUnique() ? monster.corpseKind : monster.type().corpseKind;
				GetMonsterServices().AddCorpse(tile, static_cast<uint8_t>(corpse | (monster.facing << 5)));
			}
			monster.finished = 1;
			// Its pack loses it: minions leashed to a dead leader go free, a leader counts one minion less.
			UpdateMonsterRelations(monster);
		}
		for (std::size_t i = 0; i < DeltaMonsterCount; ++i) {
			const DeltaMonster &entry = delta.monsters[i];
			if (entry.x >= DeltaMapSize || entry.y >= DeltaMapSize || entry.hitPoints <= 0)
				continue;
			Monster &monster = Monsters[i];
			const Point tile { entry.x, entry.y };
			if (CanMonsterTargetEnemy(i, entry.enemy))
				SetMonsterEnemyId(monster, entry.enemy);
			if (!IsHoldingTile(tile))
				SetMonsterMapCell(monster, tile, false);
			if (monster.type().typeId == MT_GOLEM) {
				// A golem takes its step toward its enemy at once, as a golem of a player.
				GolemAiStep(monster);
				monster.flags |= MFLAG_TARGETS_MONSTER | MFLAG_GOLEM;
			} else {
				StartMonsterStand(monster, monster.facing);
			}
			monster.alertTicks = entry.activeTicks;
		}
		if (const std::array<uint8_t, DeltaAutomapSize> *explored = store.FindLocalLevel(level))
			std::memcpy(AutomapView, explored->data(), explored->size());
		else
			std::memset(AutomapView, 0, sizeof(AutomapView));
		// Doors and objects as they were left: an entry with no object at its tile, or with no object
		// command, is forgotten; then the wall traps of objects already opened are spent.
		for (auto entry = delta.objects.begin(); entry != delta.objects.end();) {
			DungeonObject *object = FindObjectAtTile({ entry->first & 0xFF, entry->first >> 8 }, true);
			if (object == nullptr || entry->second < CmdOpenDoor || entry->second > CmdBreakObject) {
				entry = delta.objects.erase(entry);
				continue;
			}
			ApplyStoredObjectChange(*object, entry->second);
			++entry;
		}
		for (int i = 0; i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i) {
			DungeonObject &trap = Objects[static_cast<std::size_t>(ActiveObjects[static_cast<std::size_t>(i)])];
			if (trap.type == OBJ_TRAPL || trap.type == OBJ_TRAPR)
				(void)ResyncObjectState(trap);
		}
	}
	// Items others took are gone from the floor, and those players put down lie there (the town's too).
	// The puts come after every take and by tile, not in the order of their entries: a machine's entries
	// take the free places in the order its puts and pick-ups were recorded, which differs between machines,
	// and the floor slots the puts land in would differ with it.
	std::vector<const DeltaItem *> puts;
	for (const DeltaItem &entry : delta.items) {
		if (entry.state() == DeltaItemTaken) {
			const int found = FindGroundItemIndex(entry.seed(), static_cast<int16_t>(entry.baseIndex()), entry.creationFlags());
			if (found >= 0)
				RemoveFloorItem(FloorItems.ActiveFloorItems[found]);
		} else if (entry.state() == DeltaItemPut) {
			puts.push_back(&entry);
		}
	}
	std::ranges::stable_sort(puts, [](const DeltaItem *a, const DeltaItem *b) { return std::pair { a->y(), a->x() } < std::pair { b->y(), b->x() }; });
	for (const DeltaItem *entry : puts)
		(void)DropPackedItem({ entry->x(), entry->y() }, PackedItemOf(entry->bytes));
}

void RecordQuestDeltas(LevelDeltaStore &store)
{
	for (std::size_t id = 0; id < store.quests.size(); ++id) {
		const Quest *quest = FindQuest(static_cast<int>(id));
		if (quest != nullptr && store.questTakesPart[id])
			store.quests[id] = { quest->state, static_cast<uint8_t>(quest->logged ? 1 : 0), quest->progress1, quest->progress2, static_cast<uint16_t>(quest->message) };
	}
}

void LoadPortalsAndQuests(const LevelDeltaStore &store)
{
	for (std::size_t slot = 0; slot < store.portals.size(); ++slot) {
		const DeltaPortal &portal = store.portals[slot];
		if (!portal.empty())
			SetPortalRecord(static_cast<int>(slot), true, { portal.x, portal.y }, portal.level, portal.levelType, portal.setLevel != 0);
	}
	for (std::size_t id = 0; id < store.quests.size(); ++id) {
		const DeltaQuest &delta = store.quests[id];
		Quest *quest = FindQuest(static_cast<int>(id));
		if (quest == nullptr || !store.questTakesPart[id] || delta.state == 0xff)
			continue;
		quest->state = delta.state;
		quest->logged = delta.logged != 0;
		quest->progress1 = delta.var1;
		quest->progress2 = delta.var2;
		quest->message = static_cast<int16_t>(delta.message);
	}
}

std::vector<MonsterSyncEntry> LocalMonsterSync()
{
	std::vector<MonsterSyncEntry> entries;
	const Player *local = LocalPlayer();
	if (local == nullptr || local->_pChangingLevel || CurrentLevel == 0)
		return entries;
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		const Monster &monster = Monsters[index];
		if (index >= DeltaMonsterCount || monster.life <= 0)
			continue;
		MonsterSyncEntry entry;
		entry.monster = static_cast<uint8_t>(index);
		entry.x = static_cast<uint8_t>(monster.position.tile.x);
		entry.y = static_cast<uint8_t>(monster.position.tile.y);
		entry.enemy = static_cast<uint8_t>(EncodeMonsterEnemy(monster));
		const int dx = std::abs(monster.position.tile.x - monster.enemyTile.x);
		const int dy = std::abs(monster.position.tile.y - monster.enemyTile.y);
		entry.enemyDistance = static_cast<uint8_t>(std::max(dx, dy));
		entry.hitPoints = monster.life;
		entry.whoHit = monster.hitByPlayers;
		entries.push_back(entry);
	}
	std::sort(entries.begin(), entries.end(), [](const MonsterSyncEntry &a, const MonsterSyncEntry &b) { return a.monster < b.monster; });
	return entries;
}

void InstallLevelDeltaWorld()
{
	SetLevelDeltaWorld({ LocalLevelDeltaIndex, RecordLevelLeft, ApplyLevelEntered, LocalMonsterSync, RecordQuestDeltas, LoadPortalsAndQuests });
}

} // namespace morvellian
