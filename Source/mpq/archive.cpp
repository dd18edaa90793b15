/*
 * Opens MPQ archives, finds files through hashes of their names and reads them sector by sector,
 * undoing encryption and compression. Opening locates the signature, decodes the header and loads
 * both tables into memory, where lookups then search them. A name leads to a hash slot, the slot
 * to a block entry, and the entry to a file handle with its own position, key and cached sector.
 * File handles point back to their archive, so the archive must stay open for as long as they are
 * read.
 */
#include "mpq/archive.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include <bzlib.h>
#include <zlib.h>

#include "mpq/crypto.hpp"
#include "mpq/implode.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace morvellian {

namespace {

constexpr uint8_t Signature[4] = { 'M', 'P', 'Q', 0x1A };
// The signature search gives up at this offset, 128 MiB into the file.
constexpr uint64_t SignatureSearchLimit = 0x8000000;

// Copying the bytes lets `p` have any alignment. The bytes 00 02 00 00 give 512 on either kind of
// host.
uint32_t Le32(const uint8_t *p)
{
	uint32_t v;
	std::memcpy(&v, p, 4);
	if constexpr (std::endian::native == std::endian::big)
		v = std::byteswap(v);
	return v;
}

uint16_t Le16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Turns little-endian words from the file into native ones, in place. Callers run it before
// MpqDecryptWords, which works on word values and not on bytes.
void FixWordOrder(uint32_t *words, std::size_t count)
{
	if constexpr (std::endian::native == std::endian::big) {
		for (std::size_t i = 0; i < count; ++i)
			words[i] = std::byteswap(words[i]);
	} else {
		(void)words;
		(void)count;
	}
}

/// A read that would end past the end of the file: an I/O error with the system's "I/O error" number.
MpqError ShortRead()
{
	errno = EIO;
	return MpqIoError;
}

// Gives the length that bounds table and sector reads. When it cannot be found the result is 0, so
// a non-empty table is then refused as a short read.
uint64_t FileLength(std::FILE *file)
{
#ifndef _WIN32
	struct stat st;
	if (fstat(fileno(file), &st) == 0)
		return static_cast<uint64_t>(st.st_size);
	return 0;
#else
	const long long pos = _ftelli64(file);
	_fseeki64(file, 0, SEEK_END);
	const long long end = _ftelli64(file);
	_fseeki64(file, pos, SEEK_SET);
	return end < 0 ? 0 : static_cast<uint64_t>(end);
#endif
}

/// Reads a table of count 16-byte entries and decrypts it with the key of its name.
template <typename Entry>
MpqError LoadTable(MpqArchiveHandle &archive, uint32_t offset, uint32_t count, std::string_view keyName, std::vector<Entry> &table)
{
	// Offsets in the header count from the start of the archive, which may lie further into the
	// file.
	const uint64_t start = archive.archiveOffset + offset;
	// The product needs 64 bits, as a 32-bit count times 16 can pass 2^32. The test below
	// subtracts from the file length instead of adding to the start.
	const uint64_t bytes = uint64_t { count } * 16;
	// A table that reaches past the end of the file cannot be read whole: report the short read before
	// allocating room for it.
	if (start > archive.fileLength || bytes > archive.fileLength - start)
		return ShortRead();
	try {
		table.resize(count);
	} catch (const std::bad_alloc &) {
		errno = ENOMEM;
		return MpqIoError;
	}
	if (count == 0)
		return MpqSuccess;
	if (!detail::ReadFileAt(archive.file, start, table.data(), bytes))
		return MpqIoError;
	auto *words = reinterpret_cast<uint32_t *>(table.data());
	FixWordOrder(words, count * 4);
	// The whole table is one encrypted run, four words to an entry, and its key follows from the
	// fixed table name alone.
	MpqDecryptWords(words, std::size_t { count } * 4, MpqHashString(keyName, MpqHashFileKey));
	return MpqSuccess;
}

// Builds a file handle from a block entry. `*out` is set only on success, and the unique_ptr frees
// a half-built handle on the failure paths. `name` may be null, but then an encrypted file is
// refused, since its key is derived from the name.
MpqError OpenFileByBlock(MpqArchiveHandle *archive, uint32_t blockIndex, const char *name, MpqFileHandle **out)
{
	if (blockIndex >= archive->blockTableCount)
		return MpqInvalidArgument;
	const MpqBlockEntry &block = archive->blockTable[blockIndex];
	if ((block.flags & MpqFileExists) == 0)
		return MpqFileNotFound;
	const bool encrypted = (block.flags & MpqFileEncrypted) != 0;
	if (encrypted && name == nullptr)
		return MpqNeedFileName;

	std::unique_ptr<MpqFileHandle> file(new (std::nothrow) MpqFileHandle);
	if (!file)
		return MpqOutOfMemory;
	file->archive = archive;
	file->blockIndex = blockIndex;
	file->block = block;
	// Other keys derive from this one: the sector offset table uses key - 1 and sector i uses key
	// + i.
	file->key = encrypted ? MpqFileKey(name, block.offset, block.fileSize, (block.flags & MpqFileKeyAdjusted) != 0) : 0;
	file->sectorSize = archive->sectorSize;
	// An empty file gets no buffer and no offset table. MpqReadFile never reaches for them,
	// because position 0 is already the end.
	if (block.fileSize == 0) {
		*out = file.release();
		return MpqSuccess;
	}
	const bool singleUnit = (block.flags & MpqFileSingleUnit) != 0;
	const bool packed = (block.flags & (MpqFileImplode | MpqFileCompress)) != 0;
	if (singleUnit) {
		file->sectorCount = 1;
		// With a sector at least as long as the file, each position inside it divides to sector 0,
		// so reading needs no special case.
		file->sectorSize = std::max(file->sectorSize, block.fileSize);
	} else {
		// Rounds up, so a short last sector counts: 10000 bytes in sectors of 4096 give 14095 /
		// 4096 = 3. The sum is made in 64 bits because a size near 4 GiB would wrap.
		file->sectorCount = static_cast<uint32_t>((uint64_t { block.fileSize } + file->sectorSize - 1) / file->sectorSize);
	}
	// The buffer never holds more than one sector of this file.
	const uint32_t bufferSize = std::min(file->sectorSize, block.fileSize);
	file->sectorBuffer.reset(new (std::nothrow) uint8_t[bufferSize]);
	if (!file->sectorBuffer)
		return MpqOutOfMemory;
	// Packed sectors differ in stored size, so a table of offsets comes before them. It has one
	// entry more than there are sectors, which lets sector i span entries i to i + 1 even for the
	// last one.
	if (packed && !singleUnit) {
		const uint64_t entries = uint64_t { file->sectorCount } + 1;
		const uint64_t start = archive->archiveOffset + block.offset;
		if (start > archive->fileLength || entries * 4 > archive->fileLength - start)
			return ShortRead();
		file->sectorOffsets.reset(new (std::nothrow) uint32_t[entries]);
		if (!file->sectorOffsets)
			return MpqOutOfMemory;
		if (!detail::ReadFileAt(archive->file, start, file->sectorOffsets.get(), entries * 4))
			return MpqIoError;
		FixWordOrder(file->sectorOffsets.get(), entries);
		if (encrypted)
			MpqDecryptWords(file->sectorOffsets.get(), entries, file->key - 1);
		// The first sector starts right behind the table, so three sectors need four offsets and
		// the first must be 16. Damaged data or a wrong key shows up here, before any sector is
		// read.
		if (file->sectorOffsets[0] != entries * 4)
			return MpqCorrupt;
	}
	*out = file.release();
	return MpqSuccess;
}

// Makes room for n packed bytes and keeps the buffer for later sectors. Old contents are dropped
// on growth, so call it before reading into scratch. After a failed allocation the capacity is 0,
// which makes the next call try again.
bool GrowScratch(MpqFileHandle &file, std::size_t n)
{
	if (file.scratchCapacity >= n)
		return true;
	file.scratch.reset(new (std::nothrow) uint8_t[n]);
	file.scratchCapacity = file.scratch ? n : 0;
	return file.scratch != nullptr;
}

/// Decodes one stored sector of n bytes (shorter than L) into dest.
MpqError DecodeSector(const MpqFileHandle &file, uint8_t *stored, uint32_t n, uint8_t *dest, uint32_t L)
{
	// An imploded file has no method byte: the stream starts at the first stored byte. Otherwise
	// that byte is a mask of methods and the data follows it.
	if ((file.block.flags & MpqFileImplode) != 0) {
		std::size_t produced = L;
		if (PkExplode(stored, n, dest, &produced) != PkSuccess)
			return MpqDecompressionFailed;
		// A sector that decodes to fewer bytes than its length would leave the rest undefined.
		return produced == L ? MpqSuccess : MpqCorrupt;
	}
	if (n < 1)
		return MpqCorrupt;
	const uint8_t mask = stored[0];
	const uint8_t *data = stored + 1;
	const uint32_t dataLength = n - 1;
	bool decoded = false;
	if ((mask & 0x08) != 0) {
		// `produced` goes in as the room in dest and comes back as the bytes written. The zlib and
		// bzip2 branches use theirs the same way, so output is held to L bytes and a shorter
		// result is refused.
		std::size_t produced = L;
		if (PkExplode(data, dataLength, dest, &produced) != PkSuccess)
			return MpqDecompressionFailed;
		if (produced != L)
			return MpqCorrupt;
		decoded = true;
	}
	if ((mask & 0x02) != 0) {
		uLongf produced = L;
		if (uncompress(dest, &produced, data, dataLength) != Z_OK)
			return MpqDecompressionFailed;
		if (produced != L)
			return MpqCorrupt;
		decoded = true;
	}
	if ((mask & 0x10) != 0) {
		unsigned int produced = L;
		if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(dest), &produced,
		        const_cast<char *>(reinterpret_cast<const char *>(data)), dataLength, 0, 0)
		    != BZ_OK)
			return MpqDecompressionFailed;
		if (produced != L)
			return MpqCorrupt;
		decoded = true;
	}
	// Any other bit refuses the sector, even when a decoder above has already filled dest, so dest
	// is meaningful only on success.
	if ((mask & (0x01 | 0x04 | 0x20 | 0x40 | 0x80)) != 0)
		return MpqUnsupportedCompression;
	// A mask that names no method leaves nothing decoded.
	return decoded ? MpqSuccess : MpqUnsupportedCompression;
}

