#include "game/core_main.hpp"

#include "game/lua_runtime_services.hpp"
#include "game/usage_consent_services.hpp"
#include "inventory/gold_split.hpp"

#include "automap/town_map.hpp"
#include "chat/chat_box.hpp"
#include "companions/companion_chat.hpp"

#include "saves/hero_slots.hpp"
#include "saves/save_edition.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "controls/virtual_gamepad.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "menus/engine_services.hpp"
#include "game/command_line.hpp"
#include "game/first_person_bridge.hpp"
#include "game/item_label_bridge.hpp"
#include "game/movie_playback.hpp"
#include "game/core_hooks.hpp"
#include "game/game_interface.hpp"
#include "companions/companion_behaviour.hpp"
#include "companions/companion_orders.hpp"
#include "game/game_loop.hpp"
#include "game/usage_host.hpp"
#include "game/game_ticks.hpp"
#include "game/install_unless_held.hpp"
#include "game/main_menu.hpp"
#include "game/local_commands.hpp"
#include "game/option_callbacks.hpp"
#include "game/pad_walking.hpp"
#include "game/remote_commands.hpp"
#include "game/script_modules.hpp"
#include "game/slash_commands.hpp"
#include "game/level_loading.hpp"
#include "game/world_bridges.hpp"
#include "messages/game_messages.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/host_interface.hpp"
#include "inventory/cursor.hpp"
#include "inventory/item_use.hpp"
#include "items/item_services.hpp"
#include "lobby/lobby_services.hpp"
#include "lua/lua_runtime.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_services.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/player_action_services.hpp"
#include "network/base_protocol.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "players/player_services.hpp"
#include "relay/relay_net.hpp"
#include "stores/item_game_services.hpp"
#include "survivors_hunt/survivors_playtest.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"
#include "utils/log.hpp"
#include "world/world_services.hpp"

