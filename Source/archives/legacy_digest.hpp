#pragma once
// The block step of the save codec's digest: SHA-1's rounds and constants over the message schedule of
// the first SHA standard (no one-bit rotation), words read little-endian, and a rotation whose right part
// is an arithmetic shift. Saves written by the classic game can only be read and written with exactly this
// variant. The caller sets the initial state and chooses the blocks; nothing is padded here.
#include <cstddef>
#include <cstdint>

namespace morvellian {

struct LegacyShaContext {
	uint32_t state[5] = {};
	uint8_t block[64] = {};
};

/// The SHA-1 initial values.
inline constexpr uint32_t LegacyShaInitialState[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };

/// The digest's rotation: a left shift ORed with an arithmetic right shift of the 32 - n top bits.
uint32_t LegacyShaRotate(uint32_t word, unsigned n);
/// Mixes the context's block into its state; the block is left as it was.
void TransformLegacySha(LegacyShaContext &context);
/// Copies the 64 bytes into the context's block, then transforms.
void HashLegacyShaBlock(LegacyShaContext &context, const uint8_t (&block)[64]);
/// The save codec's keystream over `count` whole 64-byte blocks, in place: word k of a block is XORed with
/// word k % 5 of the state as it stands before the block, and the state absorbs the plain block. Scrambling
/// hashes the block as given before storing it XORed; unscrambling stores the XORed block and hashes that.
void ScrambleLegacyShaBlocks(uint32_t (&state)[5], uint8_t *blocks, std::size_t count);
void UnscrambleLegacyShaBlocks(uint32_t (&state)[5], uint8_t *blocks, std::size_t count);
/// h0..h4, each as a little-endian 32-bit word.
void ReadLegacyShaDigest(const LegacyShaContext &context, uint8_t (&digest)[20]);

} // namespace morvellian
