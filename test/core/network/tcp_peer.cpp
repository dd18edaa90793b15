// A headless peer of a TCP game for the end-to-end tests: it hosts (--host PORT) or joins (--join ADDRESS)
// through the SNet calls and the TCP back end, with an optional --password (and, with --spare-files N,
// a descriptor limit that leaves it N descriptors once it is in the game), and then takes lines on its
// standard input: "go" buffers its scripted commands (from --seed, --count of them) and sends them in player packets to
// everybody, "quit" leaves the game. With --exchange it starts knowing only its own hero ("Hero ID"), sends it
// to everybody with its level join, and learns the others' heroes from the exchange. Every line it prints is
// one event:
//   joined ID | join failed: TEXT | sent RECORD | applied SENDER RECORD | knows PLAYER NAME | left PLAYER REASON |
//   refused SENDER | game ended: TEXT | done
// (the hero exchange's own records, ids 2, 52 and 53, are not printed as applied).
// where a RECORD is the command's bytes in hex. It exits 0 after "quit" or when the game ends, 1 when the
// join fails. Its loop waits on its standard input with a short poll and is bounded in time.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <SDL.h>

#include "fixtures/players/hero_fixtures.hpp"
#include "game/local_commands.hpp"
#include "game/remote_commands.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "multiplayer/player_packets.hpp"
#include "network/abstract_net.hpp"
#include "network/network.hpp"
#include "network/tcp_settings.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"

