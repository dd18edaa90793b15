// The Survivors Campfire and the main-menu flow: the Campfire's texts, entries and flags for a profile, its
// purchases, difficulty cycle and toggle through the profile, an unreadable profile, and the flows of the
// main menu and the Campfire driven frame by frame through the front end's commands, as the host drives them,
// and their background picture.
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/datatree/text_files.hpp"
#include "fixtures/pcx/pcx_writer.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "game/campfire_menu.hpp"
#include "game/main_menu.hpp"
#include "menus/frontend_background.hpp"
#include "menus/frontend_screen.hpp"
#include "palette/palette.hpp"
#include "utils/display.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace morvellian {
namespace {

/// Posts one scripted front-end command per presented frame, as the host does between two ticks, and
/// notes each screen it posted to (its kind and its entries).
struct FrontendScript {
	// For Choose, index is the position of the entry on the screen shown; Back passes 0.
	struct Step {
		FrontendCommandType type;
		uint32_t index;
	};
	std::deque<Step> steps;
	// Copies, because the published screen itself is replaced when the next one is shown.
	std::vector<FrontendPublished> seen;
	/// For each screen seen, the index drawn 2 pixels in from the interface rectangle's top-left corner
	/// (-1 without a back buffer).
	std::vector<int> corners;
	// Counts every presented frame of a test, including those after the script has run out.
	int presents = 0;
};
// The presenter is a plain function without a context argument, so it reaches the running test's
// script through this pointer.
FrontendScript *Script = nullptr;

void PresentScripted()
{
	FrontendScript &script = *Script;
	const FrontendPublished &published = PublishedFrontend();
	// A screen that no command ends would loop for ever. After 200 frames in one test the
	// exception breaks out of it, naming the screen and the number of steps left.
	if (++script.presents > 200)
		throw std::runtime_error("the screen (kind " + std::to_string(static_cast<uint32_t>(published.kind)) + ", " + published.title
		    + ") ran on without a command; " + std::to_string(script.steps.size()) + " left");
	// With no step left nothing is recorded, so seen holds only screens to which a step was
	// posted.
	if (script.steps.empty())
		return;
	script.seen.push_back(published);
	const Surface out = GetBackBufferSurface();
	// Screens can run without a back buffer here, and -1 stands for that instead of reading
	// through a null surface.
	script.corners.push_back(out.surface == nullptr ? -1 : *out.at(GetUiRectangle().x + 2, GetUiRectangle().y + 2));
	const FrontendScript::Step step = script.steps.front();
	// The command carries the serial of the screen it was meant for. A step leaves the queue only
	// once its post is accepted; otherwise the same step is tried again at the next frame.
	if (PostFrontendCommand({ published.serial, step.type, step.index }))
		script.steps.pop_front();
}

class CampfireTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The profile state is global, so whatever an earlier test loaded is dropped first.
		// prefPath is a member and already exists by now.
		ResetSurvivorsProfileState();
		// Set before the presenter is installed, because PresentScripted dereferences it without a
		// check.
		Script = &script;
		previousPresenter = SetFramePresenter(PresentScripted);
	}
	void TearDown() override
	{
		// The presenter goes first, while Script still points to a live object. The hooks are
		// emptied because some tests install lambdas that refer to their own local variables,
		// which are gone by now.
		SetFramePresenter(previousPresenter);
		SetMainMenuHooks({});
		SetSurvivorsMode(false);
		Script = nullptr;
		ResetSurvivorsProfileState();
	}
	// Writes the profile, forgets the one in memory and loads the file again, so a test works on
	// values that have been through the file. A failed ASSERT ends only this helper, not the test
	// that called it.
	void WriteProfile(const SurvivorsProfile &profile)
	{
		ASSERT_TRUE(WriteSurvivorsProfileFile(SurvivorsProfilePath(), profile));
		ResetSurvivorsProfileState();
		ASSERT_TRUE(LoadSurvivorsProfile());
	}
	// Only queues the step; it is posted when a menu runs and presents a frame. The index is a
	// position in the list and not a Campfire code: position 3 is Might, whose code is 1.
	void Choose(uint32_t index) { script.steps.push_back({ FrontendCommandType::Choose, index }); }
	void Back() { script.steps.push_back({ FrontendCommandType::Back, 0 }); }
	static ListScreen Screen() { return BuildCampfireScreen(GetSurvivorsProfile(), GetSurvivorsProfileStatus(), 0, 0); }
	// Adds the disabled flag to the text, so one comparison of lists checks both the wording and
	// which entries can be chosen.
	static std::vector<std::string> Texts(const ListScreen &screen)
	{
		std::vector<std::string> texts;
		for (const ListScreenEntry &entry : screen.entries)
			texts.push_back(entry.text + (HasAllOf(entry.flags, UiFlags::ElementDisabled) ? " [disabled]" : ""));
		return texts;
	}

	test::ScratchPrefPath prefPath;
	FrontendScript script;
	FramePresenter previousPresenter = nullptr;
};

