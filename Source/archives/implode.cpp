#include "archives/implode.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace morvellian {

namespace {

struct LengthCode {
	uint8_t bits;
	uint8_t code;
	uint8_t extraBits;
	uint16_t base;
};

// clang-format off
constexpr std::array<LengthCode, 16> LengthCodes { {
	{ 3, 0x05, 0, 0 }, { 2, 0x03, 0, 1 }, { 3, 0x01, 0, 2 }, { 3, 0x06, 0, 3 },
	{ 4, 0x0A, 0, 4 }, { 4, 0x02, 0, 5 }, { 4, 0x0C, 0, 6 }, { 5, 0x14, 0, 7 },
	{ 5, 0x04, 1, 8 }, { 5, 0x18, 2, 10 }, { 5, 0x08, 3, 14 }, { 6, 0x30, 4, 22 },
	{ 6, 0x10, 5, 38 }, { 6, 0x20, 6, 70 }, { 7, 0x40, 7, 134 }, { 7, 0x00, 8, 262 },
} };
// clang-format on

constexpr std::array<uint8_t, 64> DistanceBits {
	2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
	8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8
};

constexpr std::array<uint8_t, 64> DistanceCodes {
	0x03, 0x0D, 0x05, 0x19, 0x09, 0x11, 0x01, 0x3E, 0x1E, 0x2E, 0x0E, 0x36, 0x16, 0x26, 0x06, 0x3A,
	0x1A, 0x2A, 0x0A, 0x32, 0x12, 0x22, 0x42, 0x02, 0x7C, 0x3C, 0x5C, 0x1C, 0x6C, 0x2C, 0x4C, 0x0C,
	0x74, 0x34, 0x54, 0x14, 0x64, 0x24, 0x44, 0x04, 0x78, 0x38, 0x58, 0x18, 0x68, 0x28, 0x48, 0x08,
	0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0, 0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00
};

struct AsciiCode {
	uint8_t bits;
	uint16_t code;
};

// The format's standard code table for literals in ASCII mode (code length, code read LSB first).
// clang-format off
static constexpr AsciiCode AsciiLiteralCodes[256] = {
	{ 11, 0x0490 }, { 12, 0x0FE0 }, { 12, 0x07E0 }, { 12, 0x0BE0 }, { 12, 0x03E0 }, { 12, 0x0DE0 }, { 12, 0x05E0 }, { 12, 0x09E0 },
	{ 12, 0x01E0 }, { 8, 0x00B8 }, { 7, 0x0062 }, { 12, 0x0EE0 }, { 12, 0x06E0 }, { 7, 0x0022 }, { 12, 0x0AE0 }, { 12, 0x02E0 },
	{ 12, 0x0CE0 }, { 12, 0x04E0 }, { 12, 0x08E0 }, { 12, 0x00E0 }, { 12, 0x0F60 }, { 12, 0x0760 }, { 12, 0x0B60 }, { 12, 0x0360 },
	{ 12, 0x0D60 }, { 12, 0x0560 }, { 13, 0x1240 }, { 12, 0x0960 }, { 12, 0x0160 }, { 12, 0x0E60 }, { 12, 0x0660 }, { 12, 0x0A60 },
	{ 4, 0x000F }, { 10, 0x0250 }, { 8, 0x0038 }, { 12, 0x0260 }, { 10, 0x0050 }, { 12, 0x0C60 }, { 10, 0x0390 }, { 8, 0x00D8 },
	{ 7, 0x0042 }, { 7, 0x0002 }, { 8, 0x0058 }, { 9, 0x01B0 }, { 7, 0x007C }, { 6, 0x0029 }, { 7, 0x003C }, { 8, 0x0098 },
	{ 7, 0x005C }, { 6, 0x0009 }, { 7, 0x001C }, { 7, 0x006C }, { 7, 0x002C }, { 7, 0x004C }, { 8, 0x0018 }, { 7, 0x000C },
	{ 7, 0x0074 }, { 8, 0x00E8 }, { 8, 0x0068 }, { 12, 0x0460 }, { 11, 0x0090 }, { 7, 0x0034 }, { 9, 0x00B0 }, { 11, 0x0710 },
	{ 12, 0x0860 }, { 6, 0x0031 }, { 7, 0x0054 }, { 6, 0x0011 }, { 6, 0x0021 }, { 5, 0x0017 }, { 7, 0x0014 }, { 8, 0x00A8 },
	{ 8, 0x0028 }, { 6, 0x0001 }, { 11, 0x0310 }, { 9, 0x0130 }, { 6, 0x003E }, { 7, 0x0064 }, { 6, 0x001E }, { 6, 0x002E },
	{ 7, 0x0024 }, { 11, 0x0510 }, { 6, 0x000E }, { 6, 0x0036 }, { 6, 0x0016 }, { 7, 0x0044 }, { 9, 0x0030 }, { 8, 0x00C8 },
	{ 9, 0x01D0 }, { 9, 0x00D0 }, { 11, 0x0110 }, { 8, 0x0048 }, { 11, 0x0610 }, { 9, 0x0150 }, { 12, 0x0060 }, { 8, 0x0088 },
	{ 12, 0x0FA0 }, { 5, 0x0007 }, { 6, 0x0026 }, { 6, 0x0006 }, { 6, 0x003A }, { 5, 0x001B }, { 6, 0x001A }, { 6, 0x002A },
	{ 6, 0x000A }, { 5, 0x000B }, { 11, 0x0210 }, { 7, 0x0004 }, { 5, 0x0013 }, { 6, 0x0032 }, { 5, 0x0003 }, { 5, 0x001D },
	{ 6, 0x0012 }, { 10, 0x0190 }, { 5, 0x000D }, { 5, 0x0015 }, { 5, 0x0005 }, { 5, 0x0019 }, { 8, 0x0008 }, { 7, 0x0078 },
	{ 8, 0x00F0 }, { 8, 0x0070 }, { 10, 0x0290 }, { 11, 0x0410 }, { 11, 0x0010 }, { 12, 0x07A0 }, { 12, 0x0BA0 }, { 12, 0x03A0 },
	{ 13, 0x0240 }, { 13, 0x1C40 }, { 13, 0x0C40 }, { 13, 0x1440 }, { 13, 0x0440 }, { 13, 0x1840 }, { 13, 0x0840 }, { 13, 0x1040 },
	{ 13, 0x0040 }, { 13, 0x1F80 }, { 13, 0x0F80 }, { 13, 0x1780 }, { 13, 0x0780 }, { 13, 0x1B80 }, { 13, 0x0B80 }, { 13, 0x1380 },
	{ 13, 0x0380 }, { 13, 0x1D80 }, { 13, 0x0D80 }, { 13, 0x1580 }, { 13, 0x0580 }, { 13, 0x1980 }, { 13, 0x0980 }, { 13, 0x1180 },
	{ 13, 0x0180 }, { 13, 0x1E80 }, { 13, 0x0E80 }, { 13, 0x1680 }, { 13, 0x0680 }, { 13, 0x1A80 }, { 13, 0x0A80 }, { 13, 0x1280 },
	{ 13, 0x0280 }, { 13, 0x1C80 }, { 13, 0x0C80 }, { 13, 0x1480 }, { 13, 0x0480 }, { 13, 0x1880 }, { 13, 0x0880 }, { 13, 0x1080 },
	{ 13, 0x0080 }, { 13, 0x1F00 }, { 13, 0x0F00 }, { 13, 0x1700 }, { 13, 0x0700 }, { 13, 0x1B00 }, { 13, 0x0B00 }, { 13, 0x1300 },
	{ 12, 0x0DA0 }, { 12, 0x05A0 }, { 12, 0x09A0 }, { 12, 0x01A0 }, { 12, 0x0EA0 }, { 12, 0x06A0 }, { 12, 0x0AA0 }, { 12, 0x02A0 },
	{ 12, 0x0CA0 }, { 12, 0x04A0 }, { 12, 0x08A0 }, { 12, 0x00A0 }, { 12, 0x0F20 }, { 12, 0x0720 }, { 12, 0x0B20 }, { 12, 0x0320 },
	{ 12, 0x0D20 }, { 12, 0x0520 }, { 12, 0x0920 }, { 12, 0x0120 }, { 12, 0x0E20 }, { 12, 0x0620 }, { 12, 0x0A20 }, { 12, 0x0220 },
	{ 12, 0x0C20 }, { 12, 0x0420 }, { 12, 0x0820 }, { 12, 0x0020 }, { 12, 0x0FC0 }, { 12, 0x07C0 }, { 12, 0x0BC0 }, { 12, 0x03C0 },
	{ 12, 0x0DC0 }, { 12, 0x05C0 }, { 12, 0x09C0 }, { 12, 0x01C0 }, { 12, 0x0EC0 }, { 12, 0x06C0 }, { 12, 0x0AC0 }, { 12, 0x02C0 },
	{ 12, 0x0CC0 }, { 12, 0x04C0 }, { 12, 0x08C0 }, { 12, 0x00C0 }, { 12, 0x0F40 }, { 12, 0x0740 }, { 12, 0x0B40 }, { 12, 0x0340 },
	{ 13, 0x0300 }, { 12, 0x0D40 }, { 13, 0x1D00 }, { 13, 0x0D00 }, { 13, 0x1500 }, { 12, 0x0540 }, { 13, 0x0500 }, { 13, 0x1900 },
	{ 13, 0x0900 }, { 12, 0x0940 }, { 13, 0x1100 }, { 13, 0x0100 }, { 13, 0x1E00 }, { 13, 0x0E00 }, { 12, 0x0140 }, { 13, 0x1600 },
	{ 13, 0x0600 }, { 13, 0x1A00 }, { 12, 0x0E40 }, { 12, 0x0640 }, { 12, 0x0A40 }, { 13, 0x0A00 }, { 13, 0x1200 }, { 13, 0x0200 },
	{ 13, 0x1C00 }, { 13, 0x0C00 }, { 13, 0x1400 }, { 13, 0x0400 }, { 13, 0x1800 }, { 13, 0x0800 }, { 13, 0x1000 }, { 13, 0x0000 },
};
// clang-format on

constexpr uint8_t NoEntry = 0xFF;

// Lookup of the first length index whose code matches the low 7 bits.
constexpr std::array<uint8_t, 128> LengthLookup = [] {
	std::array<uint8_t, 128> table {};
	table.fill(NoEntry);
	for (unsigned k = 0; k < LengthCodes.size(); ++k)
		for (unsigned v = 0; v < 128; ++v)
			if (table[v] == NoEntry && (v & ((1U << LengthCodes[k].bits) - 1)) == LengthCodes[k].code)
				table[v] = static_cast<uint8_t>(k);
	return table;
}();

// Lookup of the first distance index whose code matches the low 8 bits.
constexpr std::array<uint8_t, 256> DistanceLookup = [] {
	std::array<uint8_t, 256> table {};
	table.fill(NoEntry);
	for (unsigned k = 0; k < DistanceCodes.size(); ++k)
		for (unsigned v = 0; v < 256; ++v)
			if (table[v] == NoEntry && (v & ((1U << DistanceBits[k]) - 1)) == DistanceCodes[k])
				table[v] = static_cast<uint8_t>(k);
	return table;
}();

// The same two lookups with the code's fields in the entry, so that a token's fields take one load each.
constexpr std::array<LengthCode, 128> LengthDecode = [] {
	std::array<LengthCode, 128> table {};
	for (unsigned v = 0; v < 128; ++v)
		table[v] = LengthCodes[LengthLookup[v]];
	return table;
}();

struct DistanceCode {
	uint8_t high;
	uint8_t bits;
};

constexpr std::array<DistanceCode, 256> DistanceDecode = [] {
	std::array<DistanceCode, 256> table {};
	for (unsigned v = 0; v < 256; ++v)
		table[v] = { DistanceLookup[v], DistanceBits[DistanceLookup[v]] };
	return table;
}();

// Lookup of the first ASCII literal whose code matches the low 13 bits (codes are prefix-free): the byte
// in the low 8 bits, its code length above them; 0xFFFF where no code matches.
const std::array<uint16_t, 8192> &AsciiLookup()
{
	static const std::array<uint16_t, 8192> table = [] {
		std::array<uint16_t, 8192> t {};
		t.fill(0xFFFF);
		for (unsigned c = 0; c < 256; ++c) {
			const AsciiCode &a = AsciiLiteralCodes[c];
			for (unsigned high = 0; high < (1U << (13 - a.bits)); ++high) {
				const unsigned v = a.code | (high << a.bits);
				if (t[v] == 0xFFFF)
					t[v] = static_cast<uint16_t>(c | (a.bits << 8));
			}
		}
		return t;
	}();
	return table;
}

class BitReader {
public:
	BitReader(const uint8_t *data, std::size_t length)
	    : data_(data)
	    , length_(length)
	{
	}

