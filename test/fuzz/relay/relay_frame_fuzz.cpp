// Feeds arbitrary bytes, cut into messages by a leading length byte each, to a relay room's state. A frame
// accepted carries its own length and at most 65,536 payload bytes, and rebuilding it from its kind and
// payload gives the same bytes but for the peer ids; every data entry has a sender and a payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "relay/relay_transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian::relay;
  RelayRoomState room;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at] * 4u, size - at - 1);
    RelaySocket::Message message{(data[at] & 1) != 0 && length > 40,
                                 std::vector<std::uint8_t>(data + at + 1, data + at + 1 + length)};
    at += 1 + length;
    if (const auto frame = ReadRelayFrame(message)) {
      if (frame->payload.size() > MaxRelayPayloadSize ||
          frame->payload.size() + RelayFrameHeaderSize != message.data.size())
        __builtin_trap();
      std::vector<std::uint8_t> rebuilt = BuildRelayFrame(RelayFrameKind::Data, 0, frame->payload);
      rebuilt[6] = frame->kind;
      if (!std::equal(rebuilt.begin(), rebuilt.begin() + 8, message.data.begin()) ||
          !std::equal(rebuilt.begin() + 16, rebuilt.end(), message.data.begin() + 16))
        __builtin_trap();
    }
    room.Apply(message);
  }
  for (const auto& [source, payload] : room.dataFrames) {
    if (source == 0 || payload.empty()) __builtin_trap();
  }
  return 0;
}
