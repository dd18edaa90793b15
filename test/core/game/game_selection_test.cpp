// The game selection screens driven frame by frame as the host drives them (front-end commands) and as a
// player types (SDL events): the connection screen with the reason the last start failed, the game screen
// of a connection with the public lobby's game list, the address entry with its refusals and the address
// it remembers, the hidden password entry, and the ways back.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/lobby/lobby_server.hpp"
#include "lobby/lobby_client.hpp"
#include "frontend_script.hpp"
#include "game/game_selection.hpp"
#include "menus/frontend_screen.hpp"
#include "multiplayer/connection_choice.hpp"
#include "network/network.hpp"
#include "options/options.hpp"
#include "relay/relay_net.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

using test::FrontendStepScript;
using test::Labels;
using test::PresentScripted;
using test::RunningScript;

// A test queues its steps first with the helpers below, then Run() opens the real selection
// screen, and PresentScripted, installed as the frame presenter, plays them from the script. What
// the screens publish gathers in script.seen. Options, difficulty and the pending choice are
// process-wide, so SetUp saves or clears them and TearDown puts them back.
class GameSelectionTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
		// The pointer leads into this fixture, so TearDown has to clear it before the fixture is
		// destroyed.
		RunningScript = &script;
		previousPresenter = SetFramePresenter(PresentScripted);
		NetworkOptions &network = OptionsInstance().Network;
		// The whole arrays are copied, not just the text, so the bytes behind the terminator come
		// back too.
		std::memcpy(savedHost, network.szPreviousHost, sizeof(savedHost));
		std::memcpy(savedGameId, network.szPreviousGameId, sizeof(savedGameId));
		network.szPreviousHost[0] = '\0';
		network.szPreviousGameId[0] = '\0';
		savedDifficulty = GameDifficulty;
		savedNotice = *network.publicLobbyNoticeAccepted;
		// The default for these tests is a notice not yet accepted, so the lobby shows it first.
		// Tests that want the game list at once set this to true themselves.
		network.publicLobbyNoticeAccepted.SetValue(false);
		// A choice left pending by an earlier test would make the checks for "no choice" fail.
		ForgetConnectionChoice();
	}
	void TearDown() override
	{
		ForgetConnectionChoice();
		GameDifficulty = savedDifficulty;
		OptionsInstance().Network.publicLobbyNoticeAccepted.SetValue(savedNotice);
		(void)lobby::TakeLobbyInviteLink();
		std::memcpy(OptionsInstance().Network.szPreviousHost, savedHost, sizeof(savedHost));
		std::memcpy(OptionsInstance().Network.szPreviousGameId, savedGameId, sizeof(savedGameId));
		// The old presenter returns before the script pointer is cleared, so PresentScripted is
		// not left installed with a null script.
		SetFramePresenter(previousPresenter);
		RunningScript = nullptr;
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
	}
	// The index is the row, counted from 0, on whichever screen is up when the step is played, not
	// when it is queued. Choosing activates the row, while Focus merely moves the selection to it.
	void Choose(uint32_t index) { script.steps.push_back(FrontendCommand { 0, FrontendCommandType::Choose, index }); }
	void Focus(uint32_t index) { script.steps.push_back(FrontendCommand { 0, FrontendCommandType::Focus, index }); }
	void Back() { script.steps.push_back(FrontendCommand { 0, FrontendCommandType::Back, 0 }); }
	/// A left click at a point of the interface rectangle.
	void Click(int x, int y)
	{
		SDL_Event event {};
		event.type = SDL_MOUSEBUTTONDOWN;
		event.button.button = SDL_BUTTON_LEFT;
		// The rectangle's origin is added when the click is queued, so the screen size must not
		// change between this call and Run().
		event.button.x = GetUiRectangle().x + x;
		event.button.y = GetUiRectangle().y + y;
		script.steps.push_back(event);
	}
	void Key(SDL_Keycode key) { script.steps.push_back(test::KeyStep(key)); }
	void Type(const char *text) { script.steps.push_back(test::TextStep(text)); }
	// Returns what the screen returned: true when a choice was made, false when the player backed
	// out. The failure text is the reason handed to the connection screen.
	bool Run(std::string_view failure = {})
	{
		// Cleared for each run, so Screens() and Titles() describe the latest run. A test that
		// needs an earlier run's screens must copy them before it calls Run() again.
		script.seen.clear();
		script.presents = 0;
		const bool chosen = GameSelectionScreen(failure);
		// A step left over means the screen closed earlier than the test planned. Left queued, it
		// would also be played at the start of the next run and shift each step after it.
		EXPECT_TRUE(script.steps.empty()) << script.steps.size() << " steps left";
		return chosen;
	}
	// One entry per screen visited, whereas script.seen also holds a screen's later states, such
	// as a moved selection or an edited text.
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
	// Sized from the option's own array, so the copies in SetUp and TearDown stay in step if that
	// array changes its length.
	char savedHost[sizeof(NetworkOptions::szPreviousHost)] = {};
	char savedGameId[sizeof(NetworkOptions::szPreviousGameId)] = {};
	int savedDifficulty = 0;
	bool savedNotice = false;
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
	// The expected labels come from the table itself, so the test does not fix which connections
	// this build offers.
	for (const ConnectionRow &row : ConnectionRows())
		connections.push_back(row.text);
	// Screens 0 and 2 are the connection screen before and after the visit to the TCP games: the
	// reason survives the round trip, and the game screen between them does not show it.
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
	// A create asks for the difficulty, starting on the one last set, then for the password.
	GameDifficulty = 1;
	// The steps are the TCP connection, "Create Game", "Hell" in row 2, and Return on an empty
	// password. Row 2 differs from the preset 1, so the check below tells a chosen difficulty from
	// the one merely preselected.
	Choose(0);
	Choose(0);
	Choose(2);
	Key(SDLK_RETURN); // no password
	ASSERT_TRUE(Run());
	ASSERT_TRUE(PendingConnectionChoice());
	EXPECT_EQ(PendingConnectionChoice()->provider, NetProvider::Tcp);
	EXPECT_EQ(PendingConnectionChoice()->game, GameChoice::Create);
	EXPECT_EQ(PendingConnectionChoice()->address, "");
	EXPECT_EQ(PendingConnectionChoice()->difficulty, 2);
	EXPECT_EQ(PendingConnectionChoice()->password, "");
	const std::vector<FrontendPublished> created = Screens();
	ASSERT_EQ(created.size(), 4u);
	EXPECT_EQ(created[2].title, "Choose Difficulty");
	EXPECT_EQ(Labels(created[2]), (std::vector<std::string> { "Normal", "Nightmare", "Hell" }));
	EXPECT_EQ(created[2].selected, 1);
	EXPECT_EQ(created[3].title, "Enter Password");

	// A broken address is refused with the check's reason; a typed one is taken.
	Choose(0);
	Choose(1);
	Type("[::1]x");
	Key(SDLK_RETURN);
	// "[::1]x" is six characters long, so six backspaces empty the entry. The refused text stays
	// there to be edited.
	for (int i = 0; i < 6; ++i)
		Key(SDLK_BACKSPACE);
	Type("127.0.0.1:7000");
	Key(SDLK_RETURN);
	Key(SDLK_RETURN); // no password
	ASSERT_TRUE(Run());
	ASSERT_TRUE(PendingConnectionChoice());
	EXPECT_EQ(PendingConnectionChoice()->game, GameChoice::Join);
	EXPECT_EQ(PendingConnectionChoice()->address, "127.0.0.1:7000");
	EXPECT_FALSE(PendingConnectionChoice()->difficulty) << "a joiner plays its host's";
	EXPECT_STREQ(OptionsInstance().Network.szPreviousHost, "127.0.0.1:7000") << "the address is remembered";
	// Runs of equal bodies are folded into one. The password entry is NotDrivable as well, but its
	// empty body merges with the last empty one of the address entry, so three bodies remain.
	std::vector<std::string> bodies;
	for (const FrontendPublished &published : script.seen) {
		if (published.kind == FrontendScreenKind::NotDrivable && (bodies.empty() || bodies.back() != published.body))
			bodies.push_back(published.body);
	}
	// The reason is taken from the check itself rather than spelled out. Dereferencing it relies
	// on this address being one that the check refuses.
	const std::vector<std::string> expected { "", *JoinAddressError("[::1]x"), "" };
	EXPECT_EQ(bodies, expected) << "each refusal is shown until the next key edits the address";
	EXPECT_EQ(Titles().back(), "Enter Password");

	// The next join starts with the remembered address; Escape goes back to the games, Back to the connections.
	Choose(0);
	Choose(1);
	Key(SDLK_ESCAPE);
	Choose(1);
	// The first Return takes the prefilled address untouched, the second an empty password.
	Key(SDLK_RETURN);
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	EXPECT_EQ(PendingConnectionChoice()->address, "127.0.0.1:7000");
	EXPECT_EQ(Titles(), (std::vector<std::string> { "Multi Player Game", "Client-Server (TCP)", "Enter Address", "Client-Server (TCP)", "Enter Address", "Enter Password" }));
}

