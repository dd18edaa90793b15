#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <SDL.h>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "VhorakUI/error_dialog.hpp"
#include "data/services.hpp"
#include "engine/back_buffer.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "game/command_line.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "network/loopback.hpp"
#include "network/network.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

// The fakes print what they see to stderr, which the death tests match.

// The fatal-error path's waits advance this clock and return at once, so the tests take milliseconds
// and still see every wait in its place.
std::atomic<Uint32> fakeTicks { 0 };

void CountingDelay(uint32_t milliseconds)
{
	fakeTicks += milliseconds;
}

std::atomic<Uint32> leftAt { 0 };

void PrintingDialog(std::string_view caption, std::string_view message)
{
	std::fprintf(stderr, "DIALOG[%.*s|%.*s]\n", static_cast<int>(caption.size()), caption.data(),
	    static_cast<int>(message.size()), message.data());
	std::fflush(stderr);
}

/// A back end that hosts a game that is not offline, so its leave is logged.
class FakeProvider final : public net::loopback {
public:
	~FakeProvider() override
	{
		std::fprintf(stderr, "DESTROYED\n");
	}
	int create(std::string addrstr) override
	{
		(void)addrstr;
		return 0;
	}
	bool LeaveGame(uint32_t reason) override
	{
		std::fprintf(stderr, "LEAVE %u\n", reason);
		leftAt = fakeTicks.load();
		return true;
	}
};

/// Runs the body as the embedded core, after its first frame or before it, and ends the process as a host
/// does: with the game's exit status, after printing it and the start-up failure HostInit reported.
[[noreturn]] void RunAsCore(std::function<void()> body, bool afterFirstFrame)
{
	test_host::SetCoreScript([body, afterFirstFrame](int, char **) {
		if (afterFirstFrame)
			PresentFrame();
		body();
		return 0;
	});
	test_host::TestHost host;
	if (host.Start({ "prog" }, 64, 48))
		host.Tick(); // the core fails in its second frame
	std::fprintf(stderr, "EXIT %d startup=[%s]\n", GameExitStatus(), HostLastError());
	std::fflush(stderr);
	_exit(GameExitStatus());
}

class FatalErrorTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		GTEST_FLAG_SET(death_test_style, "threadsafe");
	}
	static void InstallFakes()
	{
		SetErrorDialogPresenter(PrintingDialog);
		SetFatalErrorDelay(CountingDelay);
	}
};

TEST_F(FatalErrorTest, BeforeTheFirstFrameTheTextBecomesTheStartupFailureWithoutADialogOrLogLine)
{
	// The host shows the start-up failure; the core's log does not repeat it.
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    RunAsCore([] { FatalError("Unable to load data from file txtdata\\items.tsv"); }, false);
	    },
	    testing::ExitedWithCode(1),
	    "^(INFO: Embedded game ended with status 1\n)?"
	    "EXIT 1 startup=\\[Error: Unable to load data from file txtdata.items.tsv\\]");
}

TEST_F(FatalErrorTest, CaptionsAndMessagesOfEachCall)
{
	struct Case {
		const char *name;
		void (*raise)();
		const char *startupText;
	};
	const Case cases[] = {
		{ "at line", [] { FatalErrorAtLine("SDL Error", "No video", "Source/utils/sdl_wrap.hpp", 12); },
		    "SDL Error: No video\n\nThe error occurred at: Source/utils/sdl_wrap.hpp line 12" },
		{ "data archive", [] { ShowDataArchiveError("base.mpq"); },
		    "Data File Error: Unable to open main data archive \\(base.mpq\\).\n\nMake sure that it is in the game folder." },
		{ "read-only folder", [] { ShowReadOnlyDirectoryError("/saves/"); },
		    "Read-Only Directory Error: Unable to write to location:\n/saves/" },
		{ "missing save folder", [] {
		     SetPrefPath("/nonexistent-skarvendel-saves");
		     GameplayServices().CheckSaveFolderWritable();
		 },
		    "Save Folder Error: The save folder does not exist:\n/nonexistent-skarvendel-saves" },
		// The process file system takes no new files, not even from root.
		{ "save folder that cannot be written", [] {
		     SetPrefPath("/proc/");
		     GameplayServices().CheckSaveFolderWritable();
		 },
		    "Read-Only Directory Error: Unable to write to location:\n/proc/\\\\" },
		{ "any caption", [] { FatalErrorAndExit("Caption", "Text"); }, "Caption: Text" },
		{ "data layer", [] {
		     InstallDataFatalErrorHandler();
		     DataFatalError("txtdata\\items.tsv is incomplete, please check the file contents.");
		 },
		    "Error: txtdata.items.tsv is incomplete, please check the file contents." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EXIT(
		    {
			    InstallFakes();
			    RunAsCore(c.raise, false);
		    },
		    testing::ExitedWithCode(1), std::string("EXIT 1 startup=\\[") + c.startupText + "\\]");
	}
}

TEST_F(FatalErrorTest, AWritableSaveFolderKeepsNoTestFile)
{
	const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sk-save-check-" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	SetPrefPath(folder.string() + "/");
	GameplayServices().CheckSaveFolderWritable();
	EXPECT_TRUE(std::filesystem::is_empty(folder));
	std::filesystem::remove_all(folder);
}

// A command-line error before the first frame is the reason HostInit gives: the option and the core's
// usage text, not only the exit status.
TEST_F(FatalErrorTest, AnUnknownOptionIsTheStartupFailureWithTheUsage)
{
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    test_host::SetCoreScript([](int argc, char **argv) {
			    ParseCommandLine(argc, argv);
			    return 0;
		    });
		    test_host::TestHost host;
		    (void)host.Start({ "prog", "--bogus" }, 64, 48);
		    std::fprintf(stderr, "EXIT %d startup=[%s]\n", GameExitStatus(), HostLastError());
		    std::fflush(stderr);
		    _exit(GameExitStatus());
	    },
	    testing::ExitedWithCode(64), "EXIT 64 startup=\\[unrecognized option '--bogus'\nOptions:\n    -h, --help");
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    test_host::SetCoreScript([](int argc, char **argv) {
			    ParseCommandLine(argc, argv);
			    return 0;
		    });
		    test_host::TestHost host;
		    (void)host.Start({ "prog", "--data-dir" }, 64, 48);
		    std::fprintf(stderr, "EXIT %d startup=[%s]\n", GameExitStatus(), HostLastError());
		    std::fflush(stderr);
		    _exit(GameExitStatus());
	    },
	    testing::ExitedWithCode(64), "EXIT 64 startup=\\[--data-dir requires an argument\\]");
}

