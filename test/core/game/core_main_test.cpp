/*
 * Runs CoreMain from its arguments to its exit status against recording services that note their
 * calls in one shared log, and compares that log, the saved ini file and the printed text with
 * what is expected. Run turns an exit by exception into a status, so both ways of ending can be
 * checked alike. Probe services derived from the recording ones also look at global state in the
 * middle of start-up, which the log alone cannot show. Settings, start-up progress, the assets
 * path and the lobby environment variable are shared by the whole process, so the fixture and the
 * tests set them before use.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/game/recording_services.hpp"
#include "fixtures/lobby/lobby_server.hpp"
#include "game/command_line.hpp"
#include "game/core_main.hpp"
#include "options/options.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using test::Args;
using test::ExitCalled;

// A file that cannot be opened reads as an empty string, so a search for a setting in it fails.
std::string ReadFile(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

class CoreMainTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		GetLaunchOptions() = {};
		// A global record of the start-up steps done; left from an earlier run it would claim a
		// display that this run has not started.
		CoreStartupProgress = {};
		SetPrefPath(scratch.folder());
		SetConfigPath(scratch.folder());
		// A value set in the shell that starts the tests would otherwise decide which lobby origin
		// the probe sees.
		unsetenv("SKARVENDEL_LOBBY_ORIGIN");
		// The start-up's script runtime reads the core's own scripts.
		previousAssets = GetAssetsPath();
		SetAssetsPath(SK_SOURCE_DIR "/assets/morvellianz/");
	}
	void TearDown() override { SetAssetsPath(previousAssets); }
	std::string previousAssets;
	/// Runs CoreMain; the exit status when it ended through the exit path, else its result.
	int Run(std::vector<std::string> arguments, bool *exited = nullptr)
	{
		Args args(std::move(arguments));
		try {
			const int status = CoreMain(args.argc(), args.argv());
			if (exited != nullptr)
				*exited = false;
			// A plain return and an exit both yield a status, so only the exited flag tells them
			// apart.
			return status;
		} catch (const ExitCalled &exit) {
			if (exited != nullptr)
				*exited = true;
			return exit.status;
		}
	}
	// The config path is the scratch folder, so this is the file that CoreMain loads its settings
	// from and saves them to.
	std::filesystem::path IniPath() const { return scratch.path / "vhorak.ini"; }

	test::ExitGuard exitGuard;
	test::ScratchFolder scratch;
	test::RecordingCore core;
};

/// Notes, at the steps around the settings, whether the settings were loaded yet.
struct SettingsProbeEngine : test::RecordingEngine {
	using RecordingEngine::RecordingEngine;
	void LoadCoreArchives() override
	{
		RecordingEngine::LoadCoreArchives();
		fpsAtArchives = *OptionsInstance().Graphics.showFPS;
	}
	void LoadLanguageArchive() override
	{
		RecordingEngine::LoadLanguageArchive();
		fpsAtLanguage = *OptionsInstance().Graphics.showFPS;
	}
	// Both probe values start as the opposite of what the test expects, so a step that is never
	// called fails the check.
	bool fpsAtArchives = true;
	bool fpsAtLanguage = false;
};

// Notes whether the display was already up when the translations were loaded; false until then, so
// a missing call fails too.
struct ProgressProbeMenus : test::RecordingMenus {
	using RecordingMenus::RecordingMenus;
	void InitTranslations() override
	{
		RecordingMenus::InitTranslations();
		displayBeforeTranslations = CoreStartupProgress.displayInitialised;
	}
	bool displayBeforeTranslations = false;
};

TEST_F(CoreMainTest, BringsTheServicesUpAndDownInTheirOrder)
{
	// Both probes write to the fixture's log, which keeps their calls in one sequence with those
	// of the other services.
	SettingsProbeEngine engine(core.log);
	ProgressProbeMenus menus(core.log);
	SetEngineServices(&engine);
	SetMenuServices(&menus);
	// Starts as off, so that the switch to on seen between the two archive steps can come only
	// from the --set option.
	OptionsInstance().Graphics.showFPS.SetValue(false);

	bool exited = true;
	EXPECT_EQ(Run({ "--set", "Graphics.Show FPS=1" }, &exited), 0);
	EXPECT_FALSE(exited);

	// clang-format off
	const test::CallLog expected = {
		"LoadCoreArchives", "LoadLanguageArchive", "EnableFrameCounter", "InitTranslations", "CheckSaveFolderWritable",
		"SelectDefaultSoundPack", "InitMainDataArchives",
		"LoadTextData", "LoadClassData", "LoadSpellData", "LoadMissileData", "LoadMonsterData", "LoadItemData",
		"LoadObjectData", "LoadQuestData",
		"InitFrontendArt", "PromptUsageConsent", "RecordAppStart", "InitAudio", "LoadUiEffects", "LoadItemGraphics",
		"LoadSelectionSpinner",
		"RunMainMenu",
		"ShutdownUsageStatistics", "FreeItemGraphics", "ShutdownAudio", "UiDestroy", "CloseArchives",
		"FreeDisplay", "UnloadFonts",
	};
	// clang-format on
	EXPECT_EQ(core.log, expected);
	// The settings (with the override) were loaded after the core archives and before the language.
	EXPECT_FALSE(engine.fpsAtArchives);
	EXPECT_TRUE(engine.fpsAtLanguage);
	EXPECT_TRUE(menus.displayBeforeTranslations);
	// The value given by --set is saved with the other settings and does not just last for the
	// run.
	EXPECT_NE(ReadFile(IniPath()).find("Show FPS=1"), std::string::npos);
	EXPECT_STREQ(ProductTitle, "MorvellianZ v0.1.0");
	// Only what the core's display step started is shut down again.
	EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_EVENTS), 0u);
	// The options object outlives the test, so the override's value is taken out of it again.
	OptionsInstance().Graphics.showFPS.SetValue(false);
}

TEST_F(CoreMainTest, DemoPlaybackAppliesItsSettingsAndWritesNone)
{
	// Set directly on the recording service, so no demo file or --demo argument is needed.
	core.gameplay.demoActive = true;
	EXPECT_EQ(Run({}), 0);
	ASSERT_GE(core.log.size(), 2u);
	EXPECT_EQ(core.log[0], "LoadCoreArchives");
	// The demo's settings come in right after the core archives, before any other logged step
	// could depend on them.
	EXPECT_EQ(core.log[1], "ApplyDemoSettings");
	// A replay runs with the recorded settings; saving them would overwrite the player's own.
	EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(CoreMainTest, SoundImportRunsAfterTheLanguageAndEndsTheRun)
{
	bool exited = false;
	EXPECT_EQ(Run({ "--import-v2-sounds", "v2a" }, &exited), 5);
	EXPECT_TRUE(exited);
	const test::CallLog expected = { "LoadCoreArchives", "LoadLanguageArchive", "RunV2SoundImport 1" };
	// The log ends with the import: no menu, audio or shut-down call follows it. The 1 is the
	// variant that "v2a" stands for.
	EXPECT_EQ(core.log, expected);
	EXPECT_FALSE(CoreStartupProgress.displayInitialised);
}

TEST_F(CoreMainTest, CommandLineErrorsEndTheRunBeforeStartUp)
{
	bool exited = false;
	testing::internal::CaptureStdout();
	// The name only begins like --check-lobby, so the probe does not take it and the parser
	// refuses it as unknown. The capture keeps the usage text out of the test's own output.
	EXPECT_EQ(Run({ "--check-lobbyx" }, &exited), 64);
	testing::internal::GetCapturedStdout();
	EXPECT_TRUE(exited);
	EXPECT_TRUE(core.log.empty());
}

TEST_F(CoreMainTest, LobbyProbe)
{
	const std::string builtIn(BuiltInLobbyOrigin);
	const struct {
		const char *origin; // null: not set
		bool listOk;
		int status;
		// Whether the game list is asked for at all: an origin that is refused must not lead to a
		// request.
		bool requested;
		const char *out;
		const char *err;
	} cases[] = {
		{ nullptr, true, 0, true, "Lobby GET verified: https://lobby.skarvendel.invalid; 2 public games\n", "" },
		{ "https://lobby.skarvendel.invalid", true, 0, true, "Lobby GET verified: https://lobby.skarvendel.invalid; 2 public games\n", "" },
		{ nullptr, false, 1, true, "", "Lobby GET failed: no route\n" },
		{ "https://lobby.skarvendel.invalid/", true, 2, false, "", "Unexpected lobby origin: https://lobby.skarvendel.invalid/\n" },
		{ "HTTPS://LOBBY.SKARVENDEL.INVALID", true, 2, false, "", "Unexpected lobby origin: HTTPS://LOBBY.SKARVENDEL.INVALID\n" },
	};
	// The origin has to equal the built-in one character for character. A closing slash or
	// capitals already end with 2, while a list request that fails ends with 1.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.origin != nullptr ? c.origin : "(built-in)");
		if (c.origin != nullptr)
			setenv("SKARVENDEL_LOBBY_ORIGIN", c.origin, 1);
		else
			unsetenv("SKARVENDEL_LOBBY_ORIGIN");
		core.log.clear();
		core.lobby.listOk = c.listOk;
		core.lobby.listError = "no route";
		// Two entries, which is the count that the success line prints.
		core.lobby.listedGames = { { .gameId = "a" }, { .gameId = "b" } };
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		bool exited = true;
		// The probe wins over every other argument, wherever it stands.
		EXPECT_EQ(Run({ "--help", "--bogus", "--check-lobby", "--version" }, &exited), c.status);
		const std::string out = testing::internal::GetCapturedStdout();
		const std::string err = testing::internal::GetCapturedStderr();
		// The probe returns its status through CoreMain; --help or --bogus would have ended the
		// run through the exit path.
		EXPECT_FALSE(exited);
		EXPECT_EQ(out, c.out);
		EXPECT_NE(err.find(c.err), std::string::npos) << err;
		EXPECT_EQ(core.log, c.requested ? test::CallLog { "LobbyListGames" } : test::CallLog {});
	}
	unsetenv("SKARVENDEL_LOBBY_ORIGIN");
}

TEST_F(CoreMainTest, LobbyProbeWithTheLobbyClient)
{
	fixtures::lobby::LobbyServer server;
	// Takes the recording lobby out so that the real client answers, and keeps it to be put back
	// at the end.
	LobbyServices *recording = SetLobbyServices(nullptr);
	const struct {
		std::string origin; // empty: not set
		int status;
		const char *err;
	} cases[] = {
		{ "", 1, "Lobby GET failed: Could not reach the lobby service.\n" },
		{ server.origin(), 2, "Unexpected lobby origin: " },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.origin);
		if (c.origin.empty())
			unsetenv("SKARVENDEL_LOBBY_ORIGIN");
		else
			setenv("SKARVENDEL_LOBBY_ORIGIN", c.origin.c_str(), 1);
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		bool exited = true;
		EXPECT_EQ(Run({ "--check-lobby" }, &exited), c.status);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		const std::string err = testing::internal::GetCapturedStderr();
		EXPECT_FALSE(exited);
		EXPECT_NE(err.find(c.err), std::string::npos) << err;
	}
	// The server was up and its address was given, yet nothing connected: the origin is refused
	// before any network access. The other case fails because names under .invalid never resolve.
	EXPECT_EQ(server.connections(), 0u);
	unsetenv("SKARVENDEL_LOBBY_ORIGIN");
	SetLobbyServices(recording);
}

TEST_F(CoreMainTest, FrontEndFillsEmptyQuickMessagesAndConvertsTheOldGameMode)
{
	{
		// The inner block closes the stream, so the text is on disk before CoreMain reads it.
		std::ofstream ini(IniPath(), std::ios::binary);
		ini << "[GameMode]\nGame=1\n\n[NetMsg]\nQuickMessage1=Custom text\n";
	}
	// Cleared first, so that the mode checked below must come from the file.
	OptionsInstance().GameMode.gameMode.SetValue(StartUpGameMode::None);
	EXPECT_EQ(Run({}), 0);

	const auto &messages = OptionsInstance().Chat.szHotKeyMsg;
	// QuickMessage1 is entry 0 and keeps the text from the file. Entries missing from the file get
	// the built-in messages, checked here at 1 and 9.
	ASSERT_EQ(messages[0].size(), 1u);
	EXPECT_EQ(messages[0][0], "Custom text");
	ASSERT_EQ(messages[1].size(), 1u);
	EXPECT_EQ(messages[1][0], "Follow me.");
	ASSERT_EQ(messages[9].size(), 1u);
	EXPECT_EQ(messages[9][0], "I'm waiting.");

	// Game=1 in the file ends up as Vhorak, which is saved back as Game=2.
	EXPECT_EQ(*OptionsInstance().GameMode.gameMode, StartUpGameMode::Vhorak);
	const std::string ini = ReadFile(IniPath());
	EXPECT_NE(ini.find("Game=2"), std::string::npos) << ini;
}

} // namespace
} // namespace morvellian
