#include "archives/legacy_digest.hpp"

#include <array>
#include <cstring>

#include "utils/endian.hpp"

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

/// Each round's constant, one per schedule word.
alignas(16) constexpr auto RoundConstants = [] {
	std::array<uint32_t, 80> constants {};
	for (int t = 0; t < 80; ++t)
		constants[t] = t < 20 ? 0x5A827999 : t < 40 ? 0x6ED9EBA1
		    : t < 60                                ? 0x8F1BBCDC
		                                            : 0xCA62C1D6;
	return constants;
}();

/// The state as five words in registers; the block steps work on it and write it back once.
struct State {
	uint32_t a, b, c, d, e;
};

/// Does nothing between the rounds.
struct NoWork {
	void operator()() const { }
};

/// The 80 rounds; `between` runs after each group of five, so that work the later rounds read (the rest of
/// the schedule) is issued among the earlier rounds instead of before them all.
template <typename Between = NoWork>
[[gnu::always_inline]] inline void Rounds(State &s, const uint32_t (&wk)[80], Between between = {})
{
	uint32_t a = s.a;
	uint32_t b = s.b;
	uint32_t c = s.c;
	uint32_t d = s.d;
	uint32_t e = s.e;
	FiveRounds(a, b, c, d, e, wk + 0, Choose);
	between();
	FiveRounds(a, b, c, d, e, wk + 5, Choose);
	between();
	FiveRounds(a, b, c, d, e, wk + 10, Choose);
	between();
	FiveRounds(a, b, c, d, e, wk + 15, Choose);
	between();
	FiveRounds(a, b, c, d, e, wk + 20, Parity);
	between();
	FiveRounds(a, b, c, d, e, wk + 25, Parity);
	between();
	FiveRounds(a, b, c, d, e, wk + 30, Parity);
	between();
	FiveRounds(a, b, c, d, e, wk + 35, Parity);
	between();
	FiveRounds(a, b, c, d, e, wk + 40, Majority);
	between();
	FiveRounds(a, b, c, d, e, wk + 45, Majority);
	between();
	FiveRounds(a, b, c, d, e, wk + 50, Majority);
	between();
	FiveRounds(a, b, c, d, e, wk + 55, Majority);
	between();
	FiveRounds(a, b, c, d, e, wk + 60, Parity);
	FiveRounds(a, b, c, d, e, wk + 65, Parity);
	FiveRounds(a, b, c, d, e, wk + 70, Parity);
	FiveRounds(a, b, c, d, e, wk + 75, Parity);
	s.a += a;
	s.b += b;
	s.c += c;
	s.d += d;
	s.e += e;
}

enum class Keystream {
	None,       ///< the block is hashed as it is
	Scramble,   ///< the block is hashed, then stored XORed with the state from before it
	Unscramble, ///< the block is XORed with the state, stored, and that is hashed
};

#ifdef MORVELLIAN_LEGACY_SHA_SSE2

