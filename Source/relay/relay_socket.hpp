#pragma once
// A small WebSocket client for the lobby's relay rooms: opens a "ws://" or "wss://" URL synchronously, then
// exchanges whole messages. It has no thread: reads and writes run on an event loop, its own or one it
// shares with another socket, that only advances inside `PollMessages`, `Flush`, `Close` and the start of
// `Connect` of any socket on it, on the owner's thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian::relay {

/// The largest message sent or kept: 65,536 payload bytes and the 16-byte relay frame header.
inline constexpr size_t MaxRelayMessageSize = 65552;
/// The most messages waiting to be written; one more disconnects the socket.
inline constexpr size_t MaxQueuedRelayMessages = 256;

class RelaySocket {
public:
	struct Message {
		bool text = false;
		std::vector<uint8_t> data;
	};

	RelaySocket();
	/// A socket on the event loop of `loop`, used on the same thread: a poll of either runs the completions
	/// of both, and each keeps the messages it received for its own `PollMessages`.
	explicit RelaySocket(RelaySocket &loop);
	~RelaySocket();
	RelaySocket(const RelaySocket &) = delete;
	RelaySocket &operator=(const RelaySocket &) = delete;

	/// Replaces any current stream by one connected to the URL; false with the error text on failure.
	bool Connect(std::string_view url, std::string &error);
	/// Drops the current stream at once: no close message, no TLS shutdown; unsent and unread messages go.
	void Close();
	[[nodiscard]] bool IsConnected() const;
	/// False at once when not connected or over `MaxRelayMessageSize` bytes; else queues one binary message.
	bool SendBinary(std::vector<uint8_t> bytes);
	bool SendText(std::string_view text);
	/// When messages wait behind the one being written, runs the completions that are ready, so that they
	/// go out without waiting for the next poll; what was received stays for `PollMessages`.
	void Flush();
	/// Runs the completions that are ready on the event loop (also without a stream of its own), then
	/// appends every message this socket received, oldest first.
	void PollMessages(std::vector<Message> &messages);
	/// Appends the messages received so far, oldest first, without running the event loop.
	void TakeMessages(std::vector<Message> &messages);

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

} // namespace morvellian::relay
