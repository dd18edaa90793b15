/*
 * Builds one shared log and a set of service objects that hold a reference to it, then installs
 * those objects as the program's services for as long as a LevelRecorder lives. Code under test
 * reaches them through the service interfaces: recorded steps go to LevelLog::Add, and recorded
 * steps that return a result go through LevelLog::Stage, which can delay them or make them fail.
 * Queries answer from fields or constants, so a test sets those fields before it starts a
 * transition and reads the log afterwards. The layout generator is a free function instead of a
 * service, so it finds the log through the global LayoutLog.
 */
#pragma once
// Recording stand-ins for everything a level transition and a level load call in the other areas: each
// call appends its name (and what matters of its arguments) to one log, which both the load thread and the
// game thread write, so the tests see the stages in the order they ran. A stage that can fail fails with
// the text set for its name in `failures`. The layout generators are not run: their call is recorded.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>

#include "menus/engine_services.hpp"
#include "game/level_loading.hpp"
#include "engine/gameplay_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_services.hpp"
#include "loadsave/save_services.hpp"
#include "menus/menu_services.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/monster_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object_services.hpp"
#include "players/player.hpp"
#include "players/player_services.hpp"
#include "survivors/survivors_services.hpp"
#include "world/world_services.hpp"

namespace morvellian::test {

// The mutex guards the entries and the lookup in failures. The delay settings and loadThread are
// accessed without it, so set the delay before the load starts and read loadThread after the
// transition has returned.
struct LevelLog {
	std::mutex mutex;
	std::vector<std::string> entries;
	// Keyed by the exact text passed to Stage, which is not always the method's name:
	// LoadPieceFlags fails under "LoadSolData", and LoadSavedGame(true) under "LoadSavedGame
	// first".
	std::map<std::string, std::string> failures;
	// Holds 0 until LoadPlayerClassEffects first runs. Clear does not reset it, so after a later
	// run that skips that call it still names the earlier thread.
	SDL_threadID loadThread = 0;

	void Add(std::string entry)
	{
		std::lock_guard lock(mutex);
		entries.push_back(std::move(entry));
	}
	// Returns a copy made under the lock, so the caller can search it without holding the mutex
	// while another thread appends.
	std::vector<std::string> Entries()
	{
		std::lock_guard lock(mutex);
		return entries;
	}
	// Empties the entries only. Failures and the slow stage stay set for the next run until the
	// test changes them.
	void Clear()
	{
		std::lock_guard lock(mutex);
		entries.clear();
	}
	/// A stage that takes its time.
	std::string slowStage;
	uint32_t slowMs = 0;

