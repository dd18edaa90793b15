/*
 * Reads the endpoint and certificate settings and uploads one report over a verified TLS
 * connection. send_report blocks its caller: it queues a chain of asynchronous steps on an
 * io_context of its own and runs them on the calling thread until the chain ends, the deadline
 * passes or a stop comes. SendStop is the link to other threads: while a send runs, SendStopScope
 * lends it an action that stops that io_context, and its mutex guards both the flag and the
 * action.
 */
#include "crash/send.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>

namespace crash {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool hex_key(std::string_view key) {
  return key.size() == 32 &&
         std::ranges::all_of(key, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Empty text is refused, so a missing project or a bare ":" after the host makes the endpoint
// invalid.
bool decimal(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Holds the stop action of one running send.
class SendStopScope {
 public:
  // Without a stop object the scope does nothing. A stop that came between the caller's first
  // check and this point is caught by the flag, and the action runs at once.
  SendStopScope(SendStop* stop, std::function<void()> action) : stop_(stop) {
    if (!stop_) return;
    const std::lock_guard lock(stop_->mutex_);
    stop_->action_ = std::move(action);
    if (stop_->stopped_) stop_->action_();
  }
  // Taking the lock waits for an action that is running in stop(), so the action is never called
  // after the object it refers to is gone.
  ~SendStopScope() {
    if (!stop_) return;
    const std::lock_guard lock(stop_->mutex_);
    stop_->action_ = nullptr;
  }
  SendStopScope(const SendStopScope&) = delete;
  SendStopScope& operator=(const SendStopScope&) = delete;

 private:
  SendStop* stop_;
};

// The action runs with the mutex held, so it must not call back into this object. The flag stays
// set, which makes later sends return at once.
void SendStop::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  if (action_) action_();
}

bool SendStop::stopped() {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

std::optional<Endpoint> parse_endpoint(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (!text.starts_with(kScheme)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  const std::size_t at = text.find('@');
  const std::size_t slash = text.find('/');
  // The "@" must come before the first slash; one that stands only in the path does not mark a
  // key.
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  Endpoint e;
  e.key = std::string(text.substr(0, at));
  std::string_view authority = text.substr(at + 1, slash - at - 1);
  e.project = std::string(text.substr(slash + 1));
  // Strict digits let the key go into the header and the project into the request path without
  // escaping.
  if (!hex_key(e.key) || !decimal(e.project)) return std::nullopt;
  e.port = "443";
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    e.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
    // The length test comes before std::stoul, which would throw on a number too large for its
    // type. "0" and "65536" are refused, "65535" is accepted.
    if (!decimal(e.port) || e.port.size() > 5 || std::stoul(e.port) == 0 || std::stoul(e.port) > 65535)
      return std::nullopt;
  }
  e.host = std::string(authority);
  if (e.host.empty() || e.host.find_first_of("@/?# ") != std::string::npos) return std::nullopt;
  return e;
}

std::optional<Endpoint> endpoint_from_environment() {
  const char* value = std::getenv(kEndpointVariable);
  // The built-in endpoint stands in only for an unset variable. One that is set but empty or
  // malformed gives none.
  return parse_endpoint(value != nullptr ? std::string_view(value) : kBuiltInEndpoint);
}

std::optional<std::filesystem::path> ca_file_from_environment() {
  const char* value = std::getenv(kCaFileVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::string> send_report(const Endpoint& endpoint, const std::optional<std::filesystem::path>& ca_file,
                                       std::string_view report, std::chrono::milliseconds deadline, SendStop* stop) {
  if (stop && stop->stopped()) return "stopped";
  try {
    asio::io_context context;
    // Declared after the context, so it is destroyed first and the action cannot reach a context
    // that is gone.
    const SendStopScope scope(stop, [&context] { context.stop(); });
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_options(asio::ssl::context::no_compression);
    beast::error_code ignored;
    // A failure to load the system's certificates is not an error here; the handshake then has
    // fewer roots to check against. An extra file that cannot be loaded throws and ends the send.
    tls.set_default_verify_paths(ignored);
    if (ca_file) tls.load_verify_file(ca_file->string());
    beast::ssl_stream<beast::tcp_stream> stream(context, tls);
    stream.set_verify_mode(asio::ssl::verify_peer);
    // verify_peer checks the certificate chain only; this callback ties the certificate to the
    // host that was asked for.
    stream.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    boost::system::error_code address_error;
    (void)asio::ip::make_address(endpoint.host, address_error);
    // A name is given for the server to pick its certificate by; an address literal is not a name.
    if (address_error && SSL_set_tlsext_host_name(stream.native_handle(), endpoint.host.c_str()) != 1)
      return "the server name could not be set";

    http::request<http::string_body> request{http::verb::post, "/api/" + endpoint.project + "/store/", 11};
    request.set(http::field::host, endpoint.host);
    request.set(http::field::user_agent, "skarvendel-crash/1");
    request.set(http::field::content_type, "application/json");
    request.set("X-Report-Auth", "key=" + endpoint.key);
    request.body() = std::string(report);
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    request.prepare_payload();

    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    // Remains the result when time runs out before any step has reported an error or a status.
    std::optional<std::string> failure = "no answer";
    tcp::resolver resolver(context);
    beast::get_lowest_layer(stream).expires_after(deadline);
    // Each step starts the next from its own handler, and an error records its message and starts
    // nothing more, which leaves the context without work. The handlers refer to locals of this
    // function, which works because they run only inside run_for below.
    resolver.async_resolve(endpoint.host, endpoint.port, [&](beast::error_code e, tcp::resolver::results_type found) {
      if (e) return void(failure = e.message());
      beast::get_lowest_layer(stream).async_connect(found, [&](beast::error_code e, const tcp::endpoint&) {
        if (e) return void(failure = e.message());
        stream.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code e) {
          if (e) return void(failure = e.message());
          http::async_write(stream, request, [&](beast::error_code e, std::size_t) {
            if (e) return void(failure = e.message());
            http::async_read(stream, buffer, response, [&](beast::error_code e, std::size_t) {
              if (e) return void(failure = e.message());
              const unsigned status = response.result_int();
              // Only a 2xx status clears the failure. Redirects are not followed, so a 302 gives
              // "HTTP 302".
              failure = status >= 200 && status < 300 ? std::nullopt
                                                      : std::optional<std::string>("HTTP " + std::to_string(status));
            });
          });
        });
      });
    });
    // Limits the whole chain, including the name lookup, which the stream's own timer does not
    // cover. It returns early once no work is left, or at once if the context was stopped before.
    context.run_for(deadline);
    // After a stop the chain was cut short and failure may still read "no answer", so the stop is
    // reported instead.
    if (stop && stop->stopped()) return "stopped";
    return failure;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace crash
