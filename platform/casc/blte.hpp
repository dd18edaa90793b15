#pragma once
// Decoding of encoded files: a "BLTE" header with an optional chunk table, then chunks each starting
// with a mode byte, 'N' for plain bytes or 'Z' for a zlib stream. A chunk of a stated size inflates in
// one call into its final place; a chunk without one (a single chunk without a table) is inflated as a
// stream, since only the limit bounds it.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <vector>

#include "casc/storage.hpp"

namespace casc {

struct BlteChunk {
  std::uint64_t offset;  // within the file holding the encoded data
  std::uint32_t encoded_size;
  std::uint32_t decoded_size;  // 0 when unknown (a single chunk without a table)
};

// Reads the header of the encoded data of `length` bytes at `offset` in `file` and lists its chunks.
std::expected<std::vector<BlteChunk>, Error> read_blte_chunks(std::FILE* file, std::uint64_t offset,
                                                              std::uint64_t length);

// Reads the encoded bytes of `chunk` (mode byte first) into `encoded`, whose room is reused; false when
// the file ends before them.
bool read_blte_chunk(std::FILE* file, const BlteChunk& chunk, std::vector<std::uint8_t>& encoded);

// Decodes one chunk whose encoded bytes (mode byte first) are `encoded` into `out`, whose room is reused.
// `limit` is how many bytes the chunk may still produce by the sizes the storage's records state for the
// whole file; a chunk that states or produces more is refused with code 50 before more than that is held
// in memory.
std::expected<void, Error> decode_blte_chunk(std::span<const std::uint8_t> encoded, std::uint32_t decoded_size,
                                             std::uint64_t limit, std::vector<std::uint8_t>& out);

// The same for a chunk of a stated size (`decoded_size` not 0), decoded straight into `out`, which
// holds exactly `decoded_size` bytes.
std::expected<void, Error> decode_blte_chunk_into(std::span<const std::uint8_t> encoded, std::uint64_t limit,
                                                  std::span<std::uint8_t> out);

}  // namespace casc