	/// Loads bytes until at least n bits (n <= 56) are held or the input ends; false when fewer are held.
	bool Need(unsigned n)
	{
		while (count_ < n) {
			if (pos_ == length_)
				return false;
			bits_ |= static_cast<uint64_t>(data_[pos_++]) << count_;
			count_ += 8;
		}
		return true;
	}

	/// Loads as many bits as possible up to n; returns how many are held (at most n is not guaranteed).
	unsigned Gather(unsigned n)
	{
		Need(n);
		return count_ < n ? count_ : n;
	}

	[[nodiscard]] uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(bits_ & ((uint64_t { 1 } << n) - 1)); }
	void Drop(unsigned n)
	{
		bits_ >>= n;
		count_ -= n;
	}
	[[nodiscard]] bool Exhausted() const { return count_ == 0 && pos_ == length_; }

	/// Fast refill: loads whole bytes while room allows, eight at a time away from the end of the input.
	void Refill()
	{
		if (count_ <= 56 && length_ - pos_ >= 8) {
			uint64_t word;
			std::memcpy(&word, data_ + pos_, 8);
			if constexpr (std::endian::native == std::endian::big)
				word = std::byteswap(word);
			const unsigned bytes = (64 - count_) >> 3;
			// The bits above the count are the input's next bits, so the next load, which puts those same
			// bytes there, leaves them as they are.
			bits_ |= word << count_;
			pos_ += bytes;
			count_ += bytes * 8;
			return;
		}
		while (count_ <= 56 && pos_ < length_) {
			bits_ |= static_cast<uint64_t>(data_[pos_++]) << count_;
			count_ += 8;
		}
	}
	[[nodiscard]] unsigned Count() const { return count_; }

private:
	const uint8_t *data_;
	std::size_t length_;
	std::size_t pos_ = 0;
	uint64_t bits_ = 0;
	unsigned count_ = 0;
};