	/// Logs the stage and returns its result.
	std::expected<void, std::string> Stage(const std::string &name)
	{
		// Logged before the delay and the failure check, so a stage that fails still shows up in
		// the log.
		Add(name);
		// The delay runs with the mutex free, so the other thread can go on logging meanwhile.
		// With slowStage "LoadSolData" and slowMs 400, that one stage holds its thread for at
		// least 400 ms.
		if (name == slowStage)
			SDL_Delay(slowMs);
		// Taken only now because Add locks the same mutex, which is not recursive; holding it
		// across Add would deadlock.
		std::lock_guard lock(mutex);
		// Uses find because operator[] would insert an empty text for a missing name, and the next
		// call of that stage would then count as a failure.
		const auto failure = failures.find(name);
		if (failure != failures.end())
			return std::unexpected(failure->second);
		return {};
	}
};

struct LevelEngine : EngineServices {
	explicit LevelEngine(LevelLog &log)
	    : log(log)
	{
	}
	void LoadPlayerClassEffects() override
	{
		// Whichever thread makes this call is recorded as the load thread; the transition test
		// checks that it differs from the thread that started the transition.
		log.loadThread = SDL_ThreadID();
		log.Add("LoadPlayerClassEffects");
	}
	void StopMusic() override { log.Add("StopMusic"); }
	void StartMusicStream(uint32_t track) override
	{
		log.Add("StartMusicStream " + std::to_string(track));
		// The base version still runs after the entry is added, so the call keeps its normal
		// effect as well as being recorded.
		EngineServices::StartMusicStream(track);
	}
	void MuteMusic() override { log.Add("MuteMusic"); }
	// Answers from the field alone. MuteMusic only logs and leaves the field as it is, so a test
	// that needs muted music sets musicMuted itself.
	bool IsMusicMuted() override { return musicMuted; }
	std::expected<void, std::string> LoadTranslationTables() override { return log.Stage("LoadTranslationTables"); }
	void ResetDrawingState() override { log.Add("ResetDrawingState"); }
	void ResetVisionRecords() override { log.Add("ResetVisionRecords"); }
	void InitLighting() override { log.Add("InitLighting"); }
	void ProcessLightList() override { log.Add("ProcessLightList"); }
	void ProcessVisionList() override { log.Add("ProcessVisionList"); }
	void UpdateViewSize() override { log.Add("UpdateViewSize"); }
	void MarkLevelGeometryDirty() override { log.Add("MarkLevelGeometryDirty"); }
	bool IsHeadless() override { return headless; }
	void ClearScreenBuffer() override { log.Add("ClearScreenBuffer"); }
	void RenderModalFrame() override { log.Add("RenderModalFrame"); }
	// Presents are kept as rectangles in their own list, not as log entries, so LevelLog::Clear
	// does not remove them and a test clears the list separately. A null rectangle, meaning the
	// whole screen, is stored as 0, 0, 0, 0, which a test can recognise by its width of 0.
	void PresentBackBuffer(const SDL_Rect *rect) override
	{
		{
			// Borrows the log's mutex. The inner block releases it before onPresent runs, because
			// that callback may wait for the load thread, which needs the same mutex for its own
			// entries.
			std::lock_guard lock(log.mutex);
			presented.push_back(rect != nullptr ? *rect : SDL_Rect { 0, 0, 0, 0 });
		}
		// Calling an empty std::function throws, so the callback runs only when a test has set
		// one. The rectangle is stored first, so the callback can read the current frame as
		// presented.back().
		if (onPresent)
			onPresent();
	}
	// Does nothing: the call is neither recorded nor passed to the base version.
	void SetPaletteBlack() override { }
	LevelLog &log;
	bool headless = false;
	bool musicMuted = false;
	/// The rectangles presented (all zero for the whole screen).
	std::vector<SDL_Rect> presented;
	/// Called after each present, on the presenting thread (a host that takes its time over a frame).
	std::function<void()> onPresent;
};

struct LevelPlayers : PlayerServices {
	explicit LevelPlayers(LevelLog &log)
	    : log(log)
	{
	}
	LocalPlayerPlace LocalPlacement() override { return place; }
	// The index is not checked: player must be from 0 to MaxPlrs - 1.
	PlayerOnLevel PlayerOnCurrentLevel(int player) override { return players[player]; }
	void ClearLevelChangePending() override { log.Add("ClearLevelChangePending"); }
	void SetClassicCathedral(bool classic) override { log.Add(std::string("SetClassicCathedral ") + (classic ? "1" : "0")); }
	void ResetPlayersForLevel() override { log.Add("ResetPlayersForLevel"); }
	void InitPlayerGraphicsForLevel(int player) override { log.Add("InitPlayerGraphicsForLevel " + std::to_string(player)); }
	void InitPlayerOnLevelEntry(int player, bool firstLoad) override
	{
		// The suffix appears only on a first load: player 0 gives "InitPlayerOnLevelEntry 0 first"
		// then, and "InitPlayerOnLevelEntry 0" otherwise.
		log.Add("InitPlayerOnLevelEntry " + std::to_string(player) + (firstLoad ? " first" : ""));
	}
	void UpdatePlayersVisibility() override { log.Add("UpdatePlayersVisibility"); }
	void FinishPlayersLevelData() override { log.Add("FinishPlayersLevelData"); }
	void PlacePlayerOnFreeTile(int player) override { log.Add("PlacePlayerOnFreeTile " + std::to_string(player)); }
	void StartPlayerOnLevel() override { log.Add("StartPlayerOnLevel"); }
	int LocalPlayerLight() override { return localLight; }
	LevelLog &log;
	LocalPlayerPlace place;
	// Only slot 0 is filled in, with 64 * 50 = 3200 as its fourth value; the remaining slots take
	// the defaults of PlayerOnLevel.
	PlayerOnLevel players[MaxPlrs] = { { true, true, false, 64 * 50, { 40, 40 } } };
	int localLight = -1;
};

struct LevelItems : ItemServices {
	explicit LevelItems(LevelLog &log)
	    : log(log)
	{
	}
	void ChangeCursor(int32_t cursor) override
	{
		log.Add("ChangeCursor " + std::to_string(cursor));
		// Passed on to the base version after logging, so the cursor change is recorded without
		// replacing what the base does.
		ItemServices::ChangeCursor(cursor);
	}
	void UpdateCursorTarget() override { log.Add("UpdateCursorTarget"); }
	void FreeStores() override { log.Add("FreeStores"); }
	void CloseInventory() override { log.Add("CloseInventory"); }
	void LoadInventoryArt() override { log.Add("LoadInventoryArt"); }
	void InitStores() override { log.Add("InitStores"); }
	void SetupTownStores() override { log.Add("SetupTownStores"); }
	void SetupStashAndVisualStore() override { log.Add("SetupStashAndVisualStore"); }
	void InitItems() override { log.Add("InitItems"); }
	void RestoreCryptQuestItem() override { log.Add("RestoreCryptQuestItem"); }
	LevelLog &log;
};

struct LevelMenus : MenuServices {
	explicit LevelMenus(LevelLog &log)
	    : log(log)
	{
	}
	void LoadGamePanelArt() override { log.Add("LoadGamePanelArt"); }
	std::expected<void, std::string> InitControlPanel() override { return log.Stage("InitControlPanel"); }
	LevelLog &log;
};

struct LevelWorld : WorldServices {
	explicit LevelWorld(LevelLog &log)
	    : log(log)
	{
	}
	// A constant, so log text built from the seed is the same on each run.
	uint32_t LevelSeed() override { return 1234; }
	void InitAutomap() override { log.Add("InitAutomap"); }
	// The int8_t is promoted to int here, so the log shows a number and not a character.
	void LoadAutomapData(int8_t levelType) override { log.Add("LoadAutomapData " + std::to_string(levelType)); }
	// A fixed point that the transition test expects to find again as SetLevelReturn.position.
	Point QuestEntrancePosition() override { return { 25, 30 }; }
	void ApplyPortalDestination() override { log.Add("ApplyPortalDestination"); }
	void ApplyCathedralPortal(bool notSavedGame) override { log.Add(std::string("ApplyCathedralPortal ") + (notSavedGame ? "1" : "0")); }
	bool IsDarazoQuestDone() override { return darazoDone; }
	void ApplyDarazoMapChange() override { log.Add("ApplyDarazoMapChange"); }
	void ClearQuestActiveStates() override { log.Add("ClearQuestActiveStates"); }
	std::expected<void, std::string> LoadMissileGraphics() override { return log.Stage("LoadMissileGraphics"); }
	void SetupTowners() override { log.Add("SetupTowners"); }
	void RestoreReturnView() override { log.Add("RestoreReturnView"); }
	void PreparePortalArrival() override { log.Add("PreparePortalArrival"); }
	// Unlike the flags logged as 1 or 0, this one adds " reduced" when set and nothing when clear,
	// so the two entries are "SyncQuestLevelState reduced" and "SyncQuestLevelState".
	void SyncQuestLevelState(bool reduced) override { log.Add(std::string("SyncQuestLevelState") + (reduced ? " reduced" : "")); }
	bool IsSetLevelVisited() override { return setLevelVisited; }
	void ExploreTownAutomap() override { log.Add("ExploreTownAutomap"); }
	void FreeLevelGraphics() override { log.Add("FreeLevelGraphics"); }
	LevelLog &log;
	bool darazoDone = false;
	bool setLevelVisited = false;
};

struct LevelObjects : ObjectServices {
	explicit LevelObjects(LevelLog &log)
	    : log(log)
	{
	}
	std::expected<void, std::string> LoadObjectGraphics() override { return log.Stage("LoadObjectGraphics"); }
	void InitObjects() override { log.Add("InitObjects"); }
	void ClearObjects() override { log.Add("ClearObjects"); }
	void FreeObjectGraphics() override { log.Add("FreeObjectGraphics"); }
	LevelLog &log;
};

struct LevelMissiles : MissileServices {
	explicit LevelMissiles(LevelLog &log)
	    : log(log)
	{
	}
	void ClearMissiles() override { log.Add("ClearMissiles"); }
	LevelLog &log;
};

struct LevelGameplay : GameplayServices {
	explicit LevelGameplay(LevelLog &log)
	    : log(log)
	{
	}
	// The delay passed in is left out of the entry, so a test can check that the call happened but
	// not its length.
	void DelayPlayerMessages(uint32_t) override { log.Add("DelayPlayerMessages"); }
	void LoadSetPieceData() override { log.Add("LoadSetPieceData"); }
	void SetupLevelTriggers(int8_t levelType) override { log.Add("SetupLevelTriggers " + std::to_string(levelType)); }
	void SetupLevelMarkers() override { log.Add("SetupLevelMarkers"); }
	void InitThemes() override { log.Add("InitThemes"); }
	void HoldThemes() override { log.Add("HoldThemes"); }
	void CreateThemes() override { log.Add("CreateThemes"); }
	void CreateThemeRooms() override { log.Add("CreateThemeRooms"); }
	std::expected<void, std::string> LoadSetMap() override { return log.Stage("LoadSetMap"); }
	LevelLog &log;
};

struct LevelSaves : SaveServices {
	explicit LevelSaves(LevelLog &log)
	    : log(log)
	{
	}
	void SaveLevel() override { log.Add("SaveLevel"); }
	void RemoveTemporaryLevelFiles() override { log.Add("RemoveTemporaryLevelFiles"); }
	// The flag is part of the stage name, so a failure or delay set for "LoadSavedGame" does not
	// touch a first load.
	std::expected<void, std::string> LoadSavedGame(bool firstLoad) override { return log.Stage(firstLoad ? "LoadSavedGame first" : "LoadSavedGame"); }
	void LoadStash() override { log.Add("LoadStash"); }
	bool HasLevelSave() override { return levelSave; }
	std::expected<void, std::string> LoadLevelState() override { return log.Stage("LoadLevelState"); }
	LevelLog &log;
	bool levelSave = false;
};

struct LevelNet : MultiplayerServices {
	explicit LevelNet(LevelLog &log)
	    : log(log)
	{
	}
	void DeltaLeaveSync() override { log.Add("DeltaLeaveSync"); }
	bool HasLevelDelta() override { return levelDelta; }
	void DeltaLoadLevel() override { log.Add("DeltaLoadLevel"); }
	bool IsAsyncNetActive() override { return asyncNet; }
	bool IsWorldAuthority() override { return authority; }
	// The last two parameters are unnamed and not recorded. With command 52, high priority,
	// position 12,34, p1 9 and p2 0 the entry reads "SendLocationCommand 52 high 12,34 9 0", and
	// tests compare that whole string.
	void SendLocationParam4Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t p1, int32_t p2, int32_t, int32_t) override
	{
		log.Add("SendLocationCommand " + std::to_string(command) + (highPriority ? " high " : " low ") + std::to_string(x) + ","
		    + std::to_string(y) + " " + std::to_string(p1) + " " + std::to_string(p2));
	}
	LevelLog &log;
	bool levelDelta = false;
	bool asyncNet = false;
	// True by default, so a test of the side that does not hold the world must clear it. It
	// matters together with asyncNet: the leave-step test expects no SaveLevel when asyncNet is
	// set and this is false.
	bool authority = true;
};