namespace {

using namespace morvellian;

uint16_t hostPort = 0;
std::string gameEnded;

void Say(const std::string &line)
{
	std::fputs((line + "\n").c_str(), stdout);
	std::fflush(stdout);
}

std::string Hex(std::span<const uint8_t> bytes)
{
	std::string text;
	char digits[3];
	for (const uint8_t byte : bytes) {
		std::snprintf(digits, sizeof(digits), "%02x", byte);
		text += digits;
	}
	return text;
}

void OnPlayerLeft(net::NetEvent *event)
{
	uint32_t reason = 0;
	if (event->dataBytes >= sizeof(reason))
		std::memcpy(&reason, event->data, sizeof(reason));
	Say("left " + std::to_string(event->playerId) + " " + LeaveReasonText(reason));
}

/// The transport's stored errors come out of the poll as a log line; a lost server ends the game.
void WatchLog(void *, int, SDL_LogPriority, const char *message)
{
	const std::string_view text(message);
	constexpr std::string_view PollError = "Error polling network: ";
	if (text.starts_with(PollError) && gameEnded.empty())
		gameEnded = std::string(text.substr(PollError.size()));
}

/// Lowers the soft descriptor limit to leave `spare` descriptors free: the free numbers below the highest
/// open descriptor are taken first (with /dev/null), the limit is then that many above it.
bool LeaveSpareDescriptors(int spare)
{
	DIR *listing = opendir("/proc/self/fd");
	if (listing == nullptr)
		return false;
	int highest = 0;
	while (const dirent *entry = readdir(listing)) {
		const int fd = std::atoi(entry->d_name);
		if (entry->d_name[0] != '.' && fd != dirfd(listing))
			highest = std::max(highest, fd);
	}
	closedir(listing);
	for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
		if (fd > highest) {
			close(fd);
			break;
		}
	}
	rlimit limit {};
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
		return false;
	limit.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
	return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

/// The core's side of the player packets, with every applied remote command printed first.
struct PrintingSink final : PlayerPacketGame {
	NetPacketHeader LocalHeader() override { return GamePlayerPacketSide().LocalHeader(); }
	bool IsNetPlayerValid(uint8_t slot) override { return GamePlayerPacketSide().IsNetPlayerValid(slot); }
	void ApplyHeader(uint8_t slot, const NetPacketHeader &header) override { GamePlayerPacketSide().ApplyHeader(slot, header); }
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override
	{
		const uint8_t id = record[0];
		if (id != CmdAcknowledgePlayerInfo && id != CmdSendPlayerInfo && id != CmdPlayerLocation)
			Say("applied " + std::to_string(sender) + " " + Hex(record));
		if (!ApplyRemoteCommand(sender, record))
			DropPlayer(sender, NetDropReason);
	}
	bool IsHeroTransferInProgress(uint8_t sender) override { return GamePlayerPacketSide().IsHeroTransferInProgress(sender); }
	void DropPlayer(uint8_t sender, uint32_t reason) override
	{
		Say("refused " + std::to_string(sender));
		GamePlayerPacketSide().DropPlayer(sender, reason);
	}
};

/// Every slot of the sample level's player table a hero that entered the level near its start, as the other
/// peer programs seat theirs (without the level entry a hero keeps the default record's walk path, whose
/// steps have no direction), the own slot the local player.
void SetUpPlayers(test::Arena &arena, int ownId, bool exchange)
{
	arena.AddHeroes(static_cast<int>(PlayerTable.size()));
	MyPlayerId = static_cast<uint8_t>(ownId);
	SetLocalPlayer(&PlayerTable[ownId]);
	if (!exchange)
		return;
	for (std::size_t slot = 0; slot < PlayerTable.size(); ++slot) {
		if (slot == static_cast<std::size_t>(ownId))
			continue;
		RemovePlayerFromMap(PlayerTable[slot]);
		PlayerTable[slot] = Player {};
	}
	std::snprintf(PlayerTable[ownId]._pName, sizeof(PlayerTable[ownId]._pName), "Hero %d", ownId);
}

/// Sends the local hero to everybody and then its level join, as a player entering the game does.
void JoinWithHero(PlayerPacketGame &game)
{
	MultiplayerServices &services = GetMultiplayerServices();
	const Player &local = *LocalPlayer();
	SendLocalPlayerInfo();
	services.SendLocationParam2Command(true, CmdPlayerLocation, local.position.tile.x, local.position.tile.y, local.plrlevel, 0);
	(void)SendPlayerPacket(services.highPriorityMessages, services.lowPriorityMessages, game.LocalHeader());
}

/// Prints each other player whose hero became known and active.
void SayKnownPlayers(PlayerPacketGame &game, std::array<bool, 4> &known)
{
	for (std::size_t slot = 0; slot < PlayerTable.size() && slot < known.size(); ++slot) {
		const Player &player = PlayerTable[slot];
		if (known[slot] || &player == LocalPlayer() || !player._pActive || !game.IsNetPlayerValid(static_cast<uint8_t>(slot)))
			continue;
		known[slot] = true;
		Say("knows " + std::to_string(slot) + " " + player._pName);
	}
}

/// The scripted commands of a seed: walks, spells, attacks, chat lines and quest states.
std::vector<std::vector<uint8_t>> Script(uint32_t seed, int count)
{
	std::mt19937 random(seed);
	std::vector<std::vector<uint8_t>> commands;
	for (int i = 0; i < count; ++i) {
		const int x = static_cast<int>(random() % 112);
		const int y = static_cast<int>(random() % 112);
		switch (random() % 5) {
		case 0: commands.push_back(EncodeCommandRecord(1, x, y, {})); break;
		case 1: commands.push_back(EncodeCommandRecord(12, x, y, { static_cast<int32_t>(random() % 52), 1, 0, 0 })); break;
		case 2: commands.push_back(EncodeCommandRecord(15, 0, 0, { static_cast<int32_t>(random() % 200), 0, 0, 0 })); break;
		case 3: {
			std::vector<uint8_t> chat { 61 };
			const std::string text = "line " + std::to_string(i);
			chat.insert(chat.end(), text.begin(), text.end());
			chat.push_back(0);
			commands.push_back(chat);
			break;
		}
		default: commands.push_back(EncodeQuestCommand(static_cast<uint8_t>(random() % 24), 2, true, 1, 0, static_cast<uint16_t>(i))); break;
		}
	}
	return commands;
}

/// Hands one scripted record to the game's sender of its kind (a chat line straight to the buffer).
void SendThroughSenders(MultiplayerServices &services, std::span<const uint8_t> record)
{
	const std::optional<NetCommandFields> fields = DecodeCommandRecord(record);
	if (record[0] == CmdQuest)
		services.SendQuestCommand(true, record[1], record[2], record[3] != 0, record[4], record[5], static_cast<int16_t>(record[6] | (record[7] << 8)));
	else if (!fields)
		(void)services.highPriorityMessages.Append(record);
	else if (fields->id == CmdAttackMonster)
		services.SendParam1Command(true, fields->id, fields->params[0]);
	else
		services.SendLocationParam3Command(true, fields->id, fields->x, fields->y, fields->params[0], fields->params[1], fields->params[2]);
}

/// Sends the commands through the game's senders, each as one tick's action (a command its sender's repeat
/// check holds back is not sent), and then the buffered commands in player packets.
void SendScript(PlayerPacketGame &game, const std::vector<std::vector<uint8_t>> &commands)
{
	MultiplayerServices &services = GetMultiplayerServices();
	for (const std::vector<uint8_t> &command : commands) {
		const std::size_t before = services.highPriorityMessages.used();
		SendThroughSenders(services, command);
		if (services.highPriorityMessages.used() != before)
			Say("sent " + Hex(command));
		services.ResetLastSentCommand();
	}
	while (services.highPriorityMessages.used() > 0) {
		if (!SendPlayerPacket(services.highPriorityMessages, services.lowPriorityMessages, game.LocalHeader()))
			break;
	}
}

} // namespace