template <std::size_t N>
void CopyWord(uint8_t *dst, const uint8_t *src)
{
	uint8_t word[N];
	std::memcpy(word, src, N);
	std::memcpy(dst, word, N);
}

/// Copies n bytes between ranges that do not overlap. Most matches are short: two words that may overlap
/// each other cover them without a call.
inline void CopyApart(uint8_t *dst, const uint8_t *src, std::size_t n)
{
	if (n >= 8 && n <= 16) {
		CopyWord<8>(dst, src);
		CopyWord<8>(dst + n - 8, src + n - 8);
	} else if (n >= 4 && n < 8) {
		CopyWord<4>(dst, src);
		CopyWord<4>(dst + n - 4, src + n - 4);
	} else if (n >= 2 && n < 4) {
		CopyWord<2>(dst, src);
		CopyWord<2>(dst + n - 2, src + n - 2);
	} else {
		std::memcpy(dst, src, n);
	}
}

class BitWriter {
public:
	BitWriter(uint8_t *out, std::size_t capacity, std::size_t start)
	    : out_(out)
	    , capacity_(capacity)
	    , pos_(start)
	{
	}

	bool Put(uint32_t value, unsigned n)
	{
		bits_ |= static_cast<uint64_t>(value & ((uint64_t { 1 } << n) - 1)) << count_;
		count_ += n;
		while (count_ >= 8) {
			if (pos_ >= capacity_)
				return false;
			out_[pos_++] = static_cast<uint8_t>(bits_);
			bits_ >>= 8;
			count_ -= 8;
		}
		return true;
	}

