/*
 * Talks to the lobby over HTTP: the create, join, list and event calls build a path and body, pass
 * them to Request and read the Reply with FindJsonValue. Request parses the origin, resolves it
 * and runs one asynchronous exchange on its own io_context, blocking the caller until it ends; a
 * RequestStop can end it from another thread. Failures come back as status 0 or an unexpected
 * status, which LobbyErrorMessage turns into text. The pending invite, host name and last invite
 * address live in file-level variables for the whole process.
 */
#include "lobby/lobby_client.hpp"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "lobby/lobby_anchors.hpp"
#include "utils/json_string.hpp"

namespace morvellian::lobby {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view InvitePrefix = "skarvendel://join/";
constexpr size_t GameIdLength = 64;
constexpr uint32_t HeaderLimit = 8192;
// In bytes, 8388608; it bounds both a declared length and the body as it is read.
constexpr uint64_t BodyLimit = 8 * 1024 * 1024;
constexpr std::string_view UnreachableText = "Could not reach the lobby service.";
constexpr std::string_view InvalidReplyText = "Invalid lobby response.";
constexpr std::string_view TooLargeText = "Lobby response too large.";

std::string PendingInvite;
// Starts false, yet PendingInvite is empty then, so a peek before any link was parsed still gives
// an empty text.
bool InviteConsumed = false;
std::string HostCharacter;
std::string InviteUrl;

// Everything the chained handlers share. They hold it by reference, so it must outlive the
// context's run.
struct Exchange {
	http::request<http::string_body> request;
	// Kept across both reads, because the header read may already have pulled in the first bytes
	// of the body.
	beast::flat_buffer buffer;
	// Request must fill this before the exchange starts, as WriteAndRead dereferences it
	// unchecked.
	std::optional<http::response_parser<http::string_body>> parser;
	// Set only once the whole message was read; a failure, timeout or stop at an earlier step
	// leaves it false.
	bool completed = false;
	/// The body went past the bound: the reading stopped there.
	bool tooLarge = false;
};

// Chains write, header read and body read, each started from the previous one's handler. It
// returns at once; the work happens while the caller runs the context. A template so that the
// plain and the TLS stream share it.
template <typename Stream>
void WriteAndRead(Stream &stream, Exchange &exchange)
{
	http::async_write(stream, exchange.request, [&stream, &exchange](beast::error_code error, size_t) {
		if (error)
			return;
		// The parser holds a chunked body or one read to the end to its limit, but lets a declared length
		// past it through: the header's length is checked before the body is read.
		http::async_read_header(stream, exchange.buffer, *exchange.parser, [&stream, &exchange](beast::error_code headerError, size_t) {
			if (headerError) {
				// A body-limit error that already surfaces with the header still counts as too
				// large, not as an unreachable lobby.
				exchange.tooLarge = headerError == http::error::body_limit;
				return;
			}
			if (const boost::optional<uint64_t> length = exchange.parser->content_length(); length && *length > BodyLimit) {
				exchange.tooLarge = true;
				return;
			}
			http::async_read(stream, exchange.buffer, *exchange.parser, [&exchange](beast::error_code readError, size_t) {
				if (!readError)
					exchange.completed = true;
				else if (readError == http::error::body_limit)
					exchange.tooLarge = true;
			});
		});
	});
}

void RunPlain(asio::io_context &context, const tcp::resolver::results_type &endpoints, Exchange &exchange)
{
	beast::tcp_stream stream(context);
	// Set once and never renewed, so connect, write and read share the 15 seconds. The stream's
	// timer acts on asynchronous operations only, which is why even this blocking call uses them.
	stream.expires_after(std::chrono::seconds(RequestDeadlineSeconds));
	stream.async_connect(endpoints, [&](beast::error_code error, const tcp::endpoint &) {
		if (!error)
			WriteAndRead(stream, exchange);
	});
	// Returns when no handler is left or when the context is stopped, so the local stream outlives
	// its operations.
	context.run();
}

void RunTls(asio::io_context &context, const tcp::resolver::results_type &endpoints, const std::string &host, Exchange &exchange)
{
	asio::ssl::context tls(asio::ssl::context::tls_client);
	tls.set_options(asio::ssl::context::no_compression);
	// May throw; Request catches it and answers with an empty reply.
	LoadLobbyCertificates(tls);
	beast::ssl_stream<beast::tcp_stream> stream(context, tls);
	// Without this mode a client connection would go ahead whatever certificate the server shows.
	// The callback below adds that the certificate must match the host name.
	stream.set_verify_mode(asio::ssl::verify_peer);
	stream.set_verify_callback(asio::ssl::host_name_verification(host));
	// Names the host in the handshake, so a server with several certificates can pick the right
	// one. On failure nothing is run and the reply keeps status 0.
	if (SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()) != 1)
		return;
	// The timer belongs to the TCP layer beneath TLS, so it covers the handshake as well.
	beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(RequestDeadlineSeconds));
	beast::get_lowest_layer(stream).async_connect(endpoints, [&](beast::error_code error, const tcp::endpoint &) {
		if (error)
			return;
		stream.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code handshakeError) {
			if (!handshakeError)
				WriteAndRead(stream, exchange);
		});
	});
	context.run();
}

