// Message payloads compressed and restored in place: short or repeat-free payloads stay as they were, a
// round trip over random buffers restores every byte, and a stream that is cut, corrupt or decodes past
// the capacity gives 0 and leaves the buffer untouched.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "archives/implode.hpp"

namespace morvellian {
namespace {

// Takes the payload by value, so the caller's bytes stay as they are, and returns the stream cut
// to its compressed length. A payload that does not shrink comes back with its own length and is
// no stream; the expectation reports that case.
std::vector<uint8_t> Compressed(std::vector<uint8_t> payload)
{
	const uint32_t length = CompressBufferInPlace(payload.data(), static_cast<uint32_t>(payload.size()));
	EXPECT_LT(length, payload.size());
	payload.resize(length);
	return payload;
}

TEST(BufferCodec, PayloadsThatDoNotShrinkStayAsTheyWere)
{
	// A returned length equal to the given one is how a caller learns that the payload was left
	// uncompressed.
	std::vector<uint8_t> one { 0x42 };
	EXPECT_EQ(CompressBufferInPlace(one.data(), 1), 1u);
	EXPECT_EQ(one, std::vector<uint8_t> { 0x42 });
	EXPECT_EQ(CompressBufferInPlace(nullptr, 0), 0u);
	// With 200 different byte values no sequence repeats, so there is nothing to match. As
	// literals of 9 bits they would take 200 * 9 / 8 = 225 bytes, more than the payload itself.
	std::vector<uint8_t> distinct(200);
	for (size_t i = 0; i < distinct.size(); ++i)
		distinct[i] = static_cast<uint8_t>(i);
	const std::vector<uint8_t> before = distinct;
	EXPECT_EQ(CompressBufferInPlace(distinct.data(), 200), 200u);
	EXPECT_EQ(distinct, before);

	// The opposite extreme: one literal and then long matches cover the whole payload, and the
	// first two bytes of the result are the stream's header.
	std::vector<uint8_t> equal(4096, 7);
	const uint32_t length = CompressBufferInPlace(equal.data(), 4096);
	EXPECT_LT(length, 100u);
	EXPECT_EQ(equal[0], 0) << "plain-byte literals";
	EXPECT_EQ(equal[1], 6) << "dictionary size code 6";
}

TEST(BufferCodec, RandomBuffersComeBackByteForByte)
{
	// The fixed seed repeats the same rounds on each run with the same standard library, so the
	// round number in a failure message is enough to find the buffer again.
	std::mt19937 random(20261229);
	for (int round = 0; round < 1000; ++round) {
		// Sizes from empty to above the stack areas, with runs so that most of them compress.
		const size_t size = std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 20000 : 3000)(random);
		// An alphabet of 1 gives a buffer of one repeated value, while 256 gives near noise with
		// runs of up to 12 bytes.
		const int alphabet = std::uniform_int_distribution<int>(1, 256)(random);
		std::vector<uint8_t> payload(size);
		// The inner loop advances i. A run has at least one byte, so the outer loop always ends.
		for (size_t i = 0; i < size;) {
			const uint8_t value = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, alphabet - 1)(random));
			const size_t run = std::uniform_int_distribution<size_t>(1, 12)(random);
			for (size_t k = 0; k < run && i < size; ++k, ++i)
				payload[i] = value;
		}
		std::vector<uint8_t> buffer = payload;
		// The 16 spare bytes make the capacity larger than the payload, so the restored length
		// must come from the stream and not from the capacity.
		buffer.resize(size + 16);
		const uint32_t length = CompressBufferInPlace(buffer.data(), static_cast<uint32_t>(size));
		ASSERT_LE(length, size);
		// An equal length means plain bytes, which must not be given to the decoder. An empty
		// payload also ends here, with 0 == 0.
		if (length == size) {
			EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer.begin())) << round << " kept as it was";
			continue;
		}
		const uint32_t restored = DecompressBufferInPlace(buffer.data(), length, buffer.size());
		ASSERT_EQ(restored, size) << round;
		EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer.begin())) << round;
	}
}

TEST(BufferCodec, ACutCorruptOrOversizedStreamGivesZeroAndLeavesTheBuffer)
{
	const std::vector<uint8_t> stream = Compressed(std::vector<uint8_t>(10000, 9));
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
		size_t capacity;
	};
	std::vector<uint8_t> badMode = stream;
	// The first byte holds the literal mode and the second the dictionary size code, so each of
	// these two copies spoils one header field and keeps the rest of the stream.
	badMode[0] = 2;
	std::vector<uint8_t> badSize = stream;
	badSize[1] = 9;
	std::vector<Case> cases {
		{ "decodes past the capacity", stream, 9999 },
		{ "decodes past a small capacity", stream, 100 },
		{ "cut", std::vector<uint8_t>(stream.begin(), stream.end() - 2), 20000 },
		{ "only the header", std::vector<uint8_t>(stream.begin(), stream.begin() + 2), 20000 },
		{ "one byte", std::vector<uint8_t>(stream.begin(), stream.begin() + 1), 20000 },
		{ "literal mode 2", badMode, 20000 },
		{ "dictionary code 9", badSize, 20000 },
	};
	// Every cut of a stream with literals and matches of many lengths, also those between two items.
	std::vector<uint8_t> varied(3000);
	// The squares modulo 7 repeat every 7 bytes, and the added term changes every 50 bytes.
	// Matches are therefore plentiful but broken off again and again.
	for (size_t i = 0; i < varied.size(); ++i)
		varied[i] = static_cast<uint8_t>((i * i) % 7 + (i / 50) % 3);
	const std::vector<uint8_t> longStream = Compressed(varied);
	// Cuts run from the empty stream up to one that lacks the last two bytes.
	for (size_t cut = 0; cut + 1 < longStream.size(); ++cut)
		cases.push_back({ "a cut of the longer stream", std::vector<uint8_t>(longStream.begin(), longStream.begin() + static_cast<std::ptrdiff_t>(cut)), 4000 });
	for (Case &c : cases) {
		std::vector<uint8_t> buffer = c.bytes;
		// A capacity here must be at least the stream's length, or resize would drop bytes that
		// the length passed below still counts. The 0xEE filler lets the comparison notice a write
		// anywhere in the capacity, also behind the stream.
		buffer.resize(c.capacity, 0xEE);
		const std::vector<uint8_t> before = buffer;
		EXPECT_EQ(DecompressBufferInPlace(buffer.data(), static_cast<uint32_t>(c.bytes.size()), buffer.size()), 0u) << c.name << " " << c.bytes.size();
		EXPECT_EQ(buffer, before) << c.name;
	}
	// The counterpart of the 9999 case above: one more byte of room and the same stream decodes.
	std::vector<uint8_t> exact = stream;
	exact.resize(10000);
	EXPECT_EQ(DecompressBufferInPlace(exact.data(), static_cast<uint32_t>(stream.size()), exact.size()), 10000u)
	    << "a capacity of exactly the payload's size";
	EXPECT_EQ(exact, std::vector<uint8_t>(10000, 9));
}

} // namespace
} // namespace morvellian
