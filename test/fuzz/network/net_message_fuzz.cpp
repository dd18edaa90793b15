// Feeds arbitrary bytes as a received player packet: the header check, then the command walk over the body.
// A refused body applies nothing (the hash of what was applied stays at its start value), an accepted one
// applies records that are exactly the body, in order, each of the size its id gives, and each record read as
// tile and parameters writes back to its own bytes. The chunks of a packed hero (ids 2 and 53) go into the
// hero assembly, which never writes past its record and is idle again after a whole one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"

namespace {

struct HashingSink final : morvellian::NetCommandSink {
  void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override {
    (void)sender;
    for (const uint8_t byte : record) hash = (hash ^ byte) * 1099511628211ULL;
    applied.insert(applied.end(), record.begin(), record.end());
    if (morvellian::MeasureNetCommand(record).size != record.size()) __builtin_trap();
    // A record the handlers read as tile and parameters is written back to the same bytes.
    if (const auto fields = morvellian::DecodeCommandRecord(record)) {
      const std::vector<uint8_t> again =
          morvellian::EncodeCommandRecord(fields->id, fields->x, fields->y, fields->params);
      if (!std::equal(record.begin(), record.end(), again.begin(), again.end())) __builtin_trap();
    }
    if (record[0] == morvellian::CmdAcknowledgePlayerInfo || record[0] == morvellian::CmdSendPlayerInfo) {
      if (heroes.Take(sender, record) && heroes.InProgress(sender)) __builtin_trap();
    }
  }
  void DropPlayer(uint8_t sender, uint32_t reason) override {
    if (sender != 1 || reason != morvellian::NetDropReason) __builtin_trap();
    ++drops;
  }
  morvellian::PlayerInfoAssembly heroes;
  uint64_t hash = 14695981039346656037ULL;
  std::vector<uint8_t> applied;
  int drops = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  const std::span<const uint8_t> message(data, size);
  // Half the inputs skip the header check so that the walk sees every body, not only consistent ones.
  std::span<const uint8_t> body = message;
  if (size > 0 && (data[0] & 1) != 0) {
    if (!DecodePlayerPacketHeader(message)) return 0;
    body = message.subspan(NetPacketHeader::Size);
  }
  HashingSink sink;
  const std::size_t count = ApplyNetMessage(1, body, sink);
  if (sink.drops > 1) __builtin_trap();
  if (sink.drops == 1) {
    if (count != 0 || !sink.applied.empty() || sink.hash != 14695981039346656037ULL) __builtin_trap();
    return 0;
  }
  if (sink.applied.size() != body.size() || !std::equal(body.begin(), body.end(), sink.applied.begin()))
    __builtin_trap();
  return 0;
}
