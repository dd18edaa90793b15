#pragma once
// Durable file primitives on platform paths (POSIX separators): the status of a path, flushing a file
// to stable storage, a rename over a target that has reached stable storage (file and folder) when it
// returns, removal that takes an absent file for done, exclusive creation and a whole-file write.
// Links are never followed at the final name. POSIX calls (open, fsync, rename, lstat).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace morvellian {

enum class PathStatus : uint8_t {
	Present,
	Absent,
	Error,
};
/// Present for a file, folder or other object; Absent when the object or a folder on the way does not
/// exist; Error for any other failure and for a symbolic link.
[[nodiscard]] PathStatus GetPathStatus(const std::string &path);

/// Opens the existing file (not a link) for writing and flushes it to stable storage.
bool FlushFileToDisk(const std::string &path);
/// Renames the staged file over the target and flushes the target's folder, so the move has reached
/// stable storage when it returns true.
bool ReplaceFileDurably(const std::string &staged, const std::string &target);
/// Removes the file; an absent one is no failure.
bool RemoveFileIfPresent(const std::string &path);
/// Creates the file anew (it must not exist; links are not followed), writes every byte, flushes it and
/// its folder.
bool CreateFileExclusively(const std::string &path, const uint8_t *bytes, std::size_t size);
/// Creates or truncates the file (not a link), writes every byte, flushes and closes it. With `mode` the
/// file has those permission bits before a byte is written (a copy of a private file stays private).
bool WriteFileWhole(const std::string &path, const uint8_t *bytes, std::size_t size, std::optional<uint32_t> mode = std::nullopt);
/// The permission bits of the regular file at the path (not a link); none for anything else.
[[nodiscard]] std::optional<uint32_t> GetFilePermissions(const std::string &path);
/// The parent folder of a platform path ("." for a bare name).
[[nodiscard]] std::string ParentFolderOf(const std::string &path);

} // namespace morvellian
