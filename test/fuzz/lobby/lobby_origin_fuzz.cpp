// Feeds arbitrary text to the lobby origin parser. An accepted origin is "http" or "https", "://" and an
// authority without "/" whose host and port are both non-empty and, with a ":port", spell it exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lobby/lobby_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lobby::ServerAddress address;
  if (!lobby::ParseLobbyOrigin(text, address)) return 0;
  if (address.host.empty() || address.port.empty()) __builtin_trap();
  const std::string scheme = address.useTls ? "https://" : "http://";
  if (!text.starts_with(scheme)) __builtin_trap();
  const std::string_view authority = text.substr(scheme.size());
  if (authority.find('/') != std::string_view::npos) __builtin_trap();
  if (authority.find(':') != std::string_view::npos) {
    if (authority != address.host + ":" + address.port) __builtin_trap();
  } else if (authority != address.host || address.port != (address.useTls ? "443" : "80")) {
    __builtin_trap();
  }
  return 0;
}
