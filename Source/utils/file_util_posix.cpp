// POSIX form of the UTF-8 file operations: paths are checked for valid UTF-8 and backslashes become
// slashes; the calls are the POSIX counterparts of the Windows ones in file_util_win32.cpp.
#ifndef _WIN32

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/beneath.hpp"
#include "utils/file_util.hpp"
#include "utils/file_util_platform.hpp"
#include "utils/utf8.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// The POSIX path of a core path, or none (logged) for an empty or invalid UTF-8 path.
std::optional<std::string> ToNativePath(std::string_view utf8)
{
	if (utf8.empty() || !IsValidUtf8(utf8)) {
		LogError("UTF-8 -> UTF-16 conversion error code {}", utf8.empty() ? EINVAL : EILSEQ);
		return std::nullopt;
	}
	std::string native(utf8);
	for (char &c : native) {
		if (c == '\\')
			c = '/';
	}
	return native;
}

std::optional<std::string> ToNativePath(const char *utf8)
{
	return ToNativePath(std::string_view(utf8 != nullptr ? utf8 : ""));
}

/// stat() with the quiet handling of plain absence; other errors are logged.
bool QueryStat(const std::string &path, struct stat &info)
{
	if (::stat(path.c_str(), &info) == 0)
		return true;
	if (errno != ENOENT && errno != ENOTDIR)
		LogError("stat({}): error code {}", path, errno);
	return false;
}

} // namespace

namespace detail {

std::optional<std::filesystem::path> ToFilesystemPath(std::string_view utf8)
{
	std::optional<std::string> native = ToNativePath(utf8);
	if (!native)
		return std::nullopt;
	return std::filesystem::path(std::move(*native));
}

std::string FilenameUtf8(const std::filesystem::path &path)
{
	const std::string &text = path.native();
	const size_t last = text.find_last_of("/\\");
	return last == std::string::npos ? text : text.substr(last + 1);
}

} // namespace detail

bool FileExists(const char *path)
{
	const std::optional<std::string> native = ToNativePath(path);
	if (!native)
		return false;
	struct stat info;
	return QueryStat(*native, info);
}

bool FileExistsAndIsWriteable(const char *path)
{
	const std::optional<std::string> native = ToNativePath(path);
	if (!native)
		return false;
	struct stat info;
	if (!QueryStat(*native, info))
		return false;
	// A file without any write permission bit counts as read-only, also for a user who could write it anyway.
	if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
		return false;
	return ::access(native->c_str(), W_OK) == 0;
}

bool DirectoryExists(const char *path)
{
	const std::optional<std::string> native = ToNativePath(path);
	if (!native)
		return false;
	struct stat info;
	return QueryStat(*native, info) && S_ISDIR(info.st_mode);
}

bool GetFileSizeUtf8(const char *path, std::uintmax_t *size)
{
	const std::optional<std::string> native = ToNativePath(path);
	if (!native)
		return false;
	struct stat info;
	if (::stat(native->c_str(), &info) != 0)
		return false;
	*size = static_cast<std::uintmax_t>(info.st_size);
	return true;
}

std::FILE *OpenFileUtf8(const char *path, const char *mode)
{
	const std::optional<std::string> native = ToNativePath(path);
	if (!native || mode == nullptr)
		return nullptr;
	return std::fopen(native->c_str(), mode);
}

std::FILE *OpenRegularFileUtf8(const char *path)
{
	const std::optional<std::string> native = ToNativePath(path != nullptr ? path : "");
	if (!native)
		return nullptr;
	// Without O_NONBLOCK the open of a named pipe waits for a writer.
	files::Descriptor file(::open(native->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
	struct stat info;
	if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
		return nullptr;
	::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
	std::FILE *stream = ::fdopen(file.get(), "rb");
	if (stream != nullptr)
		file.release();
	return stream;
}

std::FILE *OpenFileBeneathUtf8(std::string_view root, std::string_view name)
{
	auto file = files::open_file_beneath(PlatformPath(root), PlatformPath(name));
	if (!file) {
		errno = ENOENT;
		return nullptr;
	}
	std::FILE *stream = ::fdopen(file->get(), "rb");
	if (stream != nullptr)
		file->release();
	return stream;
}

void CopyFileUtf8(const char *from, const char *to)
{
	const std::optional<std::filesystem::path> source = detail::ToFilesystemPath(from != nullptr ? from : "");
	const std::optional<std::filesystem::path> target = detail::ToFilesystemPath(to != nullptr ? to : "");
	if (!source || !target)
		return;
	std::error_code error;
	std::filesystem::copy_file(*source, *target, std::filesystem::copy_options::overwrite_existing, error);
	if (error)
		LogError("Failed to copy {} to {}", from, to);
}

void RenameFileUtf8(const char *from, const char *to)
{
	const std::optional<std::string> source = ToNativePath(from);
	const std::optional<std::string> target = ToNativePath(to);
	if (!source || !target)
		return;
#ifdef RENAME_NOREPLACE
	if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0 || errno == EEXIST)
		return;
	if (errno != EINVAL && errno != ENOSYS)
		return;
#endif
	// Without an atomic no-replace rename: refuse an existing target, then rename.
	struct stat info;
	if (::lstat(target->c_str(), &info) == 0)
		return;
	std::rename(source->c_str(), target->c_str());
}

void RemoveFileUtf8(const char *path)
{
	const std::optional<std::string> native = ToNativePath(path);
	if (native)
		::unlink(native->c_str());
}

} // namespace morvellian

#endif // _WIN32
