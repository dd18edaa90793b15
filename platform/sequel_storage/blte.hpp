#pragma once
// Decoding of encoded files: a "BLTE" header with an optional chunk table, then chunks each starting
// with a mode byte: 'N' plain bytes, 'Z' a zlib stream, 'F' a whole encoded file of its own (decoded in
// turn), 'E' an encrypted chunk (a key name, an IV and a cipher byte, then the chunk encrypted, itself with
// a mode byte). Encrypted chunks are opened with Salsa20 under the 16-byte key of their key name, from the
// keys the storage's key ring gives; the IV, widened to 8 bytes, has the chunk's index in the file XORed
// into its first four bytes. A chunk of a stated size inflates in one call into its final place; a chunk
// without one (a single chunk without a table) is inflated as a stream, since only the limit bounds it.
// LZ4 chunks ('4') and ARC4 encryption are refused with code 50.
#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <unordered_map>
#include <vector>

#include "sequel_storage/storage.hpp"

namespace casc {

struct BlteChunk {
  std::uint64_t offset;  // within the file holding the encoded data
  std::uint32_t encoded_size;
  std::uint32_t decoded_size;  // 0 when unknown (a single chunk without a table)
};

// Encryption keys by their 64-bit key name.
using FrameKeys = KeyRing;

// What decoding a chunk needs besides its bytes: the keys of encrypted chunks and the chunk's index in its
// encoded file.
struct ChunkContext {
  const FrameKeys* keys = nullptr;
  std::uint32_t index = 0;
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
                                             std::uint64_t limit, std::vector<std::uint8_t>& out,
                                             const ChunkContext& context = {});

// The same for a chunk of a stated size (`decoded_size` not 0), decoded straight into `out`, which
// holds exactly `decoded_size` bytes.
std::expected<void, Error> decode_blte_chunk_into(std::span<const std::uint8_t> encoded, std::uint64_t limit,
                                                  std::span<std::uint8_t> out, const ChunkContext& context = {});

// Encrypts or decrypts (the same operation) `data` in place with Salsa20 (20 rounds) under a 16-byte key
// and an 8-byte nonce, the block counter starting at 0.
void salsa20_xor(std::span<std::uint8_t> data, const std::array<std::uint8_t, 16>& key,
                 const std::array<std::uint8_t, 8>& nonce);

}  // namespace casc
