/*
 * Connects the world, missile, object and item-creation service slots to the game's own functions,
 * and gives the lighting its callbacks into the level and the players. Four objects local to this
 * file implement the interfaces; their methods forward the calls, converting arguments or checking
 * an index where the two sides differ. The classes have no fields, so whatever they change or
 * report lives in the game's shared state. `InstallWorldServicesBridge` is the one function here
 * that other files can call, and it does all of the wiring.
 */
#include "game/world_services_bridge.hpp"

#include "controls/input_mode.hpp"

#include <iterator>

#include "automap/automap.hpp"
#include "game/game_interface.hpp"
#include "game/install_unless_held.hpp"
#include "game/game_ticks.hpp"
#include "game/level_transition.hpp"
#include "game/pad_navigation.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_services.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/vhorak_ending.hpp"
#include "item_generation/item_generation.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "objects/object_services.hpp"
#include "objects/set_piece_objects.hpp"
#include "objects/shrines.hpp"
#include "world/item_creation_services.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "player_actions/level_changes.hpp"
#include "quests/quests.hpp"
#include "survivors/survivors_services.hpp"
#include "stores/towner_script.hpp"
#include "towners/towners.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "view/vision_crawl.hpp"
#include "world/world_services.hpp"
#include "world_view/world_view_services.hpp"

namespace morvellian {

namespace {

class GameWorldServices final : public WorldServices {
public:
	// Inside the class the bare name finds this method first, so without `morvellian::` the call
	// would recurse without end. Other methods that share their function's name are qualified
	// because of the same lookup rule.
	void InitQuests() override { morvellian::InitQuests(); }
	void ClearPortals() override { InitPortals(); }
	void UpdateTowners() override { AnimateTowners(); }
	void ProcessQuestLevelEvents() override { CheckQuests(); }
	void LoadSetLevelWaterPalette() override { morvellian::LoadSetLevelWaterPalette(); }
	void FreeLevelGraphics() override
	{
		// The base body still runs; the override adds the release of the towner sprites after it.
		WorldServices::FreeLevelGraphics();
		ReleaseTownerSprites();
	}