TEST_F(CampfireTest, ScreenShowsTheProfileAndItsUpgrades)
{
	ASSERT_TRUE(LoadSurvivorsProfile());
	// The rectangles expected below belong to the arguments 100 and 50. The other tests pass zeros
	// and do not check rectangles.
	const ListScreen fresh = BuildCampfireScreen(GetSurvivorsProfile(), GetSurvivorsProfileStatus(), 100, 50);
	ASSERT_EQ(fresh.texts.size(), 3u);
	EXPECT_EQ(fresh.texts[0].text, "SURVIVORS - THE CAMPFIRE");
	EXPECT_EQ(fresh.texts[0].rect, (Rectangle { 120, 210, 600, 30 }));
	EXPECT_EQ(fresh.texts[1].rect, (Rectangle { 120, 246, 600, 40 }));
	EXPECT_EQ(fresh.texts[2].text, "New camp. Earn Soul Shards by hunting.");
	EXPECT_EQ(fresh.texts[2].rect, (Rectangle { 120, 486, 600, 30 }));
	EXPECT_EQ(fresh.listTop, (Rectangle { 120, 290, 600, 19 }));
	// Rows are 20 pixels apart and 19 high, which leaves one free pixel between them; row 9 starts
	// at 290 + 180 = 470.
	EXPECT_EQ(ListScreenEntryRect(fresh, 9), (Rectangle { 120, 290 + 9 * 20, 600, 19 }));
	const std::vector<std::string> expected {
		"Start hunt - Normal",
		"Cooperative hunt - host / join",
		"Shop gear - select hero",
		"Might 0/10 - +2 damage - 25 shards [disabled]",
		"Vitality 0/10 - +5 max life - 25 shards [disabled]",
		"Quickening 0/10 - -5% cooldown - 25 shards [disabled]",
		"Soul Reach 0/10 - +1 pickup radius - 25 shards [disabled]",
		"Difficulty: Normal - win a hunt to unlock Nightmare [disabled]",
		"Auto melee: ON - Edge strikes nearby",
		"Back to main menu",
	};
	EXPECT_EQ(Texts(fresh), expected);
	// The codes do not follow the order on screen: the cooperative hunt and the shop, 8 and 9,
	// stand second and third. A position must therefore be translated, and the entry's value and
	// CampfireCodeOfEntry have to agree on the result.
	const std::vector<int32_t> codes { 0, 8, 9, 1, 2, 3, 4, 5, 6, 7 };
	for (size_t k = 0; k < codes.size(); ++k) {
		EXPECT_EQ(fresh.entries[k].value, codes[k]) << k;
		EXPECT_EQ(CampfireCodeOfEntry(k), codes[k]) << k;
	}

	SurvivorsProfile profile;
	// Exactly the price of the second rank of Might. The prices seen in these tests fit 25 times
	// the square of the next rank: 25, 100, 225, and 2500 for the tenth.
	profile.soulShards = 100;
	// Covers a low rank, the last rank still for sale and a finished one. The texts show the bonus
	// after buying: Might at rank 1 offers +4, which is 2 times 2, and Vitality at 9 offers +50.
	// Rank 10 has no price and reads as mastered.
	profile.giftRank = { 1, 9, 10, 9 };
	profile.hunts = 4;
	profile.victories = 1;
	profile.kills = 321;
	// Shown as 62:05, since 62 times 60 plus 5 is 3725; the minutes run past 60 instead of turning
	// into hours.
	profile.bestSeconds = 3725;
	profile.bestLevel = 17;
	profile.acts = 6;
	profile.bosses = 2;
	profile.unlockedDifficulty = 1;
	profile.autoMelee = false;
	WriteProfile(profile);
	ListScreen screen = Screen();
	EXPECT_EQ(screen.texts[1].text, "Soul Shards: 100   Hunts: 4   Victories: 1   Kills: 321\nBest: 62:05   Level 17   Acts: 6   Bosses: 2");
	std::vector<std::string> texts = Texts(screen);
	EXPECT_EQ(texts[3], "Might 1/10 - +4 damage - 100 shards");
	EXPECT_EQ(texts[4], "Vitality 9/10 - +50 max life - 2500 shards [disabled]");
	EXPECT_EQ(texts[5], "Quickening 10/10 - mastered [disabled]");
	EXPECT_EQ(texts[6], "Soul Reach 9/10 - +10 pickup radius - 2500 shards [disabled]");
	EXPECT_EQ(texts[7], "Change difficulty: Normal (unlocked through Nightmare)");
	EXPECT_EQ(texts[8], "Auto melee: OFF - left click to strike");

	// The price equals the balance, which is enough: 100 shards become 0 and the rank goes from 1
	// to 2. The next rank costs 225, so the entry is then disabled.
	ApplyCampfireChoice(CampfireFirstUpgrade);
	EXPECT_EQ(GetSurvivorsProfile().soulShards, 0u);
	EXPECT_EQ(GetSurvivorsProfile().giftRank[0], 2u);
	screen = Screen();
	EXPECT_EQ(Texts(screen)[3], "Might 2/10 - +6 damage - 225 shards [disabled]");
	EXPECT_EQ(screen.texts[2].text, "Permanent gift purchased and saved.");
	// Applied directly, this choice gets past the disabled entry, so the purchase itself has to
	// refuse it, keep the rank and give the reason as the status.
	ApplyCampfireChoice(CampfireFirstUpgrade);
	EXPECT_EQ(GetSurvivorsProfile().giftRank[0], 2u);
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Not enough Soul Shards, or this gift is already mastered.");
	ApplyCampfireChoice(CampfireAutoMelee);
	EXPECT_TRUE(GetSurvivorsProfile().autoMelee);
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Progress saved.");
	// Drops the profile in memory, so the values read next must come from the file.
	ResetSurvivorsProfileState();
	EXPECT_EQ(GetSurvivorsProfile().giftRank[0], 2u) << "every change was written at once";
	EXPECT_TRUE(GetSurvivorsProfile().autoMelee);
}