namespace morvellian {

char ProductTitle[64] = "MorvellianZ vUnknown";
StartupProgress CoreStartupProgress;

namespace {

int RunLobbyProbe()
{
	const std::string origin = GetLobbyServices().LobbyOrigin();
	if (origin != BuiltInLobbyOrigin) {
		std::fprintf(stderr, "Unexpected lobby origin: %s\n", origin.c_str());
		return 2;
	}
	std::vector<LobbyGame> games;
	std::string error;
	if (!GetLobbyServices().LobbyListGames(games, error)) {
		std::fprintf(stderr, "Lobby GET failed: %s\n", error.c_str());
		return 1;
	}
	const std::string text = fmt::format("Lobby GET verified: {}; {} public games", origin, games.size());
	LogInfo("{}", text);
	std::fprintf(stdout, "%s\n", text.c_str());
	std::fflush(stdout);
	return 0;
}

/// The name of an active player for the peer protocol's info replies and the lobby's heartbeats.
std::string ActivePlayerName(uint8_t playerId)
{
	if (playerId >= PlayerTable.size() || !PlayerTable[playerId]._pActive)
		return {};
	return std::string(PlayerTable[playerId]._pName);
}

void FillProductTitle()
{
	const std::string title = fmt::format("{} v{}", ProductName, ProjectVersion);
	const size_t length = std::min(title.size(), sizeof(ProductTitle) - 1);
	title.copy(ProductTitle, length);
	ProductTitle[length] = '\0';
}

void ChooseGameMode(bool &ask)
{
	const LaunchOptions &launch = GetLaunchOptions();
	auto &gameMode = OptionsInstance().GameMode.gameMode;
	ask = !launch.forceVhorak && !launch.forceAshmourn && GetEngineServices().IsExpansionArchivePresent()
	    && *gameMode == StartUpGameMode::None;
	bool playExpansion = launch.forceAshmourn || ask;
	if (launch.forceVhorak)
		playExpansion = launch.forceAshmourn;
	if (!launch.forceVhorak && *gameMode == StartUpGameMode::Ashmourn) {
		gameMode.SetValue(StartUpGameMode::Vhorak);
		playExpansion = true;
	}
	if (launch.forceVhorak || playExpansion)
		OptionsInstance().Mods.SetAshmournModEnabled(playExpansion);
	LuaApplyPendingModsReload();
}

/// Ends the start with its message when the core's own archive or the font archive is out of date.
void StopWhenArchivesOutdated()
{
	const bool coreOutOfDate = GetEngineServices().IsCoreArchiveOutOfDate();
	const bool fontsOutOfDate = GetEngineServices().AreFontsOutOfDate();
	if (coreOutOfDate && fontsOutOfDate)
		FatalError(TranslateText("Please update morvellianz.mpq and fonts.mpq to the latest version"));
	if (coreOutOfDate)
		FatalError(TranslateText("Failed to load UI resources.\n\nMake sure morvellianz.mpq is in the game folder and that it is up to date."));
	if (fontsOutOfDate)
		FatalError(TranslateText("Please update fonts.mpq to the latest version"));
}

/// The companions of a solo party think at the start of every tick.
class CompanionThinkingWorld final : public ActionWorldServices {
public:
	void CompanionThink(Player &companion, int slot) override { morvellian::CompanionThink(companion, CompanionOrders[static_cast<size_t>(slot)]); }
};

void InstallCompanionThinking()
{
	static CompanionThinkingWorld world;
	InstallUnlessHeld(SetActionWorldServices, static_cast<ActionWorldServices &>(world));
}

/// Every effect dropped, then those that the game's state needs.
void ReloadEffects()
{
	if (GetEngineServices().IsSoundInitialised())
		GetEngineServices().UnloadEffectSamples(true);
	if (GameRunning)
		GetEngineServices().LoadPlayerClassEffects();
	else
		GetEngineServices().LoadUiEffects();
}

} // namespace

void LoadDataTables()
{
	GetWorldServices().LoadTextData();
	GetPlayerServices().LoadClassData();
	GetWorldServices().LoadSpellData();
	GetWorldServices().LoadMissileData();
	GetMonsterServices().LoadMonsterData();
	GetItemServices().LoadItemData();
	GetWorldServices().LoadObjectData();
	GetWorldServices().LoadQuestData();
}

void InitFrontEnd()
{
	bool ask = false;
	ChooseGameMode(ask);
	ExpansionSaveFlag = AshmournActive;

	auto &quickMessages = OptionsInstance().Chat.szHotKeyMsg;
	for (size_t row = 0; row < quickMessages.size(); row++) {
		if (quickMessages[row].empty())
			quickMessages[row].emplace_back(TranslateText(QuickMessages[row].message));
	}

	InitializeVirtualGamepad();
	GetMenuServices().InitFrontendArt();
	CoreStartupProgress.frontEndInitialised = true;

	if (ask) {
		GetMenuServices().AskStartUpGameMode();
		LuaApplyPendingModsReload();
		if (!AshmournActive) {
			GetMenuServices().UnloadFrontendArt();
			GetMenuServices().InitFrontendArt();
			// The hardware cursor is created again on its next use.
			if (*OptionsInstance().Graphics.hardwareCursor)
				SetHardwareCursor({});
		}
	}

	InstallUsageHost();
	ApplyUsageConsent();
	GetLobbyServices().RecordAppStart();

	const int32_t centreX = GetScreenWidth() / 2;
	const int32_t centreY = GetScreenHeight() / 2;
	GetEngineServices().SetMousePosition(centreX, centreY);
	if (ActiveInputMode == InputDeviceKind::KeyboardAndMouse)
		SetCursorPosition({ centreX, centreY });

	ClearGameMessages();
	GetEngineServices().InitAudio();
	GetEngineServices().LoadUiEffects();
	GetItemServices().LoadItemGraphics();
	GetMenuServices().LoadSelectionSpinner();

	StopWhenArchivesOutdated();
}

void ShutdownCore()
{
	GetLobbyServices().ShutdownUsageStatistics();
	GetItemServices().FreeItemGraphics();
	LuaCloseState();
	if (GetEngineServices().IsSoundInitialised())
		GetEngineServices().UnloadEffectSamples(true);
	GetEngineServices().ShutdownAudio();
	if (CoreStartupProgress.frontEndInitialised)
		GetMenuServices().UiDestroy();
	if (CoreStartupProgress.archivesOpened)
		GetEngineServices().CloseArchives();
	if (CoreStartupProgress.displayInitialised)
		GetEngineServices().FreeDisplay();
	GetMenuServices().UnloadFonts();
	// The host shares the process's SDL: only the subsystems the core's display step started are shut down
	// (SDL counts them), never the host's window, audio or input.
	if (CoreStartupProgress.displayInitialised && SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0)
		SDL_QuitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS);
}

