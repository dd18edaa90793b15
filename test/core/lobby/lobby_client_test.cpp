#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/lobby/lobby_server.hpp"
#include "lobby/lobby_client.hpp"

namespace morvellian::lobby {
namespace {

using fixtures::lobby::Canned;
using fixtures::lobby::LobbyServer;
using fixtures::lobby::ServerOptions;

// A refused origin, a missed deadline and a failed certificate check all end in this same text, so
// tests that must tell them apart also look at the server's connection or request counts.
constexpr std::string_view Unreachable = "Could not reach the lobby service.";

/// Sets an environment variable for one scope (none: unset) and restores its previous value.
class ScopedEnv {
public:
	// The old value is copied into a string before the variable changes, because the pointer from
	// getenv may no longer be valid after setenv or unsetenv.
	ScopedEnv(const char *name, std::optional<std::string> value)
	    : name_(name)
	{
		if (const char *previous = std::getenv(name); previous != nullptr)
			previous_ = previous;
		if (value)
			setenv(name, value->c_str(), 1);
		else
			unsetenv(name);
	}
	~ScopedEnv()
	{
		// An empty previous value and an unset variable are different states: the first is put
		// back as an empty string, the second by removing the variable.
		if (previous_)
			setenv(name_, previous_->c_str(), 1);
		else
			unsetenv(name_);
	}
	// A copy would restore the variable a second time, possibly after a later override had been
	// set.
	ScopedEnv(const ScopedEnv &) = delete;
	ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
	// Held as a bare pointer, so the name has to outlive the object; the callers here pass string
	// literals.
	const char *name_;
	std::optional<std::string> previous_;
};

// Writes a file and returns its path; the caller removes it. The process id in the name keeps test
// processes running side by side apart, but a repeated name within one process overwrites the
// earlier file.
std::string WriteTempFile(const std::string &name, const std::string &text)
{
	const std::filesystem::path path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".pem");
	// The stream is a temporary, so it is flushed and closed at the end of this statement, before
	// anyone opens the returned path.
	std::ofstream(path, std::ios::binary) << text;
	return path.string();
}

// Runs one table through two functions with different strictness: ParseLobbyOrigin decides whether
// requests can be sent, while LobbyWebSocketUrl swaps the scheme and appends the path without
// validating the host or port.
TEST(LobbyOriginTest, OriginFormsAndTheirWebSocketAddresses)
{
	struct Case {
		const char *origin;
		bool usable;
		const char *host;
		const char *port;
		bool tls;
		const char *webSocket;
	};
	const Case cases[] = {
		{ "http://127.0.0.1:8080", true, "127.0.0.1", "8080", false, "ws://127.0.0.1:8080/ws/games/x" },
		{ "https://127.0.0.1/", false, "", "", false, "wss://127.0.0.1//ws/games/x" },
		{ "HTTPS://127.0.0.1", false, "", "", false, "" },
		{ "http://[::1]:8080", true, "[::1]", "8080", false, "ws://[::1]:8080/ws/games/x" },
		{ "https://lobby.example", true, "lobby.example", "443", true, "wss://lobby.example/ws/games/x" },
		{ "http://lobby.example", true, "lobby.example", "80", false, "ws://lobby.example/ws/games/x" },
		{ "http://lobby.example:", false, "", "", false, "ws://lobby.example:/ws/games/x" },
		{ "https://:443", false, "", "", false, "wss://:443/ws/games/x" },
		{ "ftp://lobby.example", false, "", "", false, "" },
		{ "lobby.example", false, "", "", false, "" },
		{ "ab", false, "", "", false, "" },
		{ "", false, "", "", false, "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.origin);
		ServerAddress address;
		ASSERT_EQ(ParseLobbyOrigin(c.origin, address), c.usable);
		// The address fields are compared for usable origins only; what a refused origin leaves in
		// them is not part of the expectation.
		if (c.usable) {
			EXPECT_EQ(address.host, c.host);
			EXPECT_EQ(address.port, c.port);
			EXPECT_EQ(address.useTls, c.tls);
		}
		// The last row sets the variable to an empty string and expects LobbyOrigin to return just
		// that: set but empty does not fall back to the built-in origin.
		const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", c.origin);
		EXPECT_EQ(LobbyOrigin(), c.origin);
		EXPECT_EQ(LobbyWebSocketUrl("/ws/games/x"), c.webSocket);
	}
	const ScopedEnv unset("SKARVENDEL_LOBBY_ORIGIN", std::nullopt);
	EXPECT_EQ(LobbyOrigin(), BuiltInLobbyOrigin);
}

// Plays a whole exchange without canned replies, so the steps depend on each other: the join needs
// the id from the create, and the second list must show the game both of them shaped.
TEST(LobbyClientTest, RequestsCarryTheirMethodPathHeadersAndBody)
{
	LobbyServer server;
	const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
	std::vector<LobbyGame> games;
	std::string error;
	ASSERT_TRUE(LobbyListGames(games, error)) << error;
	LobbyCreatedGame created;
	// The name holds quotes, a backslash and a control byte. The body expected further down has
	// the first two escaped and the byte 0x01 dropped.
	ASSERT_TRUE(LobbyCreateGame("Night \"Raid\"\\\x01", "Aldric", true, created, error)) << error;
	EXPECT_EQ(created.gameId.size(), 64u);
	EXPECT_EQ(LobbyInviteUrl(), server.origin() + "/open/" + created.gameId);
	std::string roomToken;
	bool relay = false;
	ASSERT_TRUE(LobbyJoinGame(created.gameId, roomToken, relay, error)) << error;
	EXPECT_FALSE(roomToken.empty());
	EXPECT_TRUE(relay);
	ASSERT_TRUE(LobbyListGames(games, error)) << error;
	ASSERT_EQ(games.size(), 1u);
	EXPECT_EQ(games[0].gameId, created.gameId);
	// The count is two because the join above added a player to the host's own place.
	EXPECT_EQ(games[0].playerCount, 2);
	// This call returns nothing, so its effect is visible only as the fifth recorded request. An
	// empty body and a null stop are both accepted.
	LobbyPostEvents("", nullptr);

	// The indexes below follow the call order: list, create, join, list, events. The count is
	// asserted first so that none of them can run past the end.
	const std::vector<fixtures::lobby::Recorded> requests = server.requests();
	ASSERT_EQ(requests.size(), 5u);
	for (const auto &request : requests) {
		EXPECT_EQ(request.host, "127.0.0.1");
		EXPECT_EQ(request.user_agent, "Skarvendel Lobby");
		EXPECT_EQ(request.content_type, "application/json");
	}
	EXPECT_EQ(requests[0].method, "GET");
	EXPECT_EQ(requests[0].target, "/api/v1/games");
	// A GET carries no Content-Length at all, whereas the POST with an empty body at the end must
	// announce "0".
	EXPECT_EQ(requests[0].content_length, std::nullopt);
	// The comparison covers the order of the header fields too, so an added or moved header fails
	// here.
	EXPECT_EQ(requests[0].field_names, (std::vector<std::string> { "Host", "User-Agent", "Content-Type" }));
	EXPECT_EQ(requests[1].method, "POST");
	// SK_PROJECT_VERSION has to be a string literal, because it is joined to the raw strings
	// around it when compiled. The body is compared as text, so key order and spacing count.
	EXPECT_EQ(requests[1].body,
	    R"({"public":true,"lobbyName":"Night \"Raid\"\\","hostCharacter":"Aldric","version":")" SK_PROJECT_VERSION
	    R"(","modIdentity":"vanilla","transport":"relay"})");
	EXPECT_EQ(requests[1].content_length, std::to_string(requests[1].body.size()));
	EXPECT_EQ(requests[2].target, "/api/v1/games/" + created.gameId + "/join");
	EXPECT_EQ(requests[2].body, "{}");
	EXPECT_EQ(requests[4].target, "/api/v1/events");
	EXPECT_EQ(requests[4].content_length, "0");
}

// The server really listens on the port named by both origins, so zero connections proves that
// they were refused before any connection attempt. The error text alone could not show that.
TEST(LobbyClientTest, UnusableOriginsFailWithoutTraffic)
{
	LobbyServer server;
	const std::string port = std::to_string(server.port());
	// The first origin fails for its trailing slash, the second for its upper-case scheme.
	for (const std::string &text : { "http://127.0.0.1:" + port + "/", "HTTP://127.0.0.1:" + port }) {
		SCOPED_TRACE(text);
		const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", text);
		std::vector<LobbyGame> games;
		std::string error;
		EXPECT_FALSE(LobbyListGames(games, error));
		EXPECT_EQ(error, Unreachable);
		LobbyCreatedGame created;
		EXPECT_FALSE(LobbyCreateGame("a", "b", false, created, error));
		EXPECT_EQ(error, Unreachable);
		std::string room;
		bool relay = false;
		EXPECT_FALSE(LobbyJoinGame(std::string(64, 'a'), room, relay, error));
		EXPECT_EQ(error, Unreachable);
	}
	EXPECT_EQ(server.connections(), 0u);
}

// Shows that success hangs on the exact status code, 201 for a create and 200 for a join, and on
// the required fields of the body.
TEST(LobbyClientTest, CreateAndJoinReplies)
{
	LobbyServer server;
	const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
	struct Case {
		int status;
		const char *body;
		bool ok;
		const char *error;
	};
	// Kept in a named string because the table below stores a pointer into it; a temporary would
	// be gone before the loop reads it.
	const std::string fullCreate = R"({"gameId":"g1","hostToken":"h1","roomToken":"r1"})";
	// The first row has a complete body but status 200, and still fails. The server's "error" text
	// replaces the general message when present. The ban expiry is added for status 403 only,
	// whether written as a number or a string; null adds nothing, and the 429 row ignores it.
	const Case createCases[] = {
		{ 200, R"({"gameId":"g1","hostToken":"h1","roomToken":"r1"})", false, "Lobby request failed." },
		{ 200, R"({"error":"Use POST."})", false, "Use POST." },
		{ 201, R"({"gameId":"g1","hostToken":"h1"})", false, "Invalid lobby response." },
		{ 403, R"({"error":"Banned.","expiresAt":null})", false, "Banned." },
		{ 403, R"({"error":"Banned.","expiresAt":1700000000})", false, "Banned. Ban expires at Unix time 1700000000." },
		{ 403, R"({"expiresAt":"1700000000"})", false, "Lobby request failed. Ban expires at Unix time 1700000000." },
		{ 429, R"({"error":"Slow down.","expiresAt":1700000000})", false, "Slow down." },
		{ 201, fullCreate.c_str(), true, "" },
	};
	for (const Case &c : createCases) {
		SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
		server.set_reply(Canned { c.status, c.body });
		LobbyCreatedGame created;
		std::string error;
		EXPECT_EQ(LobbyCreateGame("a", "b", true, created, error), c.ok);
		EXPECT_EQ(error, c.error);
	}
	// The invite URL uses the id from the successful create, which is the table's last row.
	EXPECT_EQ(LobbyInviteUrl(), server.origin() + "/open/g1");

	struct JoinCase {
		int status;
		const char *body;
		bool ok;
		bool relay;
		const char *error;
	};
	// A missing transport means relay, and only the exact lower-case "webrtc" turns it off, so
	// "WebRTC" still counts as relay. A 201, which a create needs, is a failure for a join.
	const JoinCase joinCases[] = {
		{ 200, R"({"roomToken":"r2"})", true, true, "" },
		{ 200, R"({"roomToken":"r2","transport":"webrtc"})", true, false, "" },
		{ 200, R"({"roomToken":"r2","transport":"WebRTC"})", true, true, "" },
		{ 200, R"({"transport":"relay"})", false, true, "Invalid lobby response." },
		{ 201, R"({"roomToken":"r2"})", false, true, "Lobby request failed." },
		{ 404, R"({"error":"Game not found."})", false, true, "Game not found." },
	};
	for (const JoinCase &c : joinCases) {
		SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
		server.set_reply(Canned { c.status, c.body });
		std::string room;
		// Starting from true, the webrtc row can pass only if the call itself writes false.
		bool relay = true;
		std::string error;
		EXPECT_EQ(LobbyJoinGame("g1", room, relay, error), c.ok);
		EXPECT_EQ(error, c.error);
		if (c.ok) {
			EXPECT_EQ(relay, c.relay);
		}
	}
}

// Covers the defaults of a game list, then the replies that must be refused, and last the size
// limit from both sides.
TEST(LobbyClientTest, ListBodies)
{
	LobbyServer server;
	const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
	struct Case {
		const char *body;
		std::vector<LobbyGame> games;
	};
	// An absent player count reads as 1, but one that is present and not a number reads as 0. An
	// entry without a game id is skipped while its neighbours are kept. An empty body counts as an
	// empty list, and the list may also sit in a "games" member of an object.
	const Case cases[] = {
		{ "[]", {} },
		{ "", {} },
		{ R"([{"gameId":"a","lobbyName":"Raid","hostCharacter":"Aldric","transport":"relay","playerCount":3}])", { { "a", "Raid", "Aldric", 3, true } } },
		{ R"([{"gameId":"a"}])", { { "a", "", "", 1, true } } },
		{ R"([{"gameId":"a","playerCount":"many"}])", { { "a", "", "", 0, true } } },
		{ R"([{"gameId":"a","playerCount": 2 }])", { { "a", "", "", 2, true } } },
		{ R"([{"lobbyName":"no id"},{"gameId":"b"}])", { { "b", "", "", 1, true } } },
		{ R"([{"gameId":"a","transport":"webrtc"},{"gameId":"b","transport":"relay"}])", { { "a", "", "", 1, false }, { "b", "", "", 1, true } } },
		{ R"({"games":[{"gameId":"a\"b","lobbyName":"x\ny"}]})", { { "a\"b", "x\ny", "", 1, true } } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.body);
		server.set_reply(Canned { 200, c.body });
		// A successful call must replace the caller's list, so this entry has to vanish even when
		// the answer is empty.
		std::vector<LobbyGame> games { { .gameId = "stale" } };
		std::string error;
		ASSERT_TRUE(LobbyListGames(games, error)) << error;
		ASSERT_EQ(games.size(), c.games.size());
		for (size_t i = 0; i < games.size(); i++) {
			EXPECT_EQ(games[i].gameId, c.games[i].gameId);
			EXPECT_EQ(games[i].lobbyName, c.games[i].lobbyName);
			EXPECT_EQ(games[i].hostCharacter, c.games[i].hostCharacter);
			EXPECT_EQ(games[i].playerCount, c.games[i].playerCount);
			EXPECT_EQ(games[i].relay, c.games[i].relay);
		}
	}
	// A failed list leaves the caller's list as it was; an answer that is no JSON is refused as invalid.
	server.set_reply(Canned { 500, R"({"error":"Down."})" });
	std::vector<LobbyGame> games { { .gameId = "kept" } };
	std::string error;
	EXPECT_FALSE(LobbyListGames(games, error));
	EXPECT_EQ(error, "Down.");
	ASSERT_EQ(games.size(), 1u);
	// An answer that only starts like JSON, or whose list is cut short, is as invalid as a page of HTML; an
	// answer past the client's bound of 8 MiB is named too large, not unreachable.
	const struct {
		// Owns its text, unlike the table above, because the oversized body is built at run time
		// and a pointer to it would dangle.
		std::string body;
		const char *error;
	} refused[] = {
		{ "  <html><body>Bad Gateway</body></html>", "Invalid lobby response." },
		{ "{oops", "Invalid lobby response." },
		{ "[not json", "Invalid lobby response." },
		{ R"([{"gameId":"a"},{"gameId":"b")", "Invalid lobby response." },
		{ "[" + std::string(8 * 1024 * 1024, ' ') + "]", "Lobby response too large." },
	};
	for (const auto &c : refused) {
		// Cut to 40 characters so that a failure in the last row does not print 8 MiB of spaces.
		SCOPED_TRACE(c.body.substr(0, 40));
		server.set_reply(Canned { 200, c.body });
		// The previous row's message would otherwise still be there and could match this row's
		// expectation.
		error.clear();
		EXPECT_FALSE(LobbyListGames(games, error));
		EXPECT_EQ(error, c.error);
		// The same list serves all the rows: since a refusal leaves it untouched, "kept" must
		// survive the whole loop.
		ASSERT_EQ(games.size(), 1u);
		EXPECT_EQ(games[0].gameId, "kept");
	}
	// Exactly at the bound the answer is read whole.
	server.set_reply(Canned { 200, "[" + std::string(8 * 1024 * 1024 - 2, ' ') + "]" });
	// The body is 8388606 spaces plus two brackets, exactly 8388608 bytes, and is accepted. The
	// last refused row had 8388608 spaces and two brackets, two bytes too many.
	EXPECT_TRUE(LobbyListGames(games, error)) << error;
	EXPECT_TRUE(games.empty());
}

