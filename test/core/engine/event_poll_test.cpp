// The event poll over SDL's queue: what reaches the handler, what comes out empty, and the verbose line of
// the events the game does not use.
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/gameplay_services.hpp"

namespace morvellian {
namespace {

// Filled by RememberEvent and emptied before each case, so its size tells whether that one event
// reached the handler.
std::vector<SDL_Event> Handled;

void RememberEvent(const SDL_Event &event, uint16_t)
{
	Handled.push_back(event);
}

// Kept at file scope because SDL's log callback is a plain function pointer and CaptureLog ignores
// its user data.
std::vector<std::string> Logged;

void CaptureLog(void *, int, SDL_LogPriority, const char *message)
{
	Logged.emplace_back(message);
}

class EventPollTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
		// Drops whatever is already queued, so that each poll in the test meets only the event the
		// test pushed.
		SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
		SDL_LogGetOutputFunction(&previousOutput_, &previousData_);
		SDL_LogSetOutputFunction(CaptureLog, nullptr);
		Handled.clear();
		Logged.clear();
		services.SetEventHandler(RememberEvent);
	}
	void TearDown() override
	{
		SDL_LogSetOutputFunction(previousOutput_, previousData_);
		// The test changes the application category's priority, which is global to SDL and would
		// otherwise carry over into later tests.
		SDL_LogResetPriorities();
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
	}
	GameplayServices services;
	SDL_LogOutputFunction previousOutput_ = nullptr;
	void *previousData_ = nullptr;
};

TEST_F(EventPollTest, EachEventReachesTheHandlerOrComesOutEmpty)
{
	struct Case {
		const char *name;
		SDL_Event event;
		bool handled;
		const char *verboseLine; // at verbose level; nothing is logged at the default level
	};
	auto make = [](uint32_t type, auto fill) {
		// Zeroed first, so a field that fill leaves alone reads 0: the SDL_KEYUP case thus carries
		// key code 0, SDLK_UNKNOWN.
		SDL_Event event {};
		event.type = type;
		fill(event);
		return event;
	};
	auto none = [](SDL_Event &) {};
	// Key code 0 is dropped without a line even at verbose level, while -1 is dropped with one. A
	// type without a name in the log shows its number: SDL_FINGERMOTION is 0x702, hence 1794.
	const Case cases[] = {
		{ "a key", make(SDL_KEYDOWN, [](SDL_Event &e) { e.key.keysym.sym = SDLK_a; }), true, nullptr },
		{ "a key without a key code", make(SDL_KEYUP, none), false, nullptr },
		{ "a key code of -1", make(SDL_KEYDOWN, [](SDL_Event &e) { e.key.keysym.sym = -1; }), false, "Unhandled SDL event: SDL_KEYDOWN -1" },
		{ "the quit", make(SDL_QUIT, none), true, nullptr },
		{ "a window event", make(SDL_WINDOWEVENT, none), true, nullptr },
		{ "a mouse motion", make(SDL_MOUSEMOTION, none), true, nullptr },
		{ "the keymap changed", make(SDL_KEYMAPCHANGED, none), false, "Unhandled SDL event: SDL_KEYMAPCHANGED 0" },
		{ "an audio device added", make(SDL_AUDIODEVICEADDED, [](SDL_Event &e) { e.adevice.which = 2; }), false,
		    "Unhandled SDL event: SDL_AUDIODEVICEADDED 2" },
		{ "an audio device removed", make(SDL_AUDIODEVICEREMOVED, [](SDL_Event &e) { e.adevice.which = 1; }), false,
		    "Unhandled SDL event: SDL_AUDIODEVICEREMOVED 1" },
		{ "a finger motion", make(SDL_FINGERMOTION, none), false, "Unhandled SDL event: unknown 1794" },
	};
	for (const bool verbose : { false, true }) {
		SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, verbose ? SDL_LOG_PRIORITY_VERBOSE : SDL_LOG_PRIORITY_INFO);
		for (const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << c.name << (verbose ? " (verbose)" : ""));
			Handled.clear();
			Logged.clear();
			// SDL_PushEvent takes a non-const pointer and stamps the event, and the const table is
			// used again in the verbose pass.
			SDL_Event pushed = c.event;
			ASSERT_EQ(SDL_PushEvent(&pushed), 1) << SDL_GetError();
			SDL_Event event;
			uint16_t modState;
			ASSERT_TRUE(services.FetchMessage(&event, &modState));
			// An unused event still makes the poll return true, but with type 0; CallEventHandler
			// must then leave the handler uncalled.
			EXPECT_EQ(event.type != 0, c.handled);
			services.CallEventHandler(event, modState);
			EXPECT_EQ(Handled.size(), c.handled ? 1U : 0U);
			if (verbose && c.verboseLine != nullptr) {
				EXPECT_EQ(Logged, std::vector<std::string> { c.verboseLine });
			} else {
				// The streamed front() is evaluated only when the expectation fails, so it never
				// runs on an empty vector.
				EXPECT_TRUE(Logged.empty()) << Logged.front();
			}
			// The queue is empty again: the poll says so at once.
			EXPECT_FALSE(services.FetchMessage(&event, &modState));
		}
	}
}

} // namespace
} // namespace morvellian
