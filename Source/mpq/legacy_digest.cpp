#include "mpq/legacy_digest.hpp"

#include <bit>
#include <cstring>

namespace morvellian {

namespace {

// The right part shifts the word as a signed number, so a set top bit fills the high bits with ones.
inline uint32_t Rotate(uint32_t word, unsigned n)
{
	return (word << n) | static_cast<uint32_t>(static_cast<int32_t>(word) >> (32 - n));
}

// Five rounds with the roles of the five words moved on in place of the words themselves, so that after
// five rounds every word is back in its own role.
template <typename Mix>
inline void FiveRounds(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e, const uint32_t *w, uint32_t k, Mix mix)
{
	e += Rotate(a, 5) + mix(b, c, d) + w[0] + k;
	b = Rotate(b, 30);
	d += Rotate(e, 5) + mix(a, b, c) + w[1] + k;
	a = Rotate(a, 30);
	c += Rotate(d, 5) + mix(e, a, b) + w[2] + k;
	e = Rotate(e, 30);
	b += Rotate(c, 5) + mix(d, e, a) + w[3] + k;
	d = Rotate(d, 30);
	a += Rotate(b, 5) + mix(c, d, e) + w[4] + k;
	c = Rotate(c, 30);
}

uint32_t Choose(uint32_t b, uint32_t c, uint32_t d)
{
	return (b & c) | (~b & d);
}

uint32_t Parity(uint32_t b, uint32_t c, uint32_t d)
{
	return b ^ c ^ d;
}

uint32_t Majority(uint32_t b, uint32_t c, uint32_t d)
{
	return (b & c) | (b & d) | (c & d);
}

} // namespace

uint32_t LegacyShaRotate(uint32_t word, unsigned n)
{
	return Rotate(word, n);
}

void TransformLegacySha(LegacyShaContext &context)
{
	uint32_t w[80];
	for (int t = 0; t < 16; ++t) {
		uint32_t word;
		std::memcpy(&word, context.block + 4 * t, 4);
		if constexpr (std::endian::native == std::endian::big)
			word = std::byteswap(word);
		w[t] = word;
	}
	for (int t = 16; t < 80; ++t)
		w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];

	uint32_t a = context.state[0];
	uint32_t b = context.state[1];
	uint32_t c = context.state[2];
	uint32_t d = context.state[3];
	uint32_t e = context.state[4];
	for (int t = 0; t < 20; t += 5)
		FiveRounds(a, b, c, d, e, w + t, 0x5A827999, Choose);
	for (int t = 20; t < 40; t += 5)
		FiveRounds(a, b, c, d, e, w + t, 0x6ED9EBA1, Parity);
	for (int t = 40; t < 60; t += 5)
		FiveRounds(a, b, c, d, e, w + t, 0x8F1BBCDC, Majority);
	for (int t = 60; t < 80; t += 5)
		FiveRounds(a, b, c, d, e, w + t, 0xCA62C1D6, Parity);
	context.state[0] += a;
	context.state[1] += b;
	context.state[2] += c;
	context.state[3] += d;
	context.state[4] += e;
}

void HashLegacyShaBlock(LegacyShaContext &context, const uint8_t (&block)[64])
{
	std::memcpy(context.block, block, sizeof(context.block));
	TransformLegacySha(context);
}

void ReadLegacyShaDigest(const LegacyShaContext &context, uint8_t (&digest)[20])
{
	for (int i = 0; i < 5; ++i) {
		const uint32_t word = context.state[i];
		digest[4 * i] = static_cast<uint8_t>(word);
		digest[4 * i + 1] = static_cast<uint8_t>(word >> 8);
		digest[4 * i + 2] = static_cast<uint8_t>(word >> 16);
		digest[4 * i + 3] = static_cast<uint8_t>(word >> 24);
	}
}

} // namespace morvellian
