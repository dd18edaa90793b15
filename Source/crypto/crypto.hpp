#pragma once
// SHA-256, BLAKE2b, random bytes and constant-time comparison, over libsodium.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

namespace morvellian {

using Sha256Digest = std::array<uint8_t, 32>;

/// Starts the library once; false when it cannot start (nothing here may then be used).
[[nodiscard]] bool CryptoReady();

/// Incremental SHA-256.
class Sha256Hasher {
public:
	Sha256Hasher() { Start(); }
	void Start() { crypto_hash_sha256_init(&state_); }
	void Add(const void *data, std::size_t size) { crypto_hash_sha256_update(&state_, static_cast<const unsigned char *>(data), size); }
	[[nodiscard]] Sha256Digest Finish()
	{
		Sha256Digest digest;
		crypto_hash_sha256_final(&state_, digest.data());
		return digest;
	}

private:
	crypto_hash_sha256_state state_;
};

[[nodiscard]] Sha256Digest Sha256(std::span<const uint8_t> bytes);
[[nodiscard]] Sha256Digest Sha256(std::string_view text);

/// Unkeyed BLAKE2b with a 32-byte digest; none when the library fails.
[[nodiscard]] std::optional<std::array<uint8_t, 32>> Blake2b256(std::string_view text);

/// Equal bytes, compared in constant time; false for spans of different lengths.
[[nodiscard]] bool ConstantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);
/// Fills the bytes from the system's cryptographic random generator (`CryptoReady` first).
void RandomBytes(std::span<uint8_t> bytes);

/// Lowercase hexadecimal, two digits per byte, high digit first.
[[nodiscard]] std::string ToLowerHex(std::span<const uint8_t> bytes);

} // namespace morvellian
