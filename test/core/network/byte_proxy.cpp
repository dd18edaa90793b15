// A TCP proxy for the end-to-end tests: it listens on --listen PORT, takes one connection, connects it to
// 127.0.0.1:--target PORT and forwards the bytes both ways. In the direction from the target it reads the
// transport's frames (a little-endian header word: payload length | flags << 16, then the payload) and
// spoils the first protocol packets that carry a piece of a world state: the first --flip of them get their
// last byte inverted, the next --cut lose their last 8 bytes (the frame's length follows). Every spoiled
// frame prints one line, "flipped N" or "cut N"; "ready" once it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Say(const std::string &line)
{
	std::fputs((line + "\n").c_str(), stdout);
	std::fflush(stdout);
}

bool SendAll(int socket, const uint8_t *bytes, std::size_t size)
{
	while (size > 0) {
		const ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
		if (sent <= 0)
			return false;
		bytes += sent;
		size -= static_cast<std::size_t>(sent);
	}
	return true;
}

/// Whether the payload holds a protocol packet of a world state's piece ("ANET", kind 2, version 7).
bool CarriesStateChunk(const std::vector<uint8_t> &payload)
{
	constexpr uint8_t Marker[] { 'A', 'N', 'E', 'T', 7, 2, 0, 0 };
	return std::search(payload.begin(), payload.end(), std::begin(Marker), std::end(Marker)) != payload.end();
}

} // namespace

int main(int argc, char **argv)
{
	int listenPort = 0;
	int targetPort = 0;
	int flips = 0;
	int cuts = 0;
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string name = argv[i];
		if (name == "--listen")
			listenPort = std::stoi(argv[i + 1]);
		else if (name == "--target")
			targetPort = std::stoi(argv[i + 1]);
		else if (name == "--flip")
			flips = std::stoi(argv[i + 1]);
		else if (name == "--cut")
			cuts = std::stoi(argv[i + 1]);
	}
	const int listener = socket(AF_INET, SOCK_STREAM, 0);
	const int yes = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = htons(static_cast<uint16_t>(listenPort));
	if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0)
		return 1;
	Say("ready");
	const int client = accept(listener, nullptr, nullptr);
	const int target = socket(AF_INET, SOCK_STREAM, 0);
	address.sin_port = htons(static_cast<uint16_t>(targetPort));
	if (client < 0 || connect(target, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
		return 1;
	std::vector<uint8_t> fromTarget;
	int spoiled = 0;
	uint8_t buffer[65536];
	for (;;) {
		pollfd fds[2] { { client, POLLIN, 0 }, { target, POLLIN, 0 } };
		if (poll(fds, 2, -1) <= 0)
			break;
		if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
			const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
			if (got <= 0 || !SendAll(target, buffer, static_cast<std::size_t>(got)))
				break;
		}
		if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
			const ssize_t got = recv(target, buffer, sizeof(buffer), 0);
			if (got <= 0)
				break;
			fromTarget.insert(fromTarget.end(), buffer, buffer + got);
			// Whole frames go on, one by one, spoiled or not.
			while (fromTarget.size() >= 4) {
				uint32_t header = 0;
				std::memcpy(&header, fromTarget.data(), 4);
				const std::size_t length = header & 0xFFFF;
				if (fromTarget.size() < 4 + length)
					break;
				std::vector<uint8_t> payload(fromTarget.begin() + 4, fromTarget.begin() + 4 + static_cast<std::ptrdiff_t>(length));
				fromTarget.erase(fromTarget.begin(), fromTarget.begin() + 4 + static_cast<std::ptrdiff_t>(length));
				if ((header >> 16) == 0 && CarriesStateChunk(payload) && spoiled < flips + cuts) {
					++spoiled;
					if (spoiled <= flips) {
						payload.back() ^= 0xFF;
						Say("flipped " + std::to_string(spoiled));
					} else if (payload.size() > 16) {
						payload.resize(payload.size() - 8);
						Say("cut " + std::to_string(spoiled - flips));
					}
					header = static_cast<uint32_t>(payload.size()) | (header & 0xFFFF0000U);
				}
				uint8_t word[4];
				std::memcpy(word, &header, 4);
				if (!SendAll(client, word, 4) || !SendAll(client, payload.data(), payload.size()))
					return 0;
			}
		}
	}
	return 0;
}
