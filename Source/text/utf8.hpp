#pragma once
// UTF-8 helpers for fixed-size character buffers.
#include <cstddef>
#include <string_view>

namespace morvellian {

/// Copies at most size - 1 bytes of `source` into `dest` (size >= 1) without splitting a UTF-8 sequence,
/// then writes a NUL byte after the copied bytes.
void CopyUtf8Truncated(char *dest, std::string_view source, std::size_t size);

} // namespace morvellian
