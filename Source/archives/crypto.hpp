#pragma once
// The published name hashing and table/file encryption of the archive format.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvellian {

enum MpqHashType : uint32_t {
	MpqHashTableOffset = 0x000,
	MpqHashNameA = 0x100,
	MpqHashNameB = 0x200,
	MpqHashFileKey = 0x300,
};

/// The 0x500-entry encryption table; built on first use (build it before threads open archives).
const uint32_t *MpqCryptTable();

/// hash(name, type) with letters upper-cased and "/" read as "\".
uint32_t HashMpqString(std::string_view name, uint32_t type);

/// The three hashes a hash-table lookup needs. They do not depend on the archive, so a lookup over
/// several archives computes them once.
struct MpqNameHashes {
	uint32_t offset;
	uint32_t nameA;
	uint32_t nameB;
};

/// HashMpqString of the name for MpqHashTableOffset, MpqHashNameA and MpqHashNameB, in one pass.
MpqNameHashes MpqHashName(std::string_view name);

/// Decrypts or encrypts `count` 32-bit little-endian words in place with the key.
void MpqDecryptWords(uint32_t *words, std::size_t count, uint32_t key);
void MpqEncryptWords(uint32_t *words, std::size_t count, uint32_t key);
/// The same on a byte buffer; trailing bytes of a length that is not a multiple of 4 stay as they are.
void DecryptMpqBlock(uint8_t *data, std::size_t length, uint32_t key);

/// The file key: the hash of the name's last component, adjusted by block offset and size when asked.
uint32_t MpqFileKey(std::string_view name, uint32_t blockOffset, uint32_t fileSize, bool adjusted);

} // namespace morvellian