int CoreMain(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		if (std::string_view(argv[i]) == "--check-lobby")
			return RunLobbyProbe();
	}

	InstallOptionCallbacks();
	InstallCoreHooks();
	relay::InstallRelayNet();
	net::SetPeerNameQuery(ActivePlayerName);
	InstallHostGameHooks();
	InstallGameFirstPersonServices();
	InstallGameItemLabelServices();
	InstallGameMovieServices();
	InstallGameInput();
	InstallGameplayBridge();
	ParseCommandLine(argc, argv);
	ApplyRememberedLaunchOptions(argc, argv);
	InitKeymapActions();
	InitPadmapActions();

	GetEngineServices().LoadCoreArchives();
	CoreStartupProgress.archivesOpened = true;
	LoadOptions();
	if (GetGameplayServices().IsDemoActive())
		GetGameplayServices().ApplyDemoSettings();
	GetEngineServices().LoadLanguageArchive();

	const LaunchOptions &launch = GetLaunchOptions();
	VanillaFlag = launch.plainSave;
	if (launch.soundImport)
		CleanupAndExit(GetMenuServices().RunV2SoundImport(launch.soundImportVariant));

	if (*OptionsInstance().Graphics.showFPS)
		GetEngineServices().EnableFrameCounter();
	InitEmbeddedDisplay();
	CoreStartupProgress.displayInitialised = true;
	GetMenuServices().InitTranslations();
	FillProductTitle();
	GetGameplayServices().CheckSaveFolderWritable();
	GetMenuServices().SelectDefaultSoundPack();
	RegisterGameScriptModules();
	// The scripts and the tables come from the core's own archive: a missing or outdated one is named as
	// such rather than by the first script or table that cannot be read.
	StopWhenArchivesOutdated();
	// The data files are read through the asset lookup: the reader is in place before the init scripts run,
	// so that they can read their mods' files. The first mods reload runs before the main data archives
	// are open, so it leaves the tables and the effects to the start-up's own loads; the reloads after it
	// reload them.
	InstallDataFileAssetReader();
	SetLuaReloadHooks({});
	InitLuaRuntime();
	if (!GetGameplayServices().IsDemoActive())
		SaveOptions();
	GetEngineServices().InitMainDataArchives();
	// The data tables' errors end the game with a message box.
	InstallDataFatalErrorHandler();
	InstallWorldBridges();
	InstallGameItemServices();
	InstallHostCursorHooks();
	SetCursorInputHooks({ [] { return MouseButtonHeld != 0; }, [] { return static_cast<int>(LastMouseCommand); } });
	SetItemUseHooks({ .mouseIsInputDevice = [] { return ActiveInputMode == InputDeviceKind::KeyboardAndMouse; },
	    .openGoldSplit = OpenGoldSplit,
	    .closeGoldSplit = CloseGoldSplit,
	    .OpenTownMap = LoadTownMap });
	InstallCompanionThinking();
	// A line typed with a solo companion party is the party's orders; a line with "/" a chat command; the
	// others go to the players chosen.
	ChatHooks chat = SetChatHooks({});
	chat.companionChat = HandleCompanionChat;
	SetChatHooks(chat);
	InstallSlashCommands();
	InstallAutomapNetworkGameInfo();

	LoadDataTables();
	SetLuaReloadHooks({ .reloadEffects = ReloadEffects, .reloadDataTables = LoadDataTables });
	InitFrontEnd();
	if (!GetGameplayServices().IsDemoActive())
		SaveOptions();

	InstallPlayerActionServices();
	InstallSurvivorsRun();
	SetSurvivorsBeltPotionUser(UseBeltPotion);
	SetGameEndingHandler([] {
		GameRunning = false;
		PlayEnding = true;
		localPlayerDead = false;
	});
	InstallLevelMeshArt();
	SetMainMenuRunner(RunMainMenu);
	GetSurvivorsServices().RunMainMenu();

	ShutdownCore();
	return 0;
}

} // namespace morvellian