TEST_F(FatalErrorTest, AfterTheFirstFrameTheDialogShowsTheError)
{
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    RunAsCore([] { FatalErrorAtLine("SDL Error", "No video", "Source/engine/back_buffer.cpp", 12); }, true);
	    },
	    testing::ExitedWithCode(1),
	    "DIALOG\\[SDL Error\\|No video\n\nThe error occurred at: Source/engine/back_buffer.cpp line 12\\]\n"
	    ".*EXIT 1 startup=\\[\\]");
}

// Without the front end's own dialog, an error after the first frame reaches the host, which shows it
// through its window layer: the core shows no dialog of its own (SDL's box needs a dialog program), and
// the host reads the text and the exit status.
TEST_F(FatalErrorTest, AfterTheFirstFrameWithoutTheFrontEndsDialogTheHostGetsTheError)
{
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    SetErrorDialogPresenter(nullptr);
		    test_host::SetCoreScript([](int, char **) {
			    PresentFrame();
			    FatalError("Unable to load data from file levels\\towndata\\town.til");
			    return 0;
		    });
		    test_host::TestHost host;
		    if (host.Start({ "prog" }, 64, 48))
			    host.Tick();
		    std::fprintf(stderr, "EXIT %d end=[%s]\n", HostGameExitStatus(), HostGameEndError());
		    std::fflush(stderr);
		    _exit(GameExitStatus());
	    },
	    testing::ExitedWithCode(1), "EXIT 1 end=\\[Error: Unable to load data from file levels.towndata.town.til\\]");
}

TEST_F(FatalErrorTest, AMultiplayerGameIsLeftAndItsProviderDestroyedBeforeTheDialog)
{
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    SetErrorDialogPresenter([](std::string_view caption, std::string_view message) {
			    std::fprintf(stderr, "%s\n", fakeTicks - leftAt >= 2000 ? "waited 2 s" : "did not wait");
			    PrintingDialog(caption, message);
		    });
		    RunAsCore([] {
			    MultiplayerFlag = true;
			    InstallNetworkBackEnd(std::make_unique<FakeProvider>());
			    SelectedProvider = NetProvider::Tcp;
			    const std::array<char, 40> info {};
			    int id = -1;
			    SNetCreateGame("room", nullptr, info.data(), info.size(), &id);
			    FatalError("Desync");
		    },
		        true);
	    },
	    testing::ExitedWithCode(1),
	    "Leaving Client-Server \\(TCP\\) multiplayer game 'ROOM' \\(reason: normal exit\\)\n"
	    "LEAVE 3\nDESTROYED\nwaited 2 s\nDIALOG\\[Error\\|Desync\\]");
}

std::atomic<Uint32> secondThreadStart { 0 };

TEST_F(FatalErrorTest, ASecondThreadWaits20SecondsWhileTheFirstDialogIsOpen)
{
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    SetErrorDialogPresenter([](std::string_view caption, std::string_view message) {
			    if (message == "first") {
				    PrintingDialog(caption, message);
				    // The dialog stays open while another thread fails.
				    secondThreadStart = fakeTicks.load();
				    std::thread([] { FatalError("second"); }).detach();
				    for (;;)
					    SDL_Delay(1000);
			    }
			    std::fprintf(stderr, "%s\n", fakeTicks - secondThreadStart >= 20000 ? "waited 20 s" : "did not wait");
			    PrintingDialog(caption, message);
		    });
		    RunAsCore([] { FatalError("first"); }, true);
	    },
	    testing::ExitedWithCode(1), "DIALOG\\[Error\\|first\\]\n.*waited 20 s\nDIALOG\\[Error\\|second\\]");
}

TEST_F(FatalErrorTest, TheSameThreadFailingAgainDoesNotWait)
{
	EXPECT_EXIT(
	    {
		    InstallFakes();
		    SetErrorDialogPresenter([](std::string_view caption, std::string_view message) {
			    PrintingDialog(caption, message);
			    if (message == "first") {
				    secondThreadStart = fakeTicks.load();
				    FatalError("again");
			    }
			    std::fprintf(stderr, "%s\n", fakeTicks - secondThreadStart < 5000 ? "no wait" : "waited");
		    });
		    RunAsCore([] { FatalError("first"); }, true);
	    },
	    testing::ExitedWithCode(1), "DIALOG\\[Error\\|first\\]\nDIALOG\\[Error\\|again\\]\nno wait\n");
}

} // namespace
} // namespace morvellian