TEST_F(CampfireTest, DifficultyEntryCyclesThroughTheUnlockedOnes)
{
	// Each cycle lists the selection after one choice, then after the next, starting from chosen.
	// It counts up and returns to 0 after the highest unlocked one: with 2 unlocked and 2 chosen
	// it gives 0, 1, 2, 0. With only 0 unlocked it stays at 0.
	const struct {
		uint32_t unlocked;
		uint32_t chosen;
		std::vector<uint32_t> cycle;
	} cases[] = {
		{ 2, 2, { 0, 1, 2, 0 } },
		{ 1, 0, { 1, 0, 1 } },
		{ 0, 0, { 0 } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.unlocked);
		SurvivorsProfile profile;
		profile.hunts = profile.victories = 1;
		profile.unlockedDifficulty = c.unlocked;
		profile.selectedDifficulty = c.chosen;
		WriteProfile(profile);
		for (uint32_t next : c.cycle) {
			ApplyCampfireChoice(CampfireDifficulty);
			EXPECT_EQ(GetSurvivorsProfile().selectedDifficulty, next);
		}
	}
	// The last case left difficulty 0 selected.
	EXPECT_EQ(Texts(Screen())[0], "Start hunt - Normal");
	SurvivorsProfile hell;
	hell.hunts = hell.victories = 2;
	hell.unlockedDifficulty = hell.selectedDifficulty = 2;
	WriteProfile(hell);
	EXPECT_EQ(Texts(Screen())[0], "Start hunt - Hell");
	EXPECT_EQ(Texts(Screen())[7], "Change difficulty: Hell (unlocked through Hell)");
}

