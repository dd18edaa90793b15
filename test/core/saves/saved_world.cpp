/*
 * Sets up a running game in the global state that the save code reads, and gives tests access to
 * single files of the archive it writes. The constructor must come first: it installs the sample
 * tables and the save hooks and places the hero. Populate then derives items, quests, monsters and
 * maps from one seed, so equal seeds build equal worlds. Saving is left to the test, after which
 * File and ReplaceFile work on the current slot's archive. Because the state is global, the
 * destructor clears much of it again, and two worlds must not exist at once.
 */
#include "core/saves/saved_world.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/objects/object_world.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "saves/game_file.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/save_games.hpp"
#include "saves/save_stream.hpp"
#include "saves/world_state.hpp"
#include "utils/file_util.hpp"
#include "view/lighting.hpp"
#include "world/world_ids.hpp"

namespace morvellian::test {

// The monster world is given level 1 when the town is asked for. The level member keeps the 0, and
// Populate goes by that.
SavedWorld::SavedWorld(uint8_t level)
    : monsters(level == 0 ? 1 : level)
    , level(level)
{
	CurrentSaveNumber = 0;
	SetSaveFileOverride(std::nullopt);
	InstallSampleMissileTables();
	InstallSampleObjectTable();
	// The level stays as it stands; the load's release of the level data drops the missiles, as a level build would.
	InstallSaveGames({ [] { Missiles.clear(); }, [](bool) -> SaveResult { return {}; }, nullptr });
	CurrentLevel = level;
	CurrentLevelType = GetDungeonTypeForLevel(level);
	OnSetLevel = false;
	Player &hero = items.player();
	hero.plrlevel = level;
	// All three positions are the same tile, so the hero stands still, and the player map cell set
	// below agrees with them.
	hero.position.tile = hero.position.future = hero.position.old = { 30, 30 };
	ClearPlayerMap();
	SetPlayerMapCell(hero, { 30, 30 }, false);
	// The save counts and the save flag both follow the running edition, so the world is saved and
	// loaded as a game of that edition.
	SetSaveEditionCounts(ExpansionActive);
	ExpansionSaveFlag = ExpansionActive;
}

SavedWorld::~SavedWorld()
{
	Missiles.clear();
	ClearFloorItems();
	ClearObjects();
	Quests = {};
	TownPortals = {};
	Automap = {};
	PremiumStore = {};
	Stash.Reset();
	SetSaveServices(nullptr);
	SetSaveFileOverride(std::nullopt);
}

void SavedWorld::Populate(uint32_t seed, int missiles)
{
	Player &hero = items.player();
	hero._pEquipment[4] = GenerateSampleItem(SampleItem::Sabre, seed, 5);
	hero._pInventory[0] = GenerateSampleItem(SampleItem::Ring, seed + 1, 5);
	hero._pNumInv = 1;
	hero._pInvGrid[30] = 1;
	hero._pBelt[0] = GenerateSampleItem(SampleItem::Heal, seed + 2, 1);
	hero._pLightId = AddLight({ 30, 30 }, 6);
	RecalculatePlayerItems(hero, false);
	// The derived animation counts as a running game keeps them (a load derives them again).
	SetPlayerAnimationFrames(hero);
	// A game started in the classic edition marks its hero so.
	hero._pAltTown = !ExpansionActive;
	for (int i = 0; i < 6; ++i) {
		// The values are derived from the index so that the records differ and a mixed-up order
		// shows. Quest 2, for example, starts 2, 2, 3, 12, 22, and it alone has 2 where the others
		// have 255.
		Quests[i] = QuestRecord { static_cast<uint8_t>(i), static_cast<uint8_t>(i % 4), static_cast<uint8_t>(i + 1), 10 + i, 20 + i,
			static_cast<uint8_t>(i == 2 ? 2 : 255), static_cast<uint8_t>(i), i % 2 == 0, static_cast<int16_t>(40 + i), 1, 2 };
	}
	TownPortals[0] = TownPortalRecord { true, 25, 26, level, static_cast<int8_t>(GetDungeonTypeForLevel(level)), false };
	LevelSeeds.seeds[3] = seed * 7;
	LevelSeeds.optionalSeeds[4] = seed * 11;
	Automap.explored[5][6] = 4;
	Automap.scale = 75;
	PremiumStore.count = 2;
	PremiumStore.items[1] = GenerateSampleItem(SampleItem::Buckler, seed + 3, 3);

	ClearFloorItems();
	for (int i = 0; i < 4; ++i) {
		const uint8_t slot = static_cast<uint8_t>(10 + 3 * i);
		Item &item = FloorItems.items[slot];
		item = GenerateSampleItem(i == 0 ? SampleItem::Gold : SampleItem::Cap, seed + 10 + i, 2);
		if (i == 0)
			item.value = 250;
		item.position = { 40 + i, 42 };
		// The active list stays a permutation of all slots, with the used ones in front. For slot
		// 10 the first swap gives active[0] = 10 and active[10] = 0. This relies on active[slot]
		// still holding slot, which is so because the slots 10, 13, 16 and 19 lie behind the
		// filled front part.
		std::swap(FloorItems.active[FloorItems.activeCount], FloorItems.active[slot]);
		++FloorItems.activeCount;
		// The map stores the slot plus one, 11 for slot 10, which leaves 0 for a tile without an
		// item.
		FloorItems.map[item.position.x][item.position.y] = static_cast<uint8_t>(slot + 1);
	}
	// The town has none of what follows: monsters, objects, missiles and light maps are filled for
	// dungeon levels only.
	if (level == 0)
		return;

	ASSERT_TRUE(monsters.Populate(seed));
	ClearObjects();
	for (int i = 0; i < 5; ++i)
		ASSERT_NE(SpawnObject(i % 2 == 0 ? OBJ_CHEST1 : OBJ_BARREL, { 50 + 2 * i, 60 }), nullptr);
	Missiles.clear();
	for (int i = 0; i < missiles; ++i) {
		Missile missile;
		missile.missileId = i % 3 == 0 ? MissileID::Arrow : MissileID::Firebolt;
		// Missiles fill rows of 40 tiles, so each has a tile of its own. Number 45 is an arrow at
		// { 25, 21 } with velocity { 135, -45 }.
		missile.position.tile = { static_cast<uint8_t>(20 + i % 40), static_cast<uint8_t>(20 + i / 40) };
		missile.position.velocity = { i * 3, -i };
		missile.range = 100 + i;
		missile.source = 0;
		missile.spellLevel = i;
		Missiles.push_back(missile);
	}
	UpdateMissileTileFlags();
	for (int x = 0; x < 112; ++x) {
		for (int y = 0; y < 112; ++y) {
			PreLightMap[x][y] = static_cast<uint8_t>((x + y) % 16);
			CorpseMap[x][y] = (x * y) % 97 == 3 ? 0x21 : 0;
		}
	}
	// The light list is processed after this copy, so the hero's light is worked into the prepared
	// map and not overwritten by it.
	std::memcpy(LightMap, PreLightMap, sizeof(LightMap));
	// The light list as a running game's last tick left it: the hero's light moved with the hero.
	ChangeLightPosition(items.player()._pLightId, { 30, 30 });
	ProcessLightList();
	VisionActive[0] = true;
	for (int step = 0; step < 2; ++step)
		ChangeVisionPosition(0, { 30, 30 });
	ProcessVisionList();
}

std::optional<std::vector<uint8_t>> SavedWorld::File(const std::string &name) const
{
	SaveFileReader reader(OpenSaveArchive(CurrentSaveNumber), name);
	if (!reader.IsValid())
		return std::nullopt;
	return std::vector<uint8_t>(reader.Data(), reader.Data() + reader.Size());
}

void SavedWorld::ReplaceFile(const std::string &name, const std::vector<uint8_t> &plain) const
{
	MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(CurrentSaveNumber, "")).c_str(), true);
	WriteEncodedFile(writer, name, plain.data(), plain.size());
	writer.CloseMpqWriter();
}

} // namespace morvellian::test
