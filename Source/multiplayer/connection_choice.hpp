#pragma once
// The front end's game and connection choice as a model that its screen shows and drives: the connection
// rows (the provider kinds this build runs a multiplayer game over), the game rows of a connection (create
// or join), the join address the player types, checked before it is taken, and the chosen connection that
// the next multiplayer start (`MultiplayerServices::NetInit`) opens; and the game list that the selection
// screen shows while it runs with a provider that lists games.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/abstract_net.hpp"

namespace morvellian {

struct GameData;

/// One row of a choice list: its text and the value the screen hands back.
struct ConnectionRow {
	std::string text;
	int32_t value = 0;
	bool operator==(const ConnectionRow &) const = default;
};

enum class GameChoice : uint8_t {
	Create = 0,
	Join = 1,
};

struct ConnectionChoice {
	NetProvider provider = NetProvider::Tcp;
	GameChoice game = GameChoice::Create;
	/// The host's address for a join: "host", "host:port", "[v6]" or "[v6]:port".
	std::string address;
	/// Empty: a public game; anything else seals the game with it.
	std::string password;
	/// The difficulty a created game is played at (0 Normal, 1 Nightmare, 2 Hell); none: the one last set.
	std::optional<uint8_t> difficulty;
};

/// The difficulties a created game can be played at, their values those of the game record.
[[nodiscard]] std::vector<ConnectionRow> DifficultyRows();

/// The connections a multiplayer game can run over here (direct TCP and the public lobby), their values
/// the `NetProvider` kinds.
[[nodiscard]] std::vector<ConnectionRow> ConnectionRows();
/// The games of a connection: "Create Game" (value 0) and "Join Game" (value 1).
[[nodiscard]] std::vector<ConnectionRow> GameRows();
/// Why the typed text is no join address; none when it is one.
[[nodiscard]] std::optional<std::string> JoinAddressError(std::string_view text);

/// Takes the choice for the next multiplayer start; false with the reason for a connection this build
/// does not run or a join address that is none.
bool ChooseConnection(const ConnectionChoice &choice, std::string &error);
/// The choice taken, until `ForgetConnectionChoice`.
[[nodiscard]] const std::optional<ConnectionChoice> &PendingConnectionChoice();
void ForgetConnectionChoice();

/// The front end's game selection screens: they take a choice through `ChooseConnection`, showing `failure`
/// (why the last multiplayer start failed; empty at first) to the player; false when the player backs out.
using GameSelectionScreens = bool (*)(std::string_view failure);
/// Installs the screens that a multiplayer start without a choice shows; nullptr: none. Returns the previous.
GameSelectionScreens SetGameSelectionScreens(GameSelectionScreens screens);
[[nodiscard]] bool HasGameSelectionScreens();
/// Shows the installed screens; false without screens or when the player backs out.
bool ShowGameSelectionScreens(std::string_view failure);

/// Opens the chosen game: makes its provider's back end current, then creates the game with the game
/// info (the local slot 0; a chosen difficulty becomes the game's) or joins the address (the game info
/// becomes the host's, and so does its difficulty). The local slot, or the error text with no back end
/// left behind.
[[nodiscard]] std::expected<int, std::string> OpenChosenGame(const ConnectionChoice &choice, GameData &gameData);

/// The game list of the selection screen. `Open` clears the current provider's list; while the screen
/// runs with a provider that lists games (ZeroTier, the public lobby), `Refresh` asks the provider for its
/// list whenever more than 5000 ms have passed since it last asked. The first list is read at once; later
/// ones, where the back end has a fetch for another thread, are asked for there, so that a slow lobby
/// never stops the screen, and taken by the first `Refresh` after they came. A list that could not be read
/// leaves no entries and its reason in `Problem`, and is asked again as any other.
class GameListView {
public:
	void Open(NetProvider provider);
	/// True when the entries are a new list (read now, or a fetch that has ended).
	bool Refresh(uint32_t nowMs);
	[[nodiscard]] const std::vector<net::NetGameListEntry> &Entries() const { return entries_; }
	/// Why the last list could not be read (the back end's text); empty when it was.
	[[nodiscard]] const std::string &Problem() const { return problem_; }
	/// One text per entry: its name, or its lobby name with the public lobby.
	[[nodiscard]] std::vector<std::string> RowTexts() const;
	/// The selected entry's description (`DescribeListedGame`); empty for an index past the list.
	[[nodiscard]] std::string Describe(std::size_t index) const;

private:
	NetProvider provider_ = NetProvider::Tcp;
	std::optional<uint32_t> lastAsked_;
	std::vector<net::NetGameListEntry> entries_;
	std::string problem_;
	/// A fetch running on its own thread; the thread keeps it alive when the view drops it.
	struct Fetch {
		std::mutex mutex;
		bool done = false;
		net::NetGameList list;
	};
	std::shared_ptr<Fetch> fetch_;
};

/// Whether a provider lists the games it can join (ZeroTier and the public lobby do).
[[nodiscard]] bool ProviderListsGames(NetProvider provider);
/// A listed game as the selection screen describes it. With the public lobby: "Host: {host}\nPlayers: {n}/4".
/// Otherwise, from its game setup record, one line each: "Version mismatch" when its version is not this
/// game's, the difficulty ("Normal", "Nightmare", "Hell"), the speed ("Speed: Normal" for 20, "Speed: Fast"
/// 25, "Speed: Faster" 30, "Speed: Fastest" 35, else "Speed: " and the number), then "Players: " and the
/// player names.
[[nodiscard]] std::string DescribeListedGame(const net::NetGameListEntry &entry, NetProvider provider);

} // namespace morvellian
