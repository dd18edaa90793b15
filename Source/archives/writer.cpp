/*
 * Builds an MPQ archive in one pass: file data is appended behind a zeroed head, and the close
 * fills that head with the header and both tables. Opening sets `endOffset` just past the head;
 * adding or carrying a file writes there and then moves it on. Removing and renaming change only
 * records in memory, so an entry's position in the list, which is also its block-table index,
 * stays fixed. The class at the end wraps these functions for one target path: it carries the old
 * archive over first and lets the staging file replace the target once the close has succeeded.
 */
#include "archives/writer.hpp"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include <SDL2/SDL_log.h>
#include <fmt/format.h>

#include "archives/crypto.hpp"
#include "archives/implode.hpp"
#include "archives/mpq_archive.hpp"

namespace morvellian {

namespace {

// The sector shift in the header has to agree: the handle's default of 3 stands for 512 << 3 =
// 4096 bytes.
constexpr uint32_t WriterSectorSize = 4096;
constexpr unsigned WriterDictionaryBits = 6;

void PutLe32(uint8_t *p, uint32_t v)
{
	p[0] = static_cast<uint8_t>(v);
	p[1] = static_cast<uint8_t>(v >> 8);
	p[2] = static_cast<uint8_t>(v >> 16);
	p[3] = static_cast<uint8_t>(v >> 24);
}

// Leaves the stream just behind the last byte written; MpqWriterAddFile and MpqWriterClose depend
// on that when they append further parts with a plain fwrite.
bool WriteAt(std::FILE *file, uint64_t offset, const void *data, std::size_t n)
{
	if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
		return false;
	return std::fwrite(data, 1, n, file) == n;
}

// A carried file has no name, only the hash pair from the old table, so it is recognised by that.
// An added or renamed file is compared by its exact name.
bool Matches(const MpqWriterEntry &entry, std::string_view name)
{
	if (entry.removed)
		return false;
	if (entry.carried)
		return entry.hashA == HashMpqString(name, MpqHashNameA) && entry.hashB == HashMpqString(name, MpqHashNameB);
	return entry.name && *entry.name == name;
}

MpqWriterEntry *FindLive(MpqWriterHandle *writer, std::string_view name)
{
	for (MpqWriterEntry &entry : writer->entries)
		if (Matches(entry, name))
			return &entry;
	return nullptr;
}

/// A carried file that is removed or renamed leaves its old slot to be written as deleted. The list has
/// room for every slot of the old table, so this never allocates.
void ReleaseOldSlot(MpqWriterHandle &writer, const MpqWriterEntry &entry)
{
	if (entry.carried && writer.keepsOldSlots)
		writer.heldSlots.push_back(entry.oldSlot);
}

std::vector<uint8_t> EncryptTable(std::vector<uint32_t> &words, std::string_view keyName)
{
	MpqEncryptWords(words.data(), words.size(), HashMpqString(keyName, MpqHashFileKey));
	std::vector<uint8_t> bytes(words.size() * 4);
	for (std::size_t i = 0; i < words.size(); ++i)
		PutLe32(bytes.data() + i * 4, words[i]);
	return bytes;
}

} // namespace

MpqError MpqWriterOpen(const char *path, uint32_t hashTableSize, MpqWriterHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (path == nullptr)
		return MpqInvalidArgument;
	std::FILE *file = detail::OpenFileUtf8Path(path, "wb");
	if (file == nullptr)
		return MpqIoError;
	const MpqError err = MpqWriterOpenStream(file, hashTableSize, out);
	if (err != MpqSuccess) {
		// A failed MpqWriterOpenStream frees its handle but leaves the file open, so it is closed
		// here.
		std::fclose(file);
		return err;
	}
	(*out)->ownsFile = true;
	return MpqSuccess;
}

// Expects the stream to stand at its start: the zeroed head is written at the current position,
// while later writes seek to absolute offsets.
MpqError MpqWriterOpenStream(std::FILE *file, uint32_t hashTableSize, MpqWriterHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (file == nullptr)
		return MpqInvalidArgument;
	// The head, (N + 1) x 32 bytes, has to fit the format's 32-bit offsets.
	constexpr uint32_t MaxHashTableSize = 0x04000000;
	if (hashTableSize > MaxHashTableSize)
		return MpqInvalidArgument;
	// Rounds up to a power of two: 0 gives 4, 5 gives 8, 2048 stays 2048. The bound tested above
	// also keeps the shift from wrapping to 0.
	uint32_t n = 4;
	while (n < hashTableSize)
		n <<= 1;
	std::unique_ptr<MpqWriterHandle> writer(new (std::nothrow) MpqWriterHandle);
	if (!writer)
		return MpqOutOfMemory;
	writer->file = file;
	writer->ownsFile = false;
	writer->hashTableSize = n;
	// A 32-byte header plus 16 bytes of block table and 16 of hash table per slot: 2048 slots take
	// 2049 * 32 = 65568 bytes.
	writer->headSize = (n + 1) * 32;
	writer->endOffset = writer->headSize;
	try {
		writer->entries.reserve(16);
		std::vector<uint8_t> zeros(writer->headSize);
		if (std::fwrite(zeros.data(), 1, zeros.size(), file) != zeros.size())
			return MpqIoError;
	} catch (const std::bad_alloc &) {
		return MpqOutOfMemory;
	}
	*out = writer.release();
	return MpqSuccess;
}

// Does not look for an entry of the same name; writeEntry removes that one first. An empty file
// writes no data and gets just an entry with both sizes 0.
MpqError MpqWriterAddFile(MpqWriterHandle *writer, const char *name, const void *data, std::size_t length)
{
	if (writer == nullptr || name == nullptr || (data == nullptr && length != 0))
		return MpqInvalidArgument;
	// Removed entries count too, as their indices are not handed out again. With 2048 slots the
	// limit is 2047 entries, so every index fits the block table.
	if (writer->entries.size() >= writer->hashTableSize - 1)
		return MpqWriterTableFull;
	if (length > 0xFFFFFFFFU - writer->endOffset)
		return MpqInvalidArgument; // offsets of the format are 32-bit
	MpqWriterEntry entry;
	try {
		entry.name = std::string(name);
		entry.offset = writer->endOffset;
		entry.fileSize = static_cast<uint32_t>(length);
		entry.flags = MpqFileExists;
		if (length > 0) {
			const auto *in = static_cast<const uint8_t *>(data);
			const auto sectorCount = static_cast<uint32_t>((length + WriterSectorSize - 1) / WriterSectorSize);
			std::vector<uint32_t> offsets(sectorCount + 1);
			std::vector<uint8_t> body;
			body.reserve(length);
			bool anySmaller = false;
			uint8_t packed[WriterSectorSize];
			// Offsets count from the start of the stored file, where this table comes first. 5000
			// bytes make 2 sectors, of 4096 and 904 bytes, and so 3 words; if the sectors pack to
			// 1000 and 500 bytes, the words are 12, 1012 and 1512, the last being the stored size.
			offsets[0] = (sectorCount + 1) * 4;
			for (uint32_t i = 0; i < sectorCount; ++i) {
				const std::size_t start = std::size_t { i } * WriterSectorSize;
				const std::size_t n = std::min<std::size_t>(WriterSectorSize, length - start);
				std::size_t packedLength = 0;
				MpqCompressSector(in + start, n, packed, &packedLength, WriterDictionaryBits);
				anySmaller = anySmaller || packedLength < n;
				body.insert(body.end(), packed, packed + packedLength);
				offsets[i + 1] = offsets[0] + static_cast<uint32_t>(body.size());
			}
			// When no sector shrank, the packed body is dropped and the input is written as it
			// came, with neither offset table nor implode flag.
			if (!anySmaller) {
				if (!WriteAt(writer->file, writer->endOffset, in, length))
					return MpqIoError;
				entry.storedSize = static_cast<uint32_t>(length);
			} else {
				std::vector<uint8_t> table(offsets.size() * 4);
				for (std::size_t i = 0; i < offsets.size(); ++i)
					PutLe32(table.data() + i * 4, offsets[i]);
				if (!WriteAt(writer->file, writer->endOffset, table.data(), table.size())
				    || std::fwrite(body.data(), 1, body.size(), writer->file) != body.size())
					return MpqIoError;
				entry.storedSize = offsets.back();
				entry.flags |= MpqFileImplode;
			}
		}
		writer->entries.push_back(std::move(entry));
	} catch (const std::bad_alloc &) {
		return MpqOutOfMemory;
	}
	// Moved on only once the entry is listed: after a failed write or allocation the next file is
	// written over the partial data.
	writer->endOffset += writer->entries.back().storedSize;
	return MpqSuccess;
}

// Walks the old hash table rather than the block table, because the name hashes and slots are
// found there. Stored bytes and flags are copied without unpacking. An error can leave some files
// already carried; the class constructor then gives up the whole new archive.
MpqError MpqWriterCarryForward(MpqWriterHandle *writer, const MpqArchiveHandle *old)
{
	if (writer == nullptr || old == nullptr)
		return MpqInvalidArgument;
	std::vector<uint8_t> buffer;
	const bool sameSize = old->hashTableCount == writer->hashTableSize;
	writer->keepsOldSlots = sameSize;
	try {
		// Room for every slot of the old table, so that recording a slot never fails.
		if (sameSize)
			writer->heldSlots.reserve(old->hashTableCount);
	} catch (const std::bad_alloc &) {
		return MpqOutOfMemory;
	}
	auto hold = [&](uint32_t slot) {
		if (sameSize)
			writer->heldSlots.push_back(slot);
	};
	for (uint32_t slot = 0; slot < old->hashTableCount; ++slot) {
		const MpqHashEntry &hash = old->hashTable[slot];
		if (hash.blockIndex == MpqEmptySlot)
			continue;
		if (hash.blockIndex == MpqDeletedSlot || hash.blockIndex >= old->blockTableCount) {
			hold(slot);
			continue;
		}
		const MpqBlockEntry &block = old->blockTable[hash.blockIndex];
		if ((block.flags & MpqFileExists) == 0) {
			hold(slot);
			continue;
		}
		// An entry already in the writer wins over an old file with the same hashes. Two old slots
		// with equal hash pairs also meet here: the lower slot is carried, the other one held.
		bool present = false;
		for (const MpqWriterEntry &entry : writer->entries) {
			if (entry.removed)
				continue;
			if (entry.carried ? (entry.hashA == hash.hashA && entry.hashB == hash.hashB)
			                  : (HashMpqString(*entry.name, MpqHashNameA) == hash.hashA && HashMpqString(*entry.name, MpqHashNameB) == hash.hashB)) {
				present = true;
				break;
			}
		}
		if (present) {
			hold(slot);
			continue;
		}
		if (writer->entries.size() >= writer->hashTableSize - 1)
			return MpqWriterTableFull;
		const uint64_t from = old->archiveOffset + block.offset;
		// The start is tested first so that `fileLength - from` cannot wrap.
		if (from > old->fileLength || block.storedSize > old->fileLength - from)
			return MpqIoError;
		if (block.storedSize > 0xFFFFFFFFU - writer->endOffset)
			return MpqIoError;
		try {
			buffer.resize(block.storedSize);
			if (block.storedSize != 0) {
				if (!detail::ReadFileAt(old->file, from, buffer.data(), block.storedSize))
					return MpqIoError;
				if (!WriteAt(writer->file, writer->endOffset, buffer.data(), block.storedSize))
					return MpqIoError;
			}
			MpqWriterEntry entry;
			entry.offset = writer->endOffset;
			entry.storedSize = block.storedSize;
			entry.fileSize = block.fileSize;
			entry.flags = block.flags;
			entry.carried = true;
			entry.hashA = hash.hashA;
			entry.hashB = hash.hashB;
			entry.oldSlot = slot;
			writer->entries.push_back(std::move(entry));
		} catch (const std::bad_alloc &) {
			return MpqOutOfMemory;
		}
		writer->endOffset += block.storedSize;
	}
	return MpqSuccess;
}

bool MpqWriterHasFile(const MpqWriterHandle *writer, const char *name)
{
	if (writer == nullptr || name == nullptr)
		return false;
	for (const MpqWriterEntry &entry : writer->entries)
		if (Matches(entry, name))
			return true;
	return false;
}

// The data stays in the archive as unused bytes and the entry stays in the list: erasing it would
// shift the block index of each entry behind it.
MpqError MpqWriterRemoveFile(MpqWriterHandle *writer, const char *name)
{
	if (writer == nullptr || name == nullptr)
		return MpqInvalidArgument;
	MpqWriterEntry *entry = FindLive(writer, name);
	if (entry == nullptr)
		return MpqFileNotFound;
	ReleaseOldSlot(*writer, *entry);
	entry->removed = true;
	return MpqSuccess;
}

MpqError MpqWriterRenameFile(MpqWriterHandle *writer, const char *oldName, const char *newName)
{
	if (writer == nullptr || oldName == nullptr || newName == nullptr)
		return MpqInvalidArgument;
	MpqWriterEntry *entry = FindLive(writer, oldName);
	if (entry == nullptr)
		return MpqFileNotFound;
	// Setting the name is the one step that can fail, so it comes first: out of memory leaves the
	// entry as it was. ReleaseOldSlot must then run before `carried` is cleared, since it tests
	// that flag.
	try {
		entry->name = std::string(newName);
	} catch (const std::bad_alloc &) {
		return MpqOutOfMemory;
	}
	ReleaseOldSlot(*writer, *entry);
	entry->carried = false;
	return MpqSuccess;
}

MpqError MpqWriterClose(MpqWriterHandle *writer)
{
	if (writer == nullptr)
		return MpqInvalidArgument;
	// The handle is freed on every path from here on, failures included, so the caller must drop
	// its pointer whatever is returned.
	std::unique_ptr<MpqWriterHandle> owned(writer);
	if (writer->file == nullptr)
		return MpqIoError;
	const uint32_t n = writer->hashTableSize;
	MpqError result = MpqSuccess;
	try {
		// Row i belongs to entry i. Rows of removed entries stay zero and so lack the exists flag.
		std::vector<uint32_t> blocks(std::size_t { n } * 4, 0);
		for (std::size_t i = 0; i < writer->entries.size(); ++i) {
			const MpqWriterEntry &e = writer->entries[i];
			if (e.removed)
				continue;
			blocks[i * 4 + 0] = e.offset;
			blocks[i * 4 + 1] = e.storedSize;
			blocks[i * 4 + 2] = e.fileSize;
			blocks[i * 4 + 3] = e.flags;
		}
		std::vector<uint32_t> hashes(std::size_t { n } * 4, 0xFFFFFFFF);
		auto blockOf = [&](uint32_t slot) { return hashes[std::size_t { slot } * 4 + 3]; };
		auto set = [&](uint32_t slot, uint32_t a, uint32_t b, uint32_t locale, uint32_t index) {
			hashes[std::size_t { slot } * 4 + 0] = a;
			hashes[std::size_t { slot } * 4 + 1] = b;
			hashes[std::size_t { slot } * 4 + 2] = locale;
			hashes[std::size_t { slot } * 4 + 3] = index;
		};
		// Slots the old table used for files not carried as they were stay in use as deleted slots, so that
		// a lookup passes over them to the carried files behind.
		if (writer->keepsOldSlots) {
			for (const uint32_t slot : writer->heldSlots)
				set(slot % n, 0xFFFFFFFF, 0xFFFFFFFF, 0, MpqDeletedSlot);
		}
		// A file goes to the first free slot from its start: empty, or deleted when `reuseDeleted` is set.
		auto place = [&](uint32_t start, uint32_t a, uint32_t b, uint32_t index, bool reuseDeleted) {
			uint32_t slot = start % n;
			for (uint32_t tried = 0; tried < n; ++tried, slot = (slot + 1) % n) {
				const uint32_t block = blockOf(slot);
				if (block == MpqEmptySlot || (reuseDeleted && block == MpqDeletedSlot)) {
					set(slot, a, b, 0, index);
					return true;
				}
			}
			return false;
		};
		bool placed = true;
		// Carried files go first, before a new file can occupy their slots. In a table of the old
		// size each finds its own slot still empty, since the held slots belonged to other files.
		for (std::size_t i = 0; i < writer->entries.size(); ++i) {
			const MpqWriterEntry &e = writer->entries[i];
			if (!e.removed && e.carried)
				placed = place(e.oldSlot, e.hashA, e.hashB, static_cast<uint32_t>(i), false) && placed;
		}
		// New and renamed files may take deleted slots, because an occupied slot lets a probe run
		// on just as a deleted one does. The call stands left of `&&` so that it runs even after
		// an earlier failure.
		for (std::size_t i = 0; i < writer->entries.size(); ++i) {
			const MpqWriterEntry &e = writer->entries[i];
			if (!e.removed && !e.carried) {
				const MpqNameHashes h = MpqHashName(*e.name);
				placed = place(h.offset, h.nameA, h.nameB, static_cast<uint32_t>(i), true) && placed;
			}
		}
		if (!placed) {
			result = MpqWriterTableFull; // not reached: a table with room for every entry always has a free slot
		} else {
			// A deleted slot followed by an empty one ends every probe that reaches it: it can be empty too.
			for (uint32_t slot = 0; slot < n; ++slot) {
				if (blockOf(slot) != MpqEmptySlot)
					continue;
				// Runs backwards and wraps from 0 to n - 1: with slots 3 and 4 deleted and 5
				// empty, 4 and then 3 become empty. It stops at the latest on coming round to
				// `slot`, which is empty itself.
				for (uint32_t before = (slot + n - 1) % n; blockOf(before) == MpqDeletedSlot; before = (before + n - 1) % n)
					set(before, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, MpqEmptySlot);
			}
			// Both tables have to be final by now: EncryptTable encrypts the words in place, so
			// `blockOf` and `set` are of no use afterwards.
			const std::vector<uint8_t> blockBytes = EncryptTable(blocks, "(block table)");
			const std::vector<uint8_t> hashBytes = EncryptTable(hashes, "(hash table)");

			uint8_t header[32] = {};
			header[0] = 'M';
			header[1] = 'P';
			header[2] = 'Q';
			header[3] = 0x1A;
			PutLe32(header + 4, 32);
			PutLe32(header + 8, writer->endOffset);
			header[12] = 0; // format version 0
			header[13] = 0;
			header[14] = static_cast<uint8_t>(writer->sectorSizeShift);
			header[15] = 0;
			// The hash table lies behind the block table, with 2048 slots at 32 + 32768 = 32800.
			// The writes below follow this order and fill the head exactly.
			PutLe32(header + 16, 32 + n * 16);
			PutLe32(header + 20, 32);
			PutLe32(header + 24, n);
			PutLe32(header + 28, n);
			// The flush brings buffered write errors out here, which matters for a caller's
			// stream, as that is not closed below.
			if (!WriteAt(writer->file, 0, header, sizeof(header))
			    || std::fwrite(blockBytes.data(), 1, blockBytes.size(), writer->file) != blockBytes.size()
			    || std::fwrite(hashBytes.data(), 1, hashBytes.size(), writer->file) != hashBytes.size()
			    || std::fflush(writer->file) != 0)
				result = MpqIoError;
		}
	} catch (const std::bad_alloc &) {
		result = MpqOutOfMemory;
	}
	if (writer->ownsFile && writer->file != nullptr && std::fclose(writer->file) != 0 && result == MpqSuccess)
		result = MpqIoError;
	writer->file = nullptr;
	return result;
}

MpqArchiveWriter::MpqArchiveWriter(const char *path, bool keepExisting)
    : path_(path)
    , staging_(path)
{
	std::error_code ec;
	const std::filesystem::path target(path_);
	if (target.has_parent_path()) {
		std::filesystem::create_directories(target.parent_path(), ec);
		if (ec)
			SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "failed to create directory %s: %s", target.parent_path().string().c_str(), ec.message().c_str());
	}
	SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "Opening %s", path_.c_str());

	// The old archive stays where it is until the new one is complete; it is only read from.
	MpqArchiveHandle *old = nullptr;
	if (keepExisting && std::filesystem::exists(target, ec)) {
		if (MpqOpenArchive(path_.c_str(), &old) != MpqSuccess)
			old = nullptr;
	}
	errno = 0;
	std::FILE *file = staging_.Open();
	// The stream stays with `staging_`, hence the stream variant. The 2048 slots allow 2047
	// entries over the writer's life, rewritten files counted each time.
	const MpqError err = file == nullptr ? MpqIoError : MpqWriterOpenStream(file, 2048, &writer_);
	if (err != MpqSuccess) {
		SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to write MPQ archive to %s: %s", path_.c_str(), MpqArchiveErrorText(err).c_str());
		writer_ = nullptr;
		staging_.Abandon();
		CloseMpqStream(old);
		return;
	}
	if (old != nullptr) {
		errno = 0;
		const MpqError carry = MpqWriterCarryForward(writer_, old);
		CloseMpqStream(old);
		if (carry != MpqSuccess) {
			SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to carry forward files from existing archive %s: %s", path_.c_str(), MpqArchiveErrorText(carry).c_str());
			// Saving on would replace the old archive with one that lacks some of its files: give up
			// this save and keep the old archive as it is.
			writer_->entries.clear();
			// Called to free the handle; the tables it writes go to the staging file, which is
			// abandoned next.
			MpqWriterClose(writer_);
			writer_ = nullptr;
			staging_.Abandon();
		}
	}
}

