// The progress dialog's loop (the step function until 100, the pass of a cancel, the result), the events
// that cancel it, the bar it draws, and the settings screen's sound import under it: finished, the packs
// filled and the pack chosen; cancelled, the previous pack whole.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "fixtures/datatree/text_files.hpp"
#include "VhorakUI/error_dialog.hpp"
#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "engine/gameplay_services.hpp"
#include "menus/progress_dialog.hpp"
#include "menus/settings_sound_import.hpp"
#include "options/options.hpp"
#include "utils/display.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

/// The events handed to the core's loops (SDL's queue, embedded the host's) when the dialog presents its
/// pass n (1-based).
std::vector<std::pair<int, SDL_Event>> scheduled;
// Passes presented since the last reset. It is compared with the 1-based pass numbers in the
// schedule, so it goes back to 0 before a run whose events or count matter.
int presents = 0;

// Installed as the frame presenter. It counts before it compares, so the first call is pass 1. An
// event pushed here is there for the dialog to read once the pass is presented, which is why a
// cancel in pass 2 ends the loop after two steps.
void Present()
{
	++presents;
	for (const auto &[pass, event] : scheduled)
		if (pass == presents)
			PushCoreLoopEvent(event);
}

SDL_Event Key(SDL_Keycode key)
{
	SDL_Event e {};
	e.type = SDL_KEYDOWN;
	e.key.keysym.sym = key;
	return e;
}

SDL_Event Mouse(uint32_t type, int x, int y)
{
	SDL_Event e {};
	e.type = type;
	e.button.button = SDL_BUTTON_LEFT;
	e.button.x = x;
	e.button.y = y;
	return e;
}

// An event with nothing but its type set. That is enough for a quit, and the pad case fills in its
// button afterwards.
SDL_Event Of(uint32_t type)
{
	SDL_Event e {};
	e.type = type;
	return e;
}

// The display and back buffer live as long as the suite, while the presenter, the pass count and
// the scheduled events are set anew for each test.
class ProgressDialogTest : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		SDL_Init(SDL_INIT_EVENTS);
		// With this size the interface rectangle covers the whole screen, so the mouse positions
		// and pixel columns in the tests need no offset.
		StoreScreenSize(640, 480);
		InitPaletteAndBackBuffer();
	}
	static void TearDownTestSuite()
	{
		ShutdownDisplay();
		SDL_Quit();
	}
	void SetUp() override
	{
		previous = SetFramePresenter(Present);
		presents = 0;
		scheduled.clear();
		// An event left over from an earlier test could cancel the next dialog in its first pass.
		SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
	}
	void TearDown() override { SetFramePresenter(previous); }

	FramePresenter previous = nullptr;
};

