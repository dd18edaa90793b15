// Opening archives: the header search, the hash and block tables, the file I/O beneath every read, the
// error texts and the codec entry points.
#include "archives/archive.hpp"

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "archives/archive_read_helpers.hpp"
#include "archives/crypto.hpp"
#include "archives/implode.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace morvellian {

namespace {

constexpr uint8_t Signature[4] = { 'M', 'P', 'Q', 0x1A };
// 128 MiB: in steps of 512 bytes, at most 262144 offsets are probed.
constexpr uint64_t SignatureSearchLimit = 0x8000000;

// Copying with memcpy lets p have any alignment, which a cast to a word pointer would not.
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
	// Built from single bytes, so the result is the same on any host: the bytes 03 00 give 3.
	return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint64_t FileLength(std::FILE *file)
{
#ifndef _WIN32
	// fstat leaves the stream's position alone. A failure gives length 0, and LoadTable then
	// refuses every table that has entries.
	struct stat st;
	if (fstat(fileno(file), &st) == 0)
		return static_cast<uint64_t>(st.st_size);
	return 0;
#else
	// The length is found by seeking to the end, so the old position is noted first and restored
	// afterwards.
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
	// Table offsets count from the archive header, not from the start of the file; the 64-bit sum
	// does not wrap where a 32-bit one could.
	const uint64_t start = archive.archiveOffset + offset;
	const uint64_t bytes = uint64_t { count } * 16;
	// A table that reaches past the end of the file cannot be read whole: report the short read before
	// allocating room for it.
	if (start > archive.fileLength || bytes > archive.fileLength - start)
		return detail::ShortRead();
	// resize reports lack of memory by throwing; it is turned into an error code here because
	// callers expect codes, not exceptions.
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
	// Each 16-byte entry is four words. They are put into host order before decryption, which
	// works on word values rather than bytes; swapping the two steps would garble the table on a
	// big-endian host.
	auto *words = reinterpret_cast<uint32_t *>(table.data());
	detail::FixWordOrder(words, count * 4);
	MpqDecryptWords(words, std::size_t { count } * 4, HashMpqString(keyName, MpqHashFileKey));
	return MpqSuccess;
}

} // namespace