/// Loads sector i into dest (room for L bytes).
MpqError LoadSectorInto(MpqFileHandle &file, uint32_t i, uint8_t *dest, uint32_t L)
{
	const MpqArchiveHandle &archive = *file.archive;
	const bool packed = (file.block.flags & (MpqFileImplode | MpqFileCompress)) != 0;
	const bool encrypted = (file.block.flags & MpqFileEncrypted) != 0;
	const uint64_t dataStart = archive.archiveOffset + file.block.offset;
	// Unpacked sectors lie back to back, so the index alone gives the place. For a packed file
	// this value is replaced below from the offset table.
	uint64_t readAt = dataStart + uint64_t { i } * file.sectorSize;
	if (packed) {
		if (!file.sectorOffsets)
			return MpqCorrupt;
		const uint32_t s = file.sectorOffsets[i];
		const uint32_t e = file.sectorOffsets[i + 1];
		if (e < s)
			return MpqCorrupt;
		// Equal offsets mean that no bytes are stored for this sector, and it reads as zeros.
		if (e == s) {
			std::memset(dest, 0, L);
			return MpqSuccess;
		}
		const uint32_t n = e - s;
		readAt = dataStart + s;
		if (readAt > archive.fileLength || n > archive.fileLength - readAt)
			return ShortRead();
		// A stored size equal to the sector's length marks a sector kept uncompressed, with no
		// method byte. A 4096-byte sector stored in 4096 bytes falls through to the direct read
		// below, while one stored in 1500 goes through scratch and DecodeSector.
		if (n != L) {
			if (!GrowScratch(file, n))
				return MpqOutOfMemory;
			if (!detail::ReadFileAt(archive.file, readAt, file.scratch.get(), n))
				return MpqIoError;
			// Decryption must precede decoding, as the method byte is encrypted along with the
			// data. The index in the key makes the result depend on passing the right sector
			// number.
			if (encrypted)
				MpqDecryptBytes(file.scratch.get(), n, file.key + i);
			return DecodeSector(file, file.scratch.get(), n, dest, L);
		}
	}
	if (!detail::ReadFileAt(archive.file, readAt, dest, L))
		return MpqIoError;
	if (encrypted)
		MpqDecryptBytes(dest, L, file.key + i);
	return MpqSuccess;
}

