#pragma once
// UTF-8 helpers of the core: the one validity check for texts and paths from outside, and copies into
// fixed-size character buffers that never split a sequence.
#include <cstddef>
#include <string_view>

namespace morvellian {

/// True when the bytes are valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// The longest prefix of at most `size` bytes that does not split a UTF-8 sequence.
[[nodiscard]] std::string_view TruncateUtf8View(std::string_view text, std::size_t size);

/// Copies at most size - 1 bytes of `source` into `dest` (size >= 1) without splitting a UTF-8 sequence,
/// then writes a NUL byte after the copied bytes.
void CopyUtf8Truncated(char *dest, std::string_view source, std::size_t size);

/// The code point at the start of a non-empty text and the bytes it takes; a byte that starts no valid
/// sequence is U+FFFD of one byte.
char32_t DecodeFirstUtf8(std::string_view text, std::size_t &length);

} // namespace morvellian