TEST_F(CampfireTest, UnreadableProfileKeepsTheCampfireUsableAndRefusesPurchases)
{
	SurvivorsProfile profile;
	profile.soulShards = 500;
	WriteProfile(profile);
	// Both the profile and its backup are spoiled, so loading has no readable copy to fall back
	// on.
	test::WriteText(prefPath.Folder() / "survivors-profile.dat", "not a profile");
	test::WriteText(prefPath.Folder() / "survivors-profile.dat.bak", "nor this");
	ResetSurvivorsProfileState();
	EXPECT_FALSE(LoadSurvivorsProfile());
	const ListScreen screen = Screen();
	EXPECT_EQ(screen.texts[2].text, "Profile unreadable. Files preserved; restore a backup or retry loading.");
	ApplyCampfireChoice(CampfireFirstUpgrade);
	ApplyCampfireChoice(CampfireAutoMelee);
	// Neither the purchase nor the toggle may write over the unreadable file, as its content is
	// what a player might still recover.
	EXPECT_EQ(test::ReadText(prefPath.Folder() / "survivors-profile.dat"), "not a profile");

	// The screen still runs and leaves; the toggle is refused and undone.
	Choose(8);
	Back();
	EXPECT_FALSE(CampfireMenu());
	EXPECT_EQ(CampfireChoice, CampfireBack);
	EXPECT_EQ(GetSurvivorsProfile().giftRank[0], 0u);
	// On is the value a new profile starts with, so the refused toggle has left no trace.
	EXPECT_TRUE(GetSurvivorsProfile().autoMelee);
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Profile unreadable. Files preserved; restore a backup or retry loading.");
}

TEST_F(CampfireTest, HostCommandsDriveTheCampfire)
{
	SurvivorsProfile profile;
	profile.soulShards = 30;
	WriteProfile(profile);
	SetFrontendScreen(FrontendScreenKind::MainMenu);

	// Buy Vitality, then go back with Esc; then the back entry; then start the camp shop.
	Choose(4);
	// Position 4 is Vitality. Its first rank costs 25 of the 30 shards, which leaves 5, too few
	// for the next rank at 100.
	Back();
	EXPECT_FALSE(CampfireMenu());
	EXPECT_EQ(CampfireChoice, CampfireBack);
	EXPECT_EQ(GetSurvivorsProfile().giftRank[1], 1u);
	EXPECT_EQ(GetSurvivorsProfile().soulShards, 5u);
	// One screen for each step: the one on which Vitality was chosen and the one built after the
	// purchase, which received Back.
	ASSERT_EQ(script.seen.size(), 2u);
	EXPECT_EQ(script.seen[0].kind, FrontendScreenKind::SurvivorsCamp);
	EXPECT_EQ(script.seen[0].title, "SURVIVORS - THE CAMPFIRE");
	ASSERT_EQ(script.seen[0].entries.size(), 10u);
	EXPECT_TRUE(script.seen[0].entries[4].enabled);
	EXPECT_EQ(script.seen[1].entries[4].text, "Vitality 1/10 - +10 max life - 100 shards") << "rebuilt after the purchase";
	EXPECT_FALSE(script.seen[1].entries[4].enabled);
	EXPECT_EQ(script.seen[1].selected, 4) << "the focus stays on the upgrade bought, though it cannot be bought again";
	// A rebuilt screen has a new serial, so a command meant for the screen before it can be told
	// from one meant for this one.
	EXPECT_NE(script.seen[1].serial, script.seen[0].serial);
	EXPECT_NE(script.seen[1].body.find("Permanent gift purchased and saved."), std::string::npos);
	EXPECT_EQ(PublishedFrontend().kind, FrontendScreenKind::None) << "the main menu's kind is restored";

	// Position 9 is the entry back to the main menu, which has to end the same way as Back: false,
	// with CampfireBack as the choice.
	Choose(9);
	EXPECT_FALSE(CampfireMenu());
	EXPECT_EQ(CampfireChoice, CampfireBack);
	// These three positions leave the Campfire for a game. The return value is then true, and
	// CampfireChoice holds the entry's code, not its position.
	for (const auto &[index, code] : { std::pair { 0u, 0 }, std::pair { 1u, 8 }, std::pair { 2u, 9 } }) {
		Choose(index);
		EXPECT_TRUE(CampfireMenu());
		EXPECT_EQ(CampfireChoice, code);
	}
	EXPECT_TRUE(script.steps.empty());
}