struct LevelSurvivors : SurvivorsServices {
	explicit LevelSurvivors(LevelLog &log)
	    : log(log)
	{
	}
	bool IsSurvivorsMode() override { return survivors; }
	// Left empty, so view adjustments leave no trace in the log.
	void AdjustViewPosition() override { }
	void OnLevelLoaded() override { log.Add("OnLevelLoaded"); }
	LevelLog &log;
	bool survivors = false;
};

/// What level building asks of the quest state and the piece tables.
struct LevelQuests : morvellian::LevelServices {
	explicit LevelQuests(LevelLog &log)
	    : log(log)
	{
	}
	int SetLevelEntryDepth() override { return entryDepth; }
	bool LacksFullQuests() override { return lacksFullQuests; }
	// Logged as "LoadSolData"; that is the name to use in failures and slowStage.
	std::expected<void, std::string> LoadPieceFlags() override { return log.Stage("LoadSolData"); }
	// The buffer and size arguments are not written, so even on success the caller's values stay
	// as they were. The stage name is "LoadMinData".
	std::expected<void, std::string> LoadPieceTable(std::unique_ptr<uint8_t[]> &, size_t &, std::optional<ClxSpriteList>) override
	{
		return log.Stage("LoadMinData");
	}
	LevelLog &log;
	int entryDepth = 2;
	bool lacksFullQuests = false;
};