// FindJsonValue scans for a key and returns text, without checking that the document is well
// formed. Broken input therefore has defined results too.
TEST(LobbyJsonTest, FindJsonValueReadsStringsAndRawValues)
{
	struct Case {
		const char *text;
		const char *key;
		const char *value;
	};
	const Case cases[] = {
		{ R"({"a":"x"})", "a", "x" },
		{ R"({"a" :	 "x\"y\\z"})", "a", "x\"y\\z" },
		{ R"({"a":"\u0041\n\t"})", "a", "u0041\n\t" },
		{ R"({"a":"open)", "a", "open" },
		{ "{\"a\":\"end\\", "a", "end\\" },
		{ R"({"a":12 ,"b":2})", "a", "12 " },
		{ R"({"a":null})", "a", "null" },
		{ R"({"a":true])", "a", "true" },
		{ R"({"a":7)", "a", "7" },
		{ R"({"a":)", "a", "" },
		{ R"({"a")", "a", "" },
		{ R"({"b":1})", "a", "" },
		{ R"({"ab":1,"a":2})", "a", "2" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(FindJsonValue(c.text, c.key), c.value);
	}
}

TEST(LobbyInviteTest, InviteLinksAreTakenOnce)
{
	// Two runs of 22 hex digits in mixed case and one of 20 make 64, the exact length an invite id
	// must have.
	const std::string digits64 = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123";
	ASSERT_EQ(digits64.size(), 64u);
	struct Case {
		std::string text;
		bool ok;
	};
	// Scheme and "join" match in any case, and a single trailing slash is allowed. An id of 63 or
	// 65 digits, a "g" among them, a second slash or a single slash after the scheme is refused.
	const Case cases[] = {
		{ "SKARVENDEL://JOIN/" + digits64 + "/", true },
		{ "skarvendel://join/" + digits64, true },
		{ "skarvendel://join/" + digits64.substr(1), false },
		{ "skarvendel://join/" + digits64 + "0", false },
		{ "skarvendel://join/" + digits64.substr(1) + "g", false },
		{ "skarvendel://join/" + digits64 + "//", false },
		{ "skarvendel://join/", false },
		{ "skarvendel://join", false },
		{ "skarvendel:/join/" + digits64, false },
	};
	(void)TakeLobbyInviteLink();
	// The two accepted rows come first, so the seven refused ones after them also show that a bad
	// link does not disturb the pending one.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(ParseLobbyInviteLink(c.text), c.ok);
	}
	// The last accepted link is the pending one, as written.
	EXPECT_EQ(PeekLobbyInviteLink(), digits64);
	// Peeking leaves the link in place, taking removes it; both give an empty string when nothing
	// is pending.
	EXPECT_EQ(TakeLobbyInviteLink(), digits64);
	EXPECT_EQ(PeekLobbyInviteLink(), "");
	EXPECT_EQ(TakeLobbyInviteLink(), "");
	// Taking a link does not block later ones. This one is still pending when the test ends, so
	// code that needs a clean start has to take it first, as this test does.
	EXPECT_TRUE(ParseLobbyInviteLink("skarvendel://join/" + std::string(64, 'f')));
	EXPECT_EQ(PeekLobbyInviteLink(), std::string(64, 'f'));
}