bool IsJsonSpace(char c)
{
	// The cast is needed because isspace is undefined for a negative char, such as a byte above
	// 127 where char is signed.
	return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

void RequestStop::Stop()
{
	// Held while the action runs: Request clears the action under the same mutex before its
	// io_context goes away, so the action never meets a destroyed context.
	const std::lock_guard<std::mutex> lock(mutex_);
	stopped_ = true;
	if (stopAction_)
		stopAction_();
}

bool RequestStop::Stopped()
{
	const std::lock_guard<std::mutex> lock(mutex_);
	return stopped_;
}

bool ParseLobbyOrigin(std::string_view origin, ServerAddress &address)
{
	if (origin.size() <= 2)
		return false;
	// Splits at the separator: with the authority "a:8443" the host is "a" and the port "8443";
	// with a bare "a" the port follows from the scheme, 443 or 80. The scheme must be in lower
	// case.
	const size_t separator = origin.find("://");
	if (separator == std::string_view::npos)
		return false;
	const std::string_view authority = origin.substr(separator + 3);
	if (authority.find('/') != std::string_view::npos)
		return false;
	const std::string_view scheme = origin.substr(0, separator);
	if (scheme != "http" && scheme != "https")
		return false;
	// The address is written from here on, so a false result can leave it partly filled.
	address.useTls = scheme == "https";
	const size_t colon = authority.rfind(':');
	if (colon == std::string_view::npos) {
		address.host = std::string(authority);
		address.port = address.useTls ? "443" : "80";
	} else {
		address.host = std::string(authority.substr(0, colon));
		address.port = std::string(authority.substr(colon + 1));
	}
	// Rejects ":80", which has no host, and "a:", which has no port.
	return !address.host.empty() && !address.port.empty();
}

void LoadLobbyCertificates(asio::ssl::context &context)
{
	beast::error_code ignored;
	// A missing platform store is tolerated, since the built-in roots follow.
	context.set_default_verify_paths(ignored);
	for (const std::string_view anchor : BuiltInLobbyAnchors())
		context.add_certificate_authority(asio::buffer(anchor.data(), anchor.size()));
	if (const char *file = std::getenv("SKARVENDEL_LOBBY_CA"); file != nullptr)
		context.load_verify_file(file);
}

Reply Request(std::string_view method, std::string_view path, std::string_view body, RequestStop *stop)
{
	Reply reply;
	ServerAddress address;
	// An unusable origin gives the same status 0 as a lobby that does not answer.
	if (!ParseLobbyOrigin(LobbyOrigin(), address))
		return reply;
	try {
		asio::io_context context;
		tcp::resolver resolver(context);
		const tcp::resolver::results_type endpoints = resolver.resolve(address.host, address.port);
		if (stop != nullptr) {
			const std::lock_guard<std::mutex> lock(stop->mutex_);
			// Checked under the same lock that installs the action: a stop before this point is
			// seen here, a later one finds the action.
			if (stop->stopped_)
				return reply;
			// If the stop comes before the exchange runs, the stopped context makes run return at
			// once.
			stop->stopAction_ = [&context]() { context.stop(); };
		}
		// Declared after the context and so destroyed before it, on a normal return and on an
		// exception alike; the action's reference to the context never dangles.
		struct ClearStopAction {
			RequestStop *stop;
			~ClearStopAction()
			{
				if (stop == nullptr)
					return;
				const std::lock_guard<std::mutex> lock(stop->mutex_);
				stop->stopAction_ = nullptr;
			}
		} clearStopAction { stop };

		Exchange exchange;
		exchange.request.method(method.starts_with('G') ? http::verb::get : http::verb::post);
		exchange.request.target(beast::string_view(path.data(), path.size()));
		exchange.request.version(11);
		exchange.request.set(http::field::host, address.host);
		exchange.request.set(http::field::user_agent, "Skarvendel Lobby");
		exchange.request.set(http::field::content_type, "application/json");
		exchange.request.body() = std::string(body);
		// Derives the length header from the body, so it must follow the body's assignment.
		exchange.request.prepare_payload();
		exchange.parser.emplace();
		exchange.parser->header_limit(HeaderLimit);
		exchange.parser->body_limit(BodyLimit);

		if (address.useTls)
			RunTls(context, endpoints, address.host, exchange);
		else
			RunPlain(context, endpoints, exchange);
		// Copied even without a completed exchange, because an oversized body never completes.
		reply.tooLarge = exchange.tooLarge;
		if (exchange.completed) {
			const http::response<http::string_body> &response = exchange.parser->get();
			reply.status = static_cast<int32_t>(response.result_int());
			reply.body = response.body();
		}
	} catch (const std::exception &) {
		// Drops anything already filled in, so a caller sees either a complete reply or status 0.
		reply = {};
	}
	return reply;
}

std::string FindJsonValue(std::string_view text, std::string_view key)
{
	// Searching with the quotes keeps a key from matching the tail of a longer one. A missing key
	// and an empty string value both give an empty result.
	const std::string quoted = QuoteJsonString(key);
	const size_t found = text.find(quoted);
	if (found == std::string_view::npos)
		return {};
	size_t position = text.find(':', found + quoted.size());
	if (position == std::string_view::npos)
		return {};
	position++;
	while (position < text.size() && IsJsonSpace(text[position]))
		position++;
	if (position >= text.size())
		return {};
	std::string value;
	if (text[position] == '"') {
		for (position++; position < text.size(); position++) {
			const char c = text[position];
			if (c == '"')
				break;
			if (c == '\\' && position + 1 < text.size()) {
				const char escaped = text[++position];
				// An escaped quote or backslash stands for itself and does not end the string.
				value.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t'
				                                                       : escaped);
				continue;
			}
			value.push_back(c);
		}
		return value;
	}
	// Numbers and literals come back as text: 3 in {"playerCount":3} gives "3", and null gives
	// "null".
	const size_t end = text.find_first_of(",}]", position);
	return std::string(text.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position));
}