	bool Flush()
	{
		if (count_ > 0) {
			if (pos_ >= capacity_)
				return false;
			out_[pos_++] = static_cast<uint8_t>(bits_);
			bits_ = 0;
			count_ = 0;
		}
		return true;
	}

	[[nodiscard]] std::size_t Size() const { return pos_; }

private:
	uint8_t *out_;
	std::size_t capacity_;
	std::size_t pos_;
	uint64_t bits_ = 0;
	unsigned count_ = 0;
};

/// Eight bytes as a little-endian word: byte i in bits 8i to 8i + 7.
inline uint64_t LoadWord(const uint8_t *p)
{
	uint64_t word;
	std::memcpy(&word, p, 8);
	if constexpr (std::endian::native == std::endian::big)
		word = std::byteswap(word);
	return word;
}

constexpr unsigned PairHashBits = 10;

inline unsigned PairHash(uint8_t a, uint8_t b)
{
	return ((uint32_t { a } << 8 | b) * 2654435761U) >> (32 - PairHashBits);
}

/// The length of the common run of a and b, from `run` (bytes known equal) up to `limit`, a word at a time.
inline std::size_t CommonRun(const uint8_t *a, const uint8_t *b, std::size_t run, std::size_t limit)
{
	while (run + 8 <= limit) {
		const uint64_t diff = LoadWord(a + run) ^ LoadWord(b + run);
		if (diff != 0)
			return run + (static_cast<std::size_t>(std::countr_zero(diff)) >> 3);
		run += 8;
	}
	while (run < limit && a[run] == b[run])
		++run;
	return run;
}

} // namespace