// A failure here can only be logged; call CloseMpqWriter() directly to learn the result. `writer_`
// is then null and this second call does nothing.
MpqArchiveWriter::~MpqArchiveWriter()
{
	CloseMpqWriter();
}

bool MpqArchiveWriter::entryExists(std::string_view name) const
{
	if (writer_ == nullptr || name.size() >= 256)
		return false;
	const std::string n(name);
	return MpqWriterHasFile(writer_, n.c_str());
}

void MpqArchiveWriter::removeEntry(std::string_view name)
{
	if (writer_ == nullptr || name.size() > 255)
		return;
	const std::string n(name);
	MpqWriterRemoveFile(writer_, n.c_str());
}

void MpqArchiveWriter::removeEntries(const std::function<bool(uint8_t index, char *name512)> &generator)
{
	char name[512];
	// The counter is wider than the index, because a uint8_t would wrap from 255 to 0 and never
	// reach the limit.
	for (unsigned index = 0; index < 256; ++index) {
		std::memset(name, 0, sizeof(name));
		if (!generator(static_cast<uint8_t>(index), name))
			break;
		// A name that fills the buffer without a null character gives 512 and is skipped, like
		// every length from 256 up.
		const std::size_t length = strnlen(name, sizeof(name));
		if (length < 256)
			removeEntry(std::string_view(name, length));
	}
}

