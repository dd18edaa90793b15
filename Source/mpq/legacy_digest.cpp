#include "mpq/legacy_digest.hpp"

#include <cstring>

namespace morvellian {

uint32_t LegacyShaRotate(uint32_t word, unsigned n)
{
	// The right part shifts the word as a signed number, so a set top bit fills the high bits with ones.
	const uint32_t right = static_cast<uint32_t>(static_cast<int32_t>(word) >> (32 - n));
	return (word << n) | right;
}

void TransformLegacySha(LegacyShaContext &context)
{
	uint32_t w[80];
	for (int t = 0; t < 16; ++t) {
		const uint8_t *p = context.block + 4 * t;
		w[t] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
	}
	for (int t = 16; t < 80; ++t)
		w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];

	uint32_t a = context.state[0];
	uint32_t b = context.state[1];
	uint32_t c = context.state[2];
	uint32_t d = context.state[3];
	uint32_t e = context.state[4];
	for (int t = 0; t < 80; ++t) {
		uint32_t f;
		uint32_t k;
		if (t < 20) {
			f = (b & c) | (~b & d);
			k = 0x5A827999;
		} else if (t < 40) {
			f = b ^ c ^ d;
			k = 0x6ED9EBA1;
		} else if (t < 60) {
			f = (b & c) | (b & d) | (c & d);
			k = 0x8F1BBCDC;
		} else {
			f = b ^ c ^ d;
			k = 0xCA62C1D6;
		}
		const uint32_t temp = LegacyShaRotate(a, 5) + f + e + w[t] + k;
		e = d;
		d = c;
		c = LegacyShaRotate(b, 30);
		b = a;
		a = temp;
	}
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