TEST_F(ProgressDialogTest, TheLoopAndWhatCancelsIt)
{
	// The button lies at (265, 267), 110 x 28, in the 640 x 480 interface rectangle (here the screen).
	struct Case {
		const char *what;
		std::vector<int> values; ///< what the step function returns, call after call
		// The pass an event is pushed in, and the event. Two events of the same pass are pushed in
		// the order listed.
		std::vector<std::pair<int, SDL_Event>> events;
		// How many times the step function is called, and also how many passes are presented: the
		// loop presents once per step, even in the pass that ends it.
		int steps;
		// True when the dialog ended at exactly 100, false after a cancel or a value beyond 100.
		bool result;
	};
	// The button covers x 265 to 374 and y 267 to 294. So (300, 280) and (310, 285) lie on it,
	// (380, 280) is just to its right and (200, 280) to its left. A click cancels when both the
	// press and the release are on the button.
	const std::vector<Case> cases = {
		{ "no events", { 1, 50, 100 }, {}, 3, true },
		{ "Escape in pass 2", { 1, 50, 99, 100 }, { { 2, Key(SDLK_ESCAPE) } }, 2, false },
		{ "Return", { 1, 50, 100 }, { { 1, Key(SDLK_RETURN) } }, 1, false },
		{ "Space", { 1, 50, 100 }, { { 1, Key(SDLK_SPACE) } }, 1, false },
		{ "keypad Enter", { 1, 50, 100 }, { { 1, Key(SDLK_KP_ENTER) } }, 1, false },
		{ "another key", { 1, 50, 100 }, { { 1, Key(SDLK_a) } }, 3, true },
		{ "a cancel in the pass that reached 100", { 1, 100 }, { { 2, Key(SDLK_ESCAPE) } }, 2, true },
		{ "a value above 100", { 1, 150 }, {}, 2, false },
		{ "a click on the button", { 1, 50, 100 }, { { 2, Mouse(SDL_MOUSEBUTTONDOWN, 300, 280) }, { 2, Mouse(SDL_MOUSEBUTTONUP, 310, 285) } }, 2, false },
		{ "pressed on the button, released beside it", { 1, 50, 100 }, { { 1, Mouse(SDL_MOUSEBUTTONDOWN, 300, 280) }, { 2, Mouse(SDL_MOUSEBUTTONUP, 380, 280) } }, 3, true },
		{ "pressed beside the button, released on it", { 1, 50, 100 }, { { 1, Mouse(SDL_MOUSEBUTTONDOWN, 200, 280) }, { 1, Mouse(SDL_MOUSEBUTTONUP, 300, 280) } }, 3, true },
		{ "a pad's B button", { 1, 50, 100 }, { { 1, [] { SDL_Event e = Of(SDL_CONTROLLERBUTTONDOWN); e.cbutton.button = SDL_CONTROLLER_BUTTON_B; return e; }() } }, 1, false },
	};
	for (const Case &c : cases) {
		presents = 0;
		scheduled = c.events;
		size_t calls = 0;
		// The counter rises on each call, while the index stops at the last value. A loop that
		// runs too long therefore fails on the count instead of reading past the end of the
		// vector.
		const bool result = RunProgressDialog([&] { return c.values[std::min(calls++, c.values.size() - 1)]; });
		EXPECT_EQ(result, c.result) << c.what;
		EXPECT_EQ(calls, static_cast<size_t>(c.steps)) << c.what;
		EXPECT_EQ(presents, c.steps) << c.what;
	}
}

TEST_F(ProgressDialogTest, AQuitCancelsAndIsPutBack)
{
	scheduled = { { 1, Of(SDL_QUIT) } };
	// The step function never reaches 100, so nothing but the quit can end this loop.
	EXPECT_FALSE(RunProgressDialog([] { return 1; }));
	SDL_Event e;
	// The dialog took the quit out of the queue to see it. It has to push it back, or the loop
	// that opened the dialog would never learn that the program should end.
	ASSERT_EQ(SDL_PollEvent(&e), 1);
	EXPECT_EQ(e.type, static_cast<uint32_t>(SDL_QUIT));

	// Embedded, the quit goes back to the host's queue, the one the core's loops read.
	EmbeddedFlag = true;
	ClearHostEvents();
	SDL_Event quit = Of(SDL_QUIT);
	// Queued before the dialog opens rather than by the presenter, so the quit is already waiting
	// when the dialog first reads its events.
	PushHostEvent(quit);
	// Otherwise the first half's quit would be pushed again in pass 1, and the host's queue could
	// hold two.
	scheduled.clear();
	presents = 0;
	EXPECT_FALSE(RunProgressDialog([] { return 1; }));
	EXPECT_EQ(SDL_PollEvent(&e), 0) << "the quit went to SDL's queue, which the embedded core never reads";
	ASSERT_TRUE(PollHostEvent(&e));
	EXPECT_EQ(e.type, static_cast<uint32_t>(SDL_QUIT));
	// The flag is global. Left set, it would send the events of later tests to the host's queue.
	EmbeddedFlag = false;
}