// Gives the decoded length of sector i, which must start inside the file or the subtraction wraps.
// For 10000 bytes in sectors of 4096, sectors 0 and 1 have 4096 and sector 2 has 10000 - 8192 =
// 1808.
uint32_t SectorLength(const MpqFileHandle &file, uint32_t i)
{
	const uint64_t start = uint64_t { i } * file.sectorSize;
	return static_cast<uint32_t>(std::min<uint64_t>(file.block.fileSize - start, file.sectorSize));
}

// Keeps the last loaded sector in the handle, so a run of small reads within one sector decodes it
// once.
MpqError LoadSector(MpqFileHandle &file, uint32_t i)
{
	if (file.cachedSector == i)
		return MpqSuccess;
	// The buffer is about to be overwritten. Dropping the mark first keeps a failed load from
	// leaving half-written bytes that a later call would take for the old sector.
	file.cachedSector = -1;
	const uint32_t L = SectorLength(file, i);
	MpqError err = LoadSectorInto(file, i, file.sectorBuffer.get(), L);
	if (err != MpqSuccess)
		return err;
	file.cachedSector = i;
	file.cachedLength = L;
	return MpqSuccess;
}

} // namespace

namespace detail {

// Delivers exactly n bytes or fails. `pread` may return fewer than asked, so the loop continues
// from where it stopped. The offset is passed with each call, so the stream's own position neither
// matters nor moves.
bool ReadFileAt(std::FILE *file, uint64_t offset, void *buffer, std::size_t n)
{
#ifndef _WIN32
	auto *dst = static_cast<uint8_t *>(buffer);
	const int fd = fileno(file);
	while (n > 0) {
		const ssize_t got = pread(fd, dst, n, static_cast<off_t>(offset));
		if (got < 0)
			return false;
		if (got == 0) {
			errno = EIO; // end of file before the bytes the format promises
			return false;
		}
		dst += got;
		offset += static_cast<uint64_t>(got);
		n -= static_cast<std::size_t>(got);
	}
	return true;
#else
	// This branch moves the stream's position, so each read has to seek first.
	if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0)
		return false;
	return std::fread(buffer, 1, n, file) == n;
#endif
}

