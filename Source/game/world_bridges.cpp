/*
 * Connects the level, monster and gameplay service interfaces to the game's real objects,
 * monsters, items, player and demo functions. Each bridge class overrides service calls and
 * forwards them, converting plain numbers to the game's enums and pointers to indexes on the way.
 * The state they work on is the game's global tables, not members of the bridges.
 * InstallWorldBridges has to run before code that relies on these services reaches the real world.
 */
#include "game/world_bridges.hpp"

#include "game/install_unless_held.hpp"
#include "game/world_services_bridge.hpp"
#include "hud/experience_bar.hpp"
#include "hud/monster_health_bar.hpp"
#include "hud/player_messages.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "controls/input_mode.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "game/demo_playback.hpp"
#include "game/key_actions.hpp"
#include "game/pad_actions.hpp"
#include "engine/gameplay_services.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/dun_piece.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/set_levels.hpp"
#include "levels/themes.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/monster_services.hpp"
#include "game/game_loop.hpp"
#include "objects/door_operations.hpp"
#include "objects/map_changes.hpp"
#include "objects/object_state.hpp"
#include "objects/object.hpp"
#include "objects/set_piece_objects.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "quests/quests.hpp"

namespace morvellian {

namespace {

// Serves the level builders, which name things by tile and plain number. Several methods share a
// name with the free function they call; the namespace prefix there is needed, as the bare name
// would find the method itself.
class ObjectAwareLevelServices : public LevelServices {
public:
	// The device the interface follows (1 keyboard and mouse, 2 a pad, 3 the touch pad); before any input the
	// mouse, as for the cursor spells.
	uint8_t ActiveInputDevice() override
	{
		return ActiveInputMode == InputDeviceKind::None ? static_cast<uint8_t>(InputDeviceKind::KeyboardAndMouse) : static_cast<uint8_t>(ActiveInputMode);
	}

	int SpawnObject(int type, Point tile) override
	{
		const DungeonObject *object = morvellian::SpawnObject(type, tile);
		// The builders get the object's index, or -1 when none was spawned, so index 0 is a valid
		// object.
		return object != nullptr ? ObjectIndexOf(*object) : -1;
	}

	bool IsObjectAtTile(Point tile) override { return FindObjectAtTile(tile, true) != nullptr; }

	void MarkBookstandRead(int object) override
	{
		if (object < 0 || object >= MaxObjects)
			return;
		// Moves the object two frames on from where it is, so a second call would move it again.
		// With its selection region at zero there is no part left to select.
		Objects[object].frame += 2;
		Objects[object].selectionRegion = 0;
	}

	// A new level's monsters are placed on an empty monster map: a cell left from the level before would
	// block its tile for walking and name a monster that is elsewhere.
	void ClearWorldTileMaps() override
	{
		std::memset(ObjectMap, 0, sizeof(ObjectMap));
		ClearMonsterMap();
	}

	// The monsters of theme rooms.
	std::vector<LevelMonsterTypeInfo> LevelMonsterTypes() override
	{
		std::vector<LevelMonsterTypeInfo> types;
		// The smaller of the count and the array's size bounds the loop, so no slot past the array
		// is read.
		const size_t count = std::min(LevelMonsterTypeCount, morvellian::LevelMonsterTypes.size());
		for (size_t slot = 0; slot < count; ++slot)
			types.push_back({ morvellian::LevelMonsterTypes[slot].typeId, morvellian::LevelMonsterTypes[slot].placement });
		return types;
	}
	void SpawnMonster(Point tile, int direction, int levelMonsterType) override
	{
		// A negative type means no monster. It has to be caught before the cast, which would turn
		// -1 into a huge index.
		if (levelMonsterType >= 0)
			morvellian::SpawnMonster(tile, direction, static_cast<size_t>(levelMonsterType), true);
	}
	bool HasMonsterAt(Point tile) override { return FindMonsterAtTile(tile) != nullptr; }
	void SpawnSkeletonAt(Point tile) override { SpawnSkeletonNear(tile); }

