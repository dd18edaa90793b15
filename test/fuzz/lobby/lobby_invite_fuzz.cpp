// Feeds arbitrary text to the invite link parser. An accepted link leaves 64 hexadecimal digits, as written
// after the 18-character prefix, as the pending invite, handed out once.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lobby/lobby_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!lobby::ParseLobbyInviteLink(text)) return 0;
  const std::string id = lobby::TakeLobbyInviteLink();
  if (id.size() != 64 || text.substr(18, 64) != id) __builtin_trap();
  for (const char c : id) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) __builtin_trap();
  }
  if (!lobby::TakeLobbyInviteLink().empty() || !lobby::PeekLobbyInviteLink().empty()) __builtin_trap();
  return 0;
}