/// The monsters' steps of level loading.
struct LevelMonsters : MonsterServices {
	explicit LevelMonsters(LevelLog &log)
	    : log(log)
	{
	}
	void InitLevelMonsters() override { log.Add("InitLevelMonsters"); }
	std::expected<void, std::string> LoadMonsterGraphics() override { return log.Stage("LoadMonsterGraphics"); }
	std::expected<void, std::string> ChooseLevelMonsterTypes() override { return log.Stage("ChooseLevelMonsterTypes"); }
	void ReserveGolemRecords() override { log.Add("ReserveGolemRecords"); }
	std::expected<void, std::string> PopulateLevelMonsters() override { return log.Stage("PopulateLevelMonsters"); }
	void LightBerserkMonsters(int radius) override { log.Add("LightBerserkMonsters " + std::to_string(radius)); }
	void SyncMonsterLights(int localPlayerLight) override { log.Add("SyncMonsterLights " + std::to_string(localPlayerLight)); }
	void ResetWaitingMonsters() override { log.Add("ResetWaitingMonsters"); }
	// Does nothing and leaves no entry, so a test cannot tell from the log whether it was called.
	void FreeMonsterTypes() override { }
	LevelLog &log;
};

/// The layout step: the layout generators are tested with the levels; here only the call is recorded.
inline LevelLog *LayoutLog = nullptr;
// Matches the generator signature and produces no layout. Both numbers are written in decimal:
// seed 1234 with entry 0xFF gives "GenerateLevelLayout 1234 255".
inline void RecordLayout(uint32_t seed, uint8_t entry)
{
	// LayoutLog is null whenever no recorder is alive; a call at such a time is ignored.
	if (LayoutLog != nullptr)
		LayoutLog->Add("GenerateLevelLayout " + std::to_string(seed) + " " + std::to_string(entry));
}

