#pragma once
// The encoding of the files inside save archives: the plain bytes are scrambled in place, 64 at a time,
// with a keystream drawn from the running state of the legacy digest (archives/legacy_digest.hpp), which
// absorbs each plain block; an 8-byte footer closes the file with the first digest word, which detects
// damage and a wrong password. The password is the one of the save's game mode, chosen by the save code.
//
// Encoded layout: ceil(L / 64) blocks of 64 bytes (the last padded with zeros), then the footer:
// signature (LE32), error flag 0, length of the last chunk (1..64, 0 when L = 0), two zero bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvellian {

/// L rounded up to a multiple of 64, plus 8: 0 -> 8, 1 -> 72, 64 -> 72, 65 -> 136.
[[nodiscard]] constexpr std::size_t GetEncodedSize(std::size_t plainLength)
{
	return (plainLength + 63) / 64 * 64 + 8;
}

/// The codec's initial running state for the password (whose length must be a multiple of 4).
void DeriveSaveCodecKey(std::string_view password, uint32_t (&state)[5]);

/// Encodes the first L bytes of the buffer in place. False, and nothing touched, when the buffer length is
/// not GetEncodedSize(L): a caller's fault, which the save code turns into a fatal error.
[[nodiscard]] bool EncodeSaveData(uint8_t *buffer, std::size_t plainLength, std::size_t bufferLength, std::string_view password);

/// Decodes in place; the plain length, or 0 when the length is refused, the footer is damaged or the
/// signature does not match (logged as "Checksum mismatch signature={} vs calculated={}").
[[nodiscard]] std::size_t DecodeSaveData(uint8_t *buffer, std::size_t encodedLength, std::string_view password);

} // namespace morvellian
