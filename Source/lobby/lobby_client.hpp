#pragma once
// The online lobby's REST client: the origin setting, one synchronous HTTP/1.1 exchange over TLS or plain
// TCP with a 15-second deadline, the calls that create, join and list games and post usage events, the
// reading of their replies, the WebSocket address form of the origin and the invite link of the command line.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace morvellian {

/// The built-in lobby origin. The project runs no public lobby yet, so it names no host that exists.
inline constexpr std::string_view BuiltInLobbyOrigin = "https://lobby.skarvendel.invalid";

/// One public game of the lobby's list.
struct LobbyGame {
	std::string gameId {};
	std::string lobbyName {};
	std::string hostCharacter {};
	int32_t playerCount = 1;
	/// False only for a game whose transport is "webrtc" (made by other clients of the lobby).
	bool relay = true;
};

struct LobbyCreatedGame {
	std::string gameId;
	std::string hostToken;
	std::string roomToken;
};

namespace lobby {

/// Status 0 and an empty body when no complete response arrived; `tooLarge` when its body went past the
/// client's bound (8 MiB).
struct Reply {
	int32_t status = 0;
	std::string body;
	bool tooLarge = false;
};

/// A cancel token shared between the caller and the request in progress; stopped once, never restarted.
class RequestStop {
public:
	void Stop();
	[[nodiscard]] bool Stopped();

private:
	friend Reply Request(std::string_view method, std::string_view path, std::string_view body, RequestStop *stop);
	std::mutex mutex_;
	bool stopped_ = false;
	std::function<void()> stopAction_;
};

struct ServerAddress {
	std::string host;
	std::string port;
	bool useTls = false;
};

/// The exchange deadline: connect, handshake, write and read together.
inline constexpr int RequestDeadlineSeconds = 15;

/// "http" or "https", "://", a host and an optional ":port"; no path, not even a trailing "/".
[[nodiscard]] bool ParseLobbyOrigin(std::string_view origin, ServerAddress &address);
/// Adds the platform's store, the built-in roots and the file named by SKARVENDEL_LOBBY_CA; throws the TLS
/// library's error when a built-in root or that file cannot be added.
void LoadLobbyCertificates(boost::asio::ssl::context &context);
/// One exchange with the lobby origin: a method beginning with "G" is GET, any other POST. Never throws.
[[nodiscard]] Reply Request(std::string_view method, std::string_view path, std::string_view body, RequestStop *stop);
/// A light scanner: the value after the first occurrence of the quoted key, a string unescaped or the raw
/// text up to the next ",", "}" or "]".
[[nodiscard]] std::string FindJsonValue(std::string_view text, std::string_view key);
/// The user-facing text of a reply that was not the expected success.
[[nodiscard]] std::string LobbyErrorMessage(const Reply &reply);
/// Whether the body is one JSON text (the lobby's answers are).
[[nodiscard]] bool IsJsonText(std::string_view body);
/// Reads the games of a list body: every flat object from a "{" to the next "}" with a game id.
[[nodiscard]] std::vector<LobbyGame> ReadLobbyGameList(std::string_view body);

[[nodiscard]] std::string LobbyOrigin();
[[nodiscard]] bool LobbyCreateGame(std::string_view lobbyName, std::string_view hostCharacter, bool isPublic, LobbyCreatedGame &game, std::string &error);
[[nodiscard]] bool LobbyJoinGame(std::string_view gameId, std::string &roomToken, bool &relay, std::string &error);
[[nodiscard]] bool LobbyListGames(std::vector<LobbyGame> &games, std::string &error);
void LobbyPostEvents(std::string_view body, RequestStop *stop);
/// "wss://" or "ws://" in place of the origin's "https://" or "http://", then the path; empty otherwise.
[[nodiscard]] std::string LobbyWebSocketUrl(std::string_view path);

/// "skarvendel://join/" in any letter case, 64 hexadecimal digits and at most one trailing "/".
[[nodiscard]] bool ParseLobbyInviteLink(std::string_view text);
[[nodiscard]] std::string PeekLobbyInviteLink();
/// The pending game id once per run; empty afterwards.
[[nodiscard]] std::string TakeLobbyInviteLink();
[[nodiscard]] std::string LobbyHostCharacter();
void SetLobbyHostCharacter(std::string name);
/// The web address of the last game this process created: the origin, "/open/" and the game id.
[[nodiscard]] std::string LobbyInviteUrl();
[[nodiscard]] inline bool LobbyUsesRelay() { return true; }

} // namespace lobby
} // namespace morvellian