TEST_F(GameSelectionTest, CreateAndJoinTakeAPasswordTypedHiddenAndEscapeGoesBackToTheGames)
{
	// Create, back out of the difficulty and then of the password to the games, then join a typed
	// address with a password.
	Choose(0);
	Choose(0);
	Back();
	// Backing out of the difficulty lands on the game screen, not on the connections, so this is
	// "Create Game" again and the next step picks "Normal".
	Choose(0);
	Choose(0);
	Type("open");
	// The abandoned "open" must not reach the join that follows, whose password is checked to be
	// exactly "sesame".
	Key(SDLK_ESCAPE);
	Choose(1);
	Type("127.0.0.1:7000");
	Key(SDLK_RETURN);
	Type("sesame");
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	ASSERT_TRUE(PendingConnectionChoice());
	EXPECT_EQ(PendingConnectionChoice()->game, GameChoice::Join);
	EXPECT_EQ(PendingConnectionChoice()->address, "127.0.0.1:7000");
	EXPECT_EQ(PendingConnectionChoice()->password, "sesame");
	EXPECT_EQ(Titles(), (std::vector<std::string> { "Multi Player Game", "Client-Server (TCP)", "Choose Difficulty", "Client-Server (TCP)", "Choose Difficulty", "Enter Password", "Client-Server (TCP)", "Enter Address", "Enter Password" }));
	// Looks through script.seen and not Screens(), so the states published while the password is
	// being typed are covered too.
	for (const FrontendPublished &published : script.seen) {
		EXPECT_EQ(published.title.find("sesame"), std::string::npos);
		EXPECT_EQ(published.body.find("sesame"), std::string::npos) << "the password is not published";
	}
	EXPECT_EQ(Screens().back().kind, FrontendScreenKind::NotDrivable);

	// A create with a typed password is a private game; the next password entry starts empty.
	Choose(0);
	Choose(0);
	Choose(0);
	Type("x");
	Key(SDLK_BACKSPACE);
	// A two-byte UTF-8 character followed by "l", which is no hex digit and so ends the escape.
	// The password must come back as the same three bytes.
	Type("\xc3\xa5l");
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	EXPECT_EQ(PendingConnectionChoice()->game, GameChoice::Create);
	EXPECT_EQ(PendingConnectionChoice()->difficulty, 0);
	EXPECT_EQ(PendingConnectionChoice()->password, "\xc3\xa5l");
}

