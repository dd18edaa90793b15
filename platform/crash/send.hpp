#pragma once
// The crash-report endpoint and the upload of one report over HTTPS (Boost.Beast over OpenSSL, the
// project's HTTPS client), with the peer's certificate and host name checked.
//   An endpoint reads https://<key>@<host>[:<port>]/<project>: the key 32 lower-case hexadecimal digits,
//   the project a decimal number. A report is POSTed as JSON to /api/<project>/store/ with the header
//   "X-Report-Auth: key=<key>"; any 2xx answer counts as received.
//   The endpoint is a setting: SKARVENDEL_CRASH_ENDPOINT when it is set, else the built-in one. The
//   certificates trusted are the system's, and with SKARVENDEL_CRASH_CA the PEM file it names as well.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace crash {

inline constexpr std::string_view kBuiltInEndpoint =
    "https://3f9d2c71a08e4b56c1d7e94a20b6f3e8@o4508127364519.ingest.reports.quenna.example/450812739";
inline constexpr const char* kEndpointVariable = "SKARVENDEL_CRASH_ENDPOINT";
inline constexpr const char* kCaFileVariable = "SKARVENDEL_CRASH_CA";

struct Endpoint {
  std::string key, host, port, project;
  bool operator==(const Endpoint&) const = default;
};

std::optional<Endpoint> parse_endpoint(std::string_view text);
// The endpoint setting of this process (the variable, else the built-in one), parsed.
std::optional<Endpoint> endpoint_from_environment();
std::optional<std::filesystem::path> ca_file_from_environment();

// Ends a send that runs on another thread at once, and every later one.
class SendStop {
 public:
  void stop();
  bool stopped();

 private:
  friend class SendStopScope;
  std::mutex mutex_;
  bool stopped_ = false;
  std::function<void()> action_;
};

// Sends one report's JSON text; none on success, else the reason. Gives up after `deadline`.
std::optional<std::string> send_report(const Endpoint& endpoint, const std::optional<std::filesystem::path>& ca_file,
                                       std::string_view report, std::chrono::milliseconds deadline,
                                       SendStop* stop = nullptr);

}  // namespace crash