TEST_F(ProgressDialogTest, TheBarIsFilledToTheProgress)
{
	// The bar: 227 pixels from (206, 225); 50 % fills 113 of them.
	scheduled = { { 1, Key(SDLK_ESCAPE) } };
	// 227 * 50 / 100 is 113.5, cut to 113, so the columns 206 to 318 are filled and 319 is the
	// first empty one. Escape ends the loop after one pass, and the back buffer still holds what
	// that pass drew.
	EXPECT_FALSE(RunProgressDialog([] { return 50; }));
	const SDL_Surface *buffer = GetBackBufferForReading();
	ASSERT_NE(buffer, nullptr);
	// Row 230 lies five rows below the bar's top edge. A pixel is one byte here, so the column is
	// the index within the row.
	const auto *row = static_cast<const uint8_t *>(buffer->pixels) + 230 * buffer->pitch;
	EXPECT_EQ(row[206], 255);
	EXPECT_EQ(row[206 + 112], 255);
	EXPECT_EQ(row[206 + 113], 0);
}

/// Hands out its events, one per poll, and nothing from SDL's queue.
class ListedEvents : public GameplayServices {
public:
	bool FetchMessage(SDL_Event *event, uint16_t *modState) override
	{
		*modState = 0;
		if (events.empty())
			return false;
		*event = events.front();
		events.erase(events.begin());
		return true;
	}
	std::vector<SDL_Event> events;
};

TEST_F(ProgressDialogTest, TheEventsComeThroughTheGameplayPoll)
{
	ListedEvents listed;
	// The listed events are a local object, so the earlier services must be installed again before
	// the test returns.
	GameplayServices *const previousServices = SetGameplayServices(&listed);
	// Left in SDL's queue, which the poll does not read: not seen.
	SDL_Event inQueue = Key(SDLK_ESCAPE);
	SDL_PushEvent(&inQueue);
	size_t calls = 0;
	// The steps give 10, 10 and 100. Three calls and a true result show that the Escape waiting in
	// SDL's queue was not read.
	const bool finished = RunProgressDialog([&] { return ++calls == 3 ? 100 : 10; });
	EXPECT_TRUE(finished);
	EXPECT_EQ(calls, 3u);
	// Both events are read in the first pass: the letter is passed over and Escape cancels after
	// one step. The dialog thus polls on until no event is left.
	listed.events = { Key(SDLK_a), Key(SDLK_ESCAPE) };
	calls = 0;
	const bool cancelled = RunProgressDialog([&] { return ++calls == 3 ? 100 : 10; });
	SetGameplayServices(previousServices);
	EXPECT_FALSE(cancelled);
	EXPECT_EQ(calls, 1u);
	EXPECT_TRUE(listed.events.empty());
}

using test::ReadText;
using test::WriteText;

// The messages of the error dialog as "caption: message", recorded instead of being put on screen.
std::vector<std::string> shown;

// Adds a small installation to import from, the maps that name its sounds, and a scratch
// preference folder that receives the packs.
class SettingsSoundImportTest : public ProgressDialogTest {
protected:
	void SetUp() override
	{
		ProgressDialogTest::SetUp();
		const fs::path assets = prefPath.Folder() / "assets";
		// The second row names a sound the storage lacks. With the speech map that makes three
		// mapped sounds, two of which can be found.
		WriteText(assets / "txtdata" / "sound" / "v2_sfx_map.tsv", "sfx\\a.wav\tdata\\global\\sfx\\a\nsfx\\b.wav\tdata\\global\\sfx\\none\n");
		WriteText(assets / "txtdata" / "sound" / "v2_speech_map.tsv", "speech\\s.wav\tdata\\global\\speech\\s\n");
		previousAssets = GetAssetsPath();
		SetAssetsPath(assets.string() + "/");
		fixtures::casc::StorageSpec spec;
		for (const auto &[name, content] : std::vector<std::pair<std::string, std::string>> {
		         { "data:data\\global\\sfx\\a.flac", "fLaC a" },
		         { "data:data\\hd\\global\\sfx\\a.flac", "fLaC a remastered" },
		         { "data:data\\global\\speech\\s.flac", "fLaC s" } })
			spec.files.push_back({ name, fixtures::casc::bytes_of(content) });
		const fs::path install = prefPath.Folder() / "v2a";
		fixtures::casc::write_storage(install, spec);
		fs::create_directories(install / "Data" / "indices");
		OptionsInstance().Audio.vhorak2AscendantPath = install.string();
		// Starting from the original sounds lets a test see whether the import changed the choice.
		OptionsInstance().Audio.soundPack.SetValue(SoundPack::Original);
		shown.clear();
		previousPresenter = SetErrorDialogPresenter([](std::string_view caption, std::string_view message) { shown.push_back(std::string(caption) + ": " + std::string(message)); });
	}
	void TearDown() override
	{
		SetErrorDialogPresenter(previousPresenter);
		SetAssetsPath(previousAssets);
		OptionsInstance().Audio.vhorak2AscendantPath.clear();
		OptionsInstance().Audio.soundPack.SetValue(SoundPack::Original);
		ProgressDialogTest::TearDown();
	}
	fs::path Packs() const { return prefPath.Folder() / "mods"; }

