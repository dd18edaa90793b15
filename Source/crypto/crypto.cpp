/*
 * Turns libsodium's pointer-and-length calls into functions over spans and string views that
 * return results by value. Both Sha256 overloads end in one Sha256Hasher pass.
 */
#include "crypto/crypto.hpp"

namespace morvellian {

bool CryptoReady()
{
	// The static initializer runs sodium_init once, even when first callers race.
	static const bool ready = sodium_init() >= 0;
	return ready;
}

Sha256Digest Sha256(std::span<const uint8_t> bytes)
{
	Sha256Hasher hasher;
	hasher.Add(bytes.data(), bytes.size());
	return hasher.Finish();
}

Sha256Digest Sha256(std::string_view text)
{
	return Sha256({ reinterpret_cast<const uint8_t *>(text.data()), text.size() });
}

std::optional<std::array<uint8_t, 32>> Blake2b256(std::string_view text)
{
	std::array<uint8_t, 32> digest;
	if (crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char *>(text.data()), text.size(), nullptr, 0) != 0)
		return std::nullopt;
	return digest;
}

bool ConstantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
	// The sizes must match first, because sodium_memcmp reads a.size() bytes from both.
	return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void RandomBytes(std::span<uint8_t> bytes)
{
	randombytes_buf(bytes.data(), bytes.size());
}

std::string ToLowerHex(std::span<const uint8_t> bytes)
{
	constexpr char Digits[] = "0123456789abcdef";
	std::string text;
	text.reserve(2 * bytes.size());
	for (const uint8_t byte : bytes) {
		// The byte 0xAF gives 'a' (10), then 'f' (15).
		text.push_back(Digits[byte >> 4]);
		text.push_back(Digits[byte & 0x0F]);
	}
	return text;
}

} // namespace morvellian