	// The floor items of theme rooms.
	bool HasFloorItemAt(Point tile) override { return FloorItemSlotAt(tile) >= 0; }
	void SpawnRandomItemAt(Point tile, bool onlyGood) override { morvellian::SpawnRandomItemAt(tile, onlyGood, false, false); }
	void SpawnGoldAt(Point tile) override { SpawnRandomItemOfType(tile, false, ItemType::Gold, -1, false, false, false); }
	// Works on the last entry of the active list, so it belongs straight after the gold was
	// spawned: an item appended in between would be looked at instead. An empty list or a last
	// item that is not gold is left alone.
	void HalveLastGoldPile() override
	{
		if (FloorItems.ActiveFloorItemCount == 0)
			return;
		Item &item = ActiveFloorItem(FloorItems.ActiveFloorItemCount - 1);
		if (!item.isGold())
			return;
		// The halving rounds down but never reaches zero: 75 becomes 37, and 1 stays 1. The cursor
		// is set afterwards because it has to go with the new value.
		item.value = std::max(1, item.value / 2);
		SetGoldItemCursor(item);
	}

	void LinkObjectToMapArea(Point tile, Point first, Point last, int linkId) override
	{
		// The bounds test comes before the map is read. A zero cell holds no object and ends the
		// call.
		if (!InObjectMap(tile) || ObjectMap[tile.x][tile.y] == 0)
			return;
		// A cell holds the object's index plus one, and its sign does not matter here: 5 and -5
		// both lead to object 4.
		DungeonObject &object = Objects[static_cast<std::size_t>(std::abs(ObjectMap[tile.x][tile.y]) - 1)];
		// The first four parameters hold the area's two corners, and the seventh holds the link
		// id.
		object.param1 = first.x;
		object.param2 = first.y;
		object.param3 = last.x;
		object.param4 = last.y;
		object.param7 = linkId;
	}

	// A set map's or set piece's monsters and objects from its layers.
	std::expected<void, std::string> PlaceDunMonsters(const DunPiece &piece, Point offset) override { return PlaceSetPieceMonsters(piece, offset); }
	std::expected<void, std::string> PlaceDunObjects(const DunPiece &piece, Point offset) override { return LoadSetMapObjects(piece, offset); }

	// A set piece's monsters get their sprites from the one monster-graphics loader.
	std::expected<void, std::string> LoadLevelMonsterGraphics() override { return GetMonsterServices().LoadMonsterGraphics(); }

