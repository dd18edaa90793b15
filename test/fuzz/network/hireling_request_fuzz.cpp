// Feeds arbitrary bytes as a hireling request received by the authority. A request parses only in its
// 15-byte form with a kind of 1..3 and an order of 0..6, and writing the parsed request gives back the same
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "players/hireling_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  const std::span<const uint8_t> bytes(data, size);
  const auto request = ParseHirelingRequest(bytes);
  if (!request) return 0;
  const auto kind = static_cast<uint8_t>(request->kind);
  if (size != HirelingMessageSize || kind < 1 || kind > 3 || request->order > HirelingHighestOrder) __builtin_trap();
  const auto written = WriteHirelingRequest(*request);
  if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) __builtin_trap();
  return 0;
}
