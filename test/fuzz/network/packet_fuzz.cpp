// Feeds arbitrary bytes to the packet decoder, plain and under a password, and hands what decodes to a
// multiplayer base without an id or seated in slot 1 (the first byte chooses both): no crash, a received
// packet's wire form is the received bytes, and a packet the base refuses leaves its own id, slots, queues
// and turn counters as they were.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/base.hpp"

namespace {

using namespace morvellian::net;

class fuzz_peer final : public base {
 public:
  int create(std::string) override { return 0; }
  int join(std::string) override { return -1; }
  std::string MakeDefaultGameName() override { return {}; }
  NetResult<void> PollTransport() override { return {}; }
  NetResult<void> send(packet&) override { return {}; }
  bool IsHost() override { return false; }

  struct Snapshot {
    uint8_t own, current, next;
    bool awaiting;
    std::size_t messages;
    bool connected[4];
    std::size_t turns[4];
    std::vector<uint8_t> info;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const {
    Snapshot s{ownPlayer, currentTurn, nextTurn, awaitingSequence, messageQueue.size(), {}, {}, gameInfo};
    for (int i = 0; i < 4; ++i) {
      s.connected[i] = playerStates[i].connected;
      s.turns[i] = playerStates[i].turnQueue.size();
    }
    return s;
  }
  void SetCookie(uint32_t cookie) { ownCookie = cookie; }
  /// Slot 1 of a game whose host (slot 0) is connected, with the numbering fixed.
  void Seat() {
    ownPlayer = 1;
    playerStates[0].connected = true;
    playerStates[1].connected = true;
    awaitingSequence = false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const packet_factory plain;
  static const packet_factory sealed("fuzz");
  if (size == 0) return 0;
  const packet_factory& factory = (data[0] & 1) != 0 ? sealed : plain;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  NetResult<PacketPtr> pkt = factory.ParsePacket(bytes);
  if (!pkt) return 0;
  if (PacketWireData(**pkt) != bytes) __builtin_trap();
  fuzz_peer peer;
  peer.SetCookie(0x2A);
  if ((data[0] & 2) != 0) peer.Seat();
  const fuzz_peer::Snapshot before = peer.Take();
  if (!peer.DispatchPacket(**pkt) && !(peer.Take() == before)) __builtin_trap();
  return 0;
}
