// Windows form of the UTF-8 file operations: every path is converted to UTF-16 (invalid sequences
// rejected) and handed to the wide-character Win32 calls.
#ifdef _WIN32

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <io.h>
#include <windows.h>
#include <shlwapi.h>

#include "utils/file_util.hpp"
#include "utils/file_util_platform.hpp"
#include "utils/utf8.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// UTF-8 to UTF-16 with invalid sequences rejected; an empty text fails (the length query gives 0).
std::unique_ptr<wchar_t[]> ToWideChar(const char *utf8)
{
	// The size leaves out the terminating NUL, so the conversion does not write one either; it is
	// added by hand at the end.
	const int size = static_cast<int>(std::strlen(utf8));
	// The first call only measures. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead
	// of being replaced by substitute characters that would name another file.
	const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, size, nullptr, 0);
	if (length == 0) {
		LogError("UTF-8 -> UTF-16 conversion error code {}", GetLastError());
		return nullptr;
	}
	// One element more than measured, for the terminator: "a.txt" measures 5, so 6 are allocated
	// and wide[5] ends the text.
	auto wide = std::make_unique<wchar_t[]>(length + 1);
	if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, size, wide.get(), length) != length) {
		LogError("UTF-8 -> UTF-16 conversion error code {}", GetLastError());
		return nullptr;
	}
	wide[length] = L'\0';
	return wide;
}

// Null is treated as the empty text, so it fails in ToWideChar with a logged error and callers
// need only one check for nullptr.
std::unique_ptr<wchar_t[]> ToWidePath(const char *utf8)
{
	return ToWideChar(utf8 != nullptr ? utf8 : "");
}

// Gives INVALID_FILE_ATTRIBUTES both for a path that does not convert and for a failed query, so
// callers must test for it before looking at single bits: all bits are set in it.
DWORD GetFileAttributesUtf8(const char *path)
{
	const auto wide = ToWidePath(path);
	if (wide == nullptr)
		return INVALID_FILE_ATTRIBUTES;
	const DWORD attributes = GetFileAttributesW(wide.get());
	if (attributes == INVALID_FILE_ATTRIBUTES) {
		// Saved at once, because later calls may overwrite the thread's last error. Plain absence
		// is an expected answer: it is not logged, and the last error is reset.
		const DWORD error = GetLastError();
		if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
			SetLastError(ERROR_SUCCESS);
		else
			LogError("GetFileAttributesW: error code {}", error);
	}
	return attributes;
}

} // namespace

namespace detail {

std::optional<std::filesystem::path> ToFilesystemPath(std::string_view utf8)
{
	if (utf8.empty() || !IsValidUtf8(utf8)) {
		LogError("UTF-8 -> UTF-16 conversion error code {}", ERROR_NO_UNICODE_TRANSLATION);
		return std::nullopt;
	}
	// The char8_t string makes the path constructor read the bytes as UTF-8; a plain char string
	// would be read in the system's narrow encoding.
	return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string FilenameUtf8(const std::filesystem::path &path)
{
	const std::u8string text = path.u8string();
	// Searching bytes is enough, since neither separator can occur inside a multi-byte UTF-8
	// sequence. "a\b/c.txt" gives "c.txt", a text without separators comes back whole, and one
	// ending in a separator gives an empty name.
	const size_t last = text.find_last_of(u8"/\\");
	const std::u8string name = last == std::u8string::npos ? text : text.substr(last + 1);
	return std::string(name.begin(), name.end());
}

} // namespace detail

// True for directories as well as files.
bool FileExists(const char *path)
{
	const auto wide = ToWidePath(path);
	if (wide == nullptr)
		return false;
	if (PathFileExistsW(wide.get()))
		return true;
	const DWORD error = GetLastError();
	if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
		SetLastError(ERROR_SUCCESS);
		return false;
	}
	// Another error, such as denied access, does not prove absence, so the entry is looked up by a
	// directory search instead. The path cannot be null here, as null already failed the
	// conversion.
	LogError("PathFileExistsW({}): error code {}", path, error);
	WIN32_FIND_DATAW found;
	const HANDLE search = FindFirstFileW(wide.get(), &found);
	if (search == INVALID_HANDLE_VALUE)
		return false;
	FindClose(search);
	return true;
}

