// The joinable SDL thread: its routine runs on a thread of its own, and a thread left unjoined or joined
// by itself ends the program.
#include <atomic>
#include <cstdio>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/fatal_exit.hpp"
#include "engine/lifecycle.hpp"
#include "engine/sdl_thread.hpp"

namespace morvellian {
namespace {

TEST(SdlThread, RunsTheRoutineOnItsOwnThreadUntilJoined)
{
	std::atomic<SDL_threadID> ranOn { 0 };
	SdlThread thread([&] { ranOn = SDL_ThreadID(); });
	EXPECT_TRUE(thread.joinable());
	while (ranOn == 0)
		SDL_Delay(1);
	EXPECT_EQ(thread.get_id(), ranOn.load());
	thread.join();
	EXPECT_FALSE(thread.joinable());
	EXPECT_EQ(thread.get_id(), 0U);
	EXPECT_NE(ranOn.load(), SDL_ThreadID());
	thread.join(); // nothing left to join

	// Moving hands the thread over: only the new owner must join it.
	SdlThread first([] {});
	SdlThread second(std::move(first));
	EXPECT_FALSE(first.joinable());
	EXPECT_TRUE(second.joinable());
	second.join();
}

TEST(SdlThread, AnUnjoinedThreadIsFatal)
{
	// The failure happens in a destructor, which cannot hand it on as an exception: it runs in a child
	// process whose exit path ends the process (the fatal text goes to SDL's log on stderr).
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    SetExitHandler([](int) {
			    std::fflush(stderr);
			    _exit(3);
		    });
		    auto *thread = new SdlThread([] {});
		    SDL_Delay(10);
		    delete thread;
	    },
	    ::testing::ExitedWithCode(3), "Error: Joinable thread destroyed");
}

TEST(SdlThread, AThreadThatTheExitPathLeftBlockedIsLetGo)
{
	// The exit path blocks the thread that takes it for good. Destroying that thread's wrapper afterwards,
	// as the end of the process does, must not take the exit path again (on the main thread it exits 3).
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    static SDL_threadID mainThread = SDL_ThreadID();
		    SetExitHandler([](int) {
			    if (SDL_ThreadID() == mainThread)
				    _exit(3);
			    for (;;)
				    SDL_Delay(1000);
		    });
		    auto *thread = new SdlThread([] { CleanupAndExit(1); });
		    while (!HasRunEnded())
			    SDL_Delay(1);
		    delete thread;
		    _exit(0);
	    },
	    ::testing::ExitedWithCode(0), "");
}

TEST(SdlThread, AThreadJoiningItselfIsFatal)
{
	// The failure happens on the thread itself; it runs in a child process of its own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    std::string message;
		    SdlThread *self = nullptr;
		    std::atomic<bool> ready { false };
		    std::atomic<bool> caught { false };
		    SdlThread thread([&] {
			    while (!ready)
				    SDL_Delay(1);
			    message = test::FatalMessageOf([&] { self->join(); });
			    caught = true;
		    });
		    self = &thread;
		    ready = true;
		    // The message is read only once the thread has written it.
		    while (!caught)
			    SDL_Delay(1);
		    std::fprintf(stderr, "%s\n", message.c_str());
		    std::fflush(stderr);
		    _exit(3);
	    },
	    ::testing::ExitedWithCode(3), "Error: Thread joined from within itself");
}

} // namespace
} // namespace morvellian
