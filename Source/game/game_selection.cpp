#include "game/game_selection.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <SDL.h>

#include "chat/text_input.hpp"
#include "engine/lifecycle.hpp"
#include "engine/back_buffer.hpp"
#include "engine/surface.hpp"
#include "fonts/fonts.hpp"
#include "game/text_entry_screen.hpp"
#include "lobby/lobby_client.hpp"
#include "menus/frontend_screen.hpp"
#include "menus/list_screen.hpp"
#include "multiplayer/connection_choice.hpp"
#include "network/network.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

constexpr UiFlags ProblemFlags = UiFlags::AlignCenter | UiFlags::ColorRed | UiFlags::FontSize12;
/// Room for a bracketed IPv6 address with a port, a lobby game's 64-digit id and a game password.
constexpr std::size_t FieldLength = 128;

std::string Translated(std::string_view text)
{
	return std::string(TranslateText(text));
}

std::vector<ListScreenEntry> EntriesOf(const std::vector<ConnectionRow> &rows)
{
	std::vector<ListScreenEntry> entries;
	for (const ConnectionRow &row : rows)
		entries.push_back({ Translated(row.text), row.value });
	return entries;
}

std::optional<NetProvider> ChooseProvider(std::string_view failure)
{
	ListScreen screen = TitledListScreen(Translated("Multi Player Game"), failure);
	screen.entries = EntriesOf(ConnectionRows());
	SetFrontendScreen(FrontendScreenKind::GameSelection);
	const ListScreenResult result = RunListScreen(screen);
	if (result.end != ListScreenEnd::Chosen)
		return std::nullopt;
	return static_cast<NetProvider>(screen.entries[result.index].value);
}

/// Before the first use of the public lobby: the notice titled "Public Lobby" that its games go through an
/// online service. Accepting it records that in the settings (it is not shown again); true when accepted
/// now or before.
bool AcceptLobbyNotice()
{
	OptionEntryBoolean &accepted = OptionsInstance().Network.publicLobbyNoticeAccepted;
	if (*accepted)
		return true;
	ListScreen screen = TitledListScreen(ProviderDisplayName(NetProvider::PublicLobby),
	    Translated("Public Lobby games are listed, joined and relayed by an online service, which sees the address of your connection."));
	screen.entries = { { Translated("Accept"), 1 }, { Translated("Decline"), 0 } };
	SetFrontendScreen(FrontendScreenKind::GameSelection);
	const ListScreenResult result = RunListScreen(screen);
	if (result.end != ListScreenEnd::Chosen || screen.entries[result.index].value != 1)
		return false;
	accepted.SetValue(true);
	SaveOptions();
	return true;
}

/// What the game screen of a connection took: create, join a typed address, or join a listed game.
struct GameScreenChoice {
	GameChoice game = GameChoice::Create;
	/// The listed game's name (a lobby game's id), empty when the address is to be typed.
	std::string listed;
};

/// Entry values of the game screen: the two fixed rows, then one per listed game, numbered in the order
/// the games were first listed while the screen runs (so a refreshed list keeps each game's value), and
/// the rows that turn the list's pages.
constexpr int32_t FirstListedValue = 2;
constexpr int32_t PreviousPageValue = -1;
constexpr int32_t NextPageValue = -2;
/// The listed games on one page of the game screen: with the fixed rows and the page rows every row of a
/// page reaches the host (which takes screens of at most 64 rows).
constexpr std::size_t GamesPerPage = 50;
/// The rows of the game screen shown at once: the list scrolls above the selected game's description.
constexpr std::size_t VisibleGameRows = 7;