namespace detail {

bool ReadFileAt(std::FILE *file, uint64_t offset, void *buffer, std::size_t n)
{
#ifndef _WIN32
	auto *dst = static_cast<uint8_t *>(buffer);
	const int fd = fileno(file);
	// pread may deliver fewer bytes than asked, so the loop continues from where it stopped until
	// n reaches 0. It takes the offset as an argument and leaves the file position unchanged.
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
	// This branch does move the stream's position, so the seek and the read belong together.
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

void FixWordOrder(uint32_t *words, std::size_t count)
{
	// Decided at compile time: on a little-endian host the words already have the file's order and
	// stay untouched.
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

} // namespace detail

// Returns string literals, so the caller frees nothing. The parameter is a plain integer, so any
// value may be passed and unlisted ones reach the default.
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

namespace {

constexpr uint8_t UserDataSignature[4] = { 'M', 'P', 'Q', 0x1B };
constexpr uint64_t SequelSearchLimit = 0x4000000;
// At 16 bytes an entry, this limits each table to 16 MiB.
constexpr uint32_t SequelMaxEntries = 0x100000;

/// The offset of the archive header: the first "MPQ" 0x1A at a multiple of 512 below the limit, or with the
/// sequel's rules also the header that a user-data header at such an offset points to.
std::optional<uint64_t> FindHeader(std::FILE *file, bool sequel)
{
	const uint64_t limit = sequel ? SequelSearchLimit : SignatureSearchLimit;
	for (uint64_t offset = 0; offset < limit; offset += 512) {
		uint8_t probe[12];
		// The sequel's probe takes 12 bytes so that the distance word at offset 8 comes with the
		// signature. A failed read, as at the end of the file, ends the search.
		if (!detail::ReadFileAt(file, offset, probe, sequel ? 12 : 4))
			break;
		if (std::memcmp(probe, Signature, 4) == 0)
			return offset;
		if (sequel && std::memcmp(probe, UserDataSignature, 4) == 0) {
			// The distance counts from the user-data header: one at 512 with distance 1024 points
			// to 1536. The target need not be a multiple of 512; if no archive header is there,
			// the scan goes on.
			const uint64_t at = offset + Le32(probe + 8);
			uint8_t header[4];
			if (detail::ReadFileAt(file, at, header, 4) && std::memcmp(header, Signature, 4) == 0)
				return at;
		}
	}
	return std::nullopt;
}

MpqError OpenArchiveFile(std::FILE *file, bool ownsFile, bool sequel, MpqArchiveHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (file == nullptr)
		return MpqInvalidArgument;
	// Deleting the handle does not close its stream, so every failure from here on must return
	// through fail, or an owned stream would leak.
	auto fail = [&](MpqError err) {
		if (ownsFile)
			std::fclose(file);
		return err;
	};
	std::unique_ptr<MpqArchiveHandle> archive(new (std::nothrow) MpqArchiveHandle);
	if (!archive)
		return fail(MpqOutOfMemory);
	archive->file = file;
	// Must be set before the tables are loaded, since LoadTable checks their extent against it.
	archive->fileLength = FileLength(file);
	archive->sequelRules = sequel;

	const std::optional<uint64_t> found = FindHeader(file, sequel);
	if (!found)
		return fail(MpqNoSignature);
	archive->archiveOffset = *found;

	// FindHeader has already matched bytes 0 to 3, so the fields start at 4. A header cut short
	// after a valid signature counts as corrupt, not as an I/O error.
	uint8_t header[32];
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
	if (sequel) {
		// Later versions keep the first 32 bytes; what they add (high words of positions) is not read.
		const uint32_t hashes = archive->hashTableCount;
		// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
		// would pass that test and is refused separately.
		if (archive->sectorSizeShift > 20 || hashes == 0 || (hashes & (hashes - 1)) != 0 || hashes > SequelMaxEntries
		    || archive->blockTableCount > SequelMaxEntries)
			return fail(MpqCorrupt);
	} else if (archive->formatVersion != 0) {
		return fail(MpqUnsupportedVersion);
	}
	// A shift that makes the sector size overflow 32 bits would give sectors of size 0.
	const uint64_t sectorSize = uint64_t { 512 } << (archive->sectorSizeShift & 31);
	// A shift of 3 gives sectors of 4096 bytes; 22 gives 0x80000000, which still fits, and 23
	// gives 0x100000000, which is refused.
	if (sectorSize > 0xFFFFFFFFU)
		return fail(MpqCorrupt);
	archive->sectorSize = static_cast<uint32_t>(sectorSize);

	// Each table is encrypted under a fixed name of its own, so the two strings must stay exactly
	// as they are.
	if (MpqError err = LoadTable(*archive, archive->hashTableOffset, archive->hashTableCount, "(hash table)", archive->hashTable); err != MpqSuccess)
		return fail(err);
	if (MpqError err = LoadTable(*archive, archive->blockTableOffset, archive->blockTableCount, "(block table)", archive->blockTable); err != MpqSuccess)
		return fail(err);
	// Ownership of the stream passes to the handle only once nothing can fail any more; until then
	// fail is what closes it.
	archive->ownsFile = ownsFile;
	*out = archive.release();
	return MpqSuccess;
}

MpqError OpenArchivePath(const char *path, bool sequel, MpqArchiveHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (path == nullptr)
		return MpqInvalidArgument;
	std::FILE *file = detail::OpenFileUtf8Path(path, "rb");
	if (file == nullptr)
		return MpqIoError;
	// The stream is passed as owned, so a failed open has already closed it and closing it here
	// again would be an error.
	MpqError err = OpenArchiveFile(file, true, sequel, out);
	if (err == MpqSuccess) {
		// The path is kept for MpqReopenArchive. If copying it fails, the finished open is undone
		// and the out-parameter cleared, so the caller never holds a freed handle.
		try {
			(*out)->path = std::string(path);
		} catch (const std::bad_alloc &) {
			CloseMpqStream(*out);
			*out = nullptr;
			return MpqOutOfMemory;
		}
	}
	return err;
}

} // namespace

// A handle opened this way records no path, so MpqReopenArchive answers MpqNoPath for it.
MpqError MpqOpenArchiveFile(std::FILE *file, bool ownsFile, MpqArchiveHandle **out)
{
	return OpenArchiveFile(file, ownsFile, false, out);
}

MpqError MpqOpenArchive(const char *path, MpqArchiveHandle **out)
{
	return OpenArchivePath(path, false, out);
}

MpqError MpqOpenSequelArchive(const char *path, MpqArchiveHandle **out)
{
	return OpenArchivePath(path, true, out);
}

MpqError MpqReopenArchive(const MpqArchiveHandle *archive, MpqArchiveHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (archive == nullptr)
		return MpqInvalidArgument;
	if (!archive->path)
		return MpqNoPath;
	// The new handle gets its own stream and reads its own tables, sharing nothing with the old
	// one, and keeps the same header and lookup rules.
	return OpenArchivePath(archive->path->c_str(), archive->sequelRules, out);
}

// Accepts null. A stream opened with ownsFile false stays open for its owner. Open MpqFileHandles
// keep a plain pointer to the archive, so none may be read after this.
void CloseMpqStream(MpqArchiveHandle *archive)
{
	if (archive == nullptr)
		return;
	if (archive->ownsFile && archive->file != nullptr)
		std::fclose(archive->file);
	delete archive;
}

MpqError MpqExplode(const uint8_t *in, std::size_t inLength, uint8_t *out, std::size_t *outLength)
{
	if (in == nullptr || out == nullptr || outLength == nullptr)
		return MpqInvalidArgument;
	const PkCodecError err = PkExplode(in, inLength, out, outLength);
	if (err == PkSuccess)
		return MpqSuccess;
	// Only a too-small buffer is told apart, so a caller can retry with more room; other codec
	// errors become one code.
	return err == PkOutputTooSmall ? MpqBufferTooSmall : MpqDecompressionFailed;
}

MpqError MpqImplode(const uint8_t *in, std::size_t inLength, uint8_t *out, std::size_t *outLength, unsigned dictionaryBits)
{
	if (in == nullptr || out == nullptr || outLength == nullptr)
		return MpqInvalidArgument;
	const PkCodecError err = PkImplode(in, inLength, out, outLength, dictionaryBits);
	if (err == PkSuccess)
		return MpqSuccess;
	// Unlike in MpqExplode, the remaining codec errors are reported as an invalid argument.
	return err == PkOutputTooSmall ? MpqBufferTooSmall : MpqInvalidArgument;
}

} // namespace morvellian
