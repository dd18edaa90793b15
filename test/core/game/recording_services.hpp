/*
 * Replaces the core's services with overrides that mostly log a call instead of doing its work,
 * while a few also run the base version or return an answer the test can set. RecordingCore owns
 * the log and the recorders, installs the services when built and resets them to null when
 * destroyed. Script events reach the same log through handlers in a real Lua runtime, so script
 * and service calls can be compared in one sequence. The hooks onFrame, onTick and onEvent let a
 * test act in the middle of a running loop.
 */
#pragma once
// Recording stand-ins for the services the start-up and the game loop reach: each call that matters
// appends its name to one shared log, so the tests see the order in which the core calls them.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "menus/engine_services.hpp"
#include "game/game_ticks.hpp"
#include "engine/gameplay_services.hpp"
#include "items/item_services.hpp"
#include "lobby/lobby_services.hpp"
#include "lua/lua_runtime.hpp"
#include "luabind/luabind.hpp"
#include "menus/menu_services.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/monster_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object_services.hpp"
#include "players/player_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/paths.hpp"
#include "world/world_services.hpp"

namespace morvellian::test {

using CallLog = std::vector<std::string>;

/// The log entry of a world update: its name and the game-logic phase it ran in.
inline std::string Phased(const char *name)
{
	// The phase is read at the moment of the call: UpdateObjects called while GameLogicPhase is 2
	// is logged as "UpdateObjects@2".
	return std::string(name) + "@" + std::to_string(GameLogicPhase);
}

struct RecordingEngine : EngineServices {
	explicit RecordingEngine(CallLog &log)
	    : log(log)
	{
	}
	void LoadCoreArchives() override { log.push_back("LoadCoreArchives"); }
	void LoadLanguageArchive() override { log.push_back("LoadLanguageArchive"); }
	void InitMainDataArchives() override { log.push_back("InitMainDataArchives"); }
	void CloseArchives() override { log.push_back("CloseArchives"); }
	// Neither check leaves an entry; both report the data as current.
	bool IsCoreArchiveOutOfDate() override { return false; }
	bool AreFontsOutOfDate() override { return false; }
	void EnableFrameCounter() override
	{
		// The entry comes first, so anything the base version logs follows it.
		log.push_back("EnableFrameCounter");
		EngineServices::EnableFrameCounter();
	}
	void InitAudio() override { log.push_back("InitAudio"); }
	void LoadUiEffects() override { log.push_back("LoadUiEffects"); }
	void ShutdownAudio() override { log.push_back("ShutdownAudio"); }
	void FreeDisplay() override { log.push_back("FreeDisplay"); }
	void PlaySfx(int32_t effect) override { log.push_back("PlaySfx " + std::to_string(effect)); }
	void StopAllEffects() override { log.push_back("StopAllEffects"); }
	void MuteMusic() override { log.push_back("MuteMusic"); }
	void UnmuteMusic() override { log.push_back("UnmuteMusic"); }
	void ProcessLightList() override { log.push_back(Phased("ProcessLightList")); }
	void ProcessVisionList() override { log.push_back(Phased("ProcessVisionList")); }
	void CyclePaletteColors() override { log.push_back("CyclePaletteColors"); }
	// The palette calls return at once and leave no entry, so fades take no time.
	void SetPaletteBlack() override { }
	void PaletteFadeIn(int) override { }
	void PaletteFadeOut(int) override { }
	void RenderGameFrame() override
	{
		// Frames are counted rather than logged. The hook runs last, so it sees a count that
		// includes this frame and a redraw already marked complete.
		frames++;
		GetMenuServices().MarkRedrawComplete();
		if (onFrame)
			onFrame();
	}
	void RenderModalFrame() override
	{
		// Modal frames have their own count and do not run onFrame.
		modalFrames++;
		GetMenuServices().MarkRedrawComplete();
	}
	CallLog &log;
	int frames = 0;
	int modalFrames = 0;
	std::function<void()> onFrame;
};

struct RecordingMenus : MenuServices {
	explicit RecordingMenus(CallLog &log)
	    : log(log)
	{
	}
	void InitTranslations() override { log.push_back("InitTranslations"); }
	void SelectDefaultSoundPack() override { log.push_back("SelectDefaultSoundPack"); }
	int RunV2SoundImport(int variant) override
	{
		// The variant is part of the entry, as in "RunV2SoundImport 1"; the result is 5 whatever
		// the variant.
		log.push_back("RunV2SoundImport " + std::to_string(variant));
		return 5;
	}
	void InitFrontendArt() override
	{
		log.push_back("InitFrontendArt");
		MenuServices::InitFrontendArt();
	}
	void UiDestroy() override { log.push_back("UiDestroy"); }
	void LoadSelectionSpinner() override { log.push_back("LoadSelectionSpinner"); }
	void UnloadFonts() override { log.push_back("UnloadFonts"); }
	CallLog &log;
};

struct RecordingWorld : WorldServices {
	explicit RecordingWorld(CallLog &log)
	    : log(log)
	{
	}
	void LoadTextData() override { log.push_back("LoadTextData"); }
	void LoadSpellData() override { log.push_back("LoadSpellData"); }
	void LoadMissileData() override { log.push_back("LoadMissileData"); }
	void LoadObjectData() override { log.push_back("LoadObjectData"); }
	void LoadQuestData() override { log.push_back("LoadQuestData"); }
	void UpdateTowners() override
	{
		// Logged before the hook, so entries the hook causes come after this one.
		log.push_back(Phased("UpdateTowners"));
		if (onTick)
			onTick();
	}
	void ProcessQuestLevelEvents() override { log.push_back("ProcessQuestLevelEvents"); }
	CallLog &log;
	// RecordingMonsters runs this hook too, so a pass that updates both towners and monsters would
	// call it twice.
	std::function<void()> onTick;
};

struct RecordingObjects : ObjectServices {
	explicit RecordingObjects(CallLog &log)
	    : log(log)
	{
	}
	void UpdateObjects() override { log.push_back(Phased("UpdateObjects")); }
	CallLog &log;
};

struct RecordingMissiles : MissileServices {
	explicit RecordingMissiles(CallLog &log)
	    : log(log)
	{
	}
	void UpdateMissiles() override { log.push_back(Phased("UpdateMissiles")); }
	CallLog &log;
};

struct RecordingMonsters : MonsterServices {
	// The world recorder is held by reference for its onTick, so it must outlive this object.
	explicit RecordingMonsters(CallLog &log, RecordingWorld &world)
	    : log(log)
	    , world(world)
	{
	}
	void LoadMonsterData() override { log.push_back("LoadMonsterData"); }
	void UpdateMonsters() override
	{
		log.push_back(Phased("UpdateMonsters"));
		if (world.onTick)
			world.onTick();
	}
	void FreeMonsterTypes() override { }
	// The monsters of a level are not what these tests look at: no level gets any.
	void InitLevelMonsters() override { }
	// An empty std::expected<void, ...> means success, so level loading goes on with no monster
	// types chosen.
	std::expected<void, std::string> ChooseLevelMonsterTypes() override { return {}; }
	void ReserveGolemRecords() override { }
	std::expected<void, std::string> PopulateLevelMonsters() override { return {}; }
	std::expected<void, std::string> LoadMonsterGraphics() override { return {}; }
	CallLog &log;
	RecordingWorld &world;
};

struct RecordingPlayers : PlayerServices {
	explicit RecordingPlayers(CallLog &log)
	    : log(log)
	{
	}
	void LoadClassData() override { log.push_back("LoadClassData"); }
	void UpdatePlayers() override { log.push_back(Phased("UpdatePlayers")); }
	CallLog &log;
};

struct RecordingItems : ItemServices {
	explicit RecordingItems(CallLog &log)
	    : log(log)
	{
	}
	void LoadItemData() override { log.push_back("LoadItemData"); }
	void LoadItemGraphics() override { log.push_back("LoadItemGraphics"); }
	void FreeItemGraphics() override { log.push_back("FreeItemGraphics"); }
	void UpdateGroundItems() override { log.push_back(Phased("UpdateGroundItems")); }
	CallLog &log;
};

struct RecordingGameplay : GameplayServices {
	explicit RecordingGameplay(CallLog &log)
	    : log(log)
	{
	}
	void CheckSaveFolderWritable() override { log.push_back("CheckSaveFolderWritable"); }
	void ProcessHeroTriggers() override { log.push_back("ProcessHeroTriggers"); }
	bool IsDemoActive() override { return demoActive; }
	void ApplyDemoSettings() override { log.push_back("ApplyDemoSettings"); }
	CallLog &log;
	bool demoActive = false;
};

/// The script events that the core fires, recorded as "RaiseEvent <name>" by a handler of every event in
/// the core's real runtime, which it starts over the core's own scripts (from the source folder's assets).
struct RecordingLua {
	explicit RecordingLua(CallLog &log)
	    : log(log)
	{
		// The scripts are read once, when the runtime starts.
		const std::string previousAssets = GetAssetsPath();
		// The assets path points at the source folder only while LuaInitialize runs, then returns
		// to its earlier value.
		SetAssetsPath(SK_SOURCE_DIR "/assets/morvellianz/");
		LuaInitialize();
		SetAssetsPath(previousAssets);
		lua_State *L = LuaState();
		const luabind::stack_guard guard(L);
		// The chunk receives the events table and the record function as its two arguments. Each
		// handler closes over its own name, which is how Record learns which event fired.
		constexpr std::string_view listen = "local events, record = ...\n"
		                                    "for name, event in pairs(events) do event.add(function() record(name) end) end";
		luaL_loadbufferx(L, listen.data(), listen.size(), "=recorder", "t");
		LuaEventsTable();
		// The object's address becomes the closure's only upvalue, which Record reads back.
		lua_pushlightuserdata(L, this);
		lua_pushcclosure(L, &RecordingLua::Record, 1);
		EXPECT_TRUE(LuaProtectedCall(L, 2, 0).has_value());
	}
	// The handlers hold this object's address, so the runtime closes before the object is gone.
	~RecordingLua() { LuaCloseState(); }
	// A copy would leave the handlers pointing at the first object; deleting the copy operations
	// also rules out moves.
	RecordingLua(const RecordingLua &) = delete;
	RecordingLua &operator=(const RecordingLua &) = delete;

