#include "utils/file_util.hpp"

#include <cstring>
#include <system_error>

#include "utils/file_util_platform.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace fs = std::filesystem;

bool IsValidUtf8(std::string_view text)
{
	size_t i = 0;
	while (i < text.size()) {
		const auto lead = static_cast<unsigned char>(text[i]);
		if (lead < 0x80) {
			++i;
			continue;
		}
		size_t length;
		char32_t value;
		if (lead >= 0xC2 && lead <= 0xDF) {
			length = 2;
			value = lead & 0x1F;
		} else if (lead >= 0xE0 && lead <= 0xEF) {
			length = 3;
			value = lead & 0x0F;
		} else if (lead >= 0xF0 && lead <= 0xF4) {
			length = 4;
			value = lead & 0x07;
		} else {
			return false;
		}
		if (text.size() - i < length)
			return false;
		for (size_t k = 1; k < length; ++k) {
			const auto next = static_cast<unsigned char>(text[i + k]);
			if ((next & 0xC0) != 0x80)
				return false;
			value = (value << 6) | (next & 0x3F);
		}
		if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF
		    || (value >= 0xD800 && value <= 0xDFFF))
			return false;
		i += length;
	}
	return true;
}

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
	for (; it != fs::directory_iterator(); it.increment(error)) {
		if (error)
			throw fs::filesystem_error("directory iteration failed", *folder, error);
		const fs::directory_entry &entry = *it;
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
		LogError("failed to create directory {}: {}", path, error.message());
}

std::vector<std::string> ListDirectoriesUtf8(const char *path)
{
	return ListEntries(path, /*directories=*/true);
}

std::vector<std::string> ListFilesUtf8(const char *path)
{
	return ListEntries(path, /*directories=*/false);
}

std::string_view Dirname(std::string_view path)
{
	// Trailing backslashes go, but never the first byte.
	while (path.size() > 1 && path.back() == '\\')
		path.remove_suffix(1);
	if (path == "\\")
		return path;
	const size_t last = path.rfind('\\');
	if (last == std::string_view::npos)
		return ".";
	return path.substr(0, last);
}

} // namespace morvellian