/// The lobby's origin for the test: the local lobby's.
class ScopedOrigin {
public:
	explicit ScopedOrigin(const std::string &origin) { setenv("SKARVENDEL_LOBBY_ORIGIN", origin.c_str(), 1); }
	~ScopedOrigin() { unsetenv("SKARVENDEL_LOBBY_ORIGIN"); }
	// A copy's destructor would unset the variable while the first object still needs it.
	ScopedOrigin(const ScopedOrigin &) = delete;
	ScopedOrigin &operator=(const ScopedOrigin &) = delete;
};

TEST_F(GameSelectionTest, ThePublicLobbyListsItsGamesDescribesTheSelectedOneAndJoinsTheChosenOne)
{
	// Declared before the origin, so the variable is unset before the server it points to goes
	// away.
	fixtures::lobby::LobbyServer server;
	const ScopedOrigin origin(server.origin());
	relay::InstallRelayNet();
	// Three games are sent but two are listed: the one with the "webrtc" transport is left out,
	// which makes row 2 "Raid" and row 3 "Crypt".
	server.set_reply(fixtures::lobby::Canned { 200,
	    R"([{"gameId":"g1","lobbyName":"Raid","hostCharacter":"Aldric","playerCount":2},{"gameId":"w","lobbyName":"Web","transport":"webrtc"},)"
	    R"({"gameId":"g2","lobbyName":"Crypt","hostCharacter":"Mira","playerCount":1}])" });
	// The lobby's notice comes first: declined, it goes back to the connections; accepted, it is recorded.
	Choose(1);
	Choose(1);
	Choose(1);
	Choose(0);
	// From row 0 the selection passes "Join Game", "Raid" and "Crypt", which yields the three
	// bodies expected below: empty, then one for each game.
	for (int i = 0; i < 3; ++i)
		Key(SDLK_DOWN);
	Choose(3);
	Type("pw");
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	EXPECT_TRUE(*OptionsInstance().Network.publicLobbyNoticeAccepted);
	const std::vector<FrontendPublished> notices = Screens();
	ASSERT_GE(notices.size(), 4u);
	for (const std::size_t i : { 1u, 3u }) {
		EXPECT_EQ(notices[i].title, "Public Lobby");
		EXPECT_EQ(Labels(notices[i]), (std::vector<std::string> { "Accept", "Decline" }));
		EXPECT_NE(notices[i].body.find("online service"), std::string::npos);
	}
	EXPECT_EQ(notices[2].title, "Multi Player Game");
	ASSERT_TRUE(PendingConnectionChoice());
	EXPECT_EQ(PendingConnectionChoice()->provider, NetProvider::PublicLobby);
	EXPECT_EQ(PendingConnectionChoice()->game, GameChoice::Join);
	// For the lobby the address field carries a game id, where TCP puts a host.
	EXPECT_EQ(PendingConnectionChoice()->address, "g2") << "the chosen game's id";
	EXPECT_EQ(PendingConnectionChoice()->password, "pw");
	EXPECT_EQ(Titles(), (std::vector<std::string> { "Multi Player Game", "Public Lobby", "Multi Player Game", "Public Lobby", "Public Lobby", "Enter Password" }));
	// The lobby's relay games follow the two rows, and the selected one is described below them.
	std::vector<std::string> bodies;
	for (const FrontendPublished &published : script.seen) {
		// The notice shares its kind and title with the game list, so its first label is what
		// tells the two apart.
		if (published.kind != FrontendScreenKind::GameSelection || published.title != "Public Lobby" || Labels(published).front() == "Accept")
			continue;
		EXPECT_EQ(Labels(published), (std::vector<std::string> { "Create Game", "Join Game", "Raid", "Crypt" }));
		if (bodies.empty() || bodies.back() != published.body)
			bodies.push_back(published.body);
	}
	EXPECT_EQ(bodies, (std::vector<std::string> { "", "Host: Aldric\nPlayers: 2/4", "Host: Mira\nPlayers: 1/4" }));
	EXPECT_EQ(Labels(notices[4]), (std::vector<std::string> { "Create Game", "Join Game", "Raid", "Crypt" }));
	ASSERT_FALSE(server.requests().empty());
	EXPECT_EQ(server.requests()[0].method, "GET");
	EXPECT_EQ(server.requests()[0].target, "/api/v1/games");
	EXPECT_TRUE(UnregisterNetworkEventHandler(0)) << "the listing back end is not left behind";

	// A long list scrolls to the selection: with the last game focused, a click on the first row shown
	// takes the game shown there. "Join Game" still asks for a game's id.
	std::string games = "[";
	for (int i = 0; i < 12; ++i)
		games += (i > 0 ? "," : "") + std::string(R"({"gameId":"id)") + std::to_string(i) + R"(","lobbyName":"Game )" + std::to_string(i) + "\"}";
	server.set_reply(fixtures::lobby::Canned { 200, games + "]" });
	Choose(1);
	// Two fixed rows and twelve games make rows 0 to 13, so 13 is the last game. With rows 7 to 13
	// in view, the click hits row 7, which is game 7 - 2 = 5.
	Focus(13);
	Click(300, 210);
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	EXPECT_EQ(PendingConnectionChoice()->address, "id5") << "rows 7 to 13 are shown";
	Choose(1);
	Choose(1);
	Type("cafe");
	Key(SDLK_RETURN);
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	EXPECT_EQ(PendingConnectionChoice()->address, "cafe");
	EXPECT_EQ(Titles(), (std::vector<std::string> { "Multi Player Game", "Public Lobby", "Enter Game Id", "Enter Password" }));
}