/// The games of a connection: "Create Game", "Join Game" and, with a connection that lists its games,
/// one entry per listed game of the page shown (asked for when the screen opens and every 5 seconds while
/// it runs), a page of 50 at a time with "Previous Page" and "Next Page" rows where the list goes on, with
/// the selected one's description below the list, or in its place the reason no list could be read (the
/// fixed rows stay usable, and the list is asked for again). The listing connection's back end is current
/// while the screen runs and destroyed after it; the chosen game makes its own.
std::optional<GameScreenChoice> ChooseGame(NetProvider provider, std::string_view problem)
{
	ListScreen screen = TitledListScreen(ProviderDisplayName(provider), problem);
	const std::vector<ListScreenEntry> fixedRows = EntriesOf(GameRows());
	screen.entries = fixedRows;
	const bool lists = ProviderListsGames(provider);
	GameListView games;
	std::vector<std::string> numbered;
	std::unordered_map<std::string, int32_t> valueOf;
	std::vector<std::string> describedAs;
	std::size_t page = 0;
	const auto pageStart = [&] { return page * GamesPerPage; };
	// The rows of the page shown; a list that became shorter than it shows its last page.
	const auto pageEntries = [&] {
		const std::size_t count = games.Entries().size();
		if (pageStart() >= count)
			page = count == 0 ? 0 : (count - 1) / GamesPerPage;
		const std::size_t end = std::min(count, pageStart() + GamesPerPage);
		std::vector<ListScreenEntry> entries = fixedRows;
		const std::vector<std::string> texts = games.RowTexts();
		for (std::size_t i = 0; i < count; ++i) {
			const std::string &name = games.Entries()[i].name;
			const auto [known, added] = valueOf.try_emplace(name, FirstListedValue + static_cast<int32_t>(numbered.size()));
			if (added)
				numbered.push_back(name);
			if (i >= pageStart() && i < end)
				entries.push_back({ texts[i], known->second });
		}
		if (page > 0)
			entries.push_back({ Translated("Previous Page"), PreviousPageValue });
		if (end < count)
			entries.push_back({ Translated("Next Page"), NextPageValue });
		return entries;
	};
	std::size_t description = 0;
	if (lists) {
		InstallNetworkBackEnd(net::abstract_net::MakeNet(provider));
		games.Open(provider);
		const Rectangle &ui = GetUiRectangle();
		screen.visibleRows = VisibleGameRows;
		screen.texts.push_back({ {}, { ui.x + 20, ui.y + 392, 600, 80 }, UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12 });
		description = screen.texts.size() - 1;
		// Where the description stands: a list that could not be read has no game to describe.
		screen.texts.push_back({ {}, { ui.x + 20, ui.y + 392, 600, 20 }, ProblemFlags });
		const std::size_t listProblem = screen.texts.size() - 1;
		screen.onFrame = [&, listProblem] {
			if (!games.Refresh(SDL_GetTicks()))
				return false;
			std::vector<ListScreenEntry> entries = pageEntries();
			std::vector<std::string> descriptions;
			const std::size_t end = std::min(games.Entries().size(), pageStart() + GamesPerPage);
			for (std::size_t i = pageStart(); i < end; ++i)
				descriptions.push_back(games.Describe(i));
			const bool listChanged = entries.size() != screen.entries.size()
			    || !std::equal(entries.begin(), entries.end(), screen.entries.begin(), [](const ListScreenEntry &a, const ListScreenEntry &b) {
				       return a.text == b.text && a.value == b.value;
			       });
			if (!listChanged && descriptions == describedAs && games.Problem() == screen.texts[listProblem].text)
				return false;
			describedAs = std::move(descriptions);
			screen.texts[listProblem].text = games.Problem();
			screen.texts[description].text.clear();
			if (listChanged) {
				screen.entries = std::move(entries);
				// A command the host posted for the list it saw no longer names the same entry.
				SetFrontendScreen(FrontendScreenKind::GameSelection);
			}
			return true;
		};
		screen.onSelection = [&](std::size_t index) {
			const bool listed = index < screen.entries.size() && screen.entries[index].value >= FirstListedValue;
			screen.texts[description].text = listed ? games.Describe(pageStart() + index - fixedRows.size()) : std::string();
		};
	}
	ListScreenResult result;
	while (true) {
		SetFrontendScreen(FrontendScreenKind::GameSelection);
		result = RunListScreen(screen);
		const int32_t value = result.end == ListScreenEnd::Chosen && result.index < screen.entries.size() ? screen.entries[result.index].value : 0;
		if (value != PreviousPageValue && value != NextPageValue)
			break;
		// The other page, its row of the same kind selected where it has one (else its first game).
		page = value == NextPageValue ? page + 1 : page - 1;
		screen.entries = pageEntries();
		const auto again = std::find_if(screen.entries.begin(), screen.entries.end(), [value](const ListScreenEntry &entry) { return entry.value == value; });
		screen.initialSelection = again != screen.entries.end() ? static_cast<std::size_t>(again - screen.entries.begin()) : fixedRows.size();
		screen.texts[description].text.clear();
	}
	if (lists)
		(void)DestroyNetworkProvider();
	if (result.end != ListScreenEnd::Chosen)
		return std::nullopt;
	const int32_t value = screen.entries[result.index].value;
	if (value >= FirstListedValue)
		return GameScreenChoice { GameChoice::Join, numbered[static_cast<std::size_t>(value - FirstListedValue)] };
	return GameScreenChoice { static_cast<GameChoice>(value), {} };
}

/// Why the typed text cannot be taken before the connection is tried: a TCP join needs an address.
std::optional<std::string> AddressProblem(NetProvider provider, std::string_view text)
{
	if (provider != NetProvider::Tcp)
		return std::nullopt;
	return JoinAddressError(text);
}

