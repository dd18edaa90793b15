#pragma once
// The outgoing frames of one TCP connection. A composed write of a frame takes several writes to the socket
// once its send buffer is full; a second frame's write started meanwhile would interleave its pieces with
// the first's. So one frame is written at a time, in the order queued, the next started from the
// completion of the one before.
#define ASIO_NO_EXCEPTIONS
#include "mvlnet/asio_handle_exception.hpp"

#include <cstdint>
#include <deque>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace morvellian::net {

class TcpWriteQueue {
public:
	/// Queues the frame and starts writing it when no write is under way. `onError` runs with the error of a
	/// failed write; the frames queued behind it are then dropped. It is copied into every pending write,
	/// so it holds whatever the socket and this queue must outlive; all frames of a connection pass the same.
	template <typename OnError>
	void Push(asio::ip::tcp::socket &socket, std::vector<uint8_t> frame, const OnError &onError)
	{
		frames.push_back(std::move(frame));
		if (frames.size() == 1)
			WriteFront(socket, onError);
	}

private:
	template <typename OnError>
	void WriteFront(asio::ip::tcp::socket &socket, const OnError &onError)
	{
		// The frame in writing stays at the front, so its bytes stay put while others are queued behind it.
		asio::async_write(socket, asio::buffer(frames.front()), [this, &socket, onError](const std::error_code &error, std::size_t) {
			if (error) {
				frames.clear();
				onError(error);
				return;
			}
			frames.pop_front();
			if (!frames.empty())
				WriteFront(socket, onError);
		});
	}

	std::deque<std::vector<uint8_t>> frames;
};

} // namespace morvellian::net
