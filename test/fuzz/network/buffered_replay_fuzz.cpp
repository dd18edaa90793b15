// Feeds arbitrary commands and departures to the store of buffered messages and replays it: every whole
// command and every departure comes back once, in arrival order and with its sender, up to the first
// command of a sender that is no longer a valid player (player information excepted), where the replay
// stops; afterwards the store is empty.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/player_packets.hpp"

namespace {

using namespace morvellian;

struct Event {
  uint8_t sender;
  std::vector<uint8_t> bytes;  ///< a command, or 81 and the reason's low byte for a departure
  bool operator==(const Event&) const = default;
};

std::vector<Event>* replayed = nullptr;

void RecordDepartures() {
  for (uint8_t slot = 0; slot < NetSlots.size(); ++slot) {
    if (!NetSlots[slot].left) continue;
    replayed->push_back({slot, {81, static_cast<uint8_t>(NetSlots[slot].leaveReason)}});
    NetSlots[slot].left = false;
  }
}

struct ReplayGame final : PlayerPacketGame {
  NetPacketHeader LocalHeader() override { return {}; }
  bool IsNetPlayerValid(uint8_t slot) override { return slot < 4 && ((validMask >> slot) & 1) != 0; }
  void ApplyHeader(uint8_t, const NetPacketHeader&) override {}
  void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override {
    replayed->push_back({sender, std::vector<uint8_t>(record.begin(), record.end())});
  }
  void DropPlayer(uint8_t, uint32_t) override {}
  uint8_t validMask = 0xf;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SetPlayerDepartureHandler(RecordDepartures);
  NetSlots = {};
  const std::span<const uint8_t> input(data, size);
  ReplayGame game;
  game.validMask = input[0] & 0xf;
  BufferedMessages buffered;
  buffered.AllocateBufferedBlock();
  std::vector<Event> queued;
  std::vector<Event> expected;
  bool stopped = false;
  std::size_t at = 1;
  while (at + 1 < size) {
    const uint8_t sender = input[at] & 3;
    if ((input[at] & 0x80) != 0) {
      const uint8_t reason = input[at + 1];
      buffered.QueueBufferedPlayerDrop(sender, reason);
      if (!stopped) expected.push_back({sender, {81, reason}});
      at += 2;
      continue;
    }
    const std::span<const uint8_t> rest = input.subspan(at + 1);
    const NetCommandMeasure measure = MeasureNetCommand(rest);
    if (measure.kind != NetCommandMeasure::Whole) break;
    const std::span<const uint8_t> record = rest.first(measure.size);
    buffered.QueueBufferedMessage(sender, record);
    const bool heroChunk = record[0] == CmdSendPlayerInfo || record[0] == CmdAcknowledgePlayerInfo;
    if (!heroChunk && !game.IsNetPlayerValid(sender)) stopped = true;
    if (!stopped) expected.push_back({sender, std::vector<uint8_t>(record.begin(), record.end())});
    at += 1 + measure.size;
  }
  std::vector<Event> got;
  replayed = &got;
  buffered.RunBufferedMessages(game);
  replayed = nullptr;
  if (got != expected) __builtin_trap();
  if (!buffered.blocks().empty() || buffered.state != BufferingState::Normal) __builtin_trap();
  SetPlayerDepartureHandler(nullptr);
  return 0;
}