/// The published game screens of the public lobby that list games or say why they cannot.
std::vector<FrontendPublished> LobbyGameScreens(const std::vector<FrontendPublished> &seen)
{
	std::vector<FrontendPublished> screens;
	for (const FrontendPublished &published : seen) {
		// The test for empty entries has to come before front(), which is undefined on an empty
		// vector.
		if (published.kind == FrontendScreenKind::GameSelection && published.title == "Public Lobby" && !published.entries.empty()
		    && published.entries.front().text == "Create Game")
			screens.push_back(published);
	}
	return screens;
}

TEST_F(GameSelectionTest, ALongLobbyListShowsItsFirstPageAtOnceAndTurnsItsPages)
{
	fixtures::lobby::LobbyServer server;
	const ScopedOrigin origin(server.origin());
	relay::InstallRelayNet();
	OptionsInstance().Network.publicLobbyNoticeAccepted.SetValue(true);
	const auto id = [](int i) { return "id" + std::to_string(i); };
	std::string games = "[";
	for (int i = 0; i < 20000; ++i)
		games += std::string(i > 0 ? "," : "") + R"({"gameId":")" + id(i) + R"(","lobbyName":"Game )" + std::to_string(i) + R"(","hostCharacter":"Hero","playerCount":1})";
	server.set_reply(fixtures::lobby::Canned { 200, games + "]" });
	// The first page's 50 games with the row to the next page, then the second page's, with a row back.
	Choose(1);
	// Rows 0 and 1 are fixed and rows 2 to 51 hold games 0 to 49, so row 52 is "Next Page". On the
	// second page row 9 is game 50 + (9 - 2) = 57.
	Choose(52);
	Choose(9);
	Key(SDLK_RETURN);
	ASSERT_TRUE(Run());
	EXPECT_EQ(PendingConnectionChoice()->address, id(57)) << "the eighth game of the second page";
	const std::vector<FrontendPublished> screens = LobbyGameScreens(script.seen);
	ASSERT_FALSE(screens.empty());
	std::vector<std::string> first { "Create Game", "Join Game" };
	for (int i = 0; i < 50; ++i)
		first.push_back("Game " + std::to_string(i));
	first.push_back("Next Page");
	EXPECT_EQ(Labels(screens.front()), first) << "the first screen the host gets lists the first page";
	std::vector<std::string> second { "Create Game", "Join Game" };
	for (int i = 50; i < 100; ++i)
		second.push_back("Game " + std::to_string(i));
	second.push_back("Previous Page");
	second.push_back("Next Page");
	EXPECT_EQ(Labels(screens.back()), second);
	// "Previous Page" takes row 52 on this page and pushes "Next Page" to 53, so the selection
	// follows the row's meaning and not its old index.
	EXPECT_EQ(screens.back().selected, 53) << "the row to the next page stays selected on the page it turned to";
}

