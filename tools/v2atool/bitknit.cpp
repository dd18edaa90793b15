/*
 * Decodes a BitKnit stream, an LZ77 format whose commands are coded with adaptive models and two
 * interleaved rANS states. bitknit_decode splits the output at 64 KiB boundaries, and each block
 * is either stored raw or read through a fresh Coder that turns words from WordReader into
 * literals and matches. The models, the recent offsets and the literal offset live in BitknitState
 * and carry over from block to block, so blocks must be decoded in order. bitknit_decompress wraps
 * this with a new state and turns errors into message text.
 */
#include "v2atool/bitknit.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace v2atool {
namespace {

constexpr std::uint16_t stream_magic = 0x75B1;

// Slot k covers the 32 code values from 32k on and stores the symbol that owns the first of them,
// so symbol() needs to search upwards only. If a symbol ends at 100, slot 3 (96 to 127) still
// points to it. Must run after each change of cdf.
template <int V>
void rebuild_lookup(BitknitModel<V>& model) {
  std::uint32_t k = 0;
  for (int s = 0; s < V; ++s) {
    const std::uint32_t end = (static_cast<std::uint32_t>(model.cdf[s + 1]) + 31) / 32;
    for (; k < end && k < 1024; ++k) model.lookup[k] = static_cast<std::uint16_t>(s);
  }
}

// cdf_of must give 0 at 0 and 32768 at V and rise at every step, as a symbol of zero width could
// not be coded.
template <int V>
void init_model(BitknitModel<V>& model, auto cdf_of) {
  for (int i = 0; i <= V; ++i) model.cdf[i] = static_cast<std::uint16_t>(cdf_of(i));
  model.freq.fill(1);
  model.counter = 0;
  rebuild_lookup(model);
}

// Reads the 16-bit words of the stream; a read past the end sets `exhausted` and yields 0, so a
// command can finish harmlessly before the caller reports the error.
struct WordReader {
  const std::uint8_t* bytes;
  std::size_t count;
  std::size_t cursor = 0;
  bool exhausted = false;

  std::size_t left() const { return count - cursor; }
  std::uint32_t next() {
    if (cursor >= count) {
      exhausted = true;
      return 0;
    }
    // Words are little-endian: bytes B1 75 give 0x75B1.
    const std::uint32_t w = bytes[2 * cursor] | (static_cast<std::uint32_t>(bytes[2 * cursor + 1]) << 8);
    ++cursor;
    return w;
  }
};

struct Coder {
  WordReader& in;
  std::uint32_t states[2];
  int turn = 0;  // which state the next operation uses

  void renormalise(std::uint32_t& x) {
    // States stay at 0x10000 or above between operations. One word is enough, since an operation
    // leaves at least 2 in the state.
    if (x < 0x10000) x = (x << 16) | in.next();
  }

  template <int V>
  std::uint32_t symbol(BitknitModel<V>& model) {
    // The low 15 bits select the symbol whose cdf range contains them. With a range of 100 to 300
    // and x = 5 * 32768 + 150, the new state is 5 * 200 + 50 = 1050, which then takes in a word.
    std::uint32_t& x = states[turn];
    turn ^= 1;
    const std::uint32_t low = x & 0x7FFF;
    std::uint32_t s = model.lookup[low >> 5];
    while (low >= model.cdf[s + 1]) ++s;
    x = (x >> 15) * (static_cast<std::uint32_t>(model.cdf[s + 1]) - model.cdf[s]) + low - model.cdf[s];
    renormalise(x);
    // Adapting comes last because it may rewrite the cdf values that the state update above still
    // needs.
    adapt(model, s);
    return s;
  }

  // Takes n raw bits off the state. Even n = 0 uses up a turn, so the call must not be skipped
  // when no bits are wanted.
  std::uint32_t bits(int n) {
    std::uint32_t& x = states[turn];
    turn ^= 1;
    const std::uint32_t value = x & ((1u << n) - 1);
    x >>= n;
    renormalise(x);
    return value;
  }

