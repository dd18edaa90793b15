/*
 * Checks a password-keyed save encoding and a digest with an unusual rotation, both against fixed
 * values and by round trip. Plain bytes are placed in a buffer of the full encoded size, then
 * encoded and later decoded in place; the decoder returns the plain length, or 0 on refusal.
 * Encoded data is whole 64-byte blocks plus an 8-byte footer: a four-byte signature, an error flag
 * at offset 4 and the last block's used length at offset 5.
 */
#include "archives/save_codec.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/host_interface/log_capture.hpp"
#include "archives/legacy_digest.hpp"

namespace morvellian {
namespace {

constexpr std::string_view Password = "abcdefg1";
constexpr std::string_view OtherPassword = "hijklmn1";

std::vector<uint8_t> Encode(const std::vector<uint8_t> &plain, std::string_view password = Password)
{
	std::vector<uint8_t> buffer(GetEncodedSize(plain.size()));
	std::copy(plain.begin(), plain.end(), buffer.begin());
	// EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
	// void.
	EXPECT_TRUE(EncodeSaveData(buffer.data(), plain.size(), buffer.size(), password));
	return buffer;
}

std::vector<uint8_t> Counting(std::size_t n)
{
	std::vector<uint8_t> bytes(n);
	for (std::size_t i = 0; i < n; ++i)
		bytes[i] = static_cast<uint8_t>(i * 7 + 3);
	return bytes;
}

TEST(LegacyDigest, RotationCopiesTheSignBit)
{
	// The right shift is arithmetic: 0x80000000 shifted down by 27 gives 0xFFFFFFF0, where a true
	// rotation gives 0x10. With the top bit clear, as in the last two cases, the result matches a
	// true rotation.
	EXPECT_EQ(LegacyShaRotate(0x80000000, 5), 0xFFFFFFF0u);
	EXPECT_EQ(LegacyShaRotate(0x80000000, 30), 0xE0000000u);
	EXPECT_EQ(LegacyShaRotate(0x40000000, 5), 0x00000008u);
	EXPECT_EQ(LegacyShaRotate(0x12345678, 8), 0x34567812u);
}

TEST(LegacyDigest, KnownBlocks)
{
	struct Case {
		bool counting;
		uint32_t expected[5];
	};
	const Case cases[] = {
		{ false, { 0x96E50BD4, 0x09F4F994, 0x7CA6C196, 0xF3413260, 0x0F9D83E3 } },
		{ true, { 0xBDB72594, 0x991560F1, 0x8E7C53AF, 0x2C269FEE, 0xA74FD67C } },
	};
	for (const Case &c : cases) {
		LegacyShaContext context;
		std::memcpy(context.state, LegacyShaInitialState, sizeof(context.state));
		uint8_t block[64];
		for (int i = 0; i < 64; ++i)
			block[i] = c.counting ? static_cast<uint8_t>(i) : 0;
		HashLegacyShaBlock(context, block);
		for (int i = 0; i < 5; ++i)
			EXPECT_EQ(context.state[i], c.expected[i]) << "word " << i << (c.counting ? " counting" : " zeros");
		// The transform leaves the block as it was.
		EXPECT_EQ(std::memcmp(context.block, block, 64), 0);
		uint8_t digest[20];
		ReadLegacyShaDigest(context, digest);
		// Digest words are written low byte first, so byte 0 is the low byte of word 0 and byte 19
		// the high byte of word 4.
		EXPECT_EQ(digest[0], static_cast<uint8_t>(c.expected[0]));
		EXPECT_EQ(digest[19], static_cast<uint8_t>(c.expected[4] >> 24));
	}
}

TEST(SaveCodec, EncodedSizes)
{
	EXPECT_EQ(GetEncodedSize(0), 8u);
	EXPECT_EQ(GetEncodedSize(1), 72u);
	EXPECT_EQ(GetEncodedSize(64), 72u);
	EXPECT_EQ(GetEncodedSize(65), 136u);
}

TEST(SaveCodec, RoundTripsEveryLastChunkLength)
{
	for (std::size_t n : { 1u, 63u, 64u, 65u, 127u, 128u, 1266u, 20000u }) {
		const std::vector<uint8_t> plain = Counting(n);
		std::vector<uint8_t> encoded = Encode(plain);
		ASSERT_EQ(encoded.size(), GetEncodedSize(n));
		// An exact multiple of 64 records 64, not 0: 128 gives 64, while 1266 gives 50.
		const std::size_t lastChunk = n % 64 == 0 ? 64 : n % 64;
		EXPECT_EQ(encoded[encoded.size() - 3], lastChunk) << n;
		EXPECT_EQ(encoded[encoded.size() - 4], 0) << n;
		EXPECT_NE(std::memcmp(encoded.data(), plain.data(), std::min<std::size_t>(n, 16)), 0) << "scrambled " << n;
		EXPECT_EQ(DecodeSaveData(encoded.data(), encoded.size(), Password), n);
		EXPECT_EQ(std::memcmp(encoded.data(), plain.data(), n), 0) << n;
	}
}

TEST(SaveCodec, EmptyPlainDataGivesARefusedFooter)
{
	std::vector<uint8_t> encoded = Encode({});
	ASSERT_EQ(encoded.size(), 8u);
	uint32_t initial[5];
	DeriveSaveCodecKey(Password, initial);
	uint32_t signature = 0;
	std::memcpy(&signature, encoded.data(), 4);
	// With no blocks to hash, the signature is still the first word derived from the password.
	EXPECT_EQ(signature, initial[0]);
	EXPECT_EQ(encoded[5], 0);
	EXPECT_EQ(DecodeSaveData(encoded.data(), encoded.size(), Password), 0u);
}

TEST(SaveCodec, DamageAndWrongPasswordsAreRefused)
{
	const std::vector<uint8_t> plain = Counting(200);
	const std::vector<uint8_t> good = Encode(plain);
	struct Case {
		const char *what;
		std::size_t flipAt; ///< SIZE_MAX: no flip
		std::string_view password;
		// Whether the refusal comes with the checksum mismatch line; a set error flag is refused
		// without it.
		bool logs;
	};
	// 200 plain bytes fill three blocks and 8 bytes of the fourth, so offset 255 is padding: the
	// checksum covers that too.
	const Case cases[] = {
		{ "first block", 0, Password, true },
		{ "last block", 64 * 3 + 63, Password, true },
		{ "signature", good.size() - 8, Password, true },
		{ "other password", SIZE_MAX, OtherPassword, true },
		{ "error flag", good.size() - 4, Password, false },
	};
	for (const Case &c : cases) {
		std::vector<uint8_t> damaged = good;
		if (c.flipAt != SIZE_MAX)
			damaged[c.flipAt] ^= 0x01;
		LogCapture log;
		EXPECT_EQ(DecodeSaveData(damaged.data(), damaged.size(), c.password), 0u) << c.what;
		bool mismatch = false;
		for (const std::string &line : log.Lines())
			mismatch = mismatch || line.starts_with("Checksum mismatch signature=");
		EXPECT_EQ(mismatch, c.logs) << c.what;
	}
}

TEST(SaveCodec, RefusedLengthsTouchNothing)
{
	for (std::size_t length : { 0u, 8u, 88u, 71u }) {
		// The extra byte gives length 0 a real buffer and shows a write just past the end.
		std::vector<uint8_t> buffer(length + 1, 0xAB);
		EXPECT_EQ(DecodeSaveData(buffer.data(), length, Password), 0u) << length;
		EXPECT_EQ(buffer, std::vector<uint8_t>(length + 1, 0xAB)) << length;
	}
	std::vector<uint8_t> buffer(200);
	// The size must match exactly: 64 plain bytes need 72, so even the roomier 136 is refused.
	EXPECT_FALSE(EncodeSaveData(buffer.data(), 64, 136, Password));
	EXPECT_FALSE(EncodeSaveData(buffer.data(), 65, 72, Password));
}

TEST(SaveCodec, LastChunkAbove64IsRefused)
{
	std::vector<uint8_t> encoded = Encode(Counting(10));
	// One block holds at most 64 plain bytes, so a recorded length of 65 would reach into the
	// footer.
	encoded[encoded.size() - 3] = 65;
	EXPECT_EQ(DecodeSaveData(encoded.data(), encoded.size(), Password), 0u);
}

} // namespace
} // namespace morvellian
