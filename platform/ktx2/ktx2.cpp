/*
 * Builds a KTX 2.0 byte image in memory and parses one back, treating parsed input as untrusted
 * sizes and offsets. Writing fixes the size of the header, level index and descriptor first,
 * appends the level data behind them, then returns to fill in the index once the offsets are
 * known. Reading goes from the header to the descriptor or a level entry, and from an entry to its
 * bytes. Each reader checks its range against the span before touching it and reports failure in
 * its return value.
 */
#include "ktx2/ktx2.hpp"

#include <algorithm>
#include <cstring>

namespace ktx2 {

namespace {
// Stores the low size bytes of v, least significant first, so 0x0102 with size 2 becomes 02 01. It
// overwrites in place and never grows the buffer, so at + size must already lie inside out.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

bool has_identifier(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= IDENTIFIER.size() && std::equal(IDENTIFIER.begin(), IDENTIFIER.end(), bytes.begin());
}

std::vector<std::uint8_t> write(const WriteSpec& spec, std::span<const std::vector<std::uint8_t>> levels) {
  const std::size_t n = levels.size();
  const std::size_t samples = spec.descriptor.samples.size();
  const std::size_t block_size = 24 + 16 * samples;
  const std::size_t dfd_length = 4 + block_size;
  const std::size_t dfd_offset = HEADER_SIZE + LEVEL_ENTRY_SIZE * n;
  // An alignment of 0 becomes 1, since the padding loop takes a remainder by it.
  const std::size_t align = std::max<std::uint32_t>(1, spec.level_alignment);
  std::size_t level_total = 0;
  for (const auto& l : levels) level_total += l.size();

  std::vector<std::uint8_t> out;
  // Each level needs at most align - 1 padding bytes, so align * n covers all the padding and the
  // later inserts do not reallocate.
  out.reserve(dfd_offset + dfd_length + level_total + align * n);
  // The level index between the header and the descriptor stays zero here until the offsets are
  // known.
  out.resize(dfd_offset + dfd_length, 0);
  std::memcpy(out.data(), IDENTIFIER.data(), IDENTIFIER.size());
  put(out, 12, spec.vk_format, 4);
  put(out, 16, spec.type_size, 4);
  put(out, 20, spec.width, 4);
  put(out, 24, spec.height, 4);
  put(out, 28, 0, 4);  // pixelDepth
  put(out, 32, 0, 4);  // layerCount
  put(out, 36, 1, 4);  // faceCount
  put(out, 40, n, 4);
  put(out, 44, 0, 4);  // no supercompression
  put(out, 48, dfd_offset, 4);
  put(out, 52, dfd_length, 4);
  // kvd and sgd fields stay zero.

  std::size_t d = dfd_offset;
  // The descriptor opens with its own total length, which counts these 4 bytes too; with one
  // sample the block is 40 bytes and the total 44. From here d moves to the block, and the offsets
  // below are relative to it.
  put(out, d, dfd_length, 4);
  d += 4;
  const auto& desc = spec.descriptor;
  put(out, d + 0, 0, 4);  // Khronos vendor, basic descriptor type
  put(out, d + 4, 2, 2);
  put(out, d + 6, block_size, 2);
  out[d + 8] = desc.color_model;
  out[d + 9] = desc.color_primaries;
  out[d + 10] = desc.transfer_function;
  out[d + 11] = desc.flags;
  std::copy(desc.block_dimension.begin(), desc.block_dimension.end(), out.begin() + d + 12);
  std::copy(desc.bytes_plane.begin(), desc.bytes_plane.end(), out.begin() + d + 16);
  for (std::size_t s = 0; s < samples; ++s) {
    const auto& smp = desc.samples[s];
    std::size_t at = d + 24 + 16 * s;
    put(out, at, smp.bit_offset, 2);
    out[at + 2] = smp.bit_length;
    out[at + 3] = smp.channel_type;
    std::copy(smp.position.begin(), smp.position.end(), out.begin() + at + 4);
    put(out, at + 8, smp.lower, 4);
    put(out, at + 12, smp.upper, 4);
  }

  std::vector<std::size_t> offsets(n);
  // The test runs before the decrement, so the unsigned index goes from n - 1 down to 0, and zero
  // levels skip the loop. With two levels, one sample and alignment 16, the metadata ends at 172,
  // so level 1 starts at 176.
  for (std::size_t i = n; i-- > 0;) {
    while (out.size() % align) out.push_back(0);
    offsets[i] = out.size();
    out.insert(out.end(), levels[i].begin(), levels[i].end());
  }
  // The index keeps the caller's order, largest first, although the data was laid down in reverse.
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = HEADER_SIZE + LEVEL_ENTRY_SIZE * i;
    put(out, at, offsets[i], 8);
    put(out, at + 8, levels[i].size(), 8);
    put(out, at + 16, levels[i].size(), 8);
  }
  return out;
}

std::optional<std::uint32_t> read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  // Testing at first keeps the subtraction from wrapping; writing it as at + 4 > size could wrap
  // for a huge offset.
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

std::optional<std::uint64_t> read_u64(std::span<const std::uint8_t> b, std::size_t at) {
  auto lo = read_u32(b, at);
  // Without this guard, at + 4 could wrap to a small offset and read the high half from the start
  // of the file.
  auto hi = at <= SIZE_MAX - 4 ? read_u32(b, at + 4) : std::nullopt;
  if (!lo || !hi) return std::nullopt;
  return std::uint64_t(*lo) | std::uint64_t(*hi) << 32;
}

std::optional<Header> read_header(std::span<const std::uint8_t> b) {
  if (!has_identifier(b) || b.size() < HEADER_SIZE) return std::nullopt;
  // The dereferences here cannot hit an empty optional: the size check covers 80 bytes and the
  // last field ends at 72 + 8.
  auto u = [&](std::size_t at) { return *read_u32(b, at); };
  return Header{u(12),           u(16), u(20), u(24), u(28), u(32), u(36),
                u(40),           u(44), u(48), u(52), u(56), u(60), *read_u64(b, 64),
                *read_u64(b, 72)};
}

std::optional<LevelEntry> read_level_entry(std::span<const std::uint8_t> b, std::uint32_t index) {
  std::size_t at = HEADER_SIZE + LEVEL_ENTRY_SIZE * static_cast<std::size_t>(index);
  auto o = read_u64(b, at);
  auto l = read_u64(b, at + 8);
  auto u = read_u64(b, at + 16);
  if (!o || !l || !u) return std::nullopt;
  return LevelEntry{*o, *l, *u};
}

LevelView level_data(std::span<const std::uint8_t> b, const LevelEntry& e) {
  std::uint64_t end = 0;
  // Offset and length come straight from the file, so a wrapped sum could look small and pass the
  // size test. Once end is within the span, both values also fit std::size_t. A zero length at
  // exactly the end gives an empty view without a fault.
  if (__builtin_add_overflow(e.offset, e.length, &end)) return {{}, LevelFault::Overflow};
  if (end > b.size()) return {{}, LevelFault::PastEnd};
  return {b.subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length)), std::nullopt};
}