	// The local hero as the triggers read it, and the level change a trigger starts.
	LocalPlayerState LocalPlayer() override
	{
		// Starts from the base class's state and overwrites three fields from the hero. Without a
		// local player the base values stand.
		LocalPlayerState state = LevelServices::LocalPlayer();
		if (const Player *hero = morvellian::LocalPlayer(); hero != nullptr) {
			state.characterLevel = hero->_pLevel;
			state.mode = static_cast<uint8_t>(hero->_pMode);
			state.tile = { hero->position.tile.x, hero->position.tile.y };
		}
		return state;
	}
	void StartNewLevel(int kind, int level) override
	{
		// The number must be a value of LevelChangeEvent, as it is cast without a check. Without a
		// local player the request is dropped.
		if (Player *hero = morvellian::LocalPlayer(); hero != nullptr)
			StartNewLvl(*hero, static_cast<LevelChangeEvent>(kind), level);
	}
};

/// One live event for the replay's own keys: the host's queued input when embedded, else SDL's queue.
bool PollLiveEvent(SDL_Event &event)
{
	if (EmbeddedFlag)
		return PollHostEvent(&event);
	// SDL's queue is polled only once its event system is up; before that the answer is that there
	// is no event.
	return SDL_WasInit(SDL_INIT_EVENTS) != 0 && SDL_PollEvent(&event) != 0;
}

/// Level creation's triggers and theme rooms, and the hero's trigger check each tick, reach the level
/// builders (levels/triggers, levels/themes) in the order level creation calls them. The demo hooks and
/// the event poll reach the demo player and recorder (game/demo_playback).
class LevelBuildingGameplayServices : public GameplayServices {
public:
	/// No key or button stays pressed across handlers: the held ones are released first.
	EventHandler SetEventHandler(EventHandler handler) override
	{
		// The release comes before the swap, so it runs while the outgoing handler is still
		// installed.
		ReleaseHeldInputActions();
		ReleaseAllPadActions();
		return GameplayServices::SetEventHandler(handler);
	}
	// Takes the next event from the demo during playback and from the base class otherwise. Both
	// ways end in the same recording step.
	bool FetchMessage(SDL_Event *event, uint16_t *modState) override
	{
		bool taken;
		if (morvellian::IsDemoActive()) {
			*modState = 0;
			// The modifier state is cleared first, so it has a defined value even if the replay
			// does not set it. PollLiveEvent is passed along so that real keys can still reach the
			// replay.
			taken = FetchDemoEvent(*event, *modState, PollLiveEvent);
		} else {
			taken = GameplayServices::FetchMessage(event, modState);
		}
		// An event is recorded only when one was taken and its type is not 0, so idle polls leave
		// no trace in the recording.
		if (taken && event->type != 0 && morvellian::IsDemoRecording())
			RecordMessage(*event, *modState);
		return taken;
	}
	std::optional<std::string> InitDemoPlayback(int32_t number, bool timedemo) override { return InitPlayBack(number, timedemo); }
	void SetDemoRecording(int32_t number, bool createReference) override { InitRecording(number, createReference); }
	bool IsDemoActive() override { return morvellian::IsDemoActive(); }
	bool IsDemoRecording() override { return morvellian::IsDemoRecording(); }
	// Playback and recording both run on the demo's clock. Reading SDL's clock in one of them
	// would let the times of a replay drift from those of its recording.
	uint32_t GetGameTicks() override { return morvellian::IsDemoActive() || morvellian::IsDemoRecording() ? GetDemoClock() : SDL_GetTicks(); }
	void ApplyDemoSettings() override { OverrideOptions(); }
	void NotifyGameLoopStart() override { morvellian::NotifyGameLoopStart(); }
	void NotifyGameLoopEnd() override { morvellian::NotifyGameLoopEnd(); }
	bool GetRunGameLoop(bool &drawFrame, bool &processInput) override { return morvellian::GetRunGameLoop(drawFrame, processInput); }
	void RecordGameLoopResult(bool runGameLoop) override { morvellian::RecordGameLoopResult(runGameLoop); }
	bool HostActsAllowed() override { return morvellian::HostActsAllowed(); }
	void RecordHostAct(const DemoMessage &message, bool changedState) override { morvellian::RecordHostAct(message, changedState); }

	void SetupLevelTriggers(int8_t levelType) override
	{
		(void)levelType; // the builder reads the current level type
		BuildLevelTriggers();
	}
	// Rooms are selected first, then protected and at last populated. HoldThemes and CreateThemes
	// both only protect them; the filling is left to CreateThemeRooms.
	void InitThemes() override { SelectThemeRooms(); }
	void HoldThemes() override { ProtectThemeRooms(); }
	void CreateThemes() override { ProtectThemeRooms(); }
	void CreateThemeRooms() override { PopulateThemeRooms(); }
	void ProcessHeroTriggers() override { ActivateTriggerUnderPlayer(); }
	std::expected<void, std::string> LoadSetMap() override { return BuildSetLevel(); }
	void AddPlayerMessageTimed(std::string_view text, uint32_t flags) override
	{
		// The message goes to the base class as well as to the message display, and the flags
		// cross the interface as a plain number that is cast back here.
		GameplayServices::AddPlayerMessageTimed(text, flags);
		morvellian::AddPlayerMessageTimed(text, static_cast<UiFlags>(flags));
	}
	// Loads the art of both bars; FreeBarArt releases the same two, so a bar added to one has to
	// be added to the other.
	void LoadBarArt() override
	{
		LoadMonsterHealthBarArt();
		LoadExperienceBarArt();
	}
	void FreeBarArt() override
	{
		FreeMonsterHealthBarArt();
		FreeExperienceBarArt();
	}
};

// Gives the monster code its view of objects, quests, map changes and missiles. Its callers pass
// plain numbers where the game has enums, so the casts here rely on valid values.
class WorldAwareMonsterServices : public MonsterServices {
public:
	// Copies three properties of the object into a small value, so the caller holds no pointer
	// into the object table. No object on the tile gives none.
	std::optional<TileObject> ObjectOnTile(Point tile) override
	{
		const DungeonObject *object = FindObjectAtTile(tile, true);
		if (object == nullptr)
			return std::nullopt;
		return TileObject { object->solid, object->isDoor, object->missilesPass };
	}

