#pragma once
// BitKnit decoder: LZ77 commands coded with adaptive 15-bit frequency models and two interleaved rANS
// states fed from a stream of 16-bit little-endian words. The caller always knows the output size.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace v2atool {

// One adaptive frequency model of V symbols, cumulative frequencies scaled to 2^15.
template <int V>
struct BitknitModel {
  std::array<std::uint16_t, V + 1> cdf{};
  std::array<std::uint16_t, 1024> lookup{};
  std::array<std::uint16_t, V> freq{};
  std::uint32_t counter = 0;
};

using BitknitCommandModel = BitknitModel<300>;
using BitknitCacheModel = BitknitModel<40>;
using BitknitOffsetBitsModel = BitknitModel<21>;

// The whole decoder state of one call; it lives in one object and uses no heap.
struct BitknitState {
  std::array<BitknitCommandModel, 4> command;
  std::array<BitknitCacheModel, 4> cache;
  BitknitOffsetBitsModel offset_bits;
  std::array<std::uint32_t, 8> recent{1, 1, 1, 1, 1, 1, 1, 1};
  std::uint32_t order = 0x76543210;
  std::uint32_t delta_offset = 1;

  BitknitState();
};

void bitknit_init_command_models(BitknitState& state);
void bitknit_init_cache_models(BitknitState& state);
void bitknit_init_offset_bits_model(BitknitState& state);

// Decodes `src` into exactly `dst.size()` bytes. Returns true when the output is complete, false for a
// stream that is not BitKnit or ends between blocks, and an error text for a broken stream.
std::expected<bool, std::string> bitknit_decode(BitknitState& state, std::span<const std::uint8_t> src,
                                                std::span<std::uint8_t> dst);

// Expands `src` into exactly `dst.size()` bytes with a fresh state. A decoding error is appended to
// `messages` as the line "bitknit: <text>\n". An empty destination succeeds without reading `src`.
bool bitknit_decompress(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::string& messages);

}  // namespace v2atool