std::string LobbyErrorMessage(const Reply &reply)
{
	// Must precede the status test, as an oversized reply also has status 0.
	if (reply.tooLarge)
		return std::string(TooLargeText);
	if (reply.status == 0)
		return std::string(UnreachableText);
	std::string message = FindJsonValue(reply.body, "error");
	if (message.empty())
		message = "Lobby request failed.";
	if (reply.status == 403) {
		const std::string expiresAt = FindJsonValue(reply.body, "expiresAt");
		// A JSON null arrives as the text "null" and means there is no expiry to show.
		if (!expiresAt.empty() && expiresAt != "null")
			message += " Ban expires at Unix time " + expiresAt + ".";
	}
	return message;
}

bool IsJsonText(std::string_view body)
{
	// Does not throw on malformed text; an empty body counts as no JSON.
	return nlohmann::json::accept(body);
}

std::vector<LobbyGame> ReadLobbyGameList(std::string_view body)
{
	std::vector<LobbyGame> games;
	size_t position = 0;
	while (true) {
		// An enclosing object does no harm: in {"games":[{A},{B}]} the first slice runs from the
		// outer brace to the end of A and still holds A's keys, the second is {B}, and the last
		// brace finds no opening one.
		const size_t open = body.find('{', position);
		if (open == std::string_view::npos)
			break;
		const size_t close = body.find('}', open);
		if (close == std::string_view::npos)
			break;
		const std::string_view object = body.substr(open, close - open + 1);
		// Moved on before the id test, so that skipping an object cannot repeat it.
		position = close + 1;
		LobbyGame game;
		game.gameId = FindJsonValue(object, "gameId");
		if (game.gameId.empty())
			continue;
		game.lobbyName = FindJsonValue(object, "lobbyName");
		game.hostCharacter = FindJsonValue(object, "hostCharacter");
		game.relay = FindJsonValue(object, "transport") != "webrtc";
		const std::string count = FindJsonValue(object, "playerCount");
		// Without a count the game has one player; a count that is not a number becomes 0.
		game.playerCount = count.empty() ? 1 : static_cast<int32_t>(std::atoi(count.c_str()));
		games.push_back(std::move(game));
	}
	return games;
}

std::string LobbyOrigin()
{
	const char *origin = std::getenv("SKARVENDEL_LOBBY_ORIGIN");
	// Read anew on each call. A variable that is set but empty is used as it is and then fails to
	// parse.
	return origin != nullptr ? std::string(origin) : std::string(BuiltInLobbyOrigin);
}