TEST(LobbyStopTest, AStopBeforeTheRequestConnectsNothing)
{
	LobbyServer server;
	const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
	RequestStop stop;
	stop.Stop();
	LobbyPostEvents("{}", &stop);
	// Status 0 means that no answer was received; the connection count below shows that nothing
	// was even tried.
	EXPECT_EQ(Request("GET", "/api/v1/games", "", &stop).status, 0);
	EXPECT_EQ(server.connections(), 0u);
}

TEST(LobbyStopTest, AStopDuringTheExchangeEndsItAtOnce)
{
	LobbyServer server(ServerOptions { .tls = std::nullopt, .silent = true });
	const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
	RequestStop stop;
	// Filled with values that cannot be the expected ones, so status 0 and the empty body must
	// come from the stopped request.
	Reply reply { 1, "unset" };
	const auto started = std::chrono::steady_clock::now();
	std::thread request([&] { reply = Request("POST", "/api/v1/events", "{}", &stop); });
	// Waiting until the server has the request makes sure that the stop lands in the middle of the
	// exchange and not before the connection.
	ASSERT_TRUE(server.wait_for_requests(1, 60));
	stop.Stop();
	// The other thread writes the reply, so it must be joined before the reply is read.
	request.join();
	EXPECT_EQ(reply.status, 0);
	EXPECT_EQ(reply.body, "");
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(RequestDeadlineSeconds));
	// A stopped token stops every later request too.
	EXPECT_EQ(Request("GET", "/api/v1/games", "", &stop).status, 0);
	// Still one connection: the request made after the stop opened none.
	EXPECT_EQ(server.connections(), 1u);
}