	void CheckQuestKill(Monster &monster, bool send) override { morvellian::CheckQuestKill(monster, send); }
	// One byte packs two values: the low five bits hold 0 to 31 and the top three hold 0 to 7. A
	// byte of 0x45 gives 5 and 2.
	void AddCorpse(Point tile, uint8_t corpse) override { PlaceCorpse(tile, static_cast<uint8_t>(corpse & 0x1F), static_cast<uint8_t>(corpse >> 5)); }
	void MonsterOpenDoors(Monster &monster) override { morvellian::MonsterOpenDoors(monster); }
	void ChangeMapRegion(int x1, int y1, int x2, int y2, bool quietly) override
	{
		if (quietly)
			ChangeMapRegionQuietly(x1, y1, x2, y2);
		else
			morvellian::ChangeMapRegion(x1, y1, x2, y2);
	}
	void RefreshPlayerVisions() override { morvellian::RefreshPlayerVisions(); }
	void StopPlayerProcessing() override { ProcessPlayers = false; }
	/// The mode the stone curse holding the monster keeps.
	std::optional<MonsterMode> PetrifiedMonsterMode(size_t monster) override
	{
		// The curse is found through its missile: aux2 holds the monster's index and aux1 the mode
		// to report. Missiles marked for deletion are skipped, so a curse that has ended no longer
		// answers.
		for (const Missile &missile : Missiles) {
			if (missile.missileId == MissileID::StoneCurse && !missile.deleteFlag && missile.aux2 == static_cast<int>(monster))
				return static_cast<MonsterMode>(missile.aux1);
		}
		return std::nullopt;
	}

	bool SpawnMonsterMissile(Monster &monster, Point from, Point to, int direction, int missile, int damage) override
	{
		// The monster is passed on as its index, and the result only tells whether a missile came
		// into being.
		return SpawnMissile(from, to, direction, static_cast<MissileID>(missile), TargetKind::Players,
		           static_cast<int>(MonsterIndexOf(monster)), damage, 0)
		    != nullptr;
	}
};

// The bridges live as long as the program, because the services are handed references to them and
// not copies.
ObjectAwareLevelServices levelBridge;
WorldAwareMonsterServices monsterBridge;
LevelBuildingGameplayServices gameplayBridge;

} // namespace

// Kept apart from InstallWorldBridges so that the gameplay services can be set up on their own.
// The cast gives the helper the interface type that the setter works with.
void InstallGameplayBridge()
{
	InstallUnlessHeld(SetGameplayServices, static_cast<GameplayServices &>(gameplayBridge));
}

void InstallWorldBridges()
{
	InstallUnlessHeld(SetLevelServices, static_cast<LevelServices &>(levelBridge));
	InstallUnlessHeld(SetMonsterServices, static_cast<MonsterServices &>(monsterBridge));
	InstallGameplayBridge();
	InstallWorldServicesBridge();
}

} // namespace morvellian