std::FILE *OpenFileUtf8Path(const char *path, const char *mode)
{
	// POSIX paths are byte strings: the UTF-8 text is the path.
	return std::fopen(path, mode);
}

} // namespace detail

// Takes a plain integer, so a value outside the enum still gets a text. The strings are literals
// and must not be freed.
const char *MpqErrorString(int32_t code)
{
	switch (code) {
	case MpqSuccess: return "success";
	case MpqInvalidArgument: return "invalid argument";
	case MpqOutOfMemory: return "out of memory";
	case MpqIoError: return "I/O error";
	case MpqNoSignature: return "not a valid MPQ archive (signature not found)";
	case MpqUnsupportedVersion: return "unsupported MPQ format version";
	case MpqCorrupt: return "corrupt archive data";
	case MpqFileNotFound: return "file not found";
	case MpqBadHashIndex: return "invalid hash table index";
	case MpqNeedFileName: return "file is encrypted but no filename was provided for key derivation";
	case MpqUnsupportedCompression: return "unsupported or unavailable compression method";
	case MpqDecompressionFailed: return "decompression failed";
	case MpqBufferTooSmall: return "destination buffer too small";
	case MpqWriterTableFull: return "writer hash table is full";
	case MpqNoPath: return "archive has no known filesystem path";
	default: return "unknown error";
	}
}