	// A level number past the end of the seed table gets seed 0 instead of a read outside the
	// table.
	uint32_t LevelSeed() override { return CurrentLevel < std::size(LevelSeeds.seeds) ? LevelSeeds.seeds[CurrentLevel] : 0; }
	void InitAutomap() override { InitAutomapOnce(); }
	void LoadAutomapData(int8_t levelType) override { LoadAutomap(levelType); }
	Point QuestEntrancePosition() override { return SetLevelReturnTile(); }
	void ApplyPortalDestination() override { EnterPortalLevel(); }
	void ApplyCathedralPortal(bool notSavedGame) override { RestorePortals(notSavedGame); }
	bool IsBlockedCripplingShrine(int object) override
	{
		// The range is tested first, so an index of -1 or MaxObjects never reaches the table and
		// the answer is false.
		return object >= 0 && object < MaxObjects && morvellian::IsBlockedCripplingShrine(Objects[static_cast<std::size_t>(object)]);
	}
	bool IsDarazoQuestDone() override { return QuestState(Q_DARAZO) == QuestDone; }
	void ApplyDarazoMapChange() override { OpenDarazoDoor(); }
	void ClearQuestActiveStates() override
	{
		// Only the state is reset; the other fields of each quest keep their values.
		for (Quest &quest : Quests)
			quest.state = QuestNotAvailable;
	}
	void SetupTowners() override
	{
		PlaceTowners();
		AddTownerScriptTables();
	}
	void PlayGameEnding() override { PlayEndingVideos(); }
	void RestoreReturnView() override { ViewPosition = SetLevelReturn.position; }
	void PreparePortalArrival() override { PlaceAtPortal(); }
	void SyncQuestLevelState(bool reduced) override
	{
		(void)reduced;
		// The entry check is for ordinary dungeon levels; a set level or the town skips it. The
		// sync below runs in every case, and `reduced` changes neither.
		if (!OnSetLevel && CurrentLevelType != DTYPE_TOWN)
			CheckQuestLevelEntry();
		morvellian::SyncQuestLevelState();
	}
	void ExploreTownAutomap() override
	{
		for (int x = 0; x < AutomapSize; ++x) {
			for (int y = 0; y < AutomapSize; ++y)
				RevealAutomapTile({ x, y }, 4);
		}
	}
};

class GameObjectServices final : public ObjectServices {
public:
	void UpdateObjects() override { RunObjectTick(); }
	void BreakCross(DungeonObject &object) override { morvellian::BreakCross(object); }
};

/// The floor items of the item generation (nothing is made while the floor holds no room).
class GameItemCreation final : public ItemCreationServices {
public:
	void SpawnRandomItemAt(Point tile, bool onlyGood, bool sendItem) override { morvellian::SpawnRandomItemAt(tile, onlyGood, sendItem, false); }
	void SpawnUsefulItemAt(Point tile, bool sendItem) override { morvellian::SpawnUsefulItemAt(tile, sendItem); }
	void SpawnRandomItemOfType(Point tile, bool onlyGood, int itemType, int miscId, bool sendItem) override
	{
		// The interface carries item types as plain int. The cast checks nothing, so the number
		// must already be one of the `ItemType` values.
		morvellian::SpawnRandomItemOfType(tile, onlyGood, static_cast<ItemType>(itemType), miscId, sendItem, false, false);
	}
	void SpawnMagicItemOfType(Point tile, int itemType, int cursorGraphic, bool sendItem) override
	{
		const auto type = static_cast<ItemType>(itemType);
		// The test depends on the order of `ItemType`: Shield, HeavyArmor and whatever is numbered
		// between them count as armor. Any other type goes to the weapon branch. The cursor
		// graphic is cut to 8 bits, so 255 passes unchanged while 256 would become 0.
		if (type >= ItemType::Shield && type <= ItemType::HeavyArmor)
			SpawnMagicArmorAt(tile, type, static_cast<uint8_t>(cursorGraphic), sendItem, false);
		else
			SpawnMagicWeaponAt(tile, type, static_cast<uint8_t>(cursorGraphic), sendItem, false);
	}
	void SpawnSpellBookAt(Point tile, int spell, bool sendItem) override { morvellian::SpawnSpellBookAt(tile, static_cast<SpellID>(spell), sendItem, false); }
};

class GameMissileServices final : public MissileServices {
public:
	void EnterPortal(Player &player, int portal) override { StartWarpToPortal(player, portal); }
	void ClearHeldMouseActions() override
	{
		// Both the last command and the held button are forgotten, so neither is left to carry on
		// an action begun before the call.
		LastMouseCommand = 0;
		MouseButtonHeld = false;
	}
	// The mouse points unless a pad (or the touch pad) was the last device the interface followed.
	bool IsMouseActivePointer() override { return ActiveInputMode == InputDeviceKind::KeyboardAndMouse || ActiveInputMode == InputDeviceKind::None; }
	void UseCursorActionOnTarget() override { morvellian::UseCursorActionOnTarget(); }
	void FocusControllerOnInventory() override { morvellian::FocusControllerOnInventory(); }
	std::optional<Point> ObjectTileUnderCursor() override
	{
		const int object = GetWorldViewServices().ObjectUnderCursor();
		// An index outside 0 to MaxObjects - 1 means that no object is under the cursor, which the
		// caller sees as an empty result.
		if (object < 0 || object >= MaxObjects)
			return std::nullopt;
		return Objects[static_cast<std::size_t>(object)].position;
	}
};

// These need static lifetime: the slots receive references to them that must stay valid after the
// install call has returned.
GameWorldServices worldBridge;
GameMissileServices missileBridge;
GameObjectServices objectBridge;
GameItemCreation itemBridge;

/// The lighting's view of the level and the players (the lighting keeps its tiles on the map).
void InstallLightingHooks()
{
	// The lambdas capture nothing and read the game's state when the lighting calls them, so hooks
	// set once follow later level changes.
	LightingHooks hooks;
	hooks.levelType = [] { return static_cast<uint8_t>(CurrentLevelType); };
	hooks.mapObjectLoading = [] { return MapObjectLoadingFlag; };
	hooks.pieceIsSolid = IsTileSolid;
	hooks.pieceBlocksLight = [](Point tile) { return (TilePieceFlags(tile) & PieceBlocksLight) != 0; };
	// The table is indexed x first and without a range test, so the tile must lie on the map.
	hooks.transparencyRegion = [](Point tile) { return TransparencyMap[tile.x][tile.y]; };
	hooks.dungeonFlags = DungeonFlagMap;
	hooks.setAutomapView = SetAutomapView;
	hooks.hasSurvivorsSectorMap = HasSurvivorsSectorMap;
	hooks.visionPlayer = [](int id) {
		VisionPlayer vision;
		// An id outside the player table yields the default `VisionPlayer`, as there is no entry
		// to describe.
		if (id < 0 || static_cast<std::size_t>(id) >= PlayerTable.size())
			return vision;
		const Player &player = PlayerTable[static_cast<std::size_t>(id)];
		vision.onShownLevel = IsPlayerOnActiveLevel(player);
		vision.changingLevel = player._pChangingLevel;
		// Addresses are compared, not contents: only the table entry that `LocalPlayer()` points
		// to counts as local, and a copy of it would not.
		vision.isLocal = &player == LocalPlayer();
		vision.friendly = player._pFriendlyMode;
		return vision;
	};
	hooks.castVisionRays = CastVisionRays;
	SetLightingHooks(hooks);
}

} // namespace

void InstallWorldServicesBridge()
{
	// Each object is passed as its interface type to match its slot. The slots are handled one by
	// one, so one that is already held does not keep the others from being filled.
	InstallUnlessHeld(SetWorldServices, static_cast<WorldServices &>(worldBridge));
	InstallUnlessHeld(SetMissileServices, static_cast<MissileServices &>(missileBridge));
	InstallUnlessHeld(SetObjectServices, static_cast<ObjectServices &>(objectBridge));
	InstallUnlessHeld(SetItemCreationServices, static_cast<ItemCreationServices &>(itemBridge));
	// The option callback and the lighting hooks are set on each call, without the test for a
	// holder that the four slots get.
	OptionsInstance().Gameplay.cathedralPortal.SetValueChangedCallback(OnCathedralPortalOptionChanged);
	InstallLightingHooks();
}

} // namespace morvellian
