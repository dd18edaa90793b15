/*
 * Finds the folder of an installed sequel. `FindSequelInstall` tries the configured path, then the
 * candidates, and returns the first folder that passes the variant's install test: an archive file
 * for variant 0, the storage's marker files otherwise. Names are tried as spelled before the
 * folder is scanned without regard to case, which matters on case-sensitive file systems. The file
 * checks use error codes, so an unreadable folder counts as a missing one.
 */
#include "soundpacks/sequel_install.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "options/options.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace fs = std::filesystem;

namespace {

// At most 1 MiB of the library file is read; a longer one is cut there and its start still parsed.
constexpr std::size_t MaxLibraryFileSize = 1048576;

// Looks at the entry itself, so a symbolic link to a file does not pass, whereas `IsDirectory`
// follows links.
bool IsRegularFile(const fs::path &path)
{
	std::error_code error;
	return fs::is_regular_file(fs::symlink_status(path, error));
}

bool IsDirectory(const fs::path &path)
{
	std::error_code error;
	return fs::is_directory(path, error);
}

// Changes ASCII letters only, whatever the locale.
std::string Lowered(std::string text)
{
	for (char &c : text) {
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	return text;
}

/// The first entry of the folder whose lowered name is `lowerName` and that passes the test.
template <typename Test>
std::string FindEntryIgnoreCase(const std::string &folder, std::string_view lowerName, Test test)
{
	// A folder that cannot be opened, or an error on the way, ends the search with an empty
	// result. With both `data` and `DATA` present, the folder's own order decides.
	std::error_code error;
	for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
		if (Lowered(it->path().filename().string()) == lowerName && test(it->path()))
			return it->path().string();
	}
	return {};
}

std::string SteamCandidate(const std::string &library)
{
	return (fs::path(library) / "steamapps" / "common" / "Vhorak II Ascendant").string();
}

bool PassesInstallTest(int variant, const std::string &folder)
{
	return variant == 0 ? IsV2Install(folder) : IsV2aInstall(folder);
}

} // namespace

std::string_view SequelDisplayName(int variant)
{
	return variant == 0 ? "Vhorak II" : "Vhorak II Ascendant";
}

// `lowerName` must already be in lower case, because only the entries' names are lowered for the
// comparison.
std::string FindFileIgnoreCase(const std::string &folder, std::string_view lowerName)
{
	const fs::path direct = fs::path(folder) / std::string(lowerName);
	if (IsRegularFile(direct))
		return direct.string();
	return FindEntryIgnoreCase(folder, lowerName, IsRegularFile);
}

std::string FindDataFolder(const std::string &folder)
{
	const fs::path direct = fs::path(folder) / "Data";
	if (IsDirectory(direct))
		return direct.string();
	return FindEntryIgnoreCase(folder, "data", IsDirectory);
}

bool IsV2Install(const std::string &folder)
{
	return !folder.empty() && IsDirectory(folder) && !FindFileIgnoreCase(folder, "v2sfx.mpq").empty();
}

bool IsV2aInstall(const std::string &folder)
{
	if (folder.empty())
		return false;
	const std::string data = FindDataFolder(folder);
	if (data.empty())
		return false;
	// Two layouts are known. With `.build.info` beside the data folder, only `indices` decides and
	// `.build.config` is not tried; without it, the data folder must hold `.build.config`.
	if (IsRegularFile(fs::path(folder) / ".build.info"))
		return IsDirectory(fs::path(data) / "indices");
	return IsRegularFile(fs::path(data) / ".build.config");
}

// Returns the folder for the first layout and the path of the `.build.config` file for the second.
// A folder of neither kind comes back unchanged.
std::string ResolveCascStoragePath(const std::string &folder)
{
	if (IsRegularFile(fs::path(folder) / ".build.info"))
		return folder;
	const std::string data = FindDataFolder(folder);
	if (!data.empty() && IsRegularFile(fs::path(data) / ".build.config"))
		return (fs::path(data) / ".build.config").string();
	return folder;
}