// Opens an archive by path and stores the path in the handle, which is what lets MpqReopenArchive
// work on it later.
MpqError MpqOpenArchive(const char *path, MpqArchiveHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (path == nullptr)
		return MpqInvalidArgument;
	std::FILE *file = detail::OpenFileUtf8Path(path, "rb");
	if (file == nullptr)
		return MpqIoError;
	// Passing true hands the stream over. A failed open closes it there, so it must not be closed
	// again here.
	MpqError err = MpqOpenArchiveFile(file, true, out);
	if (err == MpqSuccess) {
		try {
			(*out)->path = std::string(path);
		} catch (const std::bad_alloc &) {
			// The archive is fully open by now, so this has to release both the stream and the
			// handle.
			CloseMpqStream(*out);
			*out = nullptr;
			return MpqOutOfMemory;
		}
	}
	return err;
}

MpqError MpqOpenArchiveFile(std::FILE *file, bool ownsFile, MpqArchiveHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (file == nullptr)
		return MpqInvalidArgument;
	// Failures from here on leave through this helper, so an owned stream is closed once and a
	// borrowed one is left to the caller.
	auto fail = [&](MpqError err) {
		if (ownsFile)
			std::fclose(file);
		return err;
	};
	std::unique_ptr<MpqArchiveHandle> archive(new (std::nothrow) MpqArchiveHandle);
	if (!archive)
		return fail(MpqOutOfMemory);
	archive->file = file;
	archive->fileLength = FileLength(file);

	bool found = false;
	// An archive may follow other data but has to start at a multiple of 512. The first match
	// wins. A failed probe, such as one at the end of the file, ends the search as "no signature".
	for (uint64_t offset = 0; offset < SignatureSearchLimit; offset += 512) {
		uint8_t probe[4];
		if (!detail::ReadFileAt(file, offset, probe, 4))
			break;
		if (std::memcmp(probe, Signature, 4) == 0) {
			archive->archiveOffset = offset;
			found = true;
			break;
		}
	}
	if (!found)
		return fail(MpqNoSignature);

	uint8_t header[32];
	// With a signature present but fewer than 32 bytes behind its start, the result is corrupt
	// data and not an I/O error.
	if (!detail::ReadFileAt(file, archive->archiveOffset, header, sizeof(header)))
		return fail(MpqCorrupt);
	archive->headerSize = Le32(header + 4);
	archive->archiveSize = Le32(header + 8);
	archive->formatVersion = Le16(header + 12);
	archive->sectorSizeShift = Le16(header + 14);
	archive->hashTableOffset = Le32(header + 16);
	archive->blockTableOffset = Le32(header + 20);
	archive->hashTableCount = Le32(header + 24);
	archive->blockTableCount = Le32(header + 28);
	if (archive->formatVersion != 0)
		return fail(MpqUnsupportedVersion);
	// A shift that makes the sector size overflow 32 bits would give sectors of size 0.
	const uint64_t sectorSize = uint64_t { 512 } << (archive->sectorSizeShift & 31);
	// A shift of 3 gives sectors of 4096 bytes. The largest accepted result is 2^31, from a shift
	// of 22; a shift of 23 gives 2^32 and is refused.
	if (sectorSize > 0xFFFFFFFFU)
		return fail(MpqCorrupt);
	archive->sectorSize = static_cast<uint32_t>(sectorSize);

	if (MpqError err = LoadTable(*archive, archive->hashTableOffset, archive->hashTableCount, "(hash table)", archive->hashTable); err != MpqSuccess)
		return fail(err);
	if (MpqError err = LoadTable(*archive, archive->blockTableOffset, archive->blockTableCount, "(block table)", archive->blockTable); err != MpqSuccess)
		return fail(err);
	// Ownership moves to the handle only now that nothing can fail. From here CloseMpqStream
	// closes the stream, where `fail` did before.
	archive->ownsFile = ownsFile;
	*out = archive.release();
	return MpqSuccess;
}

