// A list screen whose entries change while it runs: the selection stays on its entry, the screen tells
// the selection again, and a list longer than its visible rows scrolls to the selection.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "menus/frontend_screen.hpp"
#include "menus/list_screen.hpp"

namespace morvellian {
namespace {

void Push(SDL_Keycode key)
{
	SDL_Event event {};
	event.type = SDL_KEYDOWN;
	event.key.keysym.sym = key;
	SDL_PushEvent(&event);
}

void PushWheel(int32_t notches, uint32_t direction = SDL_MOUSEWHEEL_NORMAL)
{
	SDL_Event event {};
	event.type = SDL_MOUSEWHEEL;
	event.wheel.y = notches;
	event.wheel.direction = direction;
	SDL_PushEvent(&event);
}

class ListScreenTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0); }
	void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
};

TEST_F(ListScreenTest, ChangedEntriesKeepTheSelectionOnItsEntryOrItsPlace)
{
	struct Case {
		const char *name;
		std::vector<int32_t> after; ///< the entries' values once changed
		std::size_t chosen;         ///< the entry Return takes after the change
	};
	// The entry of value 2 is selected when the list changes.
	const Case cases[] = {
		{ "an entry before it", { 9, 0, 1, 2, 3 }, 3 },
		{ "it left, its place kept", { 0, 1, 3 }, 2 },
		{ "it left, the list shorter", { 0, 1 }, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ListScreen screen;
		for (int32_t value = 0; value < 4; ++value)
			screen.entries.push_back({ std::to_string(value), value });
		screen.initialSelection = 2;
		int frame = 0;
		std::vector<std::size_t> told;
		screen.onSelection = [&](std::size_t index) { told.push_back(index); };
		screen.onFrame = [&] {
			switch (frame++) {
			case 0: return false;
			case 1:
				screen.entries.clear();
				for (const int32_t value : c.after)
					screen.entries.push_back({ std::to_string(value), value });
				Push(SDLK_RETURN);
				return true;
			default: return false;
			}
		};
		const ListScreenResult result = RunListScreen(screen);
		EXPECT_EQ(result.end, ListScreenEnd::Chosen);
		EXPECT_EQ(result.index, c.chosen);
		EXPECT_EQ(told, (std::vector<std::size_t> { 2, c.chosen })) << "the changed list's selection is told again";
	}
}

TEST_F(ListScreenTest, AListLongerThanItsRowsScrollsToTheSelection)
{
	ListScreen screen;
	screen.visibleRows = 3;
	for (int32_t value = 0; value < 10; ++value)
		screen.entries.push_back({ std::to_string(value), value });
	EXPECT_EQ(ListScreenFirstShown(screen, 0, 0), 0u);
	EXPECT_EQ(ListScreenFirstShown(screen, 2, 0), 0u);
	EXPECT_EQ(ListScreenFirstShown(screen, 3, 0), 1u) << "down past the last row";
	EXPECT_EQ(ListScreenFirstShown(screen, 9, 0), 7u);
	EXPECT_EQ(ListScreenFirstShown(screen, 5, 7), 5u) << "up past the first row";
	EXPECT_EQ(ListScreenFirstShown(screen, 6, 5), 5u) << "a selection in view scrolls nothing";
	EXPECT_EQ(ListScreenFirstShown(screen, 2, 9), 2u);
	screen.entries.resize(5);
	EXPECT_EQ(ListScreenFirstShown(screen, 4, 4), 2u) << "a shorter list shows its last rows in full";
	screen.visibleRows = 0;
	EXPECT_EQ(ListScreenFirstShown(screen, 4, 4), 0u) << "no rows given: all shown";
	EXPECT_EQ(ListScreenEntryRect(screen, 4, 2).y, ListScreenEntryRect(screen, 2, 0).y);
}

TEST_F(ListScreenTest, TheWheelAndThePageKeysMoveTheSelectionOverEnabledEntries)
{
	ListScreen screen;
	screen.visibleRows = 9;
	for (int32_t value = 0; value < 20; ++value)
		screen.entries.push_back({ std::to_string(value), value, value == 2 ? UiFlags::ElementDisabled : UiFlags::None });
	const struct {
		const char *name;
		std::vector<std::function<void()>> input;
		std::size_t chosen;
	} cases[] = {
		{ "three notches down skip the disabled entry", { [] { PushWheel(-3); } }, 4 },
		{ "a flipped wheel", { [] { PushWheel(3, SDL_MOUSEWHEEL_FLIPPED); } }, 4 },
		{ "up past the top stays on the first", { [] { PushWheel(5); } }, 0 },
		{ "End, then one notch up", { [] { Push(SDLK_END); }, [] { PushWheel(1); } }, 18 },
		{ "End, then a page up", { [] { Push(SDLK_END); }, [] { Push(SDLK_PAGEUP); } }, 11 },
		{ "two pages down", { [] { Push(SDLK_PAGEDOWN); }, [] { Push(SDLK_PAGEDOWN); } }, 17 },
		{ "Home after End", { [] { Push(SDLK_END); }, [] { Push(SDLK_HOME); } }, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		for (const auto &input : c.input)
			input();
		Push(SDLK_RETURN);
		std::size_t told = 0;
		screen.onSelection = [&](std::size_t index) { told = index; };
		const ListScreenResult result = RunListScreen(screen);
		EXPECT_EQ(result.end, ListScreenEnd::Chosen);
		EXPECT_EQ(result.index, c.chosen);
		EXPECT_LE(ListScreenFirstShown(screen, result.index, 0), result.index);
		EXPECT_GT(ListScreenFirstShown(screen, result.index, 0) + screen.visibleRows, result.index) << "the selection is in view";
	}
}

// A text page's lines can neither be selected nor chosen: the keys, the wheel and the scroll bar's arrows move the
// lines shown (published as the selection), stopping at the text's ends.
TEST_F(ListScreenTest, ATextPageScrollsItsLinesAndChoosesNone)
{
	ListScreen screen;
	screen.visibleRows = 9;
	screen.textPage = true;
	for (int32_t value = 0; value < 20; ++value)
		screen.entries.push_back({ "line " + std::to_string(value), value });
	const struct {
		const char *name;
		std::vector<std::function<void()>> input;
		int32_t first; ///< the first line shown after the input
	} cases[] = {
		{ "three notches down", { [] { PushWheel(-3); } }, 3 },
		{ "Down twice", { [] { Push(SDLK_DOWN); }, [] { Push(SDLK_DOWN); } }, 2 },
		{ "Up past the top", { [] { Push(SDLK_UP); } }, 0 },
		{ "End, then Down past the end", { [] { Push(SDLK_END); }, [] { Push(SDLK_DOWN); } }, 11 },
		{ "End, then a page up", { [] { Push(SDLK_END); }, [] { Push(SDLK_PAGEUP); } }, 3 },
		{ "two pages down stop at the last page", { [] { Push(SDLK_PAGEDOWN); }, [] { Push(SDLK_PAGEDOWN); } }, 11 },
		{ "Home after End", { [] { Push(SDLK_END); }, [] { Push(SDLK_HOME); } }, 0 },
	};
	SetFrontendScreen(FrontendScreenKind::List);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		int frame = 0;
		int32_t shown = -1;
		screen.onFrame = [&] {
			// The input and Return in the first frame (and a key passed over: SDL may hold an event back for a
			// frame); a frame after them is published by the fourth.
			if (frame == 0) {
				for (const auto &input : c.input)
					input();
				Push(SDLK_RETURN);
				Push(SDLK_F12);
			} else if (frame == 3) {
				shown = PublishedFrontend().selected;
				EXPECT_TRUE(std::none_of(PublishedFrontend().entries.begin(), PublishedFrontend().entries.end(), [](const FrontendListItem &e) { return e.enabled; }));
				Push(SDLK_ESCAPE);
			}
			++frame;
			return false;
		};
		const ListScreenResult result = RunListScreen(screen);
		EXPECT_EQ(result.end, ListScreenEnd::Escape) << "Return chooses no line";
		EXPECT_EQ(shown, c.first);
	}
	SetFrontendScreen(FrontendScreenKind::None);
}

} // namespace
} // namespace morvellian
