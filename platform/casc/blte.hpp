#pragma once
// Decoding of encoded files: a "BLTE" header with an optional chunk table, then chunks each starting
// with a mode byte, 'N' for plain bytes or 'Z' for a zlib stream.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <vector>

#include "casc/storage.hpp"

namespace casc {

struct BlteChunk {
  std::uint64_t offset;             // within the file holding the encoded data
  std::uint32_t encoded_size;
  std::uint32_t decoded_size;       // 0 when unknown (a single chunk without a table)
};

// Reads the header of the encoded data of `length` bytes at `offset` in `file` and lists its chunks.
std::expected<std::vector<BlteChunk>, Error> read_blte_chunks(std::FILE* file, std::uint64_t offset,
                                                              std::uint64_t length);

// Decodes one chunk whose encoded bytes (mode byte first) are `encoded`. `limit` is how many bytes the
// chunk may still produce by the sizes the storage's records state for the whole file; a chunk that
// states or produces more is refused with code 50 before more than that is held in memory.
std::expected<std::vector<std::uint8_t>, Error> decode_blte_chunk(std::span<const std::uint8_t> encoded,
                                                                  std::uint32_t decoded_size, std::uint64_t limit);

}  // namespace casc