bool LobbyCreateGame(std::string_view lobbyName, std::string_view hostCharacter, bool isPublic, LobbyCreatedGame &game, std::string &error)
{
	std::string body = "{\"public\":";
	body += isPublic ? "true" : "false";
	body += ",\"lobbyName\":";
	AppendJsonString(body, lobbyName);
	body += ",\"hostCharacter\":";
	AppendJsonString(body, hostCharacter);
	body += ",\"version\":";
	AppendJsonString(body, SK_LOBBY_CLIENT_VERSION);
	body += R"(,"modIdentity":"vanilla","transport":"relay"})";
	const Reply reply = Request("POST", "/api/v1/games", body, nullptr);
	// Only 201 counts as success here, while joining and listing expect 200.
	if (reply.status != 201) {
		error = LobbyErrorMessage(reply);
		return false;
	}
	game.gameId = FindJsonValue(reply.body, "gameId");
	game.hostToken = FindJsonValue(reply.body, "hostToken");
	game.roomToken = FindJsonValue(reply.body, "roomToken");
	// All three values are needed; on failure the game may be partly filled, but the previous
	// invite address stays.
	if (game.gameId.empty() || game.hostToken.empty() || game.roomToken.empty()) {
		error = std::string(InvalidReplyText);
		return false;
	}
	InviteUrl = LobbyOrigin() + "/open/" + game.gameId;
	return true;
}

bool LobbyJoinGame(std::string_view gameId, std::string &roomToken, bool &relay, std::string &error)
{
	const Reply reply = Request("POST", "/api/v1/games/" + std::string(gameId) + "/join", "{}", nullptr);
	if (reply.status != 200) {
		error = LobbyErrorMessage(reply);
		return false;
	}
	roomToken = FindJsonValue(reply.body, "roomToken");
	// A reply that names no transport counts as relay.
	relay = FindJsonValue(reply.body, "transport") != "webrtc";
	if (roomToken.empty()) {
		error = std::string(InvalidReplyText);
		return false;
	}
	return true;
}

bool LobbyListGames(std::vector<LobbyGame> &games, std::string &error)
{
	const Reply reply = Request("GET", "/api/v1/games", "", nullptr);
	if (reply.status != 200) {
		error = LobbyErrorMessage(reply);
		return false;
	}
	// The list's objects are read wherever they stand in a JSON text, and an empty answer lists no game;
	// an answer that is no JSON text (a proxy's page, a body cut short or spoilt) is refused rather than
	// shown as an empty list.
	const std::size_t start = reply.body.find_first_not_of(" \t\r\n");
	// A blank body skips the JSON test, which it would fail, and gives an empty list.
	if (start != std::string::npos && !IsJsonText(reply.body)) {
		error = std::string(InvalidReplyText);
		return false;
	}
	games = ReadLobbyGameList(reply.body);
	return true;
}

// Blocks like the other calls but drops the reply, so a failure goes unnoticed by the caller.
void LobbyPostEvents(std::string_view body, RequestStop *stop)
{
	(void)Request("POST", "/api/v1/events", body, stop);
}

std::string LobbyWebSocketUrl(std::string_view path)
{
	const std::string origin = LobbyOrigin();
	const std::string_view text = origin;
	// Cuts the 8 characters of the secure scheme, or the 7 of the plain one below; host and port
	// stay as they are.
	if (text.starts_with("https://"))
		return "wss://" + std::string(text.substr(8)) + std::string(path);
	if (text.starts_with("http://"))
		return "ws://" + std::string(text.substr(7)) + std::string(path);
	return {};
}

// The prefix has 18 characters, so a valid link has 82, or 83 with the slash. A rejected text
// leaves an earlier pending invite untouched.
bool ParseLobbyInviteLink(std::string_view text)
{
	if (text.size() < InvitePrefix.size())
		return false;
	for (size_t i = 0; i < InvitePrefix.size(); i++) {
		if (std::tolower(static_cast<unsigned char>(text[i])) != InvitePrefix[i])
			return false;
	}
	std::string_view id = text.substr(InvitePrefix.size());
	if (!id.empty() && id.back() == '/')
		id.remove_suffix(1);
	if (id.size() != GameIdLength)
		return false;
	for (const char c : id) {
		if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
			return false;
	}
	// The id keeps the letter case it was given in; clearing the flag makes the new invite
	// available even after an earlier one was taken.
	PendingInvite = std::string(id);
	InviteConsumed = false;
	return true;
}

std::string PeekLobbyInviteLink()
{
	return InviteConsumed ? std::string() : PendingInvite;
}

std::string TakeLobbyInviteLink()
{
	// Read before the clearing below, which would otherwise empty the result.
	std::string id = PeekLobbyInviteLink();
	PendingInvite.clear();
	InviteConsumed = true;
	return id;
}

std::string LobbyHostCharacter()
{
	return HostCharacter;
}

void SetLobbyHostCharacter(std::string name)
{
	HostCharacter = std::move(name);
}

std::string LobbyInviteUrl()
{
	// Empty until a game has been created.
	return InviteUrl;
}

} // namespace morvellian::lobby
