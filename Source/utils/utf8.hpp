#pragma once
// UTF-8 helpers of the core: the one validity check for texts and paths from outside, and copies into
// fixed-size character buffers that never split a sequence, and the decoder of one code point.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvellian {

/// True when the bytes are valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// The longest prefix of at most `size` bytes that does not split a UTF-8 sequence.
[[nodiscard]] std::string_view TruncateUtf8View(std::string_view text, std::size_t size);

/// Copies at most size - 1 bytes of `source` into `dest` (size >= 1) without splitting a UTF-8 sequence,
/// then writes a NUL byte after the copied bytes.
void CopyUtf8Truncated(char *dest, std::string_view source, std::size_t size);

inline constexpr uint32_t Utf8Replacement = 0xFFFD;
inline constexpr uint32_t Utf8EndOfData = 0xFFFFFFFF;

/// Reads the code point at `position` and moves the position past it. Only well-formed sequences are
/// accepted; each maximal ill-formed part gives one U+FFFD, and a byte that cannot continue the sequence is
/// left to start the next one. At or past the end: `Utf8EndOfData`, the position unchanged.
uint32_t DecodeUtf8CodePoint(const uint8_t *bytes, std::size_t length, std::size_t &position);

/// The code point at the start of a non-empty text and the bytes it takes (`DecodeUtf8CodePoint` at 0).
char32_t DecodeFirstUtf8CodePoint(std::string_view text, std::size_t &length);

} // namespace morvellian
