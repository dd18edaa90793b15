#pragma once
// Files replaced whole.
//
// The new content is written to a temporary file beside the target (the target's whole file name, then
// the process id and a counter, so targets that differ only in extension, and two processes, never share
// one), flushed to storage, and renamed over the target; the folder is flushed after the rename where the
// system allows. A failed or abandoned write removes the temporary file and leaves the old file as it was.
// Paths are UTF-8 core paths (file_util.hpp). Failures return false with errno telling why; the callers
// log them.
#include <cstdio>
#include <string>
#include <string_view>

namespace morvellian {

/// This process's id.
long CurrentProcessId();
/// Whether no process of this id runs (a live one, also another user's, counts as running; where the system
/// cannot tell, every process does).
bool IsProcessGone(long pid);
/// Flushes the stream's bytes to storage. File systems without the call count as flushed.
bool FlushFileToStorage(std::FILE *file);

class AtomicFile {
public:
	explicit AtomicFile(std::string_view target);
	/// Removes the temporary file of a write that was not committed.
	~AtomicFile();
	AtomicFile(const AtomicFile &) = delete;
	AtomicFile &operator=(const AtomicFile &) = delete;

	/// Creates the temporary file for writing ("wb"); null when it cannot be created. The file stays owned
	/// by this object: callers write and seek through it but never close it.
	std::FILE *Open();
	/// Flushes and closes the temporary file, renames it over the target and flushes the folder.
	bool Commit();
	/// Closes and removes the temporary file; the target stays as it was.
	void Abandon();

	[[nodiscard]] const std::string &TargetPath() const { return target_; }
	[[nodiscard]] const std::string &TemporaryPath() const { return temporary_; }

private:
	std::string target_;
	std::string temporary_;
	std::FILE *file_ = nullptr;
};

} // namespace morvellian
