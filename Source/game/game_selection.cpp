#include "game/game_selection.hpp"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "chat/text_input.hpp"
#include "engine/back_buffer.hpp"
#include "engine/surface.hpp"
#include "fonts/fonts.hpp"
#include "lobby/lobby_client.hpp"
#include "menus/frontend_screen.hpp"
#include "menus/list_screen.hpp"
#include "multiplayer/connection_choice.hpp"
#include "mvlnet/network.hpp"
#include "options/options.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

constexpr UiFlags ProblemFlags = UiFlags::AlignCenter | UiFlags::ColorRed | UiFlags::FontSize12;
/// Room for a bracketed IPv6 address with a port, and for a lobby game's 64-digit id.
constexpr std::size_t AddressLength = 128;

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

std::optional<GameChoice> ChooseGame(NetProvider provider, std::string_view problem)
{
	ListScreen screen = TitledListScreen(ProviderDisplayName(provider), problem);
	screen.entries = EntriesOf(GameRows());
	SetFrontendScreen(FrontendScreenKind::GameSelection);
	const ListScreenResult result = RunListScreen(screen);
	if (result.end != ListScreenEnd::Chosen)
		return std::nullopt;
	return static_cast<GameChoice>(screen.entries[result.index].value);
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

/// The address of the game to join (a lobby game's id with the lobby), typed into a text field that starts
/// with the last one joined, all of it selected; Return takes it once it passes the check, else its reason
/// is shown under the field; Escape backs out (none).
std::optional<std::string> EnterAddress(NetProvider provider)
{
	const std::span<char> remembered = RememberedAddress(provider);
	char buffer[AddressLength + 1] = {};
	TextInputCursor cursor;
	TextInputState field(buffer, AddressLength, cursor);
	(void)InsertText(field, { remembered.data(), strnlen(remembered.data(), remembered.size()) });
	cursor.selectionStart = 0;
	cursor.position = cursor.selectionEnd = field.length;

	const Rectangle &ui = GetUiRectangle();
	ListScreen screen = TitledListScreen(Translated(provider == NetProvider::Tcp ? "Enter Address" : "Enter Game Id"), {});
	screen.listTop.y += 60;
	screen.entries = { { Translated("OK"), 0 } };
	screen.textEntry = true;
	// The reason the typed text is refused: a text of the screen, so that the host reads it too.
	screen.texts.push_back({ {}, { ui.x + 20, ui.y + 320, 600, 20 }, ProblemFlags });
	std::string &problem = screen.texts.back().text;
	const auto refused = [&] {
		const std::optional<std::string> bad = AddressProblem(provider, field.text());
		problem = bad.value_or(std::string());
		return bad.has_value();
	};
	screen.onEvent = [&](const SDL_Event &event) {
		if (event.type == SDL_KEYDOWN) {
			const SDL_Keycode key = event.key.keysym.sym;
			if (key == SDLK_ESCAPE)
				return false;
			if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
				return refused();
		}
		if (event.type == SDL_MOUSEBUTTONDOWN)
			return refused();
		const bool taken = HandleTextInputEvent(event, field);
		if (taken)
			problem.clear();
		return taken;
	};
	screen.onDraw = [&] {
		const Surface out = GetBackBufferSurface();
		if (out.surface == nullptr)
			return;
		DrawString(out, std::string(field.text()) + "_", { ui.x + 20, ui.y + 200, 600, 26 }, { .flags = UiFlags::AlignCenter | UiFlags::ColorWhite | UiFlags::FontSize24 });
	};
	const bool startText = SDL_WasInit(SDL_INIT_VIDEO) != 0;
	if (startText)
		SDL_StartTextInput();
	SetFrontendScreen(FrontendScreenKind::GameSelection);
	const ListScreenResult result = RunListScreen(screen);
	if (startText)
		SDL_StopTextInput();
	if (result.end != ListScreenEnd::Chosen || AddressProblem(provider, field.text()))
		return std::nullopt;
	CopyUtf8Truncated(remembered.data(), field.text(), remembered.size());
	return std::string(field.text());
}

bool RunScreens(std::string_view failure)
{
	while (true) {
		const std::optional<NetProvider> provider = ChooseProvider(failure);
		if (!provider)
			return false;
		std::string problem;
		while (true) {
			const std::optional<GameChoice> game = ChooseGame(*provider, problem);
			if (!game)
				break;
			ConnectionChoice choice { *provider, *game, {}, {} };
			if (*game == GameChoice::Join) {
				std::optional<std::string> typed = EnterAddress(*provider);
				if (!typed)
					continue;
				choice.address = std::move(*typed);
			}
			if (ChooseConnection(choice, problem))
				return true;
		}
	}
}

} // namespace

bool RunGameSelectionScreens(std::string_view failure)
{
	ForgetConnectionChoice();
	// A game the program was started to join through an invite link needs no screen.
	if (!lobby::PeekLobbyInviteLink().empty()) {
		std::string error;
		if (ChooseConnection({ NetProvider::PublicLobby, GameChoice::Join, lobby::TakeLobbyInviteLink(), {} }, error))
			return true;
	}
	const FrontendScreenKind previous = SetFrontendScreen(FrontendScreenKind::GameSelection);
	const bool chosen = RunScreens(failure);
	SetFrontendScreen(previous);
	return chosen;
}

void InstallGameSelectionScreens()
{
	(void)SetGameSelectionScreens(RunGameSelectionScreens);
}

} // namespace morvellian