TEST(LobbyStopTest, ASilentServerEndsTheRequestAtTheDeadline)
{
	LobbyServer server(ServerOptions { .tls = std::nullopt, .silent = true });
	const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
	const auto started = std::chrono::steady_clock::now();
	std::vector<LobbyGame> games;
	std::string error;
	EXPECT_FALSE(LobbyListGames(games, error));
	EXPECT_EQ(error, Unreachable);
	// The lower bound shows that the request waited for the whole deadline and did not fail early,
	// which would give the same error text.
	EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(RequestDeadlineSeconds));
	// One recorded request means that the client reached the server and did not try again after
	// the deadline.
	EXPECT_EQ(server.requests().size(), 1u);
}

TEST(LobbyTlsTest, OnlyATrustedCertificateForTheOriginHostIsAccepted)
{
	// The first two certificates name the same host, so trusting the wrong one fails on trust
	// alone. The third names another host, so it fails on the name even with its own file as
	// anchor.
	const fixtures::lobby::Certificate lobbyCert = fixtures::lobby::make_certificate("127.0.0.1");
	const fixtures::lobby::Certificate otherCert = fixtures::lobby::make_certificate("127.0.0.1");
	const fixtures::lobby::Certificate namedCert = fixtures::lobby::make_certificate("lobby.example");
	const std::string lobbyFile = WriteTempFile("lobby-ca", lobbyCert.certificate_pem);
	const std::string otherFile = WriteTempFile("other-ca", otherCert.certificate_pem);
	const std::string namedFile = WriteTempFile("named-ca", namedCert.certificate_pem);
	struct Case {
		const char *name;
		// A reference, so the certificates above have to outlive the table.
		const fixtures::lobby::Certificate &served;
		std::optional<std::string> anchors;
		bool ok;
	};
	const Case cases[] = {
		{ "trusted", lobbyCert, lobbyFile, true },
		{ "no extra anchors", lobbyCert, std::nullopt, false },
		{ "another certificate trusted", lobbyCert, otherFile, false },
		{ "certificate for another host", namedCert, namedFile, false },
		{ "anchor file missing", lobbyCert, lobbyFile + ".missing", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LobbyServer server(ServerOptions { .tls = c.served, .silent = false });
		const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
		// Without a value the variable is removed, so one inherited from the surrounding
		// environment cannot supply an anchor for the "no extra anchors" row.
		const ScopedEnv anchors("SKARVENDEL_LOBBY_CA", c.anchors);
		std::vector<LobbyGame> games;
		std::string error;
		EXPECT_EQ(LobbyListGames(games, error), c.ok);
		EXPECT_EQ(error, c.ok ? "" : Unreachable);
		// A rejected certificate ends the exchange during the handshake, so the server must not
		// have seen any request.
		EXPECT_EQ(server.requests().size(), c.ok ? 1u : 0u);
	}
	for (const std::string &file : { lobbyFile, otherFile, namedFile })
		std::filesystem::remove(file);
}

} // namespace
} // namespace morvellian::lobby
