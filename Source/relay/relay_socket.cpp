/*
 * Carries WebSocket messages over plain TCP or TLS, with a blocking connect and queued,
 * asynchronous traffic afterwards. Connect splits the URL and builds a stream of the matching
 * kind, which starts reading as soon as its handshake is done. Nothing runs in the background:
 * reads and queued writes advance when the event loop is polled, and sockets may share one loop,
 * so a poll through one also runs the completions of the others. Received messages wait in the
 * stream until they are taken, and replacing or closing the stream discards what is left.
 */
#include "relay/relay_socket.hpp"

#include <deque>
#include <exception>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include "lobby/lobby_client.hpp"

namespace morvellian::relay {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using PlainSocket = websocket::stream<tcp::socket>;
using TlsSocket = websocket::stream<beast::ssl_stream<tcp::socket>>;

} // namespace

struct RelaySocket::Impl {
	class StreamBase {
	public:
		virtual ~StreamBase() = default;
		virtual bool Connect(const std::string &host, const std::string &port, const std::string &target, std::string &error) = 0;
		virtual void Send(std::vector<uint8_t> bytes, bool text) = 0;
		virtual void Flush() = 0;
		[[nodiscard]] virtual bool IsConnected() const = 0;
		virtual void Close() = 0;

		// Complete messages in order of arrival; they can still be taken after the connection has
		// failed, until the stream is dropped.
		std::deque<Message> incoming;
	};

	template <typename Socket>
	class StreamImpl;

	std::shared_ptr<asio::io_context> context;
	asio::ssl::context tls { asio::ssl::context::tls_client };
	std::unique_ptr<StreamBase> stream;

	explicit Impl(std::shared_ptr<asio::io_context> loop)
	    : context(std::move(loop))
	{
		tls.set_options(asio::ssl::context::no_compression);
	}

	// Runs the handlers that are ready and returns without waiting. A loop that ran out of work is
	// stopped and would run nothing more, hence the restart first.
	void PollLoop()
	{
		if (context->stopped())
			context->restart();
		context->poll();
	}

	// The order matters: closing aborts the pending read and write, and the poll then runs their
	// handlers, which hold a bare pointer to the stream, before it is destroyed.
	void DropStream()
	{
		if (stream == nullptr)
			return;
		stream->Close();
		PollLoop();
		stream.reset();
	}
};

template <typename Socket>
class RelaySocket::Impl::StreamImpl final : public RelaySocket::Impl::StreamBase {
public:
	template <typename... Args>
	explicit StreamImpl(Impl &owner, Args &&...args)
	    : owner_(owner)
	    , socket_(*owner.context, std::forward<Args>(args)...)
	{
	}