int main(int argc, char **argv)
{
	std::string host;
	std::string join;
	std::string password;
	uint32_t seed = 1;
	int count = 12;
	int spareFiles = -1;
	bool exchange = false;
	for (int i = 1; i < argc; ++i) {
		if (std::string_view(argv[i]) == "--exchange")
			exchange = true;
	}
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string_view name = argv[i];
		if (name == "--exchange")
			--i;
		else if (name == "--host")
			host = argv[i + 1];
		else if (name == "--join")
			join = argv[i + 1];
		else if (name == "--password")
			password = argv[i + 1];
		else if (name == "--seed")
			seed = static_cast<uint32_t>(std::stoul(argv[i + 1]));
		else if (name == "--count")
			count = std::stoi(argv[i + 1]);
		else if (name == "--spare-files")
			spareFiles = std::stoi(argv[i + 1]);
	}
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_VERBOSE);
	SDL_LogSetOutputFunction(WatchLog, nullptr);
	hostPort = host.empty() ? 0 : static_cast<uint16_t>(std::stoul(host));
	net::SetTcpSettingsQuery([] { return net::TcpSettings { "127.0.0.1", hostPort }; });
	InstallNetworkBackEnd(net::abstract_net::MakeNet(NetProvider::Tcp));
	SNetRegisterEventHandler(net::NetEventPlayerLeft, OnPlayerLeft);

	std::vector<char> gameInfo(40, 0);
	gameInfo[0] = 40;
	int ownId = -1;
	const char *pw = password.empty() ? nullptr : password.c_str();
	const bool ok = host.empty() ? JoinNetworkGame(join.c_str(), pw, &ownId)
	                             : SNetCreateGame("127.0.0.1", pw, gameInfo.data(), gameInfo.size(), &ownId);
	if (!ok) {
		Say(std::string("join failed: ") + SDL_GetError());
		return 1;
	}
	if (spareFiles >= 0 && !LeaveSpareDescriptors(spareFiles)) {
		Say(std::string("join failed: descriptor limit: ") + std::strerror(errno));
		return 1;
	}
	Say("joined " + std::to_string(ownId));

	const std::vector<std::vector<uint8_t>> script = Script(seed, count);
	test::Arena arena(0, 5, 4);
	SetUpPlayers(arena, ownId, exchange);
	InstallLocalCommands();
	PrintingSink sink;
	std::array<bool, 4> known {};
	if (exchange)
		JoinWithHero(sink);
	PlayerPacketReceiver receiver;
	receiver.ownSlot = static_cast<uint8_t>(ownId);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	std::string input;
	while (std::chrono::steady_clock::now() < deadline) {
		(void)ProcessPlayerPackets(sink, receiver, {}, 0);
		if (exchange)
			SayKnownPlayers(sink, known);
		arena.Tick();
		if (!gameEnded.empty()) {
			Say("game ended: " + gameEnded);
			DestroyNetworkProvider();
			return 0;
		}
		pollfd in { STDIN_FILENO, POLLIN, 0 };
		if (poll(&in, 1, 5) <= 0)
			continue;
		char buffer[256];
		const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
		if (got <= 0)
			break;
		input.append(buffer, static_cast<std::size_t>(got));
		for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
			const std::string line = input.substr(0, end);
			input.erase(0, end + 1);
			if (line == "go") {
				SendScript(sink, script);
				Say("done");
			} else if (line == "quit") {
				LeaveNetworkGame(3);
				DestroyNetworkProvider();
				return 0;
			}
		}
	}
	LeaveNetworkGame(3);
	DestroyNetworkProvider();
	return 0;
}
