/*
 * Builds the level that the level globals name, start to finish, on behalf of the level
 * transition. LoadLevelForEntry runs the numbered stages in order: it resets per-level state,
 * fills LevelGfx and MegaTileTable from the level type's files, then hands the content to
 * LoadSetLevelContent or CreateLevel, the latter passing the town on to LoadTownLevelContent.
 * After that come the players' tiles, light, companions and music. The content functions choose
 * between a saved level state and a fresh build on which a multiplayer game lays its level delta.
 * Failures travel up as error text, leaving the stages already done in place. The graphics loaded
 * here also serve the level mesh, through the adapter that InstallLevelMeshArt registers.
 */
#include "game/level_loading.hpp"

#include "saves/save_edition.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "companions/companion_hiring.hpp"
#include "controls/virtual_gamepad.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "palette/palette.hpp"
#include "engine/random.hpp"
#include "render/clx_loading.hpp"
#include "menus/engine_services.hpp"
#include "world_view/floating_numbers.hpp"
#include "view/light_tables.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "game/core_engine_services.hpp"
#include "game/game_interface.hpp"
#include "game/game_loop.hpp"
#include "game/level_transition.hpp"
#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/core_services.hpp"
#include "item_labels/item_labels.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"
#include "levels/level_services.hpp"
#include "loadsave/save_services.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster_services.hpp"
#include "missiles/missile_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "objects/object_services.hpp"
#include "players/player.hpp"
#include "players/player_services.hpp"
#include "level_mesh/level_mesh.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "survivors/survivors_services.hpp"
#include "world/world_services.hpp"