// Opens the same path again as a separate handle with its own stream and tables, to be closed on
// its own. An archive opened from a stream has no path and gives MpqNoPath.
MpqError MpqReopenArchive(const MpqArchiveHandle *archive, MpqArchiveHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (archive == nullptr)
		return MpqInvalidArgument;
	if (!archive->path)
		return MpqNoPath;
	return MpqOpenArchive(archive->path->c_str(), out);
}

// Closes the stream only when the handle owns it, then frees the handle. Null is ignored.
void CloseMpqStream(MpqArchiveHandle *archive)
{
	if (archive == nullptr)
		return;
	if (archive->ownsFile && archive->file != nullptr)
		std::fclose(archive->file);
	delete archive;
}

// Returns the hash slot of a name, or MpqEmptySlot when there is none. One hash picks the starting
// slot and two more identify the entry, since names themselves are not compared. The test for a
// count of 0 also guards the remainder below.
uint32_t MpqGetHashIndex(const MpqArchiveHandle *archive, const char *name)
{
	if (archive == nullptr || name == nullptr || archive->hashTableCount == 0)
		return MpqEmptySlot;
	const std::string_view n(name);
	const uint32_t count = archive->hashTableCount;
	const uint32_t start = MpqHashString(n, MpqHashTableOffset) % count;
	const uint32_t a = MpqHashString(n, MpqHashNameA);
	const uint32_t b = MpqHashString(n, MpqHashNameB);
	uint32_t slot = start;
	do {
		const MpqHashEntry &entry = archive->hashTable[slot];
		// A slot that was never used ends the chain: the name would have been placed here at the
		// latest. A deleted slot does not, because entries placed after it may still follow.
		if (entry.blockIndex == MpqEmptySlot)
			return MpqEmptySlot;
		// A returned slot has a block index inside the block table, so callers index that table
		// without checking again. A match that points outside it counts as not found.
		if (entry.blockIndex != MpqDeletedSlot && entry.hashA == a && entry.hashB == b)
			return entry.blockIndex < archive->blockTableCount ? slot : MpqEmptySlot;
		// Probing wraps around: in a table of 16, slot 15 is followed by 0. Coming back to the
		// start ends the search in a table without empty slots.
		slot = (slot + 1) % count;
	} while (slot != start);
	return MpqEmptySlot;
}

bool MpqHasFile(const MpqArchiveHandle *archive, const char *name)
{
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return false;
	// A slot alone is not enough, as its block entry may lack the exists flag.
	return (archive->blockTable[archive->hashTable[slot].blockIndex].flags & MpqFileExists) != 0;
}

// Answers from the tables in memory, without opening the file or needing its key.
MpqError MpqGetFileSizeByName(const MpqArchiveHandle *archive, const char *name, uint32_t *size)
{
	if (size == nullptr)
		return MpqInvalidArgument;
	*size = 0;
	if (archive == nullptr || name == nullptr)
		return MpqInvalidArgument;
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return MpqFileNotFound;
	const MpqBlockEntry &block = archive->blockTable[archive->hashTable[slot].blockIndex];
	if ((block.flags & MpqFileExists) == 0)
		return MpqFileNotFound;
	*size = block.fileSize;
	return MpqSuccess;
}

namespace {

// The block entry that a hash-table slot names, checked against both tables.
MpqError BlockIndexOfSlot(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *blockIndex)
{
	if (slot >= archive->hashTableCount)
		return MpqBadHashIndex;
	*blockIndex = archive->hashTable[slot].blockIndex;
	// A slot given by the caller has not been through MpqGetHashIndex, so its block index must be
	// checked before use.
	if (*blockIndex >= archive->blockTableCount)
		return MpqCorrupt;
	return MpqSuccess;
}

} // namespace

