// A headless peer of a TCP game for the end-to-end tests: it hosts (--host PORT) or joins (--join ADDRESS)
// through the SNet calls and the TCP back end, with an optional --password, and then takes lines on its
// standard input: "go" sends its scripted commands (from --seed, --count of them) in player packets to
// everybody, "quit" leaves the game. Every line it prints is one event:
//   joined ID | join failed: TEXT | sent RECORD | applied SENDER RECORD | left PLAYER REASON |
//   refused SENDER | game ended: TEXT | done
// where a RECORD is the command's bytes in hex. It exits 0 after "quit" or when the game ends, 1 when the
// join fails. Its loop waits on its standard input with a short poll and is bounded in time.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <SDL.h>

#include "multiplayer/net_command.hpp"
#include "mvlnet/abstract_net.hpp"
#include "mvlnet/network.hpp"
#include "mvlnet/packet.hpp"
#include "mvlnet/tcp_settings.hpp"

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

struct PrintingSink final : NetCommandSink {
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override
	{
		Say("applied " + std::to_string(sender) + " " + Hex(record));
	}
	void DropPlayer(uint8_t sender, uint32_t reason) override
	{
		Say("refused " + std::to_string(sender));
		SNetDropPlayer(sender, reason);
	}
};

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

/// Sends the commands in player packets of at most three commands each.
void SendScript(const std::vector<std::vector<uint8_t>> &commands)
{
	for (std::size_t at = 0; at < commands.size(); at += 3) {
		std::vector<uint8_t> body;
		for (std::size_t i = at; i < commands.size() && i < at + 3; ++i) {
			body.insert(body.end(), commands[i].begin(), commands[i].end());
			Say("sent " + Hex(commands[i]));
		}
		const std::vector<uint8_t> packet = BuildPlayerPacket({}, body);
		SNetSendMessage(net::BroadcastPlayerId, packet.data(), packet.size());
	}
}

void ReceiveAll(PrintingSink &sink)
{
	uint8_t sender = 0;
	void *data = nullptr;
	std::size_t size = 0;
	while (ReceiveNetworkMessage(&sender, &data, &size)) {
		const std::span<const uint8_t> message(static_cast<const uint8_t *>(data), size);
		if (!DecodePlayerPacketHeader(message)) {
			Say("refused " + std::to_string(sender));
			continue;
		}
		(void)ApplyNetMessage(sender, message.subspan(NetPacketHeader::Size), sink);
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
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string_view name = argv[i];
		if (name == "--host")
			host = argv[i + 1];
		else if (name == "--join")
			join = argv[i + 1];
		else if (name == "--password")
			password = argv[i + 1];
		else if (name == "--seed")
			seed = static_cast<uint32_t>(std::stoul(argv[i + 1]));
		else if (name == "--count")
			count = std::stoi(argv[i + 1]);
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
	Say("joined " + std::to_string(ownId));

	const std::vector<std::vector<uint8_t>> script = Script(seed, count);
	PrintingSink sink;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	std::string input;
	while (std::chrono::steady_clock::now() < deadline) {
		ReceiveAll(sink);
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
				SendScript(script);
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
