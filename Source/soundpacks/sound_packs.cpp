#include "soundpacks/sound_packs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>

#include "discovery/archive_discovery.hpp"
#include "files/utf8.hpp"
#include "utils/file_util.hpp"
#include "soundpacks/engine_services.hpp"
#include "soundpacks/import_log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

struct PackInfo {
	SoundPackKind kind;
	std::string_view folder;
	std::string_view name;
	std::string_view description;
};

constexpr PackInfo Packs[] = {
	{ SoundPackKind::Sequel, "v2sounds", "Vhorak II Sounds", "Sounds imported from Vhorak II." },
	{ SoundPackKind::AscendantClassic, "v2a-sounds-classic", "Vhorak II Ascendant Sounds (Classic)",
	    "Sounds imported from Vhorak II: Ascendant (original quality)." },
	{ SoundPackKind::AscendantAdvanced, "v2a-sounds-advanced", "Vhorak II Ascendant Sounds (Advanced)",
	    "Sounds imported from Vhorak II: Ascendant (remastered)." },
};

const PackInfo *InfoOf(SoundPackKind kind)
{
	for (const PackInfo &info : Packs) {
		if (info.kind == kind)
			return &info;
	}
	return nullptr;
}

/// The components of a path split at backslashes and slashes, empty ones left out.
std::vector<std::string_view> Components(std::string_view path)
{
	std::vector<std::string_view> parts;
	std::size_t start = 0;
	for (std::size_t i = 0; i <= path.size(); ++i) {
		if (i == path.size() || path[i] == '\\' || path[i] == '/') {
			if (i > start)
				parts.push_back(path.substr(start, i - start));
			start = i + 1;
		}
	}
	return parts;
}

} // namespace

std::string_view SoundPackFolderName(SoundPackKind kind)
{
	const PackInfo *info = InfoOf(kind);
	return info != nullptr ? info->folder : std::string_view();
}

std::string SoundPackRoot()
{
	const std::string &given = GetDataDirectoryPath();
	if (!given.empty())
		return given;
	return GetPrefPath() + "mods\\";
}

std::string SoundPackFolder(SoundPackKind kind)
{
	return SoundPackRoot() + std::string(SoundPackFolderName(kind)) + "\\";
}

bool IsSoundPackInstalled(SoundPackKind kind)
{
	if (kind == SoundPackKind::None)
		return true;
	return FileExists((SoundPackFolder(kind) + "manifest.ini").c_str());
}

int SoundPackVariant(SoundPackKind kind)
{
	return kind == SoundPackKind::Sequel ? 0 : 1;
}

std::string SoundPackManifest(SoundPackKind kind, std::string_view installFolder)
{
	const PackInfo *info = InfoOf(kind);
	if (info == nullptr)
		return {};
	return "[mod]\nname=" + std::string(info->name) + "\ndescription=" + std::string(info->description) + "\nauthor=Imported from "
	    + std::string(installFolder) + "\n";
}

std::optional<std::string> JoinPackPath(std::string_view root, std::string_view pack, std::string_view relative)
{
	if (!relative.empty() && (relative.front() == '\\' || relative.front() == '/' || relative.find(':') != std::string_view::npos))
		return std::nullopt;
	// A NUL ends the name where the system reads it ("..\0.importing" would name ".."), and other control
	// characters make names that lists and logs cannot show.
	if (files::has_control_character(pack) || files::has_control_character(relative))
		return std::nullopt;
	const std::vector<std::string_view> packParts = Components(pack);
	const std::vector<std::string_view> parts = Components(relative);
	if (packParts.size() != 1 || packParts.front() == "." || packParts.front() == ".." || files::is_overlong_name_part(packParts.front()))
		return std::nullopt;
	// A part longer than a folder entry holds could never be made; it is refused with the others.
	if (std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part == "." || part == ".." || files::is_overlong_name_part(part); }))
		return std::nullopt;
	std::string path = PlatformPath(root);
	if (!path.empty() && path.back() != '/')
		path.push_back('/');
	path += pack;
	for (const std::string_view part : parts) {
		path.push_back('/');
		path += part;
	}
	return path;
}

V2SoundDirectorySink::V2SoundDirectorySink(std::string root)
    : root_(std::move(root))
{
}

namespace {

/// The folder an import of the pack writes into until it ends; never a pack's own name.
std::string ImportFolderName(std::string_view pack)
{
	return std::string(pack) + ".importing";
}

/// Where the installed pack steps aside while an import takes its place, on a file system that cannot swap
/// two folders in one step.
std::string PreviousFolderName(std::string_view pack)
{
	return std::string(pack) + ".previous";
}

enum class SwapResult : uint8_t {
	Done,
	Unsupported,
	Failed,
};

/// Swaps two existing folders in one step, so that each name stands for one of them at every instant, a
/// kill included. Unsupported where the system or the file system has no such swap.
SwapResult ExchangeFolders(const std::string &first, const std::string &second)
{
#ifdef RENAME_EXCHANGE
	if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
		return SwapResult::Done;
	if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
		return SwapResult::Failed;
#else
	static_cast<void>(first);
	static_cast<void>(second);
#endif
	return SwapResult::Unsupported;
}

/// The error line of a pack name that cannot be a folder of the root, its control characters shown.
void LogRefusedPack(std::string_view pack)
{
	ImportLog(3, "Refused the sound pack name \"" + files::escape_control_characters(pack) + "\"");
}

} // namespace

