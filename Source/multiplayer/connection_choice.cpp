/*
 * Holds the player's connection choice between the menu and the start of a game, opens that game,
 * and feeds the list of games to join. ChooseConnection validates a choice and stores it in a
 * file-level variable; OpenChosenGame works on the choice passed to it and collects the host's
 * game record through an event handler. GameListView is polled by its screen and hands slow list
 * requests to a detached thread, sharing only a mutex-guarded result with it.
 */
#include "multiplayer/connection_choice.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/net_events.hpp"
#include "multiplayer/network_services.hpp"
#include "network/network.hpp"
#include "network/tcp_client.hpp"
#include "network/zerotier_node.hpp"

namespace morvellian {

namespace {

std::optional<ConnectionChoice> pending;
GameSelectionScreens selectionScreens = nullptr;
/// The game info of the game joined, as the host's accept brings it.
std::optional<GameData> receivedGameData;
// Set when the game record could not be read; OpenChosenGame checks it once the open call has
// returned.
std::string gameDataError;

// An event handler cannot return a result to OpenChosenGame, so the record or the error is left in
// the variables above.
void TakeGameData(net::NetEvent *event)
{
	const std::expected<GameData, std::string> data = ReadGameDataEvent(*event);
	if (data)
		receivedGameData = *data;
	else
		gameDataError = data.error();
}

} // namespace

std::vector<ConnectionRow> ConnectionRows()
{
	return {
		{ std::string(ProviderDisplayName(NetProvider::Tcp)), static_cast<int32_t>(NetProvider::Tcp) },
		{ std::string(ProviderDisplayName(NetProvider::PublicLobby)), static_cast<int32_t>(NetProvider::PublicLobby) },
	};
}

std::vector<ConnectionRow> GameRows()
{
	return { { "Create Game", static_cast<int32_t>(GameChoice::Create) }, { "Join Game", static_cast<int32_t>(GameChoice::Join) } };
}

std::vector<ConnectionRow> DifficultyRows()
{
	return { { "Normal", 0 }, { "Nightmare", 1 }, { "Hell", 2 } };
}

std::optional<std::string> JoinAddressError(std::string_view text)
{
	const net::NetResult<net::TcpJoinAddress> address = net::ParseTcpJoinAddress(text);
	if (address)
		return std::nullopt;
	return std::string(address.error().message());
}

bool ChooseConnection(const ConnectionChoice &choice, std::string &error)
{
	// Lobby games are joined by the lobby's game id, which the lobby itself checks, and ZeroTier games by
	// name, which only a running node can look for.
	const bool available = choice.provider == NetProvider::Tcp || choice.provider == NetProvider::PublicLobby
	    || (choice.provider == NetProvider::ZeroTier && net::HasZeroTierNodeLibrary());
	if (!available) {
		error = UnavailableProviderText(choice.provider);
		return false;
	}
	if (choice.game == GameChoice::Join && choice.provider == NetProvider::Tcp) {
		if (const std::optional<std::string> bad = JoinAddressError(choice.address)) {
			error = *bad;
			return false;
		}
	}
	// Reached only when every check has passed, so a refused choice leaves an earlier pending one
	// in place.
	pending = choice;
	return true;
}

const std::optional<ConnectionChoice> &PendingConnectionChoice()
{
	return pending;
}

void ForgetConnectionChoice()
{
	pending.reset();
}

GameSelectionScreens SetGameSelectionScreens(GameSelectionScreens screens)
{
	return std::exchange(selectionScreens, screens);
}

bool HasGameSelectionScreens()
{
	return selectionScreens != nullptr;
}

bool ShowGameSelectionScreens(std::string_view failure)
{
	return selectionScreens != nullptr && selectionScreens(failure);
}

// The steps depend on their order: the provider is initialised first, the event handler is
// registered just around the create or join call, and the results are examined afterwards. Each
// failure path destroys the provider before returning.
std::expected<int, std::string> OpenChosenGame(const ConnectionChoice &choice, GameData &gameData)
{
	SelectedProvider = choice.provider;
	// The hero selection of `InitNetworkProvider` puts the difficulty in force into the game record.
	if (choice.game == GameChoice::Create && choice.difficulty && *choice.difficulty < DifficultyRows().size()) {
		GameDifficulty = *choice.difficulty;
		gameData.difficulty = *choice.difficulty;
	}
	if (!InitNetworkProvider(choice.provider, &gameData)) {
		(void)DestroyNetworkProvider();
		return std::unexpected(std::string("The game selection was left"));
	}
	// Results of an earlier open are cleared first, or an old record or error would be taken for
	// this game's.
	receivedGameData.reset();
	gameDataError.clear();
	(void)SNetRegisterEventHandler(net::NetEventGameCreated, TakeGameData);
	// An empty password is passed as a null pointer, which stands for a public game.
	const char *password = choice.password.empty() ? nullptr : choice.password.c_str();
	int slot = -1;
	const bool opened = choice.game == GameChoice::Create
	    ? SNetCreateGame(nullptr, password, reinterpret_cast<const char *>(&gameData), sizeof(gameData), &slot)
	    : JoinNetworkGame(choice.address.c_str(), password, &slot);
	(void)UnregisterNetEventHandler(net::NetEventGameCreated);
	if (!opened) {
		// The text is copied before the provider is destroyed, since SDL keeps it in a buffer that
		// later SDL calls may overwrite.
		std::string error = SDL_GetError();
		(void)DestroyNetworkProvider();
		return std::unexpected(error);
	}
	if (!gameDataError.empty()) {
		// A game whose record arrived broken is left; the program goes on.
		(void)LeaveNetworkGame(LeaveReasonNormal);
		(void)DestroyNetworkProvider();
		return std::unexpected(gameDataError);
	}
	if (choice.game == GameChoice::Join && receivedGameData) {
		gameData = *receivedGameData;
		// Every player plays the game at its host's difficulty.
		if (gameData.difficulty < DifficultyRows().size())
			GameDifficulty = gameData.difficulty;
	}
	return slot;
}

bool ProviderListsGames(NetProvider provider)
{
	return provider == NetProvider::ZeroTier || provider == NetProvider::PublicLobby;
}

std::string DescribeListedGame(const net::NetGameListEntry &entry, NetProvider provider)
{
	if (provider == NetProvider::PublicLobby)
		return fmt::format("Host: {:s}\nPlayers: {:d}/4", entry.hostCharacter, entry.playerCount);
	GameData setup;
	// Copied into a real object because the entry holds raw bytes; it must supply at least the
	// size of a GameData.
	std::memcpy(&setup, entry.gameInfo.data(), sizeof(setup));
	// A default-constructed record carries this game's own version, which the listed one is
	// compared with.
	const GameData own;
	std::vector<std::string> lines;
	if (setup.versionMajor != own.versionMajor || setup.versionMinor != own.versionMinor || setup.versionPatch != own.versionPatch)
		lines.emplace_back("Version mismatch");
	constexpr std::array<std::string_view, 3> Difficulties { "Normal", "Nightmare", "Hell" };
	// A difficulty outside 0 to 2 adds no line.
	if (setup.difficulty < Difficulties.size())
		lines.emplace_back(Difficulties[setup.difficulty]);
	switch (setup.tickRate) {
	case 20: lines.emplace_back("Speed: Normal"); break;
	case 25: lines.emplace_back("Speed: Fast"); break;
	case 30: lines.emplace_back("Speed: Faster"); break;
	case 35: lines.emplace_back("Speed: Fastest"); break;
	// A tick rate without a name is shown as its number, so 40 gives "Speed: 40".
	default: lines.push_back(fmt::format("Speed: {:d}", setup.tickRate)); break;
	}
	lines.push_back(fmt::format("Players: {}", fmt::join(entry.playerNames, " ")));
	return fmt::format("{}", fmt::join(lines, "\n"));
}

// Clearing the time of the last request makes the next Refresh ask at once. A fetch still running
// is only let go: its thread finishes into its own shared state, and that result is never shown.
void GameListView::Open(NetProvider provider)
{
	provider_ = provider;
	lastAsked_.reset();
	entries_.clear();
	problem_.clear();
	fetch_.reset();
	ClearNetworkGameList();
}

// Each call does one step: take a finished fetch, wait for a running one, or ask anew when the
// interval has passed. At most one fetch of this view is pending, and the old entries stay visible
// until its result is taken.
bool GameListView::Refresh(uint32_t nowMs)
{
	if (!ProviderListsGames(provider_))
		return false;
	if (fetch_) {
		{
			const std::lock_guard<std::mutex> lock(fetch_->mutex);
			if (!fetch_->done)
				return false;
			entries_ = std::move(fetch_->list.entries);
			problem_ = std::move(fetch_->list.problem);
		}
		// Done after the inner scope has released the lock, because this may be the last reference
		// and a mutex must not be destroyed while locked.
		fetch_.reset();
		return true;
	}
	// Counted from the request, not from its answer: asked at 1000, the list is due again from
	// 6001. The unsigned difference stays right when the clock wraps.
	if (lastAsked_ && nowMs - *lastAsked_ <= 5000)
		return false;
	const bool first = !lastAsked_;
	lastAsked_ = nowMs;
	// An empty function on the first request selects the direct read below, as does a back end
	// that offers no fetch.
	std::function<net::NetGameList()> fetch = first ? nullptr : NetworkGameListFetch();
	if (!fetch) {
		entries_ = GetNetworkGameList();
		problem_ = NetworkGameListProblem();
		return true;
	}
	fetch_ = std::make_shared<Fetch>();
	// The thread captures the shared state and the fetch function, never the view, so the view may
	// be reopened or destroyed meanwhile.
	std::thread([state = fetch_, fetch = std::move(fetch)]() {
		// Runs before the lock is taken, so a slow lobby never makes Refresh wait on the mutex.
		net::NetGameList list = fetch();
		const std::lock_guard<std::mutex> lock(state->mutex);
		state->list = std::move(list);
		state->done = true;
	}).detach();
	return false;
}

std::vector<std::string> GameListView::RowTexts() const
{
	// Texts keep the order of the entries, so a row's index can be passed to Describe.
	std::vector<std::string> texts;
	texts.reserve(entries_.size());
	for (const net::NetGameListEntry &entry : entries_)
		texts.push_back(provider_ == NetProvider::PublicLobby ? entry.lobbyName : entry.name);
	return texts;
}

std::string GameListView::Describe(std::size_t index) const
{
	return index < entries_.size() ? DescribeListedGame(entries_[index], provider_) : std::string();
}

} // namespace morvellian
