#pragma once
// Writing archives.
//
// The library writer (MpqWriter*) appends file data as files are added, carries the files of an old archive
// forward byte for byte, and writes the header and both tables on close; until then the file's head is
// zeros. Added files are cut into 4096-byte sectors and imploded where that makes a sector smaller; nothing
// is encrypted. Codes are those of archives/archive.hpp.
//
// MpqArchiveWriter is the class the core uses for save archives. It writes the new archive to a staging
// file beside the target (the core's atomic file: the whole target name, the process id and a counter, so
// saves whose names differ only in extension never share one), carries the files of the existing archive
// forward when asked, and renames the staging file over the target only after a successful close. A
// crash or a failed save therefore leaves the previous archive whole at the target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archives/archive.hpp"
#include "utils/atomic_file.hpp"

namespace morvellian {

struct MpqWriterEntry {
	std::optional<std::string> name; ///< none for a carried file
	uint32_t offset = 0;
	uint32_t storedSize = 0;
	uint32_t fileSize = 0;
	uint32_t flags = 0;
	bool removed = false;
	bool carried = false;
	uint32_t hashA = 0;   ///< of a carried file
	uint32_t hashB = 0;   ///< of a carried file
	uint32_t oldSlot = 0; ///< hash-table slot of a carried file in the old archive
};

struct MpqWriterHandle {
	std::FILE *file = nullptr;
	bool ownsFile = true;
	uint32_t hashTableSize = 0;
	uint16_t sectorSizeShift = 3;
	std::vector<MpqWriterEntry> entries;
	uint32_t headSize = 0;
	uint32_t endOffset = 0;
	/// Set when files were carried from an old archive whose hash table has this one's size: carried files
	/// then keep their old slots, and every other slot the old table used is written as deleted
	/// (`heldSlots`), so that no probe chain of a carried file is cut short by a slot left empty.
	bool keepsOldSlots = false;
	std::vector<uint32_t> heldSlots;
};

/// Creates or truncates the file and reserves the head for a hash table of at least `hashTableSize`
/// entries (rounded up to a power of two, at least 4).
MpqError MpqWriterOpen(const char *path, uint32_t hashTableSize, MpqWriterHandle **out);
/// The same over a file opened for writing by the caller, who keeps it: the close writes the tables but
/// does not close the file.
MpqError MpqWriterOpenStream(std::FILE *file, uint32_t hashTableSize, MpqWriterHandle **out);
MpqError MpqWriterAddFile(MpqWriterHandle *writer, const char *name, const void *data, std::size_t length);
MpqError MpqWriterCarryForward(MpqWriterHandle *writer, const MpqArchiveHandle *old);
bool MpqWriterHasFile(const MpqWriterHandle *writer, const char *name);
MpqError MpqWriterRemoveFile(MpqWriterHandle *writer, const char *name);
MpqError MpqWriterRenameFile(MpqWriterHandle *writer, const char *oldName, const char *newName);
/// Writes the tables and the header, flushes the stream, closes an owned file and frees the handle.
/// Deleted slots that end a probe chain are written as empty.
MpqError MpqWriterClose(MpqWriterHandle *writer);

class MpqArchiveWriter {
public:
	/// Starts a new archive for `path`; with keepExisting, the files of an archive already there are carried
	/// forward. Failures are logged; the object then holds no writer.
	MpqArchiveWriter(const char *path, bool keepExisting);
	~MpqArchiveWriter();
	MpqArchiveWriter(const MpqArchiveWriter &) = delete;
	MpqArchiveWriter &operator=(const MpqArchiveWriter &) = delete;

	bool entryExists(std::string_view name) const;
	void removeEntry(std::string_view name);
	/// Removes the names the generator produces for index 0, 1, ... until it returns false.
	void removeEntries(const std::function<bool(uint8_t index, char *name512)> &generator);
	void renameEntry(std::string_view oldName, std::string_view newName);
	bool writeEntry(std::string_view name, const void *data, std::size_t length);

	/// Closes the archive and puts it in place of the target; true on success. The destructor calls it.
	bool CloseMpqWriter();

	[[nodiscard]] bool IsOpen() const { return writer_ != nullptr; }
	[[nodiscard]] const std::string &path() const { return path_; }

private:
	std::string path_;
	AtomicFile staging_;
	MpqWriterHandle *writer_ = nullptr;
};

} // namespace morvellian
