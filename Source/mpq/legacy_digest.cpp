#include "mpq/legacy_digest.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MORVELLIAN_LEGACY_SHA_SSE2 1
#endif

namespace morvellian {

namespace {

// The right part shifts the word as a signed number, so a set top bit fills the high bits with ones.
inline uint32_t Rotate(uint32_t word, unsigned n)
{
	return (word << n) | static_cast<uint32_t>(static_cast<int32_t>(word) >> (32 - n));
}

// Five rounds with the roles of the five words moved on in place of the words themselves, so that after
// five rounds every word is back in its own role. `wk` holds the rounds' schedule words plus constant.
template <typename Mix>
inline void FiveRounds(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e, const uint32_t *wk, Mix mix)
{
	e += Rotate(a, 5) + mix(b, c, d) + wk[0];
	b = Rotate(b, 30);
	d += Rotate(e, 5) + mix(a, b, c) + wk[1];
	a = Rotate(a, 30);
	c += Rotate(d, 5) + mix(e, a, b) + wk[2];
	e = Rotate(e, 30);
	b += Rotate(c, 5) + mix(d, e, a) + wk[3];
	d = Rotate(d, 30);
	a += Rotate(b, 5) + mix(c, d, e) + wk[4];
	c = Rotate(c, 30);
}

inline uint32_t Choose(uint32_t b, uint32_t c, uint32_t d)
{
	return ((c ^ d) & b) ^ d;
}

inline uint32_t Parity(uint32_t b, uint32_t c, uint32_t d)
{
	return b ^ c ^ d;
}

inline uint32_t Majority(uint32_t b, uint32_t c, uint32_t d)
{
	return (b & c) | (d & (b | c));
}

constexpr uint32_t RoundConstants[4] = { 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6 };

/// The 80 schedule words of a block, each with its round's constant added.
void ScheduleWithConstants(const uint8_t *block, uint32_t (&wk)[80])
{
#ifdef MORVELLIAN_LEGACY_SHA_SSE2
	// Four words at a time (x86 reads them little-endian): w[t] = w[t-3] ^ w[t-8] ^ w[t-14] ^ w[t-16]. The
	// lane of w[t-3] that falls on the vector being made starts as zero and gets its first word afterwards.
	__m128i w[20];
	for (int i = 0; i < 4; ++i)
		w[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block) + i);
	for (int i = 4; i < 20; ++i) {
		const __m128i back14 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(w[i - 4]), _mm_castsi128_pd(w[i - 3]), 1));
		__m128i v = _mm_xor_si128(_mm_xor_si128(w[i - 4], back14), _mm_xor_si128(w[i - 2], _mm_srli_si128(w[i - 1], 4)));
		w[i] = _mm_xor_si128(v, _mm_slli_si128(v, 12));
	}
	for (int i = 0; i < 20; ++i) {
		const __m128i k = _mm_set1_epi32(static_cast<int>(RoundConstants[i / 5]));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(wk) + i, _mm_add_epi32(w[i], k));
	}
#else
	uint32_t w[80];
	for (int t = 0; t < 80; ++t) {
		if (t < 16) {
			uint32_t word;
			std::memcpy(&word, block + 4 * t, 4);
			if constexpr (std::endian::native == std::endian::big)
				word = std::byteswap(word);
			w[t] = word;
		} else {
			w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
		}
		wk[t] = w[t] + RoundConstants[t / 20];
	}
#endif
}

} // namespace

uint32_t LegacyShaRotate(uint32_t word, unsigned n)
{
	return Rotate(word, n);
}

void TransformLegacyShaBlock(uint32_t (&state)[5], const uint8_t *block)
{
	uint32_t wk[80];
	ScheduleWithConstants(block, wk);
	uint32_t a = state[0];
	uint32_t b = state[1];
	uint32_t c = state[2];
	uint32_t d = state[3];
	uint32_t e = state[4];
	for (int t = 0; t < 20; t += 5)
		FiveRounds(a, b, c, d, e, wk + t, Choose);
	for (int t = 20; t < 40; t += 5)
		FiveRounds(a, b, c, d, e, wk + t, Parity);
	for (int t = 40; t < 60; t += 5)
		FiveRounds(a, b, c, d, e, wk + t, Majority);
	for (int t = 60; t < 80; t += 5)
		FiveRounds(a, b, c, d, e, wk + t, Parity);
	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
	state[4] += e;
}

void TransformLegacySha(LegacyShaContext &context)
{
	TransformLegacyShaBlock(context.state, context.block);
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
