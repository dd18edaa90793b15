#pragma once
// File operations on UTF-8 paths.
//
// Every path is a UTF-8 byte string in which the core's backslash separator stands for the platform's
// separator. Each operation checks and converts the path first (UTF-16 on Windows; on POSIX backslashes
// become slashes); a path that is empty or not valid UTF-8 is refused with the log line
// "UTF-8 -> UTF-16 conversion error code {}" and the operation's failure result. The operations log their
// own failures and return a plain result; only the listings raise the standard library's file-system error
// when stepping through a folder fails.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// True when the path names an existing file or folder.
bool FileExists(const char *path);
/// True when the path exists and is not read-only.
bool FileExistsAndIsWriteable(const char *path);
/// True when the path exists and is a folder.
bool DirectoryExists(const char *path);
/// Stores the size in bytes of the file; false when it cannot be queried.
bool GetFileSizeUtf8(const char *path, std::uintmax_t *size);
/// Opens the file like fopen with the mode ("rb", "wb" ...); null on failure.
std::FILE *OpenFileUtf8(const char *path, const char *mode);
/// Opens the file for reading ("rb") only when it is a regular file (links followed): a named pipe, a device
/// or a folder is refused without waiting on it. Null on failure, which is not logged.
std::FILE *OpenRegularFileUtf8(const char *path);
/// Opens the file `name`, a relative path, beneath the folder `root` for reading ("rb"); null when there
/// is none. For names from data files and mods: a name that is absolute or climbs with "..", a link on the
/// way (POSIX), and anything but a regular file are refused. Failures are not logged.
std::FILE *OpenFileBeneathUtf8(std::string_view root, std::string_view name);
/// Copies a file, replacing an existing target; a failure is logged.
void CopyFileUtf8(const char *from, const char *to);
/// Moves or renames; does nothing when the target exists. Failures are not reported.
void RenameFileUtf8(const char *from, const char *to);
/// Deletes the file; the outcome is not reported.
void RemoveFileUtf8(const char *path);
/// Creates the folder and every missing parent; an existing folder is no error. Failures are logged.
void CreateDirectoriesUtf8(const char *path);
/// Names of the sub-folders of the folder, one level deep, in the platform's order; empty when it cannot be opened.
std::vector<std::string> ListDirectoriesUtf8(const char *path);
/// Names of the regular files of the folder, one level deep, in the platform's order; empty when it cannot be opened.
std::vector<std::string> ListFilesUtf8(const char *path);
/// The parent part of a backslash-separated path: "a\\b\\c" gives "a\\b", "a" gives ".".
std::string_view Dirname(std::string_view path);

/// The path in the form that the C library's and SDL's file calls take: on POSIX every backslash becomes a
/// slash; on Windows the path is unchanged (those calls take UTF-8 there).
std::string PlatformPath(std::string_view path);

} // namespace morvellian
