// Feeds arbitrary text to the lobby's JSON scanner: the first byte picks how much of the rest is the key.
// A value found is never longer than the text, and every game read from a list body has a game id.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lobby/lobby_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t key_length = data[0] % 16 < rest.size() ? data[0] % 16 : rest.size();
  const std::string_view key = rest.substr(0, key_length);
  const std::string_view text = rest.substr(key_length);
  if (lobby::FindJsonValue(text, key).size() > text.size()) __builtin_trap();
  for (const LobbyGame& game : lobby::ReadLobbyGameList(text)) {
    if (game.gameId.empty() || game.gameId.size() > text.size()) __builtin_trap();
  }
  return 0;
}