/// One block step; x86 reads the words little-endian, as the digest does.
template <Keystream Mode>
[[gnu::always_inline]] inline void Step(State &s, uint8_t *block)
{
	auto *vectors = reinterpret_cast<__m128i *>(block);
	__m128i w[4];
	if constexpr (Mode == Keystream::None) {
		for (int i = 0; i < 4; ++i)
			w[i] = _mm_loadu_si128(vectors + i);
	} else {
		// Word k goes with state word k % 5.
		const __m128i keystream[4] = {
			_mm_setr_epi32(static_cast<int>(s.a), static_cast<int>(s.b), static_cast<int>(s.c), static_cast<int>(s.d)),
			_mm_setr_epi32(static_cast<int>(s.e), static_cast<int>(s.a), static_cast<int>(s.b), static_cast<int>(s.c)),
			_mm_setr_epi32(static_cast<int>(s.d), static_cast<int>(s.e), static_cast<int>(s.a), static_cast<int>(s.b)),
			_mm_setr_epi32(static_cast<int>(s.c), static_cast<int>(s.d), static_cast<int>(s.e), static_cast<int>(s.a)),
		};
		for (int i = 0; i < 4; ++i) {
			const __m128i stored = _mm_loadu_si128(vectors + i);
			const __m128i flipped = _mm_xor_si128(stored, keystream[i]);
			_mm_storeu_si128(vectors + i, flipped);
			w[i] = Mode == Keystream::Unscramble ? flipped : stored;
		}
	}
	uint32_t wk[80];
	const auto *constants = reinterpret_cast<const __m128i *>(RoundConstants.data());
	auto *out = reinterpret_cast<__m128i *>(wk);
	for (int i = 0; i < 4; ++i)
		_mm_storeu_si128(out + i, _mm_add_epi32(w[i], _mm_load_si128(constants + i)));
	// Four schedule words at a time, the last four kept in registers: w[t] = w[t-3] ^ w[t-8] ^ w[t-14] ^
	// w[t-16]. The lane of w[t-3] that falls on the vector being made starts as zero and gets that vector's
	// first word afterwards. Words 16 to 31 are made before the rounds and the rest one vector after each of
	// the first twelve groups of five rounds, at least 16 rounds before they are read: made all before the
	// rounds, the schedule's chain of dependent steps held up each block's first rounds.
	__m128i w16 = w[0], w12 = w[1], w8 = w[2], w4 = w[3];
	int made = 4;
	const auto advance = [&] {
		const __m128i back14 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(w16), _mm_castsi128_pd(w12), 1));
		const __m128i v = _mm_xor_si128(_mm_xor_si128(w16, back14), _mm_xor_si128(w8, _mm_srli_si128(w4, 4)));
		const __m128i next = _mm_xor_si128(v, _mm_slli_si128(v, 12));
		_mm_storeu_si128(out + made, _mm_add_epi32(next, _mm_load_si128(constants + made)));
		++made;
		w16 = w12;
		w12 = w8;
		w8 = w4;
		w4 = next;
	};
	advance();
	advance();
	advance();
	advance();
	Rounds(s, wk, advance);
}

#else

template <Keystream Mode>
[[gnu::always_inline]] inline void Step(State &s, uint8_t *block)
{
	const uint32_t keystream[5] = { s.a, s.b, s.c, s.d, s.e };
	uint32_t w[80];
	uint32_t wk[80];
	for (int t = 0; t < 80; ++t) {
		if (t < 16) {
			const uint32_t stored = ReadLE32(block + 4 * t);
			w[t] = stored;
			if constexpr (Mode != Keystream::None) {
				const uint32_t flipped = stored ^ keystream[t % 5];
				WriteLE32(block + 4 * t, flipped);
				if constexpr (Mode == Keystream::Unscramble)
					w[t] = flipped;
			}
		} else {
			w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
		}
		wk[t] = w[t] + RoundConstants[t];
	}
	Rounds(s, wk);
}

#endif

template <Keystream Mode>
void Steps(uint32_t (&state)[5], uint8_t *blocks, std::size_t count)
{
	State s { state[0], state[1], state[2], state[3], state[4] };
	for (std::size_t n = 0; n < count; ++n)
		Step<Mode>(s, blocks + 64 * n);
	state[0] = s.a;
	state[1] = s.b;
	state[2] = s.c;
	state[3] = s.d;
	state[4] = s.e;
}

} // namespace

uint32_t LegacyShaRotate(uint32_t word, unsigned n)
{
	return Rotate(word, n);
}

void TransformLegacySha(LegacyShaContext &context)
{
	Steps<Keystream::None>(context.state, context.block, 1);
}

void HashLegacyShaBlock(LegacyShaContext &context, const uint8_t (&block)[64])
{
	std::memcpy(context.block, block, sizeof(context.block));
	TransformLegacySha(context);
}

void ScrambleLegacyShaBlocks(uint32_t (&state)[5], uint8_t *blocks, std::size_t count)
{
	Steps<Keystream::Scramble>(state, blocks, count);
}

void UnscrambleLegacyShaBlocks(uint32_t (&state)[5], uint8_t *blocks, std::size_t count)
{
	Steps<Keystream::Unscramble>(state, blocks, count);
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