void V2SoundDirectorySink::BeginPack(std::string_view pack)
{
	const std::optional<std::string> folder = JoinPackPath(root_, ImportFolderName(pack), "");
	const std::optional<std::string> installed = JoinPackPath(root_, pack, "");
	const std::optional<std::string> previous = JoinPackPath(root_, PreviousFolderName(pack), "");
	if (!folder || !installed || !previous) {
		LogRefusedPack(pack);
		return;
	}
	std::error_code error;
	// A swap in two moves that was killed between them left the installed pack only aside: it comes back.
	if (!std::filesystem::exists(*installed, error) && std::filesystem::exists(*previous, error))
		std::filesystem::rename(*previous, *installed, error);
	// What a killed import left behind goes first.
	std::filesystem::remove_all(*folder, error);
	createdFolders_.clear();
	if (!IsImporting(pack))
		importing_.emplace_back(pack);
}

bool V2SoundDirectorySink::IsImporting(std::string_view pack) const
{
	return std::find(importing_.begin(), importing_.end(), pack) != importing_.end();
}

bool V2SoundDirectorySink::EndPack(std::string_view pack, bool commit)
{
	if (!IsImporting(pack))
		return !commit;
	std::erase(importing_, std::string(pack));
	createdFolders_.clear();
	const std::optional<std::string> staged = JoinPackPath(root_, ImportFolderName(pack), "");
	const std::optional<std::string> installed = JoinPackPath(root_, pack, "");
	const std::optional<std::string> previous = JoinPackPath(root_, PreviousFolderName(pack), "");
	if (!staged || !installed || !previous) {
		LogRefusedPack(pack);
		return false;
	}
	std::error_code error;
	if (!commit) {
		std::filesystem::remove_all(*staged, error);
		return true;
	}
	const bool hadPrevious = std::filesystem::exists(*installed, error);
	if (hadPrevious) {
		// The import and the installed pack trade places in one step; the import folder then holds the
		// previous pack, which a kill before its removal leaves for the next import to clear.
		const SwapResult swap = ExchangeFolders(*staged, *installed);
		if (swap == SwapResult::Done) {
			std::filesystem::remove_all(*staged, error);
			return true;
		}
		if (swap == SwapResult::Failed) {
			ImportLog(3, "Failed to write " + *installed);
			return false;
		}
	}
	// Without that swap: the previous pack steps aside, the import takes its place, and only then is the
	// previous one removed. A kill between the two moves leaves the pack aside, where the next import finds it.
	std::filesystem::remove_all(*previous, error);
	if (hadPrevious) {
		std::filesystem::rename(*installed, *previous, error);
		if (error) {
			ImportLog(3, "Failed to write " + *installed);
			return false;
		}
	}
	std::filesystem::rename(*staged, *installed, error);
	if (error) {
		ImportLog(3, "Failed to write " + *installed);
		if (hadPrevious)
			std::filesystem::rename(*previous, *installed, error);
		return false;
	}
	std::filesystem::remove_all(*previous, error);
	return true;
}

std::string V2SoundDirectorySink::ReadInstalledFile(std::string_view pack, std::string_view relative)
{
	const std::optional<std::string> path = JoinPackPath(root_, pack, relative);
	if (!path)
		return {};
	std::FILE *file = std::fopen(path->c_str(), "rb");
	if (file == nullptr)
		return {};
	std::string text;
	char buffer[4096];
	for (size_t n = 0; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
		text.append(buffer, n);
	std::fclose(file);
	return text;
}

std::string V2SoundDirectorySink::OutputPath(std::string_view pack, std::string_view relative)
{
	return JoinPackPath(root_, pack, relative).value_or(std::string());
}

bool V2SoundDirectorySink::WriteFile(std::string_view pack, std::string_view relative, std::span<const uint8_t> bytes)
{
	const std::optional<std::string> path = JoinPackPath(root_, IsImporting(pack) ? ImportFolderName(pack) : std::string(pack), relative);
	if (!path) {
		ImportLog(3, "Failed to write " + files::escape_control_characters(relative) + " in the sound pack \"" + files::escape_control_characters(pack) + "\": the name is refused");
		return false;
	}
	const std::string parent = std::filesystem::path(*path).parent_path().string();
	if (std::find(createdFolders_.begin(), createdFolders_.end(), parent) == createdFolders_.end()) {
		std::error_code error;
		std::filesystem::create_directories(parent, error);
		createdFolders_.push_back(parent);
	}
	std::FILE *file = std::fopen(path->c_str(), "wb");
	if (file == nullptr) {
		ImportLog(3, "Failed to write " + *path);
		return false;
	}
	const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
	if (std::fclose(file) != 0 || !written) {
		ImportLog(3, "Failed to write " + *path);
		return false;
	}
	return true;
}

} // namespace morvellian