MpqError MpqGetFileSizeByHashIndex(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *size)
{
	if (size == nullptr)
		return MpqInvalidArgument;
	*size = 0;
	if (archive == nullptr)
		return MpqInvalidArgument;
	uint32_t blockIndex;
	if (const MpqError error = BlockIndexOfSlot(archive, slot, &blockIndex); error != MpqSuccess)
		return error;
	const MpqBlockEntry &block = archive->blockTable[blockIndex];
	if ((block.flags & MpqFileExists) == 0)
		return MpqFileNotFound;
	*size = block.fileSize;
	return MpqSuccess;
}

MpqError MpqOpenFileByName(MpqArchiveHandle *archive, const char *name, MpqFileHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (archive == nullptr || name == nullptr)
		return MpqInvalidArgument;
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return MpqFileNotFound;
	return OpenFileByBlock(archive, archive->hashTable[slot].blockIndex, name, out);
}

MpqError MpqOpenFileByHashIndex(MpqArchiveHandle *archive, uint32_t slot, MpqFileHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (archive == nullptr)
		return MpqInvalidArgument;
	uint32_t blockIndex;
	if (const MpqError error = BlockIndexOfSlot(archive, slot, &blockIndex); error != MpqSuccess)
		return error;
	// No name is known here, so an encrypted file ends in MpqNeedFileName.
	return OpenFileByBlock(archive, blockIndex, nullptr, out);
}

// Copies up to `capacity` bytes from the current position and moves it on by `*count`. Success
// with a count of 0 means the end of the file, or a capacity of 0.
MpqError MpqReadFile(MpqFileHandle *file, void *buffer, std::size_t capacity, std::size_t *count)
{
	if (count == nullptr)
		return MpqInvalidArgument;
	*count = 0;
	if (file == nullptr || (buffer == nullptr && capacity != 0))
		return MpqInvalidArgument;
	const uint64_t size = file->block.fileSize;
	if (file->position >= size)
		return MpqSuccess;
	std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(capacity, size - file->position));
	auto *dst = static_cast<uint8_t *>(buffer);
	std::size_t done = 0;
	while (done < want) {
		const auto sector = static_cast<uint32_t>(file->position / file->sectorSize);
		const auto inSector = static_cast<uint32_t>(file->position % file->sectorSize);
		const uint32_t L = SectorLength(*file, sector);
		MpqError err;
		std::size_t take;
		// With sectors of 4096, reading 5000 bytes from position 4000 of a 10000-byte file takes
		// 96 bytes of sector 0 through the cache, sector 1 whole into the caller's buffer, and 808
		// bytes of sector 2 through the cache. A sector already cached is copied, not decoded
		// again.
		if (inSector == 0 && want - done >= L && file->cachedSector != sector) {
			// A whole sector the caller wants: decode it straight into the caller's buffer.
			err = LoadSectorInto(*file, sector, dst + done, L);
			take = L;
		} else {
			err = LoadSector(*file, sector);
			take = std::min<std::size_t>(file->cachedLength - inSector, want - done);
			if (err == MpqSuccess)
				std::memcpy(dst + done, file->sectorBuffer.get() + inSector, take);
		}
		// An error after some bytes were delivered is held back, and the short count reports what
		// arrived. The position stays at the failed sector, so the next read meets the error with
		// nothing done and returns it.
		if (err != MpqSuccess) {
			if (done == 0)
				return err;
			break;
		}
		done += take;
		file->position += take;
	}
	*count = done;
	return MpqSuccess;
}

