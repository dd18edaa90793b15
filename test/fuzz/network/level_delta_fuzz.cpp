// Feeds arbitrary bytes to the level data import: the first byte picks the message (level or portals and
// quests), the rest is the collected message. A refused message changes no level, portal or quest; an
// accepted level exports and imports again to the same level. The same bytes then go through the chunk
// collection as a stream of chunks, which never collects past its buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "multiplayer/level_delta.hpp"
#include "multiplayer/multiplayer_services.hpp"

namespace {

using namespace morvellian;

struct FuzzDeltaGame final : LevelDeltaGame {
  void DropPlayer(uint8_t, uint32_t) override { ++drops; }
  int drops = 0;
};

LevelDeltaStore PreparedStore() {
  LevelDeltaStore store;
  store.DeltaSetObjectState(3, 10, 11, 41);
  store.DeltaKillMonster(3, 5, 20, 21);
  store.portals[1] = DeltaPortal{20, 21, 3, 1, 0};
  store.quests[2].state = 1;
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> input(data, size);
  const uint8_t command = (input[0] & 1) != 0 ? CmdLevelData : CmdPortalAndQuestData;
  const std::span<const uint8_t> message = input.subspan(1);

  LevelDeltaStore store = PreparedStore();
  const LevelDeltaStore before = PreparedStore();
  FuzzDeltaGame game;
  LevelDataReceive receive;
  const bool accepted = store.DeltaImportData(command, message, 1, receive, game);
  if (accepted != (game.drops == 0)) __builtin_trap();
  if (!accepted) {
    if (store.levels() != before.levels() || store.portals != before.portals || store.quests != before.quests)
      __builtin_trap();
  } else if (command == CmdLevelData) {
    for (const auto& [level, delta] : store.levels()) {
      std::vector<uint8_t> again = LevelDeltaStore::LevelPayload(level, delta);
      again.insert(again.begin(), 0);
      LevelDeltaStore copy;
      FuzzDeltaGame quiet;
      if (!copy.DeltaImportData(CmdLevelData, again, 1, receive, quiet)) __builtin_trap();
      if (*copy.FindDeltaLevel(level) != delta) __builtin_trap();
    }
  }

  // The bytes as chunks: each a length byte and that many bytes of chunk record.
  LevelDeltaStore collecting;
  LevelDataReceive stream;
  FuzzDeltaGame streamGame;
  std::size_t at = 1;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(input[at], size - at - 1);
    collecting.ReceiveLevelData(static_cast<uint8_t>(input[0] >> 6), input.subspan(at + 1, length), stream, streamGame);
    if (stream.collected > stream.buffer.size()) __builtin_trap();
    at += 1 + length;
  }
  return 0;
}