	CallLog &log;
	std::function<void()> onEvent;

private:
	// Lua calls a plain C function, so the object comes from the upvalue and the event's name from
	// the first argument.
	static int Record(lua_State *L)
	{
		auto &self = *static_cast<RecordingLua *>(lua_touserdata(L, lua_upvalueindex(1)));
		self.log.push_back("RaiseEvent " + std::string(lua_tostring(L, 1)));
		if (self.onEvent)
			self.onEvent();
		return 0;
	}
};

struct RecordingLobby : LobbyServices {
	explicit RecordingLobby(CallLog &log)
	    : log(log)
	{
	}
	bool LobbyListGames(std::vector<LobbyGame> &games, std::string &error) override
	{
		log.push_back("LobbyListGames");
		// Both outputs are overwritten even when listOk is false, so a test can pair a failure
		// with its error text.
		games = listedGames;
		error = listError;
		return listOk;
	}
	void PromptUsageConsent() override { log.push_back("PromptUsageConsent"); }
	void RecordAppStart() override { log.push_back("RecordAppStart"); }
	void ShutdownUsageStatistics() override { log.push_back("ShutdownUsageStatistics"); }
	// The player must be 0 to 3, the range of connections.
	PlayerConnectionInfo GetPlayerLatencyStats(int player) override { return connections[player]; }
	CallLog &log;
	std::vector<LobbyGame> listedGames;
	std::string listError;
	bool listOk = true;
	PlayerConnectionInfo connections[4];
};

struct RecordingSurvivors : SurvivorsServices {
	explicit RecordingSurvivors(CallLog &log)
	    : log(log)
	{
	}
	// Returns at once, so the caller goes on as if the menu had been left.
	void RunMainMenu() override { log.push_back("RunMainMenu"); }
	bool IsSurvivorsMode() override { return false; }
	CallLog &log;
};

/// All of the above, installed for the life of the object.
struct RecordingCore {
	RecordingCore()
	{
		// By now the members are built, so the Lua runtime has already started without these
		// services installed.
		SetEngineServices(&engine);
		SetMenuServices(&menus);
		SetWorldServices(&world);
		SetMonsterServices(&monsters);
		SetObjectServices(&objects);
		SetMissileServices(&missiles);
		SetPlayerServices(&players);
		SetItemServices(&items);
		SetGameplayServices(&gameplay);
		SetLobbyServices(&lobby);
		SetSurvivorsServices(&survivors);
		SetMultiplayerServices(&multiplayer);
	}
	~RecordingCore()
	{
		// This body runs before the members are destroyed, so no service pointer outlives its
		// object. The services go back to null, not to whatever was set earlier.
		SetEngineServices(nullptr);
		SetMenuServices(nullptr);
		SetWorldServices(nullptr);
		SetMonsterServices(nullptr);
		SetObjectServices(nullptr);
		SetMissileServices(nullptr);
		SetPlayerServices(nullptr);
		SetItemServices(nullptr);
		SetGameplayServices(nullptr);
		SetLobbyServices(nullptr);
		SetSurvivorsServices(nullptr);
		SetMultiplayerServices(nullptr);
	}
	// Members are built in this order and destroyed in reverse: the log has to come before
	// everything that refers to it, and world before monsters.
	CallLog log;
	RecordingEngine engine { log };
	RecordingMenus menus { log };
	RecordingWorld world { log };
	RecordingMonsters monsters { log, world };
	RecordingObjects objects { log };
	RecordingMissiles missiles { log };
	RecordingPlayers players { log };
	RecordingItems items { log };
	RecordingGameplay gameplay { log };
	RecordingLua lua { log };
	RecordingLobby lobby { log };
	RecordingSurvivors survivors { log };
	// The plain base class, so multiplayer calls leave no entry of their own.
	MultiplayerServices multiplayer;
};

} // namespace morvellian::test