void MpqArchiveWriter::renameEntry(std::string_view oldName, std::string_view newName)
{
	if (writer_ == nullptr || oldName.size() > 255 || newName.size() > 255)
		return;
	const std::string o(oldName);
	const std::string n(newName);
	MpqWriterRenameFile(writer_, o.c_str(), n.c_str());
}

bool MpqArchiveWriter::writeEntry(std::string_view name, const void *data, std::size_t length)
{
	if (writer_ == nullptr || name.size() >= 256)
		return false;
	const std::string n(name);
	// A new name is not found here, which is no error, so the result is ignored. If the add below
	// fails, the archive has neither the old nor the new data under this name.
	MpqWriterRemoveFile(writer_, n.c_str());
	errno = 0;
	const MpqError err = MpqWriterAddFile(writer_, n.c_str(), data, length);
	if (err != MpqSuccess) {
		SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to write file '%s' to MPQ %s: %s", n.c_str(), path_.c_str(), MpqArchiveErrorText(err).c_str());
		return false;
	}
	return true;
}

bool MpqArchiveWriter::CloseMpqWriter()
{
	if (writer_ == nullptr)
		return false;
	SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "Closing %s", path_.c_str());
	errno = 0;
	// MpqWriterClose frees the handle whether or not it succeeds, so the member is cleared first.
	// The stream is left open for `staging_` to commit or abandon.
	MpqError err = MpqWriterClose(std::exchange(writer_, nullptr));
	if (err == MpqSuccess) {
		if (!staging_.Commit())
			err = MpqIoError;
	} else {
		staging_.Abandon();
	}
	if (err != MpqSuccess) {
		SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to close MPQ archive %s: %s", path_.c_str(), MpqArchiveErrorText(err).c_str());
		return false;
	}
	return true;
}

} // namespace morvellian