TEST_F(CampfireTest, AQuitLeavesTheCampfireAndStaysForTheCoresNextPoll)
{
	// Embedded, the core reads the host's queue only: the quit that ended the screen goes back there.
	EmbeddedFlag = true;
	// Events left in the queue would be polled before the quit or after it and spoil both checks
	// at the end.
	ClearHostEvents();
	SDL_Event quit {};
	quit.type = SDL_QUIT;
	PushHostEvent(quit);
	// No step is queued, so only the quit can end this screen.
	EXPECT_FALSE(CampfireMenu());
	EXPECT_EQ(CampfireChoice, CampfireBack);
	SDL_Event next {};
	ASSERT_TRUE(PollHostEvent(&next)) << "the quit is lost";
	EXPECT_EQ(next.type, static_cast<uint32_t>(SDL_QUIT));
	EXPECT_FALSE(PollHostEvent(&next)) << "put back once";
	EmbeddedFlag = false;
}

TEST_F(CampfireTest, AChoiceThatStaysRebuildsTheScreenOnIt)
{
	// The two ranks of Might cost 25 and 100, so 875 of the 1000 shards remain. Difficulty 1 is
	// unlocked so that the entry at position 7 has something to change to.
	SurvivorsProfile profile;
	profile.soulShards = 1000;
	profile.unlockedDifficulty = 1;
	WriteProfile(profile);
	// Might twice (25, then 100 shards), the difficulty, the toggle; each rebuilt screen is focused on the
	// entry just chosen, so that Enter there buys or changes again instead of starting a hunt.
	for (const uint32_t index : { 3u, 3u, 7u, 8u })
		Choose(index);
	Back();
	EXPECT_FALSE(CampfireMenu());
	// Four choices and one Back make five screens. Screen i was built after step i - 1, so its
	// focus has to be on that step's position; the first one starts on entry 0.
	ASSERT_EQ(script.seen.size(), 5u);
	EXPECT_EQ(script.seen[0].selected, 0);
	for (size_t i = 1; i < script.seen.size(); ++i)
		EXPECT_EQ(script.seen[i].selected, static_cast<int32_t>(std::vector<uint32_t> { 3, 3, 7, 8 }[i - 1])) << "screen " << i;
	EXPECT_EQ(GetSurvivorsProfile().giftRank[0], 2u);
	EXPECT_EQ(GetSurvivorsProfile().soulShards, 875u);
	EXPECT_EQ(GetSurvivorsProfile().selectedDifficulty, 1u);
	EXPECT_FALSE(GetSurvivorsProfile().autoMelee);
}

