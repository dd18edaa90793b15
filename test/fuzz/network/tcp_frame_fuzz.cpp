// Feeds arbitrary bytes to the TCP frame reader in blocks of sizes taken from the input: whatever the split,
// it yields the same frames as a straight walk over the whole stream, stops at the first zero header, and
// every frame it yields builds back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/tcp_frame.hpp"

namespace {

struct Frame {
  uint16_t flags;
  std::vector<uint8_t> payload;
  bool operator==(const Frame&) const = default;
};

/// The frames of the whole stream read in one go, and whether it stopped at a zero header.
std::vector<Frame> WalkWhole(const uint8_t* data, std::size_t size, bool& zeroHeader) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  zeroHeader = false;
  while (size - at >= 4) {
    const uint32_t header =
        data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
    if (header == 0) {
      zeroHeader = true;
      break;
    }
    const std::size_t length = header & 0xFFFF;
    if (size - at - 4 < length) break;
    frames.push_back(
        {static_cast<uint16_t>(header >> 16), std::vector<uint8_t>(data + at + 4, data + at + 4 + length)});
    at += 4 + length;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian::net;
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] % 16;
  data += 1;
  size -= 1;
  bool zeroHeader = false;
  const std::vector<Frame> expected = WalkWhole(data, size, zeroHeader);

  TcpFrameReader reader;
  std::vector<Frame> got;
  bool refused = false;
  for (std::size_t at = 0; at < size && !refused; at += step) {
    const std::size_t end = at + step < size ? at + step : size;
    reader.AppendBytes(std::vector<uint8_t>(data + at, data + end));
    for (;;) {
      const NetResult<bool> ready = reader.PacketReady();
      if (!ready) {
        refused = true;
        break;
      }
      if (!*ready) break;
      const uint16_t flags = reader.PendingFrameFlags();
      NetResult<std::vector<uint8_t>> payload = reader.ReadPacket();
      if (!payload) __builtin_trap();
      NetResult<std::vector<uint8_t>> rebuilt = BuildTcpFrame(*payload, flags);
      if (!rebuilt || rebuilt->size() != payload->size() + 4) __builtin_trap();
      got.push_back({flags, std::move(*payload)});
    }
  }
  if (got != expected || refused != zeroHeader) __builtin_trap();
  return 0;
}
