// The game selection screens driven frame by frame as the host drives them (front-end commands) and as a
// player types (SDL events): the connection screen with the reason the last start failed, the game screen
// of a connection, the address entry with its refusals and the address it remembers, and the ways back.
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "frontend_script.hpp"
#include "game/game_selection.hpp"
#include "menus/frontend_screen.hpp"
#include "multiplayer/connection_choice.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

using test::FrontendStepScript;
using test::Labels;
using test::PresentScripted;
using test::RunningScript;

class GameSelectionTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
		RunningScript = &script;
		previousPresenter = SetFramePresenter(PresentScripted);
		NetworkOptions &network = OptionsInstance().Network;
		std::memcpy(savedHost, network.szPreviousHost, sizeof(savedHost));
		network.szPreviousHost[0] = '\0';
		ForgetConnectionChoice();
	}
	void TearDown() override
	{
		ForgetConnectionChoice();
		std::memcpy(OptionsInstance().Network.szPreviousHost, savedHost, sizeof(savedHost));
		SetFramePresenter(previousPresenter);
		RunningScript = nullptr;
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
	}
	void Choose(uint32_t index) { script.steps.push_back(FrontendCommand { 0, FrontendCommandType::Choose, index }); }
	void Back() { script.steps.push_back(FrontendCommand { 0, FrontendCommandType::Back, 0 }); }
	void Key(SDL_Keycode key) { script.steps.push_back(test::KeyStep(key)); }
	void Type(const char *text) { script.steps.push_back(test::TextStep(text)); }
	bool Run(std::string_view failure = {})
	{
		script.seen.clear();
		script.presents = 0;
		const bool chosen = RunGameSelectionScreens(failure);
		EXPECT_TRUE(script.steps.empty()) << script.steps.size() << " steps left";
		return chosen;
	}
	std::vector<FrontendPublished> Screens() const { return script.Screens(); }
	/// The titles of the screens seen, in order.
	std::vector<std::string> Titles() const
	{
		std::vector<std::string> titles;
		for (const FrontendPublished &published : Screens())
			titles.push_back(published.title);
		return titles;
	}

	FrontendStepScript script;
	FramePresenter previousPresenter = nullptr;
	char savedHost[sizeof(NetworkOptions::szPreviousHost)] = {};
};

TEST_F(GameSelectionTest, TheConnectionScreenShowsTheReasonAndBackingOutOfItLeavesNoChoice)
{
	// Into TCP's games and back, then back out of the connection screen.
	Choose(0);
	Back();
	Back();
	EXPECT_FALSE(Run("Connection refused"));
	EXPECT_FALSE(PendingConnectionChoice());
	const std::vector<FrontendPublished> screens = Screens();
	ASSERT_EQ(screens.size(), 3u);
	std::vector<std::string> connections;
	for (const ConnectionRow &row : ConnectionRows())
		connections.push_back(row.text);
	for (const std::size_t i : { 0u, 2u }) {
		EXPECT_EQ(screens[i].kind, FrontendScreenKind::GameSelection);
		EXPECT_EQ(screens[i].title, "Multi Player Game");
		EXPECT_EQ(screens[i].body, "Connection refused") << "the reason the last start failed";
		EXPECT_EQ(Labels(screens[i]), connections);
	}
	EXPECT_EQ(screens[1].kind, FrontendScreenKind::GameSelection);
	EXPECT_EQ(screens[1].title, "Client-Server (TCP)");
	EXPECT_EQ(screens[1].body, "");
	EXPECT_EQ(Labels(screens[1]), (std::vector<std::string> { "Create Game", "Join Game" }));
}

TEST_F(GameSelectionTest, CreateTakesTheChoiceAtOnceAndJoinTakesAnAddressThatPassesTheCheck)
{
	Choose(0);
	Choose(0);
	ASSERT_TRUE(Run());
	ASSERT_TRUE(PendingConnectionChoice());
	EXPECT_EQ(PendingConnectionChoice()->provider, NetProvider::Tcp);
	EXPECT_EQ(PendingConnectionChoice()->game, GameChoice::Create);
	EXPECT_EQ(PendingConnectionChoice()->address, "");

	// A broken address is refused with the check's reason; a typed one is taken.
	Choose(0);
	Choose(1);
	Type("[::1]x");
	Key(SDLK_RETURN);
	for (int i = 0; i < 6; ++i)
		Key(SDLK_BACKSPACE);
	Type("127.0.0.1:7000");
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	ASSERT_TRUE(PendingConnectionChoice());
	EXPECT_EQ(PendingConnectionChoice()->game, GameChoice::Join);
	EXPECT_EQ(PendingConnectionChoice()->address, "127.0.0.1:7000");
	EXPECT_STREQ(OptionsInstance().Network.szPreviousHost, "127.0.0.1:7000") << "the address is remembered";
	std::vector<std::string> bodies;
	for (const FrontendPublished &published : script.seen) {
		if (published.kind == FrontendScreenKind::NotDrivable && (bodies.empty() || bodies.back() != published.body))
			bodies.push_back(published.body);
	}
	const std::vector<std::string> expected { "", *JoinAddressError("[::1]x"), "" };
	EXPECT_EQ(bodies, expected) << "each refusal is shown until the next key edits the address";
	EXPECT_EQ(Screens().back().title, "Enter Address");

	// The next join starts with the remembered address; Escape goes back to the games, Back to the connections.
	Choose(0);
	Choose(1);
	Key(SDLK_ESCAPE);
	Choose(1);
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	EXPECT_EQ(PendingConnectionChoice()->address, "127.0.0.1:7000");
	EXPECT_EQ(Titles(), (std::vector<std::string> { "Multi Player Game", "Client-Server (TCP)", "Enter Address", "Client-Server (TCP)", "Enter Address" }));
}

} // namespace
} // namespace morvellian
