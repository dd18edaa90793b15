/*
 * Holds the current back end and forwards the game's network calls to it. InitNetworkProvider
 * installs a back end, a create or join call then starts the game, and LeaveNetworkGame and
 * DestroyNetworkProvider end it. Calls that may meet another thread take the one network mutex
 * first; the password and game list calls take none and rely on their caller. The game's name,
 * password and public flag live here beside the back end, so they outlast it.
 */
#include "network/network.hpp"

#include <cctype>
#include <mutex>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "network/loopback.hpp"
#include "network/net_abort.hpp"
#include "utils/endian.hpp"
#include "utils/log.hpp"
#include "utils/sdl_mutex.hpp"

namespace morvellian {

NetProvider SelectedProvider = NetProvider::Offline;

namespace {

SdlMutex &NetMutex()
{
	// A local static is built on first use, so the mutex is ready even if another file's static
	// initializer asks for it first.
	static SdlMutex mutex;
	return mutex;
}

// Created at process start, before any network code or thread can run; a failure is fatal there.
[[maybe_unused]] SdlMutex &ProviderMutexAtStart = NetMutex();

std::unique_ptr<net::abstract_net> CurrentNet;
std::string NetGameName;
/// The password the game was created or joined with; empty for a public game.
std::string NetGamePassword;
// Kept apart from the password text because a game with an empty password is still private.
bool NetGameIsPublic = true;
HeroSelectionStep heroSelection = nullptr;

constexpr std::size_t GameInfoSize = 40;
// The seed is four 32-bit words at offsets 24, 28, 32 and 36, which end exactly at the 40 bytes of
// the game info.
constexpr std::size_t GameSeedOffset = 24;

/// The back end; with none, null and the SDL error saying that the call has no network provider.
net::abstract_net *BackEnd(const char *call)
{
	if (CurrentNet == nullptr)
		SDL_SetError("%s: no network provider", call);
	return CurrentNet.get();
}

std::string UpperCase(std::string text)
{
	// std::toupper is undefined for negative values other than EOF, so each char passes through
	// unsigned char first.
	for (char &c : text)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	return text;
}

} // namespace

SdlMutex &NetProviderMutex()
{
	return NetMutex();
}

std::string_view ProviderDisplayName(NetProvider provider)
{
	const auto index = static_cast<std::size_t>(provider);
	// A value beyond the table gives "unknown" instead of reading past its end.
	return index < ConnectionDisplayNames.size() ? ConnectionDisplayNames[index] : std::string_view("unknown");
}

std::string UnavailableProviderText(NetProvider provider)
{
	if (provider == NetProvider::ZeroTier)
		return "ZeroTier is not available in this build";
	return std::string(ProviderDisplayName(provider)) + " games are not available in this build";
}

std::string FormatGameSeed(const std::array<uint32_t, 4> &seed)
{
	return fmt::format("{:08X}{:08X}{:08X}{:08X}", seed[0], seed[1], seed[2], seed[3]);
}

std::string LeaveReasonText(uint32_t reason)
{
	switch (reason) {
	case 3:
		return "normal exit";
	case 0x40000004:
		return "Vhorak defeated";
	case 0x40000006:
		return "connection timeout";
	default:
		// The number is padded to eight hex digits: reason 5 reads "code 0x00000005".
		return fmt::format("code 0x{:08X}", reason);
	}
}

HeroSelectionStep SetHeroSelectionStep(HeroSelectionStep step)
{
	const HeroSelectionStep previous = heroSelection;
	heroSelection = step;
	return previous;
}

void InstallNetworkBackEnd(std::unique_ptr<net::abstract_net> backEnd)
{
	{
		std::lock_guard lock(NetMutex());
		std::unique_ptr<net::abstract_net> previous = std::move(CurrentNet);
		CurrentNet = std::move(backEnd);
		// The old back end is destroyed while the lock is still held, so no locked call can reach
		// the new one before the old one is gone.
		previous.reset();
	}
	// From now on there is a network game for the fatal-error path to leave.
	SetFatalErrorNetworkHooks(LeaveNetworkGame, DestroyNetworkProvider);
}

bool InitNetworkProvider(NetProvider provider, GameData *gameData)
{
	InstallNetworkBackEnd(net::abstract_net::MakeNet(provider));
	// The selection step runs with the new back end in place and the mutex free. When it returns
	// false, the back end stays installed.
	return heroSelection == nullptr || heroSelection(gameData);
}

bool SNetCreateGame(const char *gameName, const char *password, const char *gameInfo, std::size_t gameInfoSize, int *playerId)
{
	std::lock_guard lock(NetMutex());
	// Checked before the back end is looked up, so a wrong size aborts even when there is no
	// provider.
	if (gameInfoSize != GameInfoSize)
		net::AbortNet("morvellian::SNetCreateGame");
	if (BackEnd("SNetCreateGame") == nullptr)
		return false;
	std::vector<uint8_t> info(gameInfo, gameInfo + GameInfoSize);
	// Game info and password reach the back end before create, which receives only the name.
	CurrentNet->SetupGameInfo(info);
	NetGameName = gameName != nullptr ? std::string(gameName) : CurrentNet->MakeDefaultGameName();
	if (password != nullptr)
		SetNetworkPassword(password);
	else
		ClearNetworkPassword();
	const int id = CurrentNet->create(NetGameName);
	// On failure playerId is left unwritten, but the stored name and password already belong to
	// the failed attempt.
	if (id == -1)
		return false;
	*playerId = id;
	// Asked after create, because the loopback sets its flag there.
	if (!net::IsLoopbackGame()) {
		std::array<uint32_t, 4> seed;
		for (std::size_t i = 0; i < seed.size(); ++i)
			seed[i] = ReadLE32(info.data() + GameSeedOffset + 4 * i);
		LogInfo("Created {} {} multiplayer game '{}' (player id: {}, seed: {})", NetGameIsPublic ? "public" : "private",
		    ProviderDisplayName(SelectedProvider), UpperCase(NetGameName), id, FormatGameSeed(seed));
	}
	return true;
}

bool JoinNetworkGame(const char *address, const char *password, int *playerId)
{
	std::lock_guard lock(NetMutex());
	if (BackEnd("JoinNetworkGame") == nullptr)
		return false;
	// The address must not be null: it is assigned straight to a std::string, with no default name
	// as in SNetCreateGame.
	NetGameName = address;
	if (password != nullptr)
		SetNetworkPassword(password);
	else
		ClearNetworkPassword();
	const int id = CurrentNet->join(NetGameName);
	if (id == -1)
		return false;
	*playerId = id;
	return true;
}

bool LeaveNetworkGame(uint32_t reason)
{
	std::lock_guard lock(NetMutex());
	if (CurrentNet == nullptr)
		return true;
	// The log line has to come before LeaveGame, which clears the loopback flag; asked afterwards,
	// an offline game would be logged like a network game.
	if (!net::IsLoopbackGame())
		LogInfo("Leaving {} multiplayer game '{}' (reason: {})", ProviderDisplayName(SelectedProvider), UpperCase(NetGameName), LeaveReasonText(reason));
	return CurrentNet->LeaveGame(reason);
}

bool DestroyNetworkProvider()
{
	// Declared outside the locked block so that the back end's destructor runs after the mutex is
	// released. Threads waiting for the mutex then find no back end.
	std::unique_ptr<net::abstract_net> backEnd;
	{
		std::lock_guard lock(NetMutex());
		backEnd = std::move(CurrentNet);
	}
	return true;
}

bool NetworkLockBarrier()
{
	// Taking the lock is the whole effect: a call that held the mutex on another thread has
	// finished by the time this returns.
	std::lock_guard lock(NetMutex());
	return true;
}

bool ReceiveNetworkMessage(uint8_t *sender, void **data, std::size_t *size)
{
	std::lock_guard lock(NetMutex());
	// BackEnd sets the SDL error when it returns null, and the && below then skips the call. The
	// other forwarding calls follow the same pattern.
	net::abstract_net *backEnd = BackEnd("ReceiveNetworkMessage");
	return backEnd != nullptr && backEnd->ReceiveMessage(sender, data, size);
}

bool SNetSendMessage(uint8_t playerId, const void *data, std::size_t size)
{
	std::lock_guard lock(NetMutex());
	net::abstract_net *backEnd = BackEnd("SNetSendMessage");
	return backEnd != nullptr && backEnd->SNetSendMessage(playerId, data, size);
}

bool SNetReceiveTurns(int players, char **data, std::size_t *size, uint32_t *status)
{
	std::lock_guard lock(NetMutex());
	// The back end gets no player count, so the arrays must have the four slots that it fills.
	if (players != 4)
		net::AbortUnimplemented("SNetReceiveTurns");
	net::abstract_net *backEnd = BackEnd("SNetReceiveTurns");
	return backEnd != nullptr && backEnd->SNetReceiveTurns(data, size, status);
}

bool SNetSendTurn(char *data, std::size_t size)
{
	std::lock_guard lock(NetMutex());
	net::abstract_net *backEnd = BackEnd("SNetSendTurn");
	return backEnd != nullptr && backEnd->SNetSendTurn(data, size);
}

bool GetNetworkCaps(net::NetCaps *caps)
{
	std::lock_guard lock(NetMutex());
	net::abstract_net *backEnd = BackEnd("GetNetworkCaps");
	return backEnd != nullptr && backEnd->GetProviderCaps(caps);
}

bool SNetRegisterEventHandler(uint8_t eventKind, net::NetEventHandler handler)
{
	std::lock_guard lock(NetMutex());
	net::abstract_net *backEnd = BackEnd("SNetRegisterEventHandler");
	return backEnd != nullptr && backEnd->SNetRegisterEventHandler(eventKind, handler);
}

bool UnregisterNetworkEventHandler(uint8_t eventKind)
{
	std::lock_guard lock(NetMutex());
	// Having nothing to unregister from counts as success and sets no SDL error.
	if (CurrentNet == nullptr)
		return true;
	return CurrentNet->UnregisterEventHandler(eventKind);
}

bool SNetDropPlayer(uint8_t playerId, uint32_t flags)
{
	std::lock_guard lock(NetMutex());
	net::abstract_net *backEnd = BackEnd("SNetDropPlayer");
	return backEnd != nullptr && backEnd->SNetDropPlayer(playerId, flags);
}

bool GetOwnerTurnsWaiting(uint32_t *turns)
{
	std::lock_guard lock(NetMutex());
	net::abstract_net *backEnd = BackEnd("GetOwnerTurnsWaiting");
	return backEnd != nullptr && backEnd->GetOwnerTurnsWaiting(turns);
}

bool SNetGetTurnsInTransit(uint32_t *turns)
{
	std::lock_guard lock(NetMutex());
	net::abstract_net *backEnd = BackEnd("SNetGetTurnsInTransit");
	return backEnd != nullptr && backEnd->SNetGetTurnsInTransit(turns);
}

void SetNetworkPassword(std::string_view password)
{
	// Takes no lock, since SNetCreateGame and JoinNetworkGame call it with the mutex already held.
	// The text is stored here even without a back end.
	NetGameIsPublic = false;
	NetGamePassword = password;
	if (CurrentNet != nullptr)
		CurrentNet->SetupPassword(std::string(password));
}

void ClearNetworkPassword()
{
	NetGameIsPublic = true;
	NetGamePassword.clear();
	if (CurrentNet != nullptr)
		CurrentNet->ClearPassword();
}

bool IsPublicNetworkGame()
{
	return NetGameIsPublic;
}

void PollNetwork()
{
	std::lock_guard lock(NetMutex());
	if (CurrentNet != nullptr)
		CurrentNet->Poll();
}

bool RequestNetworkGameInfo()
{
	net::abstract_net *backEnd = BackEnd("RequestNetworkGameInfo");
	return backEnd != nullptr && backEnd->SendInfoRequest();
}

void ClearNetworkGameList()
{
	if (CurrentNet != nullptr)
		CurrentNet->ClearGameList();
}

std::vector<net::NetGameListEntry> GetNetworkGameList()
{
	return CurrentNet != nullptr ? CurrentNet->GetGameList() : std::vector<net::NetGameListEntry> {};
}

std::string NetworkGameListProblem()
{
	return CurrentNet != nullptr ? CurrentNet->GameListProblem() : std::string();
}

std::function<net::NetGameList()> NetworkGameListFetch()
{
	if (CurrentNet == nullptr)
		return [] { return net::NetGameList {}; };
	return CurrentNet->GameListFetch();
}

net::NetLatencies GetNetworkLatencies(uint8_t playerId)
{
	std::lock_guard lock(NetMutex());
	return CurrentNet != nullptr ? CurrentNet->GetLatencies(playerId) : net::NetLatencies {};
}

const std::string &NetworkGameName()
{
	// This is a reference to the stored string, so its text changes with the next create or join;
	// copy it to keep the old name.
	return NetGameName;
}

const std::string &NetworkGamePassword()
{
	return NetGamePassword;
}

} // namespace morvellian
