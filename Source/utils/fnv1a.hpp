#pragma once
// The FNV-1a hash of bytes, 32 and 64 bits: for each byte, XOR it in, then multiply by the prime.
#include <cstdint>
#include <span>
#include <string_view>

namespace morvellian {

[[nodiscard]] constexpr uint32_t Fnv1a32(std::string_view bytes)
{
	uint32_t hash = 0x811C9DC5U;
	for (const char c : bytes) {
		hash ^= static_cast<uint8_t>(c);
		hash *= 16777619U;
	}
	return hash;
}

[[nodiscard]] inline uint32_t Fnv1a32(std::span<const uint8_t> bytes)
{
	return Fnv1a32(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

inline constexpr uint64_t Fnv1a64Start = 0xCBF29CE484222325ULL;
inline constexpr uint64_t Fnv1a64Prime = 0x100000001B3ULL;

// Continues a 64-bit hash with more bytes: several inputs fed one after another hash as their
// concatenation.
[[nodiscard]] constexpr uint64_t Fnv1a64(std::string_view bytes, uint64_t hash)
{
	for (const char c : bytes) {
		hash ^= static_cast<uint8_t>(c);
		hash *= Fnv1a64Prime;
	}
	return hash;
}

[[nodiscard]] constexpr uint64_t Fnv1a64(std::string_view bytes)
{
	return Fnv1a64(bytes, Fnv1a64Start);
}

} // namespace morvellian
