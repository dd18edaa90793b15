#pragma once
// Reads of exact byte counts from a C stream, with the little-endian numbers of the demo files.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace morvellian {

/// Reads exactly `count` bytes; a short read that is not the end of the stream is logged ("fread failed:
/// {}" with the system's error text). False when the bytes were not all read; the buffer is then not
/// (fully) written.
bool ReadFileBytes(void *buffer, std::size_t count, std::FILE *stream);

/// Two or four bytes as a little-endian value; 0 when the stream ends or fails first.
uint16_t ReadLe16FromFile(std::FILE *stream);
int32_t ReadLe32FromFile(std::FILE *stream);

} // namespace morvellian
