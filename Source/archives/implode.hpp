#pragma once
// The PKWARE Data Compression Library codec ("implode" to compress, "explode" to decompress) on whole
// buffers in memory, with no streaming state and no allocation of its own.
//
// Explode reads both literal modes (plain bytes and the format's ASCII literal codes) and every dictionary
// size from 4 to 6 bits with the format's full reach. Implode writes plain-byte literals and takes, at
// each position, the longest match in a small window of 2^bits bytes (the farthest of equal ones), found
// through chains of the positions with the same first two bytes.
#include <cstddef>
#include <cstdint>

namespace morvellian {

enum PkCodecError : int32_t {
	PkSuccess = 0,
	PkBadInput = 1,          ///< bad or truncated input, or a distance before the start of the output
	PkBadLiteralMode = 2,    ///< literal mode other than 0 or 1
	PkBadDictionarySize = 3, ///< dictionary bits outside 4 to 6
	PkOutputTooSmall = 4,    ///< the output buffer is too small
};

/// Decodes `input` into `output`; `*outputLength` is the capacity on entry and the produced size on return.
/// Decoding also ends without an error when the input ends between two items or the output is full;
/// `endMarkerSeen` (when given) tells whether the stream's end code was read.
PkCodecError PkExplode(const uint8_t *input, std::size_t inputLength, uint8_t *output, std::size_t *outputLength,
    bool *endMarkerSeen = nullptr);

/// Encodes `input` with plain-byte literals; `*outputLength` is the capacity on entry, the size on return.
PkCodecError PkImplode(const uint8_t *input, std::size_t inputLength, uint8_t *output, std::size_t *outputLength,
    unsigned dictionaryBits);

/// Implodes one sector of n bytes into `output` (room for n bytes; it may be `input` itself) when that makes
/// it smaller, else copies it unchanged. `*outputLength` == n on return means the sector is stored
/// unchanged. Never fails.
void MpqCompressSector(const uint8_t *input, std::size_t n, uint8_t *output, std::size_t *outputLength,
    unsigned dictionaryBits);

/// Compresses a message payload of n bytes in place (dictionary size code 6) when that makes it shorter;
/// returns the new length, n when the payload stays as it was.
uint32_t CompressBufferInPlace(uint8_t *buffer, uint32_t n);
/// Restores a payload of m compressed bytes in place; `capacity` is the buffer's size and the longest
/// result accepted. Returns the restored length, or 0 with the buffer unchanged when the stream is cut,
/// corrupt or decodes to more than the capacity.
uint32_t DecompressBufferInPlace(uint8_t *buffer, uint32_t m, std::size_t capacity);

} // namespace morvellian
