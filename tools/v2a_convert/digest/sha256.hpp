// SHA-256 digests of converter outputs and sources: the 32 digest bytes, or 64 lower-case hexadecimal
// digits as the manifests write them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace v2a_convert::digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);
// Lower-case hexadecimal digits of bytes.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace v2a_convert::digest