	// Blocks through name lookup, TCP connect and handshakes. On failure the error text is set and
	// the stream stays unconnected until the next Connect or Close drops it.
	bool Connect(const std::string &host, const std::string &port, const std::string &target, std::string &error) override
	{
		constexpr bool Secure = std::is_same_v<Socket, TlsSocket>;
		try {
			tcp::resolver resolver(*owner_.context);
			asio::connect(beast::get_lowest_layer(socket_), resolver.resolve(host, port));
			// Frames are small and each is wanted at once: no waiting to fill a segment.
			beast::error_code ignored;
			beast::get_lowest_layer(socket_).set_option(tcp::no_delay(true), ignored);
			if constexpr (Secure) {
				auto &tlsStream = socket_.next_layer();
				// The server name travels in the first handshake message, so it has to be set
				// before the handshake; the certificate is then checked against the same host.
				if (SSL_set_tlsext_host_name(tlsStream.native_handle(), host.c_str()) != 1)
					throw beast::system_error(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
				tlsStream.set_verify_mode(asio::ssl::verify_peer);
				tlsStream.set_verify_callback(asio::ssl::host_name_verification(host));
				beast::error_code handshakeError;
				tlsStream.handshake(asio::ssl::stream_base::client, handshakeError);
				if (handshakeError) {
					error = "handshake: " + handshakeError.message();
					return false;
				}
			}
			socket_.binary(true);
			const std::string defaultPort = Secure ? "443" : "80";
			std::string origin = std::string(Secure ? "https://" : "http://") + host;
			if (port != defaultPort)
				origin += ":" + port;
			socket_.set_option(websocket::stream_base::decorator([origin](websocket::request_type &request) {
				request.set(beast::http::field::origin, origin);
			}));
			socket_.handshake(host, target);
		} catch (const std::exception &exception) {
			error = exception.what();
			return false;
		}
		connected_ = true;
		Read();
		return true;
	}

	void Send(std::vector<uint8_t> bytes, bool text) override
	{
		// A full queue counts as a lost connection: the new message is dropped and no further
		// write starts.
		if (writes_.size() >= MaxQueuedRelayMessages) {
			connected_ = false;
			return;
		}
		writes_.push_back(Message { text, std::move(bytes) });
		Write();
	}

	void Flush() override
	{
		// Only the front message is being written; those behind it wait for its completion to run.
		if (writes_.size() > 1)
			owner_.PollLoop();
	}

	[[nodiscard]] bool IsConnected() const override { return connected_; }

	void Close() override
	{
		connected_ = false;
		beast::error_code ignored;
		beast::get_lowest_layer(socket_).close(ignored);
	}

private:
	// Keeps one read outstanding by starting the next from the completion. An error ends the chain
	// and marks the stream down.
	void Read()
	{
		socket_.async_read(buffer_, [this](beast::error_code error, size_t size) {
			if (error) {
				connected_ = false;
				return;
			}
			// An oversized message is skipped without ending the connection; the buffer is emptied
			// either way, so the next message starts at its front.
			if (size <= MaxRelayMessageSize) {
				const auto data = buffer_.cdata();
				const auto *bytes = static_cast<const uint8_t *>(data.data());
				incoming.push_back(Message { !socket_.got_binary(), std::vector<uint8_t>(bytes, bytes + data.size()) });
			}
			buffer_.consume(buffer_.size());
			Read();
		});
	}

	// Starts the front message unless one is already under way, since the stream allows a single
	// write at a time. The front entry stays queued until its completion because the write refers
	// to its bytes without copying them; adding at the back of a deque does not move it.
	void Write()
	{
		if (writing_ || writes_.empty() || !connected_)
			return;
		writing_ = true;
		// Text or binary is a setting of the stream, so it is set again for each message.
		socket_.text(writes_.front().text);
		socket_.async_write(asio::buffer(writes_.front().data), [this](beast::error_code error, size_t) {
			writing_ = false;
			if (error) {
				connected_ = false;
				return;
			}
			writes_.pop_front();
			Write();
		});
	}

	Impl &owner_;
	Socket socket_;
	beast::flat_buffer buffer_;
	std::deque<Message> writes_;
	bool connected_ = false;
	bool writing_ = false;
};

RelaySocket::RelaySocket()
    : impl_(std::make_unique<Impl>(std::make_shared<asio::io_context>()))
{
}

// Shares ownership of the other socket's loop, which therefore outlives whichever of the two goes
// first; the TLS context and stream are separate.
RelaySocket::RelaySocket(RelaySocket &loop)
    : impl_(std::make_unique<Impl>(loop.impl_->context))
{
}

RelaySocket::~RelaySocket()
{
	Close();
}

bool RelaySocket::Connect(std::string_view url, std::string &error)
{
	impl_->DropStream();
	const size_t separator = url.find("://");
	const size_t slash = separator == std::string_view::npos ? std::string_view::npos : url.find('/', separator + 3);
	if (slash == std::string_view::npos) {
		error = "Invalid WebSocket URL";
		return false;
	}
	const std::string_view scheme = url.substr(0, separator);
	if (scheme != "ws" && scheme != "wss") {
		error = "Invalid WebSocket URL";
		return false;
	}
	const bool secure = scheme == "wss";
	const std::string_view authority = url.substr(separator + 3, slash - separator - 3);
	const size_t colon = authority.find(':');
	const std::string host(authority.substr(0, colon));
	const std::string port = colon == std::string_view::npos ? std::string(secure ? "443" : "80") : std::string(authority.substr(colon + 1));
	const std::string target(url.substr(slash));
	if (secure) {
		try {
			lobby::LoadLobbyCertificates(impl_->tls);
		} catch (const std::exception &exception) {
			error = exception.what();
			return false;
		}
		impl_->stream = std::make_unique<Impl::StreamImpl<TlsSocket>>(*impl_, impl_->tls);
	} else {
		impl_->stream = std::make_unique<Impl::StreamImpl<PlainSocket>>(*impl_);
	}
	return impl_->stream->Connect(host, port, target, error);
}

void RelaySocket::Close()
{
	impl_->DropStream();
}

bool RelaySocket::IsConnected() const
{
	return impl_->stream != nullptr && impl_->stream->IsConnected();
}

bool RelaySocket::SendBinary(std::vector<uint8_t> bytes)
{
	if (!IsConnected() || bytes.size() > MaxRelayMessageSize)
		return false;
	impl_->stream->Send(std::move(bytes), false);
	// Asked again because queueing can itself mark the stream down. True means the message was
	// queued, not that it was delivered.
	return IsConnected();
}

bool RelaySocket::SendText(std::string_view text)
{
	if (!IsConnected())
		return false;
	impl_->stream->Send(std::vector<uint8_t>(text.begin(), text.end()), true);
	return IsConnected();
}

void RelaySocket::Flush()
{
	if (impl_->stream != nullptr)
		impl_->stream->Flush();
}

void RelaySocket::PollMessages(std::vector<Message> &messages)
{
	// Another socket on the loop may wait for its completions even when this one has no stream.
	impl_->PollLoop();
	TakeMessages(messages);
}

// Appends to the caller's list without clearing it, and does not poll; it suits a socket whose
// loop was just polled through another.
void RelaySocket::TakeMessages(std::vector<Message> &messages)
{
	if (impl_->stream == nullptr)
		return;
	auto &incoming = impl_->stream->incoming;
	while (!incoming.empty()) {
		messages.push_back(std::move(incoming.front()));
		incoming.pop_front();
	}
}

} // namespace morvellian::relay