namespace {

// Copies a match of `length` bytes from `distance + 1` bytes back, front to back.
inline void CopyMatch(uint8_t *dst, std::size_t distance, std::size_t length)
{
	const uint8_t *src = dst - distance - 1;
	if (distance + 1 >= length) {
		CopyApart(dst, src, length);
		return;
	}
	// An overlapping match repeats the bytes before it: eight bytes at a time while each word's source
	// lies wholly before its destination.
	std::size_t i = 0;
	if (distance + 1 >= 8) {
		for (; i + 8 <= length; i += 8) {
			uint64_t word;
			std::memcpy(&word, src + i, 8);
			std::memcpy(dst + i, &word, 8);
		}
	}
	for (; i < length; ++i)
		dst[i] = src[i];
}

// The decoding loop for one literal mode. Away from the input's end, where every token's bits are held (a
// token takes at most 30), a token's fields are read without checks of their own and only the match is
// checked against both ends of the output; near the input's end each field is checked as it is read.
template <bool AsciiLiterals>
PkCodecError ExplodeTokens(BitReader &in, unsigned dictBits, uint8_t *output, std::size_t capacity, std::size_t &outSize,
    bool &ended)
{
	const uint16_t *ascii = AsciiLiterals ? AsciiLookup().data() : nullptr;
	std::size_t out = 0;
	PkCodecError result = PkSuccess;
	while (out < capacity) {
		// Tokens while one is certainly held whole: a refill away from the input's end holds 56 bits or more.
		bool stopped = false;
		while (out < capacity) {
			if (in.Count() < 30) {
				in.Refill();
				if (in.Count() < 30)
					break;
			}
			const uint32_t bits = in.Peek(30);
			if ((bits & 1) == 0) {
				if constexpr (AsciiLiterals) {
					const uint16_t c = ascii[(bits >> 1) & 0x1FFF];
					if (c == 0xFFFF) {
						result = PkBadInput;
						stopped = true;
						break;
					}
					output[out++] = static_cast<uint8_t>(c);
					in.Drop(1 + (c >> 8));
				} else {
					// A run of literals: a zero flag and eight bits each, while the held bits cover them.
					output[out++] = static_cast<uint8_t>(bits >> 1);
					in.Drop(9);
					while (in.Count() >= 9 && out < capacity) {
						const uint32_t next = in.Peek(9);
						if ((next & 1) != 0)
							break;
						output[out++] = static_cast<uint8_t>(next >> 1);
						in.Drop(9);
					}
				}
				continue;
			}
			const LengthCode lc = LengthDecode[(bits >> 1) & 0x7F];
			unsigned used = 1 + lc.bits;
			const uint32_t extra = (bits >> used) & ((1U << lc.extraBits) - 1);
			used += lc.extraBits;
			if (lc.extraBits == 8 && extra == 255) {
				stopped = true; // end marker
				ended = true;
				break;
			}
			const std::size_t length = lc.base + extra + 2;
			const DistanceCode dc = DistanceDecode[(bits >> used) & 0xFF];
			used += dc.bits;
			const unsigned lowBits = length == 2 ? 2 : dictBits;
			const std::size_t distance = (static_cast<std::size_t>(dc.high) << lowBits) | ((bits >> used) & ((1U << lowBits) - 1));
			in.Drop(used + lowBits);
			if (out < distance + 1) {
				result = PkBadInput;
				stopped = true;
				break;
			}
			if (length > capacity - out) {
				result = PkOutputTooSmall;
				stopped = true;
				break;
			}
			CopyMatch(output + out, distance, length);
			out += length;
		}
		if (stopped || out == capacity)
			break;
		if (in.Count() == 0)
			break; // input ends at a token boundary: a stream may omit its end marker
		const bool isMatch = in.Peek(1) != 0;
		in.Drop(1);
		if (!isMatch) {
			if constexpr (!AsciiLiterals) {
				if (!in.Need(8)) {
					result = PkBadInput;
					break;
				}
				output[out++] = static_cast<uint8_t>(in.Peek(8));
				in.Drop(8);
			} else {
				const unsigned held = in.Gather(13);
				const uint16_t c = ascii[in.Peek(held)];
				if (c == 0xFFFF || (c >> 8) > held) {
					result = PkBadInput;
					break;
				}
				output[out++] = static_cast<uint8_t>(c);
				in.Drop(c >> 8);
			}
			continue;
		}
		if (!in.Need(7)) {
			result = PkBadInput;
			break;
		}
		const LengthCode &lc = LengthCodes[LengthLookup[in.Peek(7)]];
		in.Drop(lc.bits);
		uint32_t extra = 0;
		if (lc.extraBits != 0) {
			if (!in.Need(lc.extraBits)) {
				result = PkBadInput;
				break;
			}
			extra = in.Peek(lc.extraBits);
			in.Drop(lc.extraBits);
		}
		if (lc.extraBits == 8 && extra == 255) {
			ended = true; // end marker
			break;
		}
		const std::size_t length = lc.base + extra + 2;
		if (!in.Need(8)) {
			result = PkBadInput;
			break;
		}
		const unsigned d = DistanceLookup[in.Peek(8)];
		in.Drop(DistanceBits[d]);
		const unsigned lowBits = length == 2 ? 2 : dictBits;
		if (!in.Need(lowBits)) {
			result = PkBadInput;
			break;
		}
		const std::size_t distance = (static_cast<std::size_t>(d) << lowBits) | in.Peek(lowBits);
		in.Drop(lowBits);
		if (out < distance + 1) {
			result = PkBadInput;
			break;
		}
		if (out + length > capacity) {
			result = PkOutputTooSmall;
			break;
		}
		CopyMatch(output + out, distance, length);
		out += length;
	}
	outSize = out;
	return result;
}

} // namespace