  template <int V>
  static void adapt(BitknitModel<V>& model, std::uint32_t s) {
    model.freq[s] += 31;
    model.counter = (model.counter + 1) & 1023;
    if (model.counter != 0) return;
    // Every 1024th symbol triggers an update. The counts then total V + 1024 * 31 + 1025 - V =
    // 32769, and averaged with the old end 32768 this gives 32768 again, so the table keeps its
    // full range. Starting each count at 1 keeps every symbol codable.
    model.freq[s] += 1025 - V;
    std::uint32_t sum = 0;
    for (int i = 1; i <= V; ++i) {
      sum += model.freq[i - 1];
      // cdf + floor((sum - cdf) / 2) without a signed division.
      model.cdf[i] = static_cast<std::uint16_t>((sum + model.cdf[i]) >> 1);
      model.freq[i - 1] = 1;
    }
    rebuild_lookup(model);
  }
};

}  // namespace

BitknitState::BitknitState() {
  bitknit_init_command_models(*this);
  bitknit_init_cache_models(*this);
  bitknit_init_offset_bits_model(*this);
}

void bitknit_init_command_models(BitknitState& state) {
  for (auto& model : state.command) {
    // The first 264 symbols share 32732 of the 32768 code values almost evenly; the remaining 36,
    // the longer matches, start with one each.
    init_model(model, [](int i) { return i <= 264 ? i * 32732 / 264 : 32768 - (300 - i); });
  }
}

void bitknit_init_cache_models(BitknitState& state) {
  for (auto& model : state.cache) init_model(model, [](int i) { return i * 32768 / 40; });
}

void bitknit_init_offset_bits_model(BitknitState& state) {
  init_model(state.offset_bits, [](int i) { return i * 32768 / 21; });
}

