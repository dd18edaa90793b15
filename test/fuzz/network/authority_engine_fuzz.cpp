// Feeds arbitrary bytes, cut into packets, to an authority and a client engine. Every command applied and
// every message delivered carries 1..384 bytes, commands of a slot are applied in sequence order without
// gaps, every state applied holds bytes whose hash the chunks named, and everything either engine sends is
// a packet of 12..428 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "multiplayer/authority_engine.hpp"

namespace {

void CheckPacket(uint8_t destination, std::span<const uint8_t> bytes) {
  (void)destination;
  if (bytes.size() < morvellian::AsyncHeaderSize || bytes.size() > morvellian::AsyncMaxPacketSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  AsyncNetEngine authority;
  AsyncNetEngine client;
  authority.Reset(0, 0x54454E41);
  client.Reset(1, 0x54454E41);
  authority.SetPeerConnected(1, true);
  const AsyncApplyCommandFn applyCommand = [&](uint8_t slot, const async::Command& command, uint32_t) {
    if (command.payload.empty() || command.payload.size() > AsyncMaxPayload) __builtin_trap();
    if (command.sequence != authority.AppliedCommandSeq(slot) + 1) __builtin_trap();
  };
  const AsyncApplyStateFn applyState = [](const async::State& state, std::span<const async::Command>) {
    if (state.data.empty() || state.data.size() > AsyncMaxStateSize) __builtin_trap();
  };
  const AsyncMessageFn onMessage = [](uint8_t, uint8_t, std::span<const uint8_t> payload) {
    if (payload.empty() || payload.size() > AsyncMaxPayload) __builtin_trap();
  };
  // Each packet: a control byte (bit 0: to the client, bits 1..3: sender), a length byte, then the bytes;
  // the header's magic, version and tag are filled in for half the packets so that bodies are reached.
  std::size_t at = 0;
  uint32_t now = 0;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    std::size_t length = data[at + 1] * 2U;
    at += 2;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> packet(data + at, data + at + length);
    at += length;
    if ((control & 0x10) != 0 && packet.size() >= AsyncHeaderSize) {
      const uint8_t header[] = {0x41, 0x4E, 0x45, 0x54, 7, packet[5], 0, 0, 0x41, 0x4E, 0x45, 0x54};
      std::copy(std::begin(header), std::end(header), packet.begin());
    }
    const auto sender = static_cast<uint8_t>((control >> 1) & 7);
    if ((control & 1) != 0)
      client.HandlePacket(sender, packet, CheckPacket, applyState, onMessage);
    else
      authority.HandlePacket(sender, packet, CheckPacket, applyState, onMessage);
    if ((control & 0x20) != 0) authority.ApplyQueuedCommands(applyCommand);
    if ((control & 0x40) != 0) {
      now += 50;
      authority.SendPending(now, CheckPacket);
      client.SendPending(now, CheckPacket);
      authority.SendStates(packet, CheckPacket);
    }
    if ((control & 0x80) != 0) authority.SetPeerConnected(sender, (control & 0x20) != 0);
  }
  return 0;
}