/// All of the above, installed for the life of the object.
struct LevelRecorder {
	// Hands out the addresses of members, so the recorder must stay where it was built. The mutex
	// inside the log already rules out copying or moving it.
	LevelRecorder()
	{
		// Set before the generator is installed, so the first recorded layout call already has a
		// log to write to.
		LayoutLog = &log;
		// The generator replaced here is kept so that the destructor can put it back.
		previousLayout = SetLevelLayoutGenerator(RecordLayout);
		SetLevelServices(&quests);
		SetMonsterServices(&monsters);
		SetEngineServices(&engine);
		SetPlayerServices(&players);
		SetItemServices(&items);
		SetMenuServices(&menus);
		SetWorldServices(&world);
		SetObjectServices(&objects);
		SetMissileServices(&missiles);
		SetGameplayServices(&gameplay);
		SetSaveServices(&saves);
		SetMultiplayerServices(&net);
		SetSurvivorsServices(&survivors);
	}
	// Runs before the members are destroyed, so the installed pointers are withdrawn while their
	// objects still exist.
	~LevelRecorder()
	{
		// The earlier generator returns before LayoutLog is cleared, so RecordLayout is no longer
		// installed once it has no log.
		SetLevelLayoutGenerator(previousLayout);
		LayoutLog = nullptr;
		// Unlike the generator, earlier services are not remembered: each is set to null whatever
		// was installed before. Keep one recorder alive at a time, since destroying a second one
		// would also uninstall the services of the first.
		SetLevelServices(nullptr);
		SetMonsterServices(nullptr);
		SetEngineServices(nullptr);
		SetPlayerServices(nullptr);
		SetItemServices(nullptr);
		SetMenuServices(nullptr);
		SetWorldServices(nullptr);
		SetObjectServices(nullptr);
		SetMissileServices(nullptr);
		SetGameplayServices(nullptr);
		SetSaveServices(nullptr);
		SetMultiplayerServices(nullptr);
		SetSurvivorsServices(nullptr);
	}
	// Declared ahead of the services because members are built in this order and destroyed in
	// reverse: the log exists before the objects that refer to it and outlives them.
	LevelLog log;
	LevelEngine engine { log };
	LevelPlayers players { log };
	LevelItems items { log };
	LevelMenus menus { log };
	LevelWorld world { log };
	LevelObjects objects { log };
	LevelMissiles missiles { log };
	LevelGameplay gameplay { log };
	LevelSaves saves { log };
	LevelNet net { log };
	LevelSurvivors survivors { log };
	LevelQuests quests { log };
	LevelMonsters monsters { log };
	LevelLayoutGenerator previousLayout = nullptr;
};

} // namespace morvellian::test