PkCodecError PkExplode(const uint8_t *input, std::size_t inputLength, uint8_t *output, std::size_t *outputLength,
    bool *endMarkerSeen)
{
	const std::size_t capacity = *outputLength;
	*outputLength = 0;
	bool ended = false;
	if (endMarkerSeen != nullptr)
		*endMarkerSeen = false;
	if (inputLength < 2)
		return PkBadInput;
	const unsigned mode = input[0];
	const unsigned dictBits = input[1];
	if (mode > 1)
		return PkBadLiteralMode;
	if (dictBits < 4 || dictBits > 6)
		return PkBadDictionarySize;
	BitReader in(input + 2, inputLength - 2);
	const PkCodecError result = mode == 0 ? ExplodeTokens<false>(in, dictBits, output, capacity, *outputLength, ended)
	                                      : ExplodeTokens<true>(in, dictBits, output, capacity, *outputLength, ended);
	if (endMarkerSeen != nullptr)
		*endMarkerSeen = ended;
	return result;
}

PkCodecError PkImplode(const uint8_t *input, std::size_t inputLength, uint8_t *output, std::size_t *outputLength,
    unsigned dictionaryBits)
{
	const std::size_t capacity = *outputLength;
	*outputLength = 0;
	if (dictionaryBits < 4 || dictionaryBits > 6)
		return PkBadDictionarySize;
	if (capacity < 2)
		return PkOutputTooSmall;
	output[0] = 0;
	output[1] = static_cast<uint8_t>(dictionaryBits);
	BitWriter out(output, capacity, 2);
	const std::size_t window = std::size_t { 1 } << dictionaryBits;
	// The window's positions chained by the hash of their first two bytes: `newest` holds the newest
	// position + 1 of each hash (0 for none), `older` the position + 1 before each one with the same hash
	// (for the last 128 positions, which cover every window).
	std::array<std::size_t, std::size_t { 1 } << PairHashBits> newest;
	newest.fill(0);
	std::array<std::size_t, 128> older;
	std::size_t inserted = 0;

	std::size_t p = 0;
	while (p < inputLength) {
		const std::size_t remaining = inputLength - p;
		const std::size_t longest = remaining < 518 ? remaining : 518;
		std::size_t bestLength = 0;
		std::size_t bestDistance = 0;
		if (remaining >= 2) {
			const uint8_t *cur = input + p;
			// Candidates in the order of their position, the farthest first: the first of the longest runs is
			// kept. A candidate can only win when it matches at the best run's length, which one byte tells.
			// Returns true when the run is as long as a match can be.
			auto consider = [&](std::size_t q) {
				if (bestLength != 0 && input[q + bestLength] != cur[bestLength])
					return false;
				const std::size_t run = CommonRun(input + q, cur, 2, longest);
				if (run > bestLength) {
					bestLength = run;
					bestDistance = p - q - 1;
					return run == longest;
				}
				return false;
			};
			const std::size_t from = p > window ? p - window : 0;
			if (inserted < from)
				inserted = from;
			for (; inserted < p; ++inserted) {
				const unsigned hash = PairHash(input[inserted], input[inserted + 1]);
				older[inserted % older.size()] = newest[hash];
				newest[hash] = inserted + 1;
			}
			// The window's positions with the same first two bytes, newest first, then tried farthest first.
			std::size_t candidates[64];
			std::size_t count = 0;
			for (std::size_t entry = newest[PairHash(cur[0], cur[1])]; entry > from; entry = older[(entry - 1) % older.size()]) {
				const std::size_t q = entry - 1;
				if (input[q] == cur[0] && input[q + 1] == cur[1])
					candidates[count++] = q;
			}
			while (count > 0 && !consider(candidates[count - 1]))
				--count;
		}
		bool ok;
		if (bestLength >= 2) {
			unsigned k = 15;
			while (LengthCodes[k].base > bestLength - 2)
				--k;
			const LengthCode &lc = LengthCodes[k];
			ok = out.Put(1, 1) && out.Put(lc.code, lc.bits) && out.Put(static_cast<uint32_t>(bestLength - 2 - lc.base), lc.extraBits);
			const unsigned lowBits = bestLength == 2 ? 2 : dictionaryBits;
			const std::size_t index = bestDistance >> lowBits;
			ok = ok && out.Put(DistanceCodes[index], DistanceBits[index])
			    && out.Put(static_cast<uint32_t>(bestDistance), lowBits);
			p += bestLength;
		} else {
			ok = out.Put(0, 1) && out.Put(input[p], 8);
			++p;
		}
		if (!ok)
			return PkOutputTooSmall;
	}
	if (!(out.Put(1, 1) && out.Put(LengthCodes[15].code, LengthCodes[15].bits) && out.Put(0xFF, 8) && out.Flush()))
		return PkOutputTooSmall;
	*outputLength = out.Size();
	return PkSuccess;
}

