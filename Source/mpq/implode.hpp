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
PkCodecError PkExplode(const uint8_t *input, std::size_t inputLength, uint8_t *output, std::size_t *outputLength);

/// Encodes `input` with plain-byte literals; `*outputLength` is the capacity on entry, the size on return.
PkCodecError PkImplode(const uint8_t *input, std::size_t inputLength, uint8_t *output, std::size_t *outputLength,
    unsigned dictionaryBits);

/// Implodes one sector of n bytes into `output` (room for n bytes) when that makes it smaller, else copies it
/// unchanged. `*outputLength` == n on return means the sector is stored unchanged. Never fails.
void MpqCompressSector(const uint8_t *input, std::size_t n, uint8_t *output, std::size_t *outputLength,
    unsigned dictionaryBits);

} // namespace morvellian