TEST_F(GameSelectionTest, ALobbyAnswerThatIsNoListOrTooLargeShowsItsReasonOnTheGameScreen)
{
	fixtures::lobby::LobbyServer server;
	const ScopedOrigin origin(server.origin());
	relay::InstallRelayNet();
	OptionsInstance().Network.publicLobbyNoticeAccepted.SetValue(true);
	// The first three bodies are broken JSON. The last is a valid empty list padded with blanks to
	// two bytes over 8 MiB, so its size alone can be the reason for refusing it.
	const struct {
		std::string body;
		const char *reason;
	} cases[] = {
		{ "{oops", "Invalid lobby response." },
		{ "[not json", "Invalid lobby response." },
		{ R"([{"gameId":"a"})", "Invalid lobby response." },
		{ "[" + std::string(8 * 1024 * 1024, ' ') + "]", "Lobby response too large." },
	};
	for (const auto &c : cases) {
		// Cut to 20 characters because the last body would put megabytes into a failure message.
		SCOPED_TRACE(c.body.substr(0, 20));
		server.set_reply(fixtures::lobby::Canned { 200, c.body });
		Choose(1);
		Back();
		Back();
		EXPECT_FALSE(Run());
		const std::vector<FrontendPublished> screens = LobbyGameScreens(script.seen);
		ASSERT_FALSE(screens.empty());
		// The two fixed rows stay on offer, so a failed listing does not block creating a game or
		// joining one by its id.
		EXPECT_EQ(Labels(screens.front()), (std::vector<std::string> { "Create Game", "Join Game" }));
		EXPECT_EQ(screens.front().body, c.reason) << "the first screen the host gets says why no game is listed";
	}
}