	test::ScratchPrefPath prefPath;
	std::string previousAssets;
	ErrorDialogPresenter previousPresenter = nullptr;
};

TEST_F(SettingsSoundImportTest, AFinishedImportFillsThePacksAndChoosesOne)
{
	const V2SoundImportResult result = ImportSoundsFromSettings(1);
	EXPECT_FALSE(result.cancelled);
	EXPECT_EQ(result.status, 0);
	EXPECT_GE(presents, 2); // the task's start, the job's start, then the slices
	// The message's numbers follow from the fixture: a.wav and s.wav are found, b.wav is not, and
	// of the two found only a.wav has a remastered version.
	ASSERT_EQ(shown.size(), 1u);
	EXPECT_EQ(shown[0], "Import Vhorak II Ascendant sounds: Imported 2 of 3 sounds from Vhorak II Ascendant (1 remastered).\n"
	                    "1 sounds were not found and keep their original sound.");
	EXPECT_EQ(ReadText(Packs() / "v2a-sounds-classic" / "sfx" / "a.wav"), "fLaC a");
	EXPECT_EQ(ReadText(Packs() / "v2a-sounds-advanced" / "sfx" / "a.wav"), "fLaC a remastered");
	EXPECT_TRUE(fs::exists(Packs() / "v2a-sounds-advanced" / "manifest.ini"));
	EXPECT_EQ(*OptionsInstance().Audio.soundPack, SoundPack::Vhorak2AscendantAdvanced);
	// A player who chose the Classic pack keeps it.
	OptionsInstance().Audio.soundPack.SetValue(SoundPack::Vhorak2AscendantClassic);
	// With the packs gone, the second import has to fill them again, and the choice is the one
	// thing carried over.
	fs::remove_all(Packs());
	ImportSoundsFromSettings(1);
	EXPECT_EQ(*OptionsInstance().Audio.soundPack, SoundPack::Vhorak2AscendantClassic);
	EXPECT_EQ(CurrentSoundImportRun()->result.status, 0);
}

TEST_F(SettingsSoundImportTest, ACancelledImportLeavesThePreviousPackWhole)
{
	const fs::path classic = Packs() / "v2a-sounds-classic";
	WriteText(classic / "sfx" / "a.wav", "old a");
	WriteText(classic / "manifest.ini", "old manifest");
	// Escape while the second pass (the job's start) is on screen.
	scheduled = { { 2, Key(SDLK_ESCAPE) } };
	const V2SoundImportResult result = ImportSoundsFromSettings(1);
	EXPECT_TRUE(result.cancelled);
	EXPECT_EQ(presents, 2);
	ASSERT_EQ(shown.size(), 1u);
	EXPECT_EQ(shown[0], "Import Vhorak II Ascendant sounds: The import was cancelled.");
	EXPECT_EQ(ReadText(classic / "sfx" / "a.wav"), "old a");
	EXPECT_EQ(ReadText(classic / "manifest.ini"), "old manifest");
	// The cancelled run must not leave a manifest for a pack that was not there before.
	EXPECT_FALSE(fs::exists(Packs() / "v2a-sounds-advanced" / "manifest.ini"));
	EXPECT_EQ(*OptionsInstance().Audio.soundPack, SoundPack::Original);
}

} // namespace
} // namespace morvellian
