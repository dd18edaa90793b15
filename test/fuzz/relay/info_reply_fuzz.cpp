// Feeds arbitrary bytes as the info payload of a game's PT_INFO_REPLY. An accepted reply came from at
// least 168 bytes whose game info begins with the size 40; it holds at most four names of 1 to 32 bytes
// without a zero byte and the rest of the payload as the game's name, and writing it again gives a reply
// that reads the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "network/base_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian::net;
  const std::span<const std::uint8_t> payload(data, size);
  const auto reply = ReadInfoReply(payload);
  if (!reply) return 0;
  if (size < InfoReplyMinimumSize || data[0] != 40 || reply->playerNames.size() > PeerTableSize) __builtin_trap();
  if (reply->gameName.size() != size - InfoReplyMinimumSize) __builtin_trap();
  std::array<std::string, PeerTableSize> names;
  for (std::size_t i = 0; i < reply->playerNames.size(); ++i) {
    const std::string& name = reply->playerNames[i];
    if (name.empty() || name.size() > PlayerNameFieldSize || name.find('\0') != std::string::npos) __builtin_trap();
    names[i] = name;
  }
  const auto again = ReadInfoReply(BuildInfoReply(reply->gameInfo, names, reply->gameName));
  if (!again || again->playerNames != reply->playerNames || again->gameName != reply->gameName ||
      again->gameInfo != reply->gameInfo)
    __builtin_trap();
  return 0;
}