TEST_F(CampfireTest, MainMenuRunsTheSurvivorsFlow)
{
	ASSERT_TRUE(LoadSurvivorsProfile());
	// The modes are noted at the moment a game starts, because they are switched off again once
	// the flow is left and could not be checked afterwards.
	struct Game {
		bool singlePlayer;
		bool survivors;
		bool camp;
	};
	std::vector<Game> games;
	bool overridden = false;
	bool quitInGame = false;
	SetMainMenuHooks({ .startGame =
	                       [&](bool singlePlayer) {
		                       games.push_back({ singlePlayer, IsSurvivorsMode(), IsSurvivorsCampMode() });
		                       // False tells the menus that the player quit from inside the game,
		                       // true that they should carry on.
		                       return !quitInGame;
	                       },
	    .assetsOverridden = [&] { return overridden; } });

	// Survivors Mode; the camp shop, a solo hunt, back to the main menu; then its exit entry.
	Choose(1);
	// The positions depend on the screen on show: 1 is Survivors Mode in the main menu, then 2 and
	// 0 are the shop and the solo hunt at the Campfire, Back leaves it, and 6 is the main menu's
	// exit.
	Choose(2);
	Choose(0);
	Back();
	Choose(6);
	RunMainMenu();
	ASSERT_EQ(games.size(), 2u);
	EXPECT_TRUE(games[0].singlePlayer && games[0].survivors && games[0].camp);
	// The camp flag set for the shop must not carry over into the hunt chosen right after it.
	EXPECT_TRUE(games[1].singlePlayer && games[1].survivors && !games[1].camp);
	EXPECT_FALSE(IsSurvivorsMode());
	ASSERT_EQ(script.seen.size(), 5u);
	EXPECT_EQ(script.seen[0].kind, FrontendScreenKind::MainMenu);
	std::vector<std::string> menu;
	for (const FrontendListItem &entry : script.seen[0].entries)
		menu.push_back(entry.text);
	EXPECT_EQ(menu, (std::vector<std::string> { "Single Player", "Survivors Mode", "Multi Player", "Settings", "Support", "Show Credits", "Exit Vhorak" }));
	EXPECT_EQ(script.seen[1].kind, FrontendScreenKind::SurvivorsCamp);
	EXPECT_EQ(script.seen[4].kind, FrontendScreenKind::MainMenu);

	// With overridden assets a cooperative hunt shows the message and returns to the Campfire; a solo hunt
	// is not blocked.
	games.clear();
	script.seen.clear();
	overridden = true;
	Choose(1);
	// This step dismisses the message, and the Back after it leaves the Campfire that is shown
	// again. That makes three screens and no game started.
	Choose(0);
	Back();
	EXPECT_TRUE(RunSurvivorsFlow());
	EXPECT_TRUE(games.empty());
	ASSERT_EQ(script.seen.size(), 3u);
	EXPECT_EQ(script.seen[1].title, "Multi Player Game");
	EXPECT_NE(script.seen[1].body.find("Cannot play Multiplayer with overridden *.lua, *.tsv, or *.sol assets."), std::string::npos);
	EXPECT_EQ(script.seen[2].kind, FrontendScreenKind::SurvivorsCamp);
	EXPECT_FALSE(IsSurvivorsMode());
	// The assets still count as overridden here, so this checks that the block applies to the
	// cooperative hunt alone.
	Choose(0);
	Back();
	EXPECT_TRUE(RunSurvivorsFlow());
	ASSERT_EQ(games.size(), 1u);
	EXPECT_TRUE(games[0].singlePlayer);

	// A cooperative hunt is a multiplayer game; quitting inside a hunt ends the main menu at once.
	games.clear();
	script.seen.clear();
	overridden = false;
	quitInGame = true;
	// The same position is used twice on different screens: first Survivors Mode in the main menu,
	// then the cooperative hunt at the Campfire.
	Choose(1);
	Choose(1);
	RunMainMenu();
	ASSERT_EQ(games.size(), 1u);
	EXPECT_FALSE(games[0].singlePlayer);
	EXPECT_TRUE(games[0].survivors);
	EXPECT_EQ(script.seen.size(), 2u) << "neither the Campfire nor the menu is shown again";
	EXPECT_TRUE(script.steps.empty());
}