void MpqCompressSector(const uint8_t *input, std::size_t n, uint8_t *output, std::size_t *outputLength,
    unsigned dictionaryBits)
{
	const std::size_t scratchSize = 2 * n + 64;
	uint8_t stackBuffer[8256];
	std::unique_ptr<uint8_t[]> heapBuffer;
	uint8_t *scratch = stackBuffer;
	if (scratchSize > sizeof(stackBuffer)) {
		heapBuffer.reset(new (std::nothrow) uint8_t[scratchSize]);
		scratch = heapBuffer.get();
	}
	if (scratch != nullptr) {
		std::size_t packed = scratchSize;
		if (PkImplode(input, n, scratch, &packed, dictionaryBits) == PkSuccess && packed < n) {
			std::memcpy(output, scratch, packed);
			*outputLength = packed;
			return;
		}
	}
	if (n != 0 && output != input)
		std::memcpy(output, input, n);
	*outputLength = n;
}

uint32_t CompressBufferInPlace(uint8_t *buffer, uint32_t n)
{
	std::size_t length = n;
	MpqCompressSector(buffer, n, buffer, &length, 6);
	return static_cast<uint32_t>(length);
}

uint32_t DecompressBufferInPlace(uint8_t *buffer, uint32_t m, std::size_t capacity)
{
	if (buffer == nullptr || capacity == 0 || capacity >= UINT32_MAX)
		return 0;
	// One byte more than accepted: a stream that fills it decodes to more than the capacity.
	const std::size_t room = capacity + 1;
	uint8_t stackBuffer[8193];
	std::unique_ptr<uint8_t[]> heapBuffer;
	uint8_t *scratch = stackBuffer;
	if (room > sizeof(stackBuffer)) {
		heapBuffer.reset(new (std::nothrow) uint8_t[room]());
		scratch = heapBuffer.get();
		if (scratch == nullptr)
			return 0;
	}
	std::size_t produced = room;
	bool ended = false;
	// Only a whole stream counts: a cut one (no end marker) or one that decodes to more than the capacity
	// leaves the buffer as it was.
	if (PkExplode(buffer, m, scratch, &produced, &ended) != PkSuccess || !ended || produced == 0 || produced > capacity)
		return 0;
	std::memcpy(buffer, scratch, produced);
	return static_cast<uint32_t>(produced);
}

} // namespace morvellian