std::optional<BasicDescriptor> read_descriptor(std::span<const std::uint8_t> b, const Header& h) {
  std::size_t start = h.dfd_offset;
  auto total = read_u32(b, start);
  // The minimum is the length word plus a block with no samples, which makes the fixed fields up
  // to d + 23 readable. The total must also fit both the length given in the header and the real
  // bytes.
  if (!total || *total < 4 + 24 || h.dfd_length < *total || start + *total > b.size()) return std::nullopt;
  std::size_t d = start + 4;
  if (*read_u32(b, d) != 0) return std::nullopt;
  std::size_t block_size = b[d + 6] | b[d + 7] << 8;
  // The block must hold whole 16-byte samples: 56 bytes means two, while 60 is refused. With its
  // length word it must stay inside the total, which bounds the sample loop.
  if (block_size < 24 || (block_size - 24) % 16 || 4 + block_size > *total) return std::nullopt;
  BasicDescriptor desc;
  desc.color_model = b[d + 8];
  desc.color_primaries = b[d + 9];
  desc.transfer_function = b[d + 10];
  desc.flags = b[d + 11];
  std::copy_n(b.begin() + d + 12, 4, desc.block_dimension.begin());
  std::copy_n(b.begin() + d + 16, 8, desc.bytes_plane.begin());
  for (std::size_t at = d + 24; at < d + block_size; at += 16) {
    Sample s;
    s.bit_offset = static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
    s.bit_length = b[at + 2];
    s.channel_type = b[at + 3];
    std::copy_n(b.begin() + at + 4, 4, s.position.begin());
    s.lower = *read_u32(b, at + 8);
    s.upper = *read_u32(b, at + 12);
    desc.samples.push_back(s);
  }
  return desc;
}

}  // namespace ktx2