namespace morvellian {

uint8_t CurrentLevelEntry = EntryFromAbove;

namespace {

// Never null: SetLevelLayoutGenerator turns null into the default, so CreateLevel calls it without
// a check.
LevelLayoutGenerator LayoutGenerator = GenerateLevelLayout;

// Indexed by level type, so the rows must keep the order of the DTYPE values. Row 5 reads the l6
// files and row 6 the l5 files. Rows 3, 4 and 5 borrow the special art of l1, l2 and l1. Only the
// town row names fallbacks.
constexpr std::array<LevelGraphicsFiles, 7> GraphicsFiles = { {
	{ "nlevels\\towndata\\town.cel", "levels\\towndata\\town.cel", "nlevels\\towndata\\town.til", "levels\\towndata\\town.til",
	    "levels\\towndata\\towns" },
	{ "levels\\l1data\\l1.cel", nullptr, "levels\\l1data\\l1.til", nullptr, "levels\\l1data\\l1s" },
	{ "levels\\l2data\\l2.cel", nullptr, "levels\\l2data\\l2.til", nullptr, "levels\\l2data\\l2s" },
	{ "levels\\l3data\\l3.cel", nullptr, "levels\\l3data\\l3.til", nullptr, "levels\\l1data\\l1s" },
	{ "levels\\l4data\\l4.cel", nullptr, "levels\\l4data\\l4.til", nullptr, "levels\\l2data\\l2s" },
	{ "nlevels\\l6data\\l6.cel", nullptr, "nlevels\\l6data\\l6.til", nullptr, "levels\\l1data\\l1s" },
	{ "nlevels\\l5data\\l5.cel", nullptr, "nlevels\\l5data\\l5.til", nullptr, "nlevels\\l5data\\l5s" },
} };

using Result = std::expected<void, std::string>;

/// Reads a file whole, from the first path or, when that cannot be read, from the fallback; the error is
/// the last path's.
template <typename T>
std::expected<std::unique_ptr<T[]>, std::string> ReadWithFallback(const char *path, const char *fallback, size_t &count)
{
	// The count is in elements of T, not bytes: LoadDungeonGraphics reads it as 16-bit words for
	// the mega tiles.
	std::expected<std::unique_ptr<T[]>, std::string> data = ReadWholeFile<T>(path, &count);
	if (!data && fallback != nullptr)
		data = ReadWholeFile<T>(fallback, &count);
	return data;
}

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

/// Prepares every active player on the level for it; with `position` also places it for the entry.
void PreparePlayersForLevel(bool firstLoad, uint8_t entry)
{
	// Graphics are set up for each active player here, but a saved game skips the entry step.
	// Visibility is updated once, after the loop, when all of them have been through it.
	PlayerServices &players = GetPlayerServices();
	for (int id = 0; id < MaxPlrs; ++id) {
		const PlayerOnLevel player = players.PlayerOnCurrentLevel(id);
		if (!player.active || !player.onCurrentLevel)
			continue;
		players.InitPlayerGraphicsForLevel(id);
		if (entry != EntrySavedGame)
			players.InitPlayerOnLevelEntry(id, firstLoad);
	}
	players.UpdatePlayersVisibility();
}

/// The touch controls' art and the missile graphics, which every level needs unless nothing is drawn.
Result LoadSharedGraphics()
{
	if (IsHeadless())
		return {};
	LoadVirtualGamepadArt();
	return GetWorldServices().LoadMissileGraphics();
}

} // namespace

const LevelGraphicsFiles *GraphicsFilesForLevelType(int8_t levelType)
{
	// The negative check has to come before the cast to size_t, which would turn -1 into a huge
	// index.
	if (levelType < 0 || levelType >= static_cast<int8_t>(GraphicsFiles.size()))
		return nullptr;
	return &GraphicsFiles[static_cast<size_t>(levelType)];
}

std::expected<OwnedClxSpriteSet, std::string> LoadCel(std::string_view path, uint16_t frameWidth)
{
	return TryLoadCelSprite(path, frameWidth);
}

void FreeLevelGraphicsData()
{
	// Pixels and size are cleared together because the level mesh reads them as a pair. Clearing
	// the table alone would keep its capacity, so shrink_to_fit asks for the memory back.
	LevelGfx.tilePixels.reset();
	LevelGfx.tilePixelSize = 0;
	LevelGfx.specialArt.reset();
	MegaTileTable.clear();
	MegaTileTable.shrink_to_fit();
}

void InstallLevelMeshArt()
{
	/// The level mesh reads the tile graphics the loader holds and the level's live objects (their doors'
	/// state is param4: 0 closed).
	class LoaderArt final : public LevelMeshServices {
	public:
		// A bare pointer into LevelGfx: it goes stale once FreeLevelGraphicsData runs or
		// LoadDungeonGraphics replaces the pixels.
		LevelTileArt TileArt() override { return { LevelGfx.tilePixels.get(), LevelGfx.tilePixelSize }; }
		std::span<const LevelObject> ActiveObjects() override
		{
			// The span returned views this reused buffer, so it holds only until the next call.
			objects_.clear();
			for (int i = 0; i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i) {
				// The namespace is spelled out because inside this class the plain name means the
				// method, not the global table of active slots.
				const int32_t slot = morvellian::ActiveObjects[i];
				const DungeonObject &object = Objects[slot];
				// An object that is not a door reports state 0 whatever its param4 holds.
				// MixDoorStates uses the same rule; the two must stay alike, or the change check
				// and the objects the mesh reads would disagree.
				objects_.push_back({ slot, object.type, object.position.x, object.position.y, object.isDoor ? object.param4 : 0,
				    static_cast<uint8_t>(object.selectionRegion != 0 ? 1 : 0) });
			}
			return objects_;
		}
		/// Reads the object table itself: the mesh's change check mixes the doors in on every frame record.
		uint64_t MixDoorStates(uint64_t h) override
		{
			// The hash is threaded through the objects in active-list order, so it depends on that
			// order as well as on the doors. With no active objects it comes back unchanged.
			for (int i = 0; i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i) {
				const int32_t slot = morvellian::ActiveObjects[i];
				const DungeonObject &object = Objects[slot];
				h = MixDoorState(h, slot, object.type, object.isDoor ? object.param4 : 0);
			}
			return h;
		}

	private:
		// Room for MaxObjects is reserved up front and the loop's count is clamped to the same
		// number, so refilling the list does not allocate.
		std::vector<LevelObject> objects_ = [] {
			std::vector<LevelObject> objects;
			objects.reserve(MaxObjects);
			return objects;
		}();
	};
	// Static because the mesh is given its address, which must outlive this function.
	static LoaderArt services;
	SetLevelMeshServices(&services);
}

LevelLayoutGenerator SetLevelLayoutGenerator(LevelLayoutGenerator generator)
{
	// Returns the generator that was in force, so a caller can put it back afterwards; null
	// restores the default.
	return std::exchange(LayoutGenerator, generator != nullptr ? generator : GenerateLevelLayout);
}

Result LoadDungeonGraphics(const LevelGraphicsFiles &files)
{
	size_t pixelSize = 0;
	std::expected<std::unique_ptr<uint8_t[]>, std::string> pixels = ReadWithFallback<uint8_t>(files.tilePixels, files.tilePixelsFallback, pixelSize);
	if (!pixels)
		return std::unexpected(std::move(pixels.error()));
	// Stored only after a successful read, so a failed one leaves the earlier pixels and size as
	// they were.
	LevelGfx.tilePixels = std::move(*pixels);
	LevelGfx.tilePixelSize = pixelSize;

	size_t words = 0;
	std::expected<std::unique_ptr<uint16_t[]>, std::string> megaTiles = ReadWithFallback<uint16_t>(files.megaTiles, files.megaTilesFallback, words);
	if (!megaTiles)
		return std::unexpected(std::move(megaTiles.error()));
	// A mega tile is four 16-bit piece numbers. A file of 12 words gives 3 mega tiles, the last
	// from words 8 to 11; one of 10 words is refused, since its last tile would be incomplete.
	if (words % 4 != 0)
		return std::unexpected(fmt::format("{} does not hold whole mega tiles", files.megaTiles));
	std::vector<MegaTile> table(words / 4);
	for (size_t i = 0; i < table.size(); ++i)
		std::memcpy(table[i].pieces, megaTiles->get() + 4 * i, sizeof(table[i].pieces));
	// The table is filled aside and moved in whole, so a failure above leaves the earlier table
	// intact.
	MegaTileTable = std::move(table);

	std::expected<OwnedClxSpriteSet, std::string> special = LoadCel(files.specialArt, 64);
	if (!special)
		return std::unexpected(std::move(special.error()));
	LevelGfx.specialArt = std::move(*special);
	return {};
}

Result LoadLvlGFX()
{
	const LevelGraphicsFiles *files = GraphicsFilesForLevelType(CurrentLevelType);
	if (files == nullptr)
		return std::unexpected(std::string("LoadLvlGFX"));
	if (Result loaded = LoadDungeonGraphics(*files); !loaded)
		return loaded;
	// Reached only when the graphics loaded; the tables depend on the level type alone.
	BuildLightTables(CurrentLevelType);
	return {};
}

// Restores a saved town only on a return that is not a saved-game load, and in multiplayer only if
// a level delta exists too. Otherwise a multiplayer game applies its delta to the fresh town,
// while a single-player game keeps it as set up here.
Result LoadTownLevelContent(bool firstLoad, uint8_t entry)
{
	WorldServices &world = GetWorldServices();
	ItemServices &items = GetItemServices();
	MultiplayerServices &net = GetMultiplayerServices();
	GetObjectServices().ClearObjects();
	// The town is lit throughout. OR-ing the bit in keeps whatever other flags a tile already has.
	for (auto &column : DungeonFlagMap)
		for (uint8_t &flags : column)
			flags |= TileLit;
	world.SetupTowners();
	items.SetupStashAndVisualStore();
	items.InitItems();
	GetMissileServices().ClearMissiles();
	if (!firstLoad && entry != EntrySavedGame && GetSaveServices().HasLevelSave()) {
		if (!MultiplayerFlag || net.HasLevelDelta()) {
			if (Result loaded = GetSaveServices().LoadLevelState(); !loaded)
				return loaded;
		} else {
			net.DeltaLoadLevel();
		}
	} else if (MultiplayerFlag) {
		net.DeltaLoadLevel();
	}
	world.ExploreTownAutomap();
	return {};
}

Result CreateLevel(bool firstLoad, uint8_t entry)
{
	WorldServices &world = GetWorldServices();
	MonsterServices &monsters = GetMonsterServices();
	GameplayServices &gameplay = GetGameplayServices();
	SurvivorsServices &survivors = GetSurvivorsServices();
	MultiplayerServices &net = GetMultiplayerServices();
	EngineServices &engine = GetEngineServices();
	const bool town = CurrentLevelType == DTYPE_TOWN;

	if (survivors.IsSurvivorsMode())
		world.ClearQuestActiveStates();
	LayoutGenerator(survivors.SurvivorsLevelSeed(world.LevelSeed()), entry);
	// Must follow the layout step, which decides LevelViewStart. The survivors adjustment, the
	// return view and the portal arrival below then work from this position.
	ViewPosition = LevelViewStart;
	survivors.AdjustViewPosition();

	if (CurrentLevelType < DTYPE_TOWN || CurrentLevelType > DTYPE_CRYPT)
		FatalError("CreateLevel");
	gameplay.SetupLevelTriggers(CurrentLevelType);
	if (!town)
		gameplay.SetupLevelMarkers();
	LoadLevelPalette(static_cast<uint8_t>(CurrentLevelType));

	if (!town) {
		if (Result types = monsters.ChooseLevelMonsterTypes(); !types)
			return types;
		gameplay.InitThemes();
		if (!IsHeadless()) {
			LoadVirtualGamepadArt();
			if (Result objects = GetObjectServices().LoadObjectGraphics(); !objects)
				return objects;
			if (Result missiles = world.LoadMissileGraphics(); !missiles)
				return missiles;
		}
	} else if (Result shared = LoadSharedGraphics(); !shared) {
		return shared;
	}

	if (entry == EntryReturnFromSetLevel)
		world.RestoreReturnView();
	else if (entry == EntryPortal)
		world.PreparePortalArrival();
	// The lights and vision start afresh before anything of the level takes its own: the players' light and
	// vision (next) and the unique monsters' lights (placement) must survive the level's building.
	if (!town)
		engine.InitLighting();
	// Comes after the return view or portal arrival is settled, and before monsters are placed.
	PreparePlayersForLevel(firstLoad, entry);

	if (!town) {
		// True only on a return to a level with a saved state, and in multiplayer only with a
		// level delta as well. For example, a multiplayer return with a saved state but no delta
		// builds the level afresh and applies the delta step instead.
		const bool fromSave = !firstLoad && entry != EntrySavedGame && GetSaveServices().HasLevelSave()
		    && (!MultiplayerFlag || net.HasLevelDelta());
		if (fromSave) {
			// Objects, items and theme rooms are not created on this path. Monsters are still
			// placed, and the saved state is read last, over them.
			gameplay.HoldThemes();
			monsters.ReserveGolemRecords();
			if (Result placed = monsters.PopulateLevelMonsters(); !placed)
				return placed;
			AssignCorpseKinds();
			GetMissileServices().ClearMissiles();
			if (Result loaded = GetSaveServices().LoadLevelState(); !loaded)
				return loaded;
		} else {
			gameplay.CreateThemes();
			monsters.ReserveGolemRecords();
			GetObjectServices().InitObjects();
			if (Result placed = monsters.PopulateLevelMonsters(); !placed)
				return placed;
			AssignCorpseKinds();
			GetItemServices().InitItems();
			gameplay.CreateThemeRooms();
			GetMissileServices().ClearMissiles();
			SnapshotLightMap();
			// The delta goes last because it moves, hurts and kills monsters, changes doors and
			// objects and takes items, all of which the steps above must have created first.
			if (MultiplayerFlag)
				net.DeltaLoadLevel();
		}
	} else if (Result townContent = LoadTownLevelContent(firstLoad, entry); !townContent) {
		return townContent;
	}

	GetPlayerServices().FinishPlayersLevelData();
	world.SyncQuestLevelState(GetLevelServices().LacksFullQuests());
	return {};
}

Result LoadSetLevelContent(bool firstLoad, uint8_t entry)
{
	WorldServices &world = GetWorldServices();
	MultiplayerServices &net = GetMultiplayerServices();
	if (Result map = GetGameplayServices().LoadSetMap(); !map)
		return map;
	ViewPosition = LevelViewStart;
	MonsterServices &monsters = GetMonsterServices();
	if (Result types = monsters.ChooseLevelMonsterTypes(); !types)
		return types;
	monsters.ReserveGolemRecords();
	if (Result placed = monsters.PopulateLevelMonsters(); !placed)
		return placed;
	AssignCorpseKinds();
	if (Result shared = LoadSharedGraphics(); !shared)
		return shared;
	GetEngineServices().InitLighting();
	if (entry == EntryPortal)
		world.PreparePortalArrival();
	PreparePlayersForLevel(firstLoad, entry);

	// Same choice as in CreateLevel, except that a set level goes by its visited mark instead of
	// asking for a level save.
	const bool fromSave = !firstLoad && entry != EntrySavedGame && world.IsSetLevelVisited() && (!MultiplayerFlag || net.HasLevelDelta());
	if (fromSave) {
		if (Result loaded = GetSaveServices().LoadLevelState(); !loaded)
			return loaded;
	} else {
		GetItemServices().InitItems();
		if (MultiplayerFlag)
			net.DeltaLoadLevel();
	}
	if (GetLevelServices().LacksFullQuests())
		world.SyncQuestLevelState(true);
	GetPlayerServices().FinishPlayersLevelData();
	// Cleared at the very end, after any saved state or delta, whereas CreateLevel clears them
	// before reading either.
	GetMissileServices().ClearMissiles();
	return {};
}

void MarkDeadPlayerTiles()
{
	PlayerServices &players = GetPlayerServices();
	const int local = players.LocalPlayerId();
	for (int id = 0; id < MaxPlrs; ++id) {
		const PlayerOnLevel player = players.PlayerOnCurrentLevel(id);
		// Life below 64 counts as dead: 63 marks the tile, 64 does not. Players held by the
		// authority are passed over, except the local one.
		if (!player.active || !player.onCurrentLevel || (player.heldByAuthority && id != local) || player.life >= 64)
			continue;
		// The tile is used as an index into the flag map, so a position off the map is skipped
		// rather than marked.
		if (player.tile.x >= 0 && player.tile.x < MapSize && player.tile.y >= 0 && player.tile.y < MapSize)
			DungeonFlagMap[player.tile.x][player.tile.y] |= TileDeadPlayer;
	}
}

void ResetPointerForNewLevel()
{
	LastMouseCommand = 0;
	MouseButtonHeld = 0;
	ItemServices &items = GetItemServices();
	// Drops the old level's monster index first, since that number may belong to a different
	// monster here or to none.
	items.targets.monster = -1;
	items.UpdateCursorTarget();
}

// With firstLoad set, the interface, inventory art, stores, automap and control panel are set up
// as well, and the content functions ignore saved level states. EntrySavedGame leaves the players
// where they are and skips the local player's start.
Result LoadLevelForEntry(bool firstLoad, uint8_t entry)
{
	EngineServices &engine = GetEngineServices();
	PlayerServices &players = GetPlayerServices();
	ItemServices &items = GetItemServices();
	WorldServices &world = GetWorldServices();
	MenuServices &menus = GetMenuServices();
	MultiplayerServices &net = GetMultiplayerServices();
	const bool town = CurrentLevelType == DTYPE_TOWN;
	// Set before any player is touched, because their placement reads it.
	CurrentLevelEntry = entry;

	// 1. Per-level reset, the level's music track and its seed.
	players.ResetPlayersForLevel();
	const uint32_t track = engine.GetMusicTrackForLevelType(CurrentLevelType);
	// Noted before the music is stopped: step 16 compares against the same value, so a track
	// shared by both levels plays on through the load.
	const uint32_t playing = engine.PlayingMusicTrack();
	ClearFloatingNumbers();
	ResetItemLabelFrame();
	if (track != playing)
		engine.StopMusic();
	if (items.CurrentCursor() >= CursorIdentify && items.CurrentCursor() <= CursorHourglass)
		items.ChangeCursor(CursorHand);
	// The seed is set again before step 4, so the stores start from the same random state however
	// many numbers the steps between have drawn; step 3, for one, runs only on a first load.
	const uint32_t seed = world.LevelSeed();
	SetGameRandomSeed(seed);

	// 2. Tables and graphics of the level type.
	if (Result tables = engine.LoadTranslationTables(); !tables)
		return tables;
	// Does nothing when no transition has the loading bar active, so the loader can also run
	// without one.
	AdvanceLoadProgress(1);
	GetGameplayServices().LoadSetPieceData();
	if (Result sol = GetLevelServices().LoadPieceFlags(); !sol)
		return sol;
	AdvanceLoadProgress(1);
	if (Result graphics = LoadLvlGFX(); !graphics)
		return graphics;
	AdvanceLoadProgress(1);
	// The piece table gets special art only when it is a plain sprite list; an empty set or a
	// sprite sheet counts as none. LoadLvlGFX must have filled LevelGfx before this.
	const std::optional<ClxSpriteList> special = LevelGfx.specialArt.empty() || LevelGfx.specialArt.isSheet()
	    ? std::nullopt
	    : std::optional(LevelGfx.specialArt.list());
	if (Result min = GetLevelServices().LoadPieceTable(LevelGfx.tilePixels, LevelGfx.tilePixelSize, special); !min)
		return min;
	engine.ResetDrawingState();
	AdvanceLoadProgress(1);

	// 3. What a game loads once.
	if (firstLoad) {
		items.CloseInventory();
		CloseQuestText();
		if (!IsHeadless()) {
			items.LoadInventoryArt();
			menus.LoadGamePanelArt();
		}
		items.InitStores();
		world.InitAutomap();
	}

	// 4. The town's stores.
	SetGameRandomSeed(seed);
	SurvivorsServices &survivors = GetSurvivorsServices();
	// Every player sets up stores in town. On other survivors levels only a single-player game or
	// the world authority does; another client there frees its stores.
	if (town || (survivors.IsSurvivorsMode() && (!MultiplayerFlag || net.IsWorldAuthority())))
		items.SetupTownStores();
	else
		items.FreeStores();

	// 5. The shared stash, read with the edition in effect.
	if (firstLoad || entry == EntrySavedGame) {
		// The flag is borrowed for this one read. If it was false while AshmournActive is true,
		// the stash is read with true and the flag is false again afterwards.
		const bool savedEdition = ExpansionSaveFlag;
		ExpansionSaveFlag = AshmournActive;
		GetSaveServices().LoadStash();
		ExpansionSaveFlag = savedEdition;
	}

	// 6. Automap and monster graphics.
	world.LoadAutomapData(CurrentLevelType);
	if (!town && entry != EntrySavedGame)
		engine.ResetVisionRecords();
	// Has to precede step 7, which chooses this level's monster types and places them.
	GetMonsterServices().InitLevelMonsters();
	if (Result monsters = GetMonsterServices().LoadMonsterGraphics(); !monsters)
		return monsters;

	// 7. The level's content.
	if (Result content = OnSetLevel ? LoadSetLevelContent(firstLoad, entry) : CreateLevel(firstLoad, entry); !content)
		return content;

	// 8. The permanent cathedral portal.
	if (!survivors.IsSurvivorsMode())
		world.ApplyCathedralPortal(entry != EntrySavedGame);

	// 9. The players on this level: the dead mark their tile, the living stand on a free one.
	MarkDeadPlayerTiles();
	const int local = players.LocalPlayerId();
	bool anotherPlayerHere = false;
	for (int id = 0; id < MaxPlrs; ++id) {
		const PlayerOnLevel player = players.PlayerOnCurrentLevel(id);
		if (!player.active || !player.onCurrentLevel)
			continue;
		// Counted before the authority check below, so a remote player held by the authority is
		// still company for waiting monsters though it is not placed here.
		if (id != local)
			anotherPlayerHere = true;
		if (player.heldByAuthority && id != local)
			continue;
		// Uses the same limit of 64 as MarkDeadPlayerTiles, which has already run, so the dead
		// have marked their tiles before the living look for a free one.
		if (player.life >= 64 && entry != EntrySavedGame)
			players.PlacePlayerOnFreeTile(id);
	}

	// 10. The control panel, once per game.
	if (firstLoad) {
		if (Result panel = menus.InitControlPanel(); !panel)
			return panel;
	}

	// 11. Monster lights.
	GetMonsterServices().LightBerserkMonsters(CurrentLevelType == DTYPE_HIVE ? 9 : 3);
	GetMonsterServices().SyncMonsterLights(players.LocalPlayerLight());

	// 12. Monsters waiting for company stop waiting when nobody else is here.
	if (!anotherPlayerHere)
		GetMonsterServices().ResetWaitingMonsters();

	// 13. The level's light.
	if (!town) {
		// Starts again from the base light, then moves the local player's light to its present
		// tile, which step 9 may have changed, and only then processes the lists. Both arrays must
		// have the same size for this copy.
		std::memcpy(LightMap, PreLightMap, sizeof(LightMap));
		if (const int light = players.LocalPlayerLight(); light != NoLight)
			ChangeLightPosition(light, players.PlayerOnCurrentLevel(local).tile);
		engine.ProcessLightList();
		engine.ProcessVisionList();
	}

	// 14. The local player starts on the level, with its companions (a new game brings them along once its
	// first level stands).
	if (entry != EntrySavedGame) {
		players.StartPlayerOnLevel();
		if (!firstLoad)
			BringCompanionsToNewLevel();
	}

	// 15. The crypt's quest pieces.
	if (CurrentLevelType == DTYPE_CRYPT) {
		items.RestoreCryptQuestItem();
		if (world.IsDarazoQuestDone() && CurrentLevel == 24)
			world.ApplyDarazoMapChange();
	}

	// 16. Touch gamepad and music.
	ResetVirtualGamepadState();
	if (track != playing)
		engine.StartMusicStream(track);
	// Applies after the start above, so that a newly started track is muted too.
	if (engine.IsMusicMuted())
		engine.MuteMusic();

	// 17. The view, the bar, the pointer, the 3D geometry.
	engine.UpdateViewSize();
	// Brings the bar to its maximum, or less than one step short of it. The transition's own later
	// steps are capped there and push no event once the value stops changing.
	FinishLoadProgress();
	engine.MarkLevelGeometryDirty();
	ResetPointerForNewLevel();
	survivors.OnLevelLoaded();
	return {};
}

} // namespace morvellian