// Collects the quoted values that follow a "path" key, without parsing the nesting. A line with
// "path" and then "D:\\Games" gives D:\Games.
std::vector<std::string> ParseLibraryFoldersVdf(std::string_view text)
{
	constexpr std::string_view Key = "\"path\"";
	std::vector<std::string> folders;
	std::size_t at = 0;
	// `at` never passes the end of the text, so the unsigned subtraction cannot wrap.
	while (text.size() - at >= Key.size()) {
		const std::size_t found = text.find(Key, at);
		if (found == std::string_view::npos)
			break;
		at = found + Key.size();
		while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
			++at;
		// No quoted value follows the key here; the search goes on behind it.
		if (at >= text.size() || text[at] != '"')
			continue;
		++at;
		std::string value;
		bool closed = false;
		while (at < text.size()) {
			const char c = text[at];
			// A value may not span lines: the missing end quote leaves `closed` false, and the
			// value is dropped.
			if (c == '\n')
				break;
			if (c == '"') {
				closed = true;
				++at;
				break;
			}
			// Only a doubled backslash and an escaped quote are unescaped; another backslash is
			// kept as it stands.
			if (c == '\\' && at + 1 < text.size() && (text[at + 1] == '\\' || text[at + 1] == '"')) {
				value.push_back(text[at + 1]);
				at += 2;
				continue;
			}
			value.push_back(c);
			++at;
		}
		if (closed && !value.empty())
			folders.push_back(std::move(value));
	}
	return folders;
}

void AddSteamLibraryCandidates(std::vector<std::string> &candidates, const std::string &steamFolder)
{
	// The Steam folder is itself a library, so it is a candidate even when the library file cannot
	// be opened. If the file lists it too, it appears twice, which costs only a second test.
	candidates.push_back(SteamCandidate(steamFolder));
	const fs::path file = fs::path(steamFolder) / "steamapps" / "libraryfolders.vdf";
	std::FILE *vdf = std::fopen(file.string().c_str(), "rb");
	if (vdf == nullptr)
		return;
	std::string text(MaxLibraryFileSize, '\0');
	text.resize(std::fread(text.data(), 1, text.size(), vdf));
	std::fclose(vdf);
	for (const std::string &library : ParseLibraryFoldersVdf(text))
		candidates.push_back(SteamCandidate(library));
}

std::vector<std::string> ListInstallCandidates(int variant)
{
	// The registry and the drive-letter folders are Windows conventions; here the user's Steam folder
	// stands in for them (the remastered sequel only).
	std::vector<std::string> candidates;
	if (variant == 1) {
		if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
			AddSteamLibraryCandidates(candidates, (fs::path(home) / ".steam" / "steam").string());
	}
	// Variant 0 gets no candidates, so only the configured path can find it.
	return candidates;
}

std::optional<std::string> FindSequelInstall(int variant)
{
	const AudioOptions &audio = OptionsInstance().Audio;
	std::string configured = variant == 0 ? audio.vhorak2Path : audio.vhorak2AscendantPath;
	if (!configured.empty()) {
		// Trailing separators are cut from the path that is tested and returned: "/games/v2//"
		// becomes "/games/v2". A lone "/" stays.
		while (configured.size() > 1 && (configured.back() == '/' || configured.back() == '\\'))
			configured.pop_back();
		if (PassesInstallTest(variant, configured))
			return configured;
		// A wrong configured path is only reported; the search goes on with the candidates.
		LogWarn("The configured {} path is not a {} install: {}", SequelDisplayName(variant), SequelDisplayName(variant), configured);
	}
	for (const std::string &folder : ListInstallCandidates(variant)) {
		if (PassesInstallTest(variant, folder)) {
			LogVerbose("Found {} at {}", SequelDisplayName(variant), folder);
			return folder;
		}
	}
	return std::nullopt;
}

} // namespace morvellian
