/*
 * Derives every hash, key and cipher step from one lazily built table of 0x500 words. Its first
 * four 256-entry sections serve the four hash types, and the last, at 0x400, drives the block
 * cipher. Names are folded byte by byte before hashing, so case and slash style don't change a
 * result. A file key from MpqFileKey is the kind of value the cipher loops take; they work on
 * machine-order words or on raw little-endian bytes.
 */
#include "archives/crypto.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace morvellian {

namespace {

// One seed sequence fills the table across its sections: i = 0 sets entries 0, 0x100, 0x200, 0x300
// and 0x400 before i = 1 begins, so swapping the loops would change every hash.
std::array<uint32_t, 0x500> BuildCryptTable()
{
	std::array<uint32_t, 0x500> table {};
	uint32_t seed = 0x00100001;
	for (uint32_t i = 0; i < 256; ++i) {
		for (uint32_t j = 0; j < 5; ++j) {
			seed = (seed * 125 + 3) % 0x2AAAAB;
			const uint32_t high = seed & 0xFFFF;
			seed = (seed * 125 + 3) % 0x2AAAAB;
			const uint32_t low = seed & 0xFFFF;
			table[i + 256 * j] = (high << 16) | low;
		}
	}
	return table;
}

uint32_t LoadLe32(const uint8_t *p)
{
	uint32_t v;
	std::memcpy(&v, p, 4);
	if constexpr (std::endian::native == std::endian::big)
		v = std::byteswap(v);
	return v;
}

void StoreLe32(uint8_t *p, uint32_t v)
{
	if constexpr (std::endian::native == std::endian::big)
		v = std::byteswap(v);
	std::memcpy(p, &v, 4);
}

/// A name's byte as the hashes see it: letters in upper case, "/" read as "\".
uint32_t HashedChar(char ch)
{
	// Going through uint8_t keeps a negative char from becoming a huge table index.
	uint32_t c = static_cast<uint8_t>(ch);
	if (c >= 'a' && c <= 'z')
		c -= 'a' - 'A';
	else if (c == '/')
		c = '\\';
	return c;
}

} // namespace

const uint32_t *MpqCryptTable()
{
	static const std::array<uint32_t, 0x500> table = BuildCryptTable();
	return table.data();
}

uint32_t HashMpqString(std::string_view name, uint32_t type)
{
	const uint32_t *table = MpqCryptTable();
	uint32_t seed1 = 0x7FED7FED;
	uint32_t seed2 = 0xEEEEEEEE;
	for (char ch : name) {
		const uint32_t c = HashedChar(ch);
		// seed1 must change first, because the next line mixes its new value into seed2.
		seed1 = table[type + c] ^ (seed1 + seed2);
		seed2 = c + seed1 + seed2 + (seed2 << 5) + 3;
	}
	return seed1;
}

MpqNameHashes MpqHashName(std::string_view name)
{
	const uint32_t *table = MpqCryptTable();
	uint32_t o1 = 0x7FED7FED, o2 = 0xEEEEEEEE;
	uint32_t a1 = 0x7FED7FED, a2 = 0xEEEEEEEE;
	uint32_t b1 = 0x7FED7FED, b2 = 0xEEEEEEEE;
	for (char ch : name) {
		const uint32_t c = HashedChar(ch);
		// Three independent chains: the processor overlaps their table loads.
		o1 = table[MpqHashTableOffset + c] ^ (o1 + o2);
		a1 = table[MpqHashNameA + c] ^ (a1 + a2);
		b1 = table[MpqHashNameB + c] ^ (b1 + b2);
		o2 = c + o1 + o2 + (o2 << 5) + 3;
		a2 = c + a1 + a2 + (a2 << 5) + 3;
		b2 = c + b1 + b2 + (b2 << 5) + 3;
	}
	return { o1, a1, b1 };
}

void MpqDecryptWords(uint32_t *words, std::size_t count, uint32_t key)
{
	const uint32_t *table = MpqCryptTable();
	uint32_t seed2 = 0xEEEEEEEE;
	for (std::size_t i = 0; i < count; ++i) {
		seed2 += table[0x400 + (key & 0xFF)];
		const uint32_t plain = words[i] ^ (key + seed2);
		key = ((~key << 21) + 0x11111111) | (key >> 11);
		// The recovered plain word feeds the next seed, so words can only be decrypted in order
		// from the first.
		seed2 = plain + seed2 + (seed2 << 5) + 3;
		words[i] = plain;
	}
}

void MpqEncryptWords(uint32_t *words, std::size_t count, uint32_t key)
{
	const uint32_t *table = MpqCryptTable();
	uint32_t seed2 = 0xEEEEEEEE;
	for (std::size_t i = 0; i < count; ++i) {
		seed2 += table[0x400 + (key & 0xFF)];
		// Saved before the overwrite: seed2 must absorb the plain word, as it does in decryption.
		const uint32_t plain = words[i];
		words[i] = plain ^ (key + seed2);
		key = ((~key << 21) + 0x11111111) | (key >> 11);
		seed2 = plain + seed2 + (seed2 << 5) + 3;
	}
}

void DecryptMpqBlock(uint8_t *data, std::size_t length, uint32_t key)
{
	const uint32_t *table = MpqCryptTable();
	uint32_t seed2 = 0xEEEEEEEE;
	// A length of 10 handles the words at 0 and 4 and leaves bytes 8 and 9; a length below 4
	// changes nothing.
	for (std::size_t i = 0; i + 4 <= length; i += 4) {
		seed2 += table[0x400 + (key & 0xFF)];
		const uint32_t plain = LoadLe32(data + i) ^ (key + seed2);
		key = ((~key << 21) + 0x11111111) | (key >> 11);
		seed2 = plain + seed2 + (seed2 << 5) + 3;
		StoreLe32(data + i, plain);
	}
}

uint32_t MpqFileKey(std::string_view name, uint32_t blockOffset, uint32_t fileSize, bool adjusted)
{
	if (std::size_t slash = name.rfind('\\'); slash != std::string_view::npos)
		name.remove_prefix(slash + 1);
	// The second cut handles mixed separators: "a\b/c" becomes "b/c", then "c".
	if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
		name.remove_prefix(slash + 1);
	uint32_t key = HashMpqString(name, MpqHashFileKey);
	if (adjusted)
		key = (key + blockOffset) ^ fileSize;
	return key;
}

} // namespace morvellian
