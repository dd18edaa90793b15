// The explode decoder against a plain one written here from the format: one bit at a time, every field
// checked as it is read. Both must give the same result, produced length and bytes for whole streams,
// streams cut short at every length, small output buffers and arbitrary bytes, so that the decoder's
// fast path (taken away from both ends) and its careful path agree everywhere.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "archives/implode.hpp"

namespace morvellian {
namespace {

struct Reference {
	PkCodecError result;
	std::vector<uint8_t> out;
	friend bool operator==(const Reference &, const Reference &) = default;
};

class Bits {
public:
	Bits(const std::vector<uint8_t> &in)
	    : in_(in)
	{
	}
	bool Take(unsigned n, uint32_t &value)
	{
		value = 0;
		for (unsigned i = 0; i < n; ++i) {
			if (pos_ >= in_.size() * 8)
				return false;
			value |= static_cast<uint32_t>((in_[pos_ / 8] >> (pos_ % 8)) & 1) << i;
			++pos_;
		}
		return true;
	}
	[[nodiscard]] bool AtEnd() const { return pos_ >= in_.size() * 8; }
	[[nodiscard]] bool Holds(unsigned n) const { return in_.size() * 8 - pos_ >= n; }

private:
	const std::vector<uint8_t> &in_;
	std::size_t pos_ = 16; // past the literal mode and dictionary size
};

// Codes of the format's length and distance tables, read LSB first: (bits, code) in index order.
// clang-format off
constexpr uint8_t LengthBits[16] = { 3, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7 };
constexpr uint8_t LengthCode[16] = { 0x05, 0x03, 0x01, 0x06, 0x0A, 0x02, 0x0C, 0x14, 0x04, 0x18, 0x08, 0x30, 0x10, 0x20, 0x40, 0x00 };
constexpr uint8_t LengthExtra[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8 };
constexpr uint16_t LengthBase[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 14, 22, 38, 70, 134, 262 };
constexpr uint8_t DistBits[64] = {
	2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
	8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8 };
constexpr uint8_t DistCode[64] = {
	0x03, 0x0D, 0x05, 0x19, 0x09, 0x11, 0x01, 0x3E, 0x1E, 0x2E, 0x0E, 0x36, 0x16, 0x26, 0x06, 0x3A,
	0x1A, 0x2A, 0x0A, 0x32, 0x12, 0x22, 0x42, 0x02, 0x7C, 0x3C, 0x5C, 0x1C, 0x6C, 0x2C, 0x4C, 0x0C,
	0x74, 0x34, 0x54, 0x14, 0x64, 0x24, 0x44, 0x04, 0x78, 0x38, 0x58, 0x18, 0x68, 0x28, 0x48, 0x08,
	0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0, 0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00 };
// clang-format on

// Reads a code of a prefix table bit by bit: the first index whose code the bits read so far complete.
template <std::size_t N>
bool ReadCode(Bits &bits, const uint8_t (&lengths)[N], const uint8_t (&codes)[N], unsigned &index)
{
	uint32_t value = 0;
	for (unsigned n = 1; n <= 8; ++n) {
		uint32_t bit;
		if (!bits.Take(1, bit))
			return false;
		value |= bit << (n - 1);
		for (unsigned k = 0; k < N; ++k)
			if (lengths[k] == n && codes[k] == value) {
				index = k;
				return true;
			}
	}
	return false;
}

// Plain-byte literal streams only (the ASCII mode has its own tests).
Reference ReferenceExplode(const std::vector<uint8_t> &in, std::size_t capacity)
{
	Reference r { PkSuccess, {} };
	if (in.size() < 2)
		return { PkBadInput, {} };
	if (in[0] != 0)
		return { PkBadLiteralMode, {} };
	if (in[1] < 4 || in[1] > 6)
		return { PkBadDictionarySize, {} };
	const unsigned dictBits = in[1];
	Bits bits(in);
	while (r.out.size() < capacity) {
		if (bits.AtEnd())
			break;
		uint32_t flag, value;
		bits.Take(1, flag);
		if (flag == 0) {
			if (!bits.Take(8, value))
				return { PkBadInput, r.out };
			r.out.push_back(static_cast<uint8_t>(value));
			continue;
		}
		// The decoder asks for a whole table index's bits (7 for a length, 8 for a distance) before it reads
		// a code, however short the code turns out to be.
		unsigned li = 0, di = 0;
		if (!bits.Holds(7) || !ReadCode(bits, LengthBits, LengthCode, li))
			return { PkBadInput, r.out };
		uint32_t extra = 0;
		if (!bits.Take(LengthExtra[li], extra))
			return { PkBadInput, r.out };
		if (LengthExtra[li] == 8 && extra == 255)
			break;
		const std::size_t length = LengthBase[li] + extra + 2;
		if (!bits.Holds(8) || !ReadCode(bits, DistBits, DistCode, di))
			return { PkBadInput, r.out };
		const unsigned low = length == 2 ? 2 : dictBits;
		if (!bits.Take(low, value))
			return { PkBadInput, r.out };
		const std::size_t distance = (static_cast<std::size_t>(di) << low) | value;
		if (r.out.size() < distance + 1)
			return { PkBadInput, r.out };
		if (r.out.size() + length > capacity)
			return { PkOutputTooSmall, r.out };
		for (std::size_t i = 0; i < length; ++i)
			r.out.push_back(r.out[r.out.size() - distance - 1]);
	}
	return r;
}

Reference Ours(const std::vector<uint8_t> &in, std::size_t capacity)
{
	std::vector<uint8_t> out(capacity);
	std::size_t n = capacity;
	const PkCodecError result = PkExplode(in.data(), in.size(), out.data(), &n);
	out.resize(n);
	return { result, out };
}

std::vector<uint8_t> Words(std::size_t n, uint32_t seed)
{
	static const char *words[] = { "the ", "dungeon ", "level ", "gold ", "\r\n", "sword ", "of ", "fire " };
	std::vector<uint8_t> out;
	uint32_t x = seed * 2654435761U + 1;
	while (out.size() < n) {
		x = x * 1103515245U + 12345U;
		for (const char *p = words[(x >> 16) % 8]; *p != '\0' && out.size() < n; ++p)
			out.push_back(static_cast<uint8_t>(*p));
	}
	return out;
}

std::vector<uint8_t> Implode(const std::vector<uint8_t> &in, unsigned bits)
{
	std::vector<uint8_t> out(in.size() * 2 + 64);
	std::size_t n = out.size();
	EXPECT_EQ(PkImplode(in.data(), in.size(), out.data(), &n, bits), PkSuccess);
	out.resize(n);
	return out;
}

TEST(PkExplodeReference, WholeCutAndShortOutputAgreeWithAPlainDecoder)
{
	for (unsigned dict = 4; dict <= 6; ++dict) {
		for (const std::size_t size : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 517 }, std::size_t { 518 }, std::size_t { 1500 }, std::size_t { 4096 } }) {
			SCOPED_TRACE(::testing::Message() << "dictionary bits " << dict << ", " << size << " bytes");
			std::vector<uint8_t> data = Words(size, static_cast<uint32_t>(size + dict));
			// Long runs reach the longest matches, noise gives literals.
			for (std::size_t i = size / 3; i < size / 3 + std::min<std::size_t>(size / 3, 600); ++i)
				data[i] = 'x';
			for (std::size_t i = 2 * size / 3; i < size; i += 7)
				data[i] = static_cast<uint8_t>(i * 131);
			const std::vector<uint8_t> packed = Implode(data, dict);
			ASSERT_EQ(Ours(packed, size), (Reference { PkSuccess, data }));
			ASSERT_EQ(Ours(packed, size + 1000), ReferenceExplode(packed, size + 1000));
			for (std::size_t cut = 2; cut < packed.size(); cut += 1 + packed.size() / 200) {
				const std::vector<uint8_t> part(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
				ASSERT_EQ(Ours(part, size), ReferenceExplode(part, size)) << "cut at " << cut;
			}
			for (const std::size_t capacity : { size / 2, size / 2 + 3, size > 600 ? size - 600 : 0 })
				ASSERT_EQ(Ours(packed, capacity), ReferenceExplode(packed, capacity)) << "capacity " << capacity;
		}
	}
}

TEST(PkExplodeReference, ArbitraryBytesAgreeWithAPlainDecoder)
{
	uint32_t x = 12345;
	for (int round = 0; round < 3000; ++round) {
		std::vector<uint8_t> in { 0, static_cast<uint8_t>(4 + round % 3) };
		const std::size_t length = 3 + round % 200;
		for (std::size_t i = 0; i < length; ++i) {
			x = x * 1103515245U + 12345U;
			// Early bytes mostly literals (flag 0), so that later matches have something to reach.
			in.push_back(static_cast<uint8_t>(x >> 16) & (i < 8 ? 0xFE : 0xFF));
		}
		const std::size_t capacity = round % 5 == 0 ? 40 : 4096;
		ASSERT_EQ(Ours(in, capacity), ReferenceExplode(in, capacity)) << "round " << round;
	}
}

} // namespace
} // namespace morvellian
