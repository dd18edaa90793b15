#pragma once
// The outgoing frames of one TCP connection. A composed write takes several writes to the socket once its
// send buffer is full; a second write started meanwhile would interleave its pieces with the first's. So
// one write is under way at a time: it takes the frames queued, in order, and the frames queued while it
// runs go out together in the next one, started from its completion.
#define ASIO_NO_EXCEPTIONS
#include "network/asio_handle_exception.hpp"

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
		if (writing == 0)
			WriteFront(socket, onError);
	}

private:
	template <typename OnError>
	void WriteFront(asio::ip::tcp::socket &socket, const OnError &onError)
	{
		// The frames in writing stay at the front, so their bytes stay put while others are queued behind.
		writing = frames.size();
		std::vector<asio::const_buffer> buffers;
		buffers.reserve(writing);
		for (const std::vector<uint8_t> &frame : frames)
			buffers.emplace_back(frame.data(), frame.size());
		asio::async_write(socket, buffers, [this, &socket, onError](const std::error_code &error, std::size_t) {
			if (error) {
				frames.clear();
				writing = 0;
				onError(error);
				return;
			}
			frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(writing));
			writing = 0;
			if (!frames.empty())
				WriteFront(socket, onError);
		});
	}

	std::deque<std::vector<uint8_t>> frames;
	/// The number of frames at the front that the write under way takes; 0 when none is.
	std::size_t writing = 0;
};

} // namespace morvellian::net
