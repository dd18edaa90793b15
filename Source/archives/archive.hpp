#pragma once
// The archive library: reading archives of format version 0 through plain handles and integer error codes.
//
// Files are stored whole or in sectors, optionally encrypted with their name's key, with per-sector PKWARE
// implode, zlib or bzip2 compression. Every operation returns an MpqError (0 = success), clears its
// out-parameters first and never logs. Handles own their buffers; close them with CloseMpqStream and
// MpqCloseFile. A handle is used by one thread; another thread reopens the archive with MpqReopenArchive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archives/crypto.hpp"

namespace morvellian {

enum MpqError : int32_t {
	MpqSuccess = 0,
	MpqInvalidArgument = 1,
	MpqOutOfMemory = 2,
	MpqIoError = 3,
	MpqNoSignature = 4,
	MpqUnsupportedVersion = 5,
	MpqCorrupt = 6,
	MpqFileNotFound = 7,
	MpqBadHashIndex = 8,
	MpqNeedFileName = 9,
	MpqUnsupportedCompression = 10,
	MpqDecompressionFailed = 11,
	MpqBufferTooSmall = 12,
	MpqWriterTableFull = 13,
	MpqNoPath = 14,
};

/// The text of an error code; "unknown error" for codes outside 0 to 14.
const char *MpqErrorString(int32_t code);

enum MpqFileFlags : uint32_t {
	MpqFileImplode = 0x00000100,
	MpqFileCompress = 0x00000200,
	MpqFileEncrypted = 0x00010000,
	MpqFileKeyAdjusted = 0x00020000,
	MpqFileSingleUnit = 0x01000000,
	MpqFileExists = 0x80000000,
};

inline constexpr uint32_t MpqEmptySlot = 0xFFFFFFFF;
inline constexpr uint32_t MpqDeletedSlot = 0xFFFFFFFE;

struct MpqHashEntry {
	uint32_t hashA;
	uint32_t hashB;
	uint32_t locale;
	uint32_t blockIndex;
};

struct MpqBlockEntry {
	uint32_t offset;
	uint32_t storedSize;
	uint32_t fileSize;
	uint32_t flags;
};

struct MpqArchiveHandle {
	std::FILE *file = nullptr;
	bool ownsFile = false;
	uint64_t fileLength = 0; ///< length of the underlying file, bounds every read
	uint64_t archiveOffset = 0;
	uint32_t headerSize = 0;
	uint32_t archiveSize = 0;
	uint16_t formatVersion = 0;
	uint16_t sectorSizeShift = 0;
	uint32_t hashTableOffset = 0;
	uint32_t blockTableOffset = 0;
	uint32_t hashTableCount = 0;
	uint32_t blockTableCount = 0;
	uint32_t sectorSize = 0;
	std::vector<MpqHashEntry> hashTable;
	std::vector<MpqBlockEntry> blockTable;
	std::optional<std::string> path;
	/// Opened by MpqOpenSequelArchive: name lookups prefer locale 0, and packed single-unit files are read.
	bool sequelRules = false;
};

/// An open file. Opening reads nothing: a packed file's sector table is read by the first read, and the
/// buffer for a sector read in part is allocated by the first such read.
struct MpqFileHandle {
	MpqArchiveHandle *archive = nullptr;
	uint32_t blockIndex = 0;
	MpqBlockEntry block {};
	uint32_t sectorSize = 0;
	uint32_t sectorCount = 0;
	std::unique_ptr<uint32_t[]> sectorOffsets; ///< set once the sector table was read and checked
	uint32_t key = 0;
	std::unique_ptr<uint8_t[]> sectorBuffer;
	int64_t cachedSector = -1;
	uint32_t cachedLength = 0;
	uint64_t position = 0;
};

MpqError MpqOpenArchive(const char *path, MpqArchiveHandle **out);
MpqError MpqOpenArchiveFile(std::FILE *file, bool ownsFile, MpqArchiveHandle **out);
MpqError MpqReopenArchive(const MpqArchiveHandle *archive, MpqArchiveHandle **out);
/// Opens an archive of the sequel's: the header is searched every 512 bytes below 64 MiB, directly or
/// through a user-data header ("MPQ" 0x1B, whose word at offset 8 is the header's distance from it); the
/// format version is not checked, the sector-size shift must be at most 20, the hash-table count a power of
/// two and both counts at most 0x100000. Lookups by name take the locale-0 copy of a file stored in several
/// locales, and packed files stored as a single unit are read.
MpqError MpqOpenSequelArchive(const char *path, MpqArchiveHandle **out);
void CloseMpqStream(MpqArchiveHandle *archive);

/// The hash-table slot of the name, or 0xFFFFFFFF. A miss ends at the first empty slot of the name's chain.
uint32_t MpqGetHashIndex(const MpqArchiveHandle *archive, const char *name);
/// The same for a name hashed with MpqHashName (see crypto.hpp). In an archive opened with the sequel's
/// rules this is MpqGetHashIndexOfLocale with locale 0.
uint32_t MpqGetHashIndexOfHashes(const MpqArchiveHandle *archive, const MpqNameHashes &hashes);
/// The slot of the name's copy in `locale`, else of its first copy in another locale; only slots whose
/// block exists count. The probe ends at an empty slot or back at its start.
uint32_t MpqGetHashIndexOfLocale(const MpqArchiveHandle *archive, const MpqNameHashes &hashes, uint16_t locale);
bool MpqHasFile(const MpqArchiveHandle *archive, const char *name);
MpqError MpqGetFileSizeByName(const MpqArchiveHandle *archive, const char *name, uint32_t *size);
/// As MpqGetFileSizeByName, refusing as MpqCorrupt a declared size that the archive file cannot hold: a
/// file kept as it is cannot be longer than the bytes from its data to the end of the file, and a packed
/// file in sectors cannot have more sectors than sector-table entries fit there. A packed file stored as
/// one unit is not bounded here. For callers that allocate the declared size before reading.
MpqError MpqGetCheckedFileSizeByName(const MpqArchiveHandle *archive, const char *name, uint32_t *size);
MpqError MpqGetFileSizeByHashIndex(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *size);
/// As MpqGetFileSizeByHashIndex, with the checks of MpqGetCheckedFileSizeByName.
MpqError MpqGetCheckedFileSizeByHashIndex(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *size);

MpqError MpqOpenFileByName(MpqArchiveHandle *archive, const char *name, MpqFileHandle **out);
/// Opens without a name: an encrypted file gives MpqNeedFileName.
MpqError MpqOpenFileByHashIndex(MpqArchiveHandle *archive, uint32_t slot, MpqFileHandle **out);
MpqError MpqReadFile(MpqFileHandle *file, void *buffer, std::size_t capacity, std::size_t *count);
/// origin 0 = start, 1 = current, 2 = end; the position is clamped to 0 .. file size.
MpqError MpqSeekFile(MpqFileHandle *file, int64_t offset, int origin, uint64_t *position);
MpqError MpqGetFileSize(const MpqFileHandle *file, uint32_t *size);
void MpqCloseFile(MpqFileHandle *file);

/// Opens the file by name, reads it whole into the buffer and closes it.
MpqError MpqReadWholeFile(MpqArchiveHandle *archive, const char *name, void *buffer, std::size_t capacity, std::size_t *count);

/// The codec offered to the rest of the core. `*outLength` is the capacity on entry and the size on return.
MpqError MpqExplode(const uint8_t *in, std::size_t inLength, uint8_t *out, std::size_t *outLength);
MpqError MpqImplode(const uint8_t *in, std::size_t inLength, uint8_t *out, std::size_t *outLength, unsigned dictionaryBits);

namespace detail {
/// Reads exactly n bytes at an absolute offset of the file; false on a short read or error.
bool ReadFileAt(std::FILE *file, uint64_t offset, void *buffer, std::size_t n);
std::FILE *OpenFileUtf8Path(const char *path, const char *mode);
} // namespace detail

} // namespace morvellian
