// Feeds arbitrary bytes as a hireling event a client received. An event parses only in its 15-byte form
// with a known kind, a known result, a recipient below 4 and a seat of 0..3 or 255; writing it gives back
// the same bytes, and its text for the player is built without fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "players/hireling_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  const std::span<const uint8_t> bytes(data, size);
  const auto event = ParseHirelingEvent(bytes);
  if (!event) return 0;
  const auto kind = static_cast<uint8_t>(event->kind);
  if (size != HirelingMessageSize || kind < 1 || kind > 2 || event->result > HirelingHighestResult ||
      event->player > 3 || (event->playerIndex > 3 && event->playerIndex != HirelingBenched))
    __builtin_trap();
  const auto written = WriteHirelingEvent(*event);
  if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) __builtin_trap();
  (void)HirelingEventText(*event, static_cast<HirelingSupport>(bytes[3] % 4));
  return 0;
}