TEST_F(GameSelectionTest, AnInviteLinkJoinsWithoutAScreenOnceTheLobbyNoticeIsAcceptedAndDecliningDropsIt)
{
	const std::string id(64, 'a');
	ASSERT_TRUE(lobby::ParseLobbyInviteLink("skarvendel://join/" + id));
	// A waiting invite skips the connection screen, so the first step already meets the notice,
	// where row 1 is "Decline".
	Choose(1); // decline
	Back();
	EXPECT_FALSE(Run());
	EXPECT_EQ(Titles(), (std::vector<std::string> { "Public Lobby", "Multi Player Game" })) << "declined, the connections follow";
	EXPECT_TRUE(lobby::PeekLobbyInviteLink().empty()) << "the declined link is dropped";
	// Declining is not recorded as an answer, which is why the second invite meets the notice
	// again.
	EXPECT_FALSE(*OptionsInstance().Network.publicLobbyNoticeAccepted);

	ASSERT_TRUE(lobby::ParseLobbyInviteLink("skarvendel://join/" + id));
	Choose(0);
	ASSERT_TRUE(Run());
	EXPECT_EQ(Titles(), (std::vector<std::string> { "Public Lobby" }));
	EXPECT_EQ(PendingConnectionChoice()->provider, NetProvider::PublicLobby);
	EXPECT_EQ(PendingConnectionChoice()->address, id);

	// Accepted once, an invite needs no screen at all.
	ASSERT_TRUE(lobby::ParseLobbyInviteLink("skarvendel://join/" + id));
	// No steps are queued for this run: the waiting link and the recorded acceptance are enough to
	// make the choice.
	ASSERT_TRUE(Run());
	EXPECT_TRUE(Titles().empty());
	EXPECT_EQ(PendingConnectionChoice()->address, id);
}

} // namespace
} // namespace morvellian