// Moves the position relative to the start (0), the current position (1) or the end (2). In a file
// of 100 bytes, offset -30 from the end gives 70. `position` may be null.
MpqError MpqSeekFile(MpqFileHandle *file, int64_t offset, int origin, uint64_t *position)
{
	if (position != nullptr)
		*position = 0;
	if (file == nullptr)
		return MpqInvalidArgument;
	const int64_t size = file->block.fileSize;
	int64_t base;
	switch (origin) {
	case 0: base = 0; break;
	case 1: base = static_cast<int64_t>(file->position); break;
	case 2: base = size; break;
	default: return MpqInvalidArgument;
	}
	int64_t target;
	// An offset too large for the sum lands at the end of the file, as does any other target past
	// it.
	if (__builtin_add_overflow(base, offset, &target))
		target = offset < 0 ? 0 : size;
	// Out-of-range targets are clamped and not refused, so the stored position stays within 0 and
	// the size, which the reading code relies on.
	target = std::clamp<int64_t>(target, 0, size);
	file->position = static_cast<uint64_t>(target);
	if (position != nullptr)
		*position = file->position;
	return MpqSuccess;
}

MpqError MpqGetFileSize(const MpqFileHandle *file, uint32_t *size)
{
	if (size == nullptr)
		return MpqInvalidArgument;
	*size = 0;
	if (file == nullptr)
		return MpqInvalidArgument;
	*size = file->block.fileSize;
	return MpqSuccess;
}

// Frees the handle with its buffers and leaves the archive open. Null is allowed.
void MpqCloseFile(MpqFileHandle *file)
{
	delete file;
}

// Reads a named file in one call, all or nothing: `*count` stays 0 on failure, though the buffer
// may already hold some sectors. A null buffer or zero capacity is refused even for an empty file.
MpqError MpqReadWholeFile(MpqArchiveHandle *archive, const char *name, void *buffer, std::size_t capacity, std::size_t *count)
{
	if (count == nullptr)
		return MpqInvalidArgument;
	*count = 0;
	if (archive == nullptr || name == nullptr || buffer == nullptr || capacity == 0)
		return MpqInvalidArgument;
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return MpqFileNotFound;
	MpqFileHandle *file = nullptr;
	MpqError err = OpenFileByBlock(archive, archive->hashTable[slot].blockIndex, name, &file);
	if (err != MpqSuccess)
		return err;
	const uint32_t size = file->block.fileSize;
	// Checked before reading, so a buffer that is too small is left untouched.
	if (size > capacity) {
		MpqCloseFile(file);
		return MpqBufferTooSmall;
	}
	std::size_t total = 0;
	auto *dst = static_cast<uint8_t *>(buffer);
	while (total < size) {
		std::size_t got = 0;
		err = MpqReadFile(file, dst + total, size - total, &got);
		// A sector that fails after others were delivered fails the next read: report it rather
		// than a silently shortened file.
		if (err != MpqSuccess || got == 0)
			break;
		total += got;
	}
	MpqCloseFile(file);
	if (err != MpqSuccess)
		return err;
	// Reached when a read reported success but delivered nothing before the full size.
	if (total < size)
		return MpqCorrupt;
	*count = total;
	return MpqSuccess;
}

// Runs the codec on a bare stream, with no archive involved. `*outLength` is the capacity on entry
// and the produced size on return.
MpqError MpqExplode(const uint8_t *in, std::size_t inLength, uint8_t *out, std::size_t *outLength)
{
	if (in == nullptr || out == nullptr || outLength == nullptr)
		return MpqInvalidArgument;
	const PkCodecError err = PkExplode(in, inLength, out, outLength);
	if (err == PkSuccess)
		return MpqSuccess;
	return err == PkOutputTooSmall ? MpqBufferTooSmall : MpqDecompressionFailed;
}

MpqError MpqImplode(const uint8_t *in, std::size_t inLength, uint8_t *out, std::size_t *outLength, unsigned dictionaryBits)
{
	if (in == nullptr || out == nullptr || outLength == nullptr)
		return MpqInvalidArgument;
	const PkCodecError err = PkImplode(in, inLength, out, outLength, dictionaryBits);
	if (err == PkSuccess)
		return MpqSuccess;
	// Apart from a full output buffer, an encoder error is blamed on the arguments, such as
	// dictionary bits outside 4 to 6.
	return err == PkOutputTooSmall ? MpqBufferTooSmall : MpqInvalidArgument;
}

} // namespace morvellian