// Returns true when dst is full, false when the marker word is absent or the input ends where a
// block should begin, and an error for damaged data. Output written before a failure stays in dst.
std::expected<bool, std::string> bitknit_decode(BitknitState& state, std::span<const std::uint8_t> src,
                                                std::span<std::uint8_t> dst) {
  WordReader in{src.data(), src.size() / 2};
  if (in.count == 0 || in.next() != stream_magic) return false;
  std::uint8_t* const out = dst.data();
  const std::size_t size = dst.size();
  std::size_t pos = 0;
  if (pos == size) return true;

  while (pos < size) {
    if (in.left() == 0) return false;
    // Blocks end at multiples of 65536 in the output, not 65536 bytes after their start: from pos
    // 70000 the end is 131072. This matters because a match may run past a block's end.
    const std::size_t block_end = std::min((pos & ~std::size_t{0xFFFF}) + 0x10000, size);
    const std::uint32_t marker = in.next();
    // A zero word marks a stored block. If the input is too short, the copy takes what is left and
    // the next pass returns false.
    if (marker == 0) {
      const std::size_t k = std::min(block_end - pos, 2 * in.left());
      std::copy_n(src.data() + 2 * in.cursor, k, out + pos);
      in.cursor += k / 2;
      pos += k;
      continue;
    }

    // Both starting states are packed together: the low four bits give n, the first state is the
    // rest without its lowest n bits, and the second is built from those n bits and one more word
    // under an implied top bit at 16 + n.
    const std::uint32_t g = (marker << 16) | in.next();
    const int n = static_cast<int>(g & 15);
    std::uint32_t a = g >> 4;
    if (a < 0x10000) a = (a << 16) | in.next();
    std::uint32_t first = a >> n;
    if (first < 0x10000) first = (first << 16) | in.next();
    const std::uint32_t top = 1u << (16 + n);
    const std::uint32_t second = top | (((a << 16) | in.next()) & (top - 1));
    Coder coder{in, {first, second}};
    if (in.exhausted) return std::unexpected(std::string("unexpected end of bitstream"));

    if (pos == 0) {
      // The first byte is stored raw, as there is no earlier byte for a literal to refer to. It
      // uses a turn of the first state.
      out[0] = static_cast<std::uint8_t>(coder.bits(8));
      pos = 1;
      if (in.exhausted) return std::unexpected(std::string("unexpected end of bitstream"));
    }

    while (pos < block_end) {
      // Position modulo 4 picks the model. Symbols below 256 are literals, 256 to 287 are lengths
      // 2 to 33, and higher ones are lengths with extra bits.
      const std::uint32_t sym = coder.symbol(state.command[pos & 3]);
      if (sym < 256) {
        if (in.exhausted) return std::unexpected(std::string("unexpected end of bitstream"));
        // A literal is coded as the difference to the byte at the last match offset.
        out[pos] = static_cast<std::uint8_t>(sym + out[pos - state.delta_offset]);
        ++pos;
        continue;
      }
      std::uint32_t length;
      if (sym < 288) {
        length = sym - 254;
      } else {
        const int extra_bits = static_cast<int>(sym - 287);
        // The ranges join without gaps: symbol 288 reads one bit for 34 or 35, and 289 reads two
        // bits for 36 to 39.
        length = 32 + (1u << extra_bits) + coder.bits(extra_bits);
      }

      const std::uint32_t c = coder.symbol(state.cache[pos & 3]);
      std::uint32_t offset;
      if (c < 8) {
        const std::uint32_t shift = 4 * c;
        // order lists slots of recent as eight nibbles, the latest used lowest. The chosen nibble
        // moves to the front: 0x76543210 with c = 2 becomes 0x76543102. For c = 7 the mask shift
        // would be 32, which is undefined, hence the separate case.
        const std::uint32_t slot = (state.order >> shift) & 15;
        offset = state.recent[slot & 7];
        const std::uint32_t below = (1u << shift) - 1;  // nibbles 0 .. c-1
        const std::uint32_t keep = c == 7 ? 0 : ~((1u << (shift + 4)) - 1);
        state.order = (state.order & keep) | ((state.order & below) << 4) | slot;
      } else {
        const std::uint32_t j = coder.symbol(state.offset_bits);
        std::uint32_t r = coder.bits(static_cast<int>(j & 15));
        if (j >= 16) r = (r << 16) | in.next();
        // Every offset has one coding: j = 0 covers 1 to 32 with c from 8 to 39, j = 1 covers 33
        // to 96, and so on.
        offset = (r << 5) + (32u << j) + c - 39;
        // A new offset enters at the seventh place, not the front, and the former seventh moves to
        // the eighth, whose old value is dropped. The two lines must stay in this order.
        state.recent[(state.order >> 28) & 7] = state.recent[(state.order >> 24) & 7];
        state.recent[(state.order >> 24) & 7] = offset;
      }
      if (in.exhausted) return std::unexpected(std::string("unexpected end of bitstream"));
      if (offset > pos) return std::unexpected(std::string("invalid copy offset"));
      // Checked against the whole output, not the block, since matches may cross a block's end.
      if (length > size - pos) return std::unexpected(std::string("invalid copy length"));

      state.delta_offset = offset;
      // Byte by byte, so that overlapping copies repeat the pattern.
      const std::uint8_t* from = out + pos - offset;
      std::uint8_t* to = out + pos;
      for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];
      pos += length;
    }

    // A correctly decoded block leaves both states at exactly 0x10000, so any other value reveals
    // damaged data.
    if (coder.states[0] != 0x10000 || coder.states[1] != 0x10000) {
      return std::unexpected(std::string("rANS stream corrupted"));
    }
  }
  return true;
}

bool bitknit_decompress(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::string& messages) {
  if (dst.empty()) return true;
  BitknitState state;
  auto result = bitknit_decode(state, src, dst);
  if (!result) {
    // Only damaged data adds a message; a false result from the decoder is passed on without one.
    messages += fmt::format("bitknit: {}\n", result.error());
    return false;
  }
  return *result;
}

}  // namespace v2atool