/// The field that remembers the last address joined (the last lobby game's id with the lobby).
std::span<char> RememberedAddress(NetProvider provider)
{
	NetworkOptions &network = OptionsInstance().Network;
	if (provider == NetProvider::Tcp)
		return network.szPreviousHost;
	return network.szPreviousGameId;
}

/// A text typed into a field that starts with `initial`; Return takes it once `problemOf` finds nothing wrong
/// with it, else its reason is shown under the field; Escape backs out (none). A hidden field draws a star
/// for each character typed.
std::optional<std::string> EnterText(std::string_view title, std::string_view initial, const std::function<std::optional<std::string>(std::string_view)> &problemOf, bool hidden = false)
{
	return RunTextEntryScreen({ .title = title, .initial = initial, .maxLength = FieldLength, .problemOf = problemOf, .hidden = hidden, .kind = FrontendScreenKind::GameSelection });
}

/// The address of the game to join (a lobby game's id with the lobby), starting with the last one joined,
/// which it replaces once taken.
std::optional<std::string> EnterAddress(NetProvider provider)
{
	const std::span<char> remembered = RememberedAddress(provider);
	const std::optional<std::string> typed = EnterText(Translated(provider == NetProvider::Tcp ? "Enter Address" : "Enter Game Id"),
	    { remembered.data(), strnlen(remembered.data(), remembered.size()) }, [provider](std::string_view text) { return AddressProblem(provider, text); });
	if (typed)
		CopyUtf8Truncated(remembered.data(), *typed, remembered.size());
	return typed;
}

/// The difficulty of a created game, starting on the one last set; none when the player backs out.
std::optional<uint8_t> ChooseDifficulty()
{
	ListScreen screen = TitledListScreen(Translated("Choose Difficulty"));
	screen.entries = EntriesOf(DifficultyRows());
	screen.initialSelection = GameDifficulty >= 0 ? static_cast<std::size_t>(GameDifficulty) : 0;
	SetFrontendScreen(FrontendScreenKind::GameSelection);
	const ListScreenResult result = RunListScreen(screen);
	if (result.end != ListScreenEnd::Chosen)
		return std::nullopt;
	return static_cast<uint8_t>(screen.entries[result.index].value);
}

/// The game's password, typed hidden and never remembered; empty for a public game. The network layer
/// seals the game's packets with a key made from any text.
std::optional<std::string> EnterPassword()
{
	return EnterText(
	    Translated("Enter Password"), {}, [](std::string_view) { return std::optional<std::string>(); }, true);
}

bool RunScreens(std::string_view failure)
{
	while (true) {
		const std::optional<NetProvider> provider = ChooseProvider(failure);
		if (!provider)
			return false;
		if (*provider == NetProvider::PublicLobby && !AcceptLobbyNotice())
			continue;
		std::string problem;
		while (true) {
			const std::optional<GameScreenChoice> game = ChooseGame(*provider, problem);
			if (!game)
				break;
			ConnectionChoice choice { *provider, game->game, game->listed, {}, {} };
			// A Survivors hunt plays its camp's difficulty, not one of these.
			if (game->game == GameChoice::Create && !IsSurvivorsMode()) {
				choice.difficulty = ChooseDifficulty();
				if (!choice.difficulty)
					continue;
			}
			if (game->game == GameChoice::Join && game->listed.empty()) {
				std::optional<std::string> typed = EnterAddress(*provider);
				if (!typed)
					continue;
				choice.address = std::move(*typed);
			}
			std::optional<std::string> password = EnterPassword();
			if (!password)
				continue;
			choice.password = std::move(*password);
			if (ChooseConnection(choice, problem))
				return true;
		}
	}
}

} // namespace

bool GameSelectionScreen(std::string_view failure)
{
	ForgetConnectionChoice();
	const FrontendScreenKind previous = SetFrontendScreen(FrontendScreenKind::GameSelection);
	bool chosen = false;
	// A game the program was started to join through an invite link needs no screen but the lobby's
	// notice; declining it drops the link.
	if (!lobby::PeekLobbyInviteLink().empty()) {
		const bool accepted = AcceptLobbyNotice();
		const std::string link = lobby::TakeLobbyInviteLink();
		std::string error;
		chosen = accepted && ChooseConnection({ NetProvider::PublicLobby, GameChoice::Join, link, {}, {} }, error);
	}
	if (!chosen)
		chosen = RunScreens(failure);
	RestoreFrontendScreen(previous);
	return chosen;
}

void InstallGameSelectionScreens()
{
	(void)SetGameSelectionScreens(GameSelectionScreen);
}

} // namespace morvellian