// Judged by the read-only attribute alone; the file is not opened.
bool FileExistsAndIsWriteable(const char *path)
{
	const DWORD attributes = GetFileAttributesUtf8(path);
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool DirectoryExists(const char *path)
{
	const DWORD attributes = GetFileAttributesUtf8(path);
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool GetFileSizeUtf8(const char *path, std::uintmax_t *size)
{
	const auto wide = ToWidePath(path);
	if (wide == nullptr)
		return false;
	// The size arrives as two 32-bit halves. The high one is widened before the shift, since
	// shifting a 32-bit value by 32 is undefined: high 1 and low 5 give 4294967301. On failure
	// *size keeps its old value.
	WIN32_FILE_ATTRIBUTE_DATA data;
	if (!GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &data))
		return false;
	*size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
	return true;
}

std::FILE *OpenFileUtf8(const char *path, const char *mode)
{
	const auto widePath = ToWidePath(path);
	// The mode takes the same conversion, so a null or empty mode also ends in nullptr.
	const auto wideMode = ToWidePath(mode);
	if (widePath == nullptr || wideMode == nullptr)
		return nullptr;
	return _wfopen(widePath.get(), wideMode.get());
}

std::FILE *OpenRegularFileUtf8(const char *path)
{
	const DWORD attributes = GetFileAttributesUtf8(path);
	if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
		return nullptr;
	std::FILE *file = OpenFileUtf8(path, "rb");
	// Attributes rule out directories before the open; the type of the opened handle then rules
	// out pipes and character devices. The handle belongs to the stream, so fclose is the only
	// close needed.
	if (file != nullptr && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
		std::fclose(file);
		return nullptr;
	}
	return file;
}

std::FILE *OpenFileBeneathUtf8(std::string_view root, std::string_view name)
{
	// Without the POSIX calls that refuse links on the way, the name is checked by its text alone.
	if (name.empty() || name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':'))
		return nullptr;
	// A NUL would end the name where it is opened; no control character belongs in a name.
	if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
		return nullptr;
	// Walks the components between separators and refuses one that is exactly "..": in "a/../b"
	// the second pass sees start 2, end 4. A name like "a..b" passes. std::min turns "no separator
	// left" into the name's end, so the last component is checked too and start then passes the
	// size, ending the loop.
	for (size_t start = 0; start <= name.size();) {
		const size_t end = std::min(name.find_first_of("/\\", start), name.size());
		if (name.substr(start, end - start) == "..")
			return nullptr;
		start = end + 1;
	}
	// Joined without a separator, so a non-empty root must already end with one.
	const std::string path = std::string(root) + std::string(name);
	const DWORD attributes = GetFileAttributesUtf8(path.c_str());
	// GetFileAttributesW describes a link itself rather than its target, which is why the
	// reparse-point bit can be seen here.
	if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
		return nullptr;
	return OpenFileUtf8(path.c_str(), "rb");
}

void CopyFileUtf8(const char *from, const char *to)
{
	const auto source = ToWidePath(from);
	const auto target = ToWidePath(to);
	if (source == nullptr || target == nullptr)
		return;
	if (!CopyFileW(source.get(), target.get(), /*bFailIfExists=*/FALSE))
		LogError("Failed to copy {} to {}", from, to);
}

void RenameFileUtf8(const char *from, const char *to)
{
	const auto source = ToWidePath(from);
	const auto target = ToWidePath(to);
	if (source == nullptr || target == nullptr)
		return;
	// With no flags an existing target is not replaced and a move to another volume fails; neither
	// case is logged or reported to the caller.
	MoveFileExW(source.get(), target.get(), 0);
}

void RemoveFileUtf8(const char *path)
{
	// Only a failed conversion is logged; a failed deletion, such as of a missing file, passes
	// silently.
	const auto wide = ToWidePath(path);
	if (wide != nullptr)
		DeleteFileW(wide.get());
}

} // namespace morvellian

#endif // _WIN32
