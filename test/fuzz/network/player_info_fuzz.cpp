// Feeds arbitrary chunk records of a packed hero to the assembly of one slot: the record comes whole only
// once the chunks have reached exactly its size in order, and a chunk that would pass its end is refused
// (its sender dropped) without writing anything.
#include <cstddef>
#include <cstdint>
#include <span>

#include "multiplayer/net_command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using morvellian::PlayerInfoAssembly;
  PlayerInfoAssembly assembly;
  const std::span<const uint8_t> input(data, size);
  std::size_t assembled = 0;  // what the assembly should hold
  std::size_t at = 0;
  while (at + 5 <= size) {
    // A chunk: id, offset, length as the wire has them, then as many bytes as the input still holds.
    const std::size_t offset = input[at + 1] | (input[at + 2] << 8);
    const std::size_t announced = input[at + 3] | (input[at + 4] << 8);
    const std::size_t available = std::min(announced, size - at - 5);
    const std::span<const uint8_t> chunk = input.subspan(at, 5 + available);
    bool refused = false;
    const auto whole = assembly.Take(0, chunk, &refused);
    const std::size_t length = available;
    std::size_t expected = offset == assembled ? assembled : 0;
    const bool ignored = offset != assembled && offset != 0;
    if (ignored) {
      if (whole || refused) __builtin_trap();
      assembled = 0;
    } else if (offset + length > PlayerInfoAssembly::RecordSize) {
      if (!refused || whole) __builtin_trap();
      assembled = 0;
    } else {
      expected += length;
      if (refused) __builtin_trap();
      if (whole.has_value() != (expected == PlayerInfoAssembly::RecordSize)) __builtin_trap();
      assembled = whole ? 0 : expected;
    }
    if (assembly.InProgress(0) != (assembled != 0)) __builtin_trap();
    at += 5 + available;
  }
  return 0;
}