TEST_F(CampfireTest, TheMainMenuAndTheCampfireShowTheirBackground)
{
	// A picture framed in index 200, in a palette where that index is (1, 2, 3).
	const std::filesystem::path folder = prefPath.Folder() / "art";
	std::filesystem::create_directories(folder / "ui_art");
	std::vector<uint8_t> pixels(640 * 480, 0);
	// The frame is 8 pixels wide, so the corner sampled 2 pixels in by PresentScripted falls on
	// index 200, while the rest of the picture is 0.
	for (int y = 0; y < 480; ++y)
		for (int x = 0; x < 640; ++x)
			if (x < 8 || y < 8 || x >= 632 || y >= 472)
				pixels[static_cast<size_t>(y * 640 + x)] = 200;
	pcx_fixture::Palette palette {};
	// The palette holds three bytes for each index, so index 200 starts at byte 600.
	palette[600] = 1;
	palette[601] = 2;
	palette[602] = 3;
	const std::vector<uint8_t> picture = pcx_fixture::EncodePcx(640, 480, pixels, palette);
	// The stream is a temporary that closes at the end of this statement, so the picture is
	// completely written before the menu loads it.
	std::ofstream(folder / "ui_art" / "mainmenu.pcx", std::ios::binary)
	    .write(reinterpret_cast<const char *>(picture.data()), static_cast<std::streamsize>(picture.size()));
	const std::vector<std::string> previousFolders = OverrideFolders;
	OverrideFolders = { folder.string() + "/" };
	// The screen is larger than the picture, which is why the corner is measured from the
	// interface rectangle and not from the edge of the screen.
	StoreScreenSize(800, 600);
	// Without a back buffer PresentScripted would note -1 for each corner.
	InitPaletteAndBackBuffer();
	ASSERT_TRUE(LoadSurvivorsProfile());
	SetMainMenuHooks({ .startGame = [](bool) { return true; }, .assetsOverridden = {} });

	// Survivors Mode, back from the Campfire, then the exit entry.
	Choose(1);
	Back();
	Choose(6);
	RunMainMenu();
	ASSERT_EQ(script.seen.size(), 3u);
	EXPECT_EQ(script.seen[1].kind, FrontendScreenKind::SurvivorsCamp);
	// Coming back to the main menu must draw the picture again, so the third screen is checked as
	// well as the first two.
	EXPECT_EQ(script.corners, (std::vector<int> { 200, 200, 200 })) << "the main menu, the Campfire, the main menu";
	EXPECT_EQ(LogicalPalette[200].r, 1);
	EXPECT_EQ(LogicalPalette[200].b, 3);
	EXPECT_TRUE(FrontendBackground.empty()) << "released when the screens end";

	ShutdownDisplay();
	OverrideFolders = previousFolders;
}

TEST(MainMenuMusicTest, NextTrackFollowsTheLastOne)
{
	// The classic order runs 2, 3, 4, 7 and back to 2; the expansion puts 5 and 6 between 4 and 7.
	// A last track outside the order, such as 0, 1 or 8, leads to 7, and so do 5 and 6 in the
	// classic game.
	const struct {
		uint32_t last;
		uint32_t classic;
		uint32_t expansion;
	} cases[] = { { 2, 3, 3 }, { 3, 4, 4 }, { 4, 7, 5 }, { 5, 7, 6 }, { 7, 2, 2 }, { 0, 7, 7 }, { 1, 7, 7 }, { 6, 7, 7 }, { 8, 7, 7 } };
	for (const auto &c : cases) {
		EXPECT_EQ(NextMenuTrack(c.last, false), c.classic) << c.last;
		EXPECT_EQ(NextMenuTrack(c.last, true), c.expansion) << c.last;
	}
}

} // namespace
} // namespace morvellian
