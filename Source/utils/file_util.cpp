/*
 * Converts core paths and lists, creates and splits folders. Both public listings share
 * ListEntries, which treats a folder that cannot be opened as empty but throws when stepping
 * through an opened one fails.
 */
#include "utils/file_util.hpp"

#include <cstring>
#include <system_error>

#include "utils/file_util_platform.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace fs = std::filesystem;

std::string PlatformPath(std::string_view path)
{
	std::string result(path);
#ifndef _WIN32
	for (char &c : result) {
		if (c == '\\')
			c = '/';
	}
#endif
	return result;
}

namespace {

std::vector<std::string> ListEntries(const char *path, bool directories)
{
	std::vector<std::string> names;
	const std::optional<fs::path> folder = detail::ToFilesystemPath(path);
	if (!folder)
		return names;
	std::error_code error;
	fs::directory_iterator it(*folder, error);
	if (error)
		return names;
	// A failed increment turns the iterator into the end iterator, so the loop stops and the check
	// after it raises the error; without that check a partial list would look complete.
	for (; it != fs::directory_iterator(); it.increment(error)) {
		if (error)
			throw fs::filesystem_error("directory iteration failed", *folder, error);
		const fs::directory_entry &entry = *it;
		// The status follows links, so a link to a folder is listed as a folder.
		const fs::file_status status = entry.status(error);
		if (error) {
			if (error == std::errc::no_such_file_or_directory) {
				error.clear();
				continue; // the entry vanished while listing
			}
			throw fs::filesystem_error("cannot read the type of a folder entry", entry.path(), error);
		}
		if (directories ? fs::is_directory(status) : fs::is_regular_file(status))
			names.push_back(detail::FilenameUtf8(entry.path()));
	}
	if (error)
		throw fs::filesystem_error("directory iteration failed", *folder, error);
	return names;
}

} // namespace

void CreateDirectoriesUtf8(const char *path)
{
	const std::optional<fs::path> folder = detail::ToFilesystemPath(path);
	if (!folder)
		return;
	std::error_code error;
	fs::create_directories(*folder, error);
	if (error)
		LogError("failed to create directory {}: {}", folder->string(), error.message());
}

std::vector<std::string> ListDirectoriesUtf8(const char *path)
{
	return ListEntries(path, /*directories=*/true);
}

std::vector<std::string> ListFilesUtf8(const char *path)
{
	return ListEntries(path, /*directories=*/false);
}

// The result is a view into the argument or the constant ".", so it must not outlive the
// argument's bytes.
std::string_view Dirname(std::string_view path)
{
	// Trailing backslashes go, but never the first byte.
	while (path.size() > 1 && path.back() == '\\')
		path.remove_suffix(1);
	// A path of backslashes alone has shrunk to one here; cutting at it would leave an empty
	// result.
	if (path == "\\")
		return path;
	const size_t last = path.rfind('\\');
	if (last == std::string_view::npos)
		return ".";
	return path.substr(0, last);
}

} // namespace morvellian
