#pragma once
// Packs source folders into an archive: every regular file below each folder becomes the member named
// by its path relative to that folder, with backslashes between the parts ("txtdata\Experience.tsv").
// Members are written in the order of their names, so one set of files always gives the same bytes.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace assets_pack {

/// Member name to file, gathered from the folders; an error names a link, a name that is not plain
/// printable ASCII, or a name that two folders both hold.
std::expected<std::map<std::string, std::filesystem::path>, std::string> gather_members(
    const std::vector<std::filesystem::path>& folders);

/// Writes the archive at `out` (through a temporary file beside it) from the members, and a "(listfile)"
/// member with their names, one a line.
std::expected<void, std::string> write_archive(const std::filesystem::path& out,
                                               const std::map<std::string, std::filesystem::path>& members);

/// Writes an archive of the named contents in the given order, with a hash table large enough for all of
/// them, through a temporary file beside `out`.
std::expected<void, std::string> write_archive_contents(
    const std::filesystem::path& out, const std::vector<std::pair<std::string, std::string>>& contents);

}  // namespace assets_pack
