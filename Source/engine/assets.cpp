#include "engine/assets.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fmt/format.h>

#include "data/services.hpp"
#include "engine/archive_services.hpp"
#include "engine/fatal_error.hpp"
#include "text/translate_format.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

std::map<int32_t, MpqArchive, std::greater<>> LoadedMpqArchives;
std::vector<std::string> OverrideFolders;

namespace {

std::string hdAssetFolder;
std::atomic<uint8_t> artOverrideMode { 0 };
bool gameDataOverridden = false;

constexpr uint32_t NoFileNumber = 0xFFFFFFFF;

bool IsDebugLogging()
{
	return IsLogLevel(SDL_LOG_PRIORITY_DEBUG);
}

/// A read stream for the loose file `name` beneath `folder` (a folder string), or null. Names come from
/// data files and mods, so they stay beneath the folder: no "..", no link on the way, regular files only.
SDL_RWops *OpenFileBeneathRwops(std::string_view folder, std::string_view name)
{
	std::FILE *file = OpenFileBeneathUtf8(folder, name);
	if (file == nullptr) {
		SDL_SetError("Couldn't open %s", PlatformPath(std::string(folder) + std::string(name)).c_str());
		return nullptr;
	}
	return SDL_RWFromFP(file, SDL_TRUE);
}

/// The loose-file step of the lookup for one folder; at debug log priority a missing file is not attempted.
SDL_RWops *OpenLooseFileRwops(std::string_view folder, std::string_view name)
{
	if (IsDebugLogging() && !FileExists((std::string(folder) + std::string(name)).c_str()))
		return nullptr;
	return OpenFileBeneathRwops(folder, name);
}

/// For a name that is an absolute path: the lookup's own folder that holds it (an override folder, the HD
/// pack folder or the assets folder) and the rest of the name below that folder.
std::optional<std::pair<std::string, std::string>> SplitAtLookupFolder(std::string_view name)
{
	const std::string path = PlatformPath(name);
	auto below = [&](const std::string &folder) -> std::optional<std::pair<std::string, std::string>> {
		std::string root = PlatformPath(folder);
		while (!root.empty() && root.back() == '/')
			root.pop_back();
		if (root.empty() || root.front() != '/' || path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/')
			return std::nullopt;
		return std::pair(folder, path.substr(root.size() + 1));
	};
	for (const std::string &folder : OverrideFolders) {
		if (auto split = below(folder))
			return split;
	}
	if (auto split = below(hdAssetFolder))
		return split;
	return below(GetAssetsPath());
}

/// The size of a loose file's stream, or none when the stream cannot say (no file has a negative size,
/// and none larger than memory can hold).
std::optional<size_t> LooseFileSize(SDL_RWops *stream)
{
	const Sint64 length = SDL_RWsize(stream);
	if (length < 0 || static_cast<uint64_t>(length) > static_cast<uint64_t>(PTRDIFF_MAX))
		return std::nullopt;
	return static_cast<size_t>(length);
}

char AsciiLower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Lower-cases the letters A-Z and leaves every other byte as it is.
void AsciiLowerInPlace(std::string &text)
{
	std::transform(text.begin(), text.end(), text.begin(), [](char c) { return AsciiLower(c); });
}

/// The last component of a folder string, without its trailing separators.
std::string_view LastComponent(std::string_view folder)
{
	while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
		folder.remove_suffix(1);
	const size_t separator = folder.find_last_of("/\\");
	return separator == std::string_view::npos ? folder : folder.substr(separator + 1);
}

/// With the classic hero art, the four hero classes' sounds never come from a sequel sound pack.
bool IsClassicHeroSoundFromSoundPack(std::string_view folder, std::string_view name)
{
	if (!IsSequelSoundPackName(LastComponent(folder)))
		return false;
	std::string normalised(name);
	AsciiLowerInPlace(normalised);
	std::replace(normalised.begin(), normalised.end(), '/', '\\');
	static constexpr std::array<std::string_view, 4> HeroSoundFolders {
		"sfx\\warrior\\", "sfx\\rogue\\", "sfx\\sorceror\\", "sfx\\monk\\"
	};
	return std::any_of(HeroSoundFolders.begin(), HeroSoundFolders.end(),
	    [&](std::string_view prefix) { return normalised.starts_with(prefix); });
}

SDL_RWops *LocatorToRwopsWithSize(AssetLocator &locator, size_t &size, bool threadsafe)
{
	// The size is taken first: a loose file's stream is the locator's own, an archive member's is made here.
	const std::expected<size_t, std::string> length = LocatedAssetSize(locator);
	SDL_RWops *stream = AssetLocatorToRwops(locator, threadsafe);
	if (stream == nullptr)
		return nullptr;
	if (!length) {
		SDL_RWclose(stream);
		SDL_SetError("%s", length.error().c_str());
		return nullptr;
	}
	size = *length;
	return stream;
}

/// The places a lookup of the name searches, in order and in the system's path form, one per line.
std::string PlacesSearched(std::string_view name)
{
	std::string places;
	auto add = [&](std::string_view place) {
		if (!places.empty())
			places += '\n';
		places += PlatformPath(place);
	};
	if (!hdAssetFolder.empty() && (name.starts_with("hd/") || name.starts_with("hd\\")))
		add(hdAssetFolder);
	for (const std::string &folder : OverrideFolders)
		add(folder);
	for (const auto &[priority, archive] : LoadedMpqArchives)
		add(archive.path());
	add(GetAssetsPath());
	return places;
}

/// "Asset not found: {name}", then "Places searched:" and the places, one per line.
std::string MissingAssetText(std::string_view name)
{
	return fmt::format("Asset not found: {}\nPlaces searched:\n{}", name, PlacesSearched(name));
}

std::expected<AssetData, std::string> ReadAssetDataFrom(AssetLocator locator, std::string_view name, bool markGameData)
{
	if (!locator.found())
		return std::unexpected(MissingAssetText(name));
	if (markGameData && locator.fromOverrideFolder)
		gameDataOverridden = true;

	const std::expected<size_t, std::string> size = LocatedAssetSize(locator);
	if (!size)
		return std::unexpected(fmt::format("Read failed: {}\n{}", name, size.error()));
	AssetData result;
	try {
		result = { std::make_unique<std::byte[]>(*size), *size };
	} catch (const std::bad_alloc &) {
		return std::unexpected(fmt::format("Read failed: {}\nOut of memory for {} bytes", name, *size));
	}
	const SdlRwopsUniquePtr stream { AssetLocatorToRwops(locator, /*threadsafe=*/false) };
	if (stream == nullptr)
		return std::unexpected(fmt::format("Failed to open asset: {}\n{}", name, SDL_GetError()));
	if (*size != 0 && SDL_RWread(stream.get(), result.data.get(), *size, 1) != 1)
		return std::unexpected(fmt::format("Read failed: {}\n{}", name, SDL_GetError()));
	return result;
}

bool ScanForOverridingFiles(const std::string &root, const std::string &relative, int depth);

} // namespace

void SetHdAssetFolder(std::string_view folder)
{
	hdAssetFolder = folder;
}

void SetArtOverrideMode(uint8_t mode)
{
	artOverrideMode.exchange(mode);
}

bool IsSequelSoundPackName(std::string_view name)
{
	return name == "v2sounds" || name == "v2a-sounds-classic" || name == "v2a-sounds-advanced";
}

bool IsGameDataOverridden()
{
	return gameDataOverridden;
}

bool FindAssetInArchives(std::string_view name, AssetLocator &locator)
{
	// The name's hashes are the same in every archive: compute them once for the whole lookup.
	const std::optional<MpqNameHashes> hashes = MpqArchiveHashName(name);
	if (!hashes)
		return false;
	for (auto &[priority, archive] : LoadedMpqArchives) {
		const MpqFileNumber number = MpqArchiveGetHashIndex(archive, *hashes);
		if (number != NoFileNumber) {
			locator.archive = &archive;
			locator.fileNumber = static_cast<int32_t>(number);
			locator.fileName = name;
			return true;
		}
	}
	return false;
}

std::expected<size_t, std::string> LocatedAssetSize(const AssetLocator &locator)
{
	if (locator.archive == nullptr) {
		const std::optional<size_t> length = locator.directHandle != nullptr ? LooseFileSize(locator.directHandle.get()) : std::nullopt;
		if (!length)
			return std::unexpected("The size of the file cannot be read");
		return *length;
	}
	const MpqArchive &archive = *locator.archive;
	const bool byNumber = locator.fileNumber != -1;
	uint32_t size = 0;
	const int32_t error = byNumber ? MpqArchiveGetCheckedFileSizeByNumber(archive, static_cast<MpqFileNumber>(locator.fileNumber), size)
	                               : MpqArchiveGetCheckedFileSize(archive, locator.fileName, size);
	if (error != MpqSuccess) {
		const uint32_t declared = byNumber ? MpqArchiveGetUnpackedFileSizeByNumber(archive, static_cast<MpqFileNumber>(locator.fileNumber))
		                                   : MpqArchiveGetUnpackedFileSize(archive, locator.fileName);
		return std::unexpected(fmt::format("{} declares {} bytes for it: {}", PlatformPath(archive.path()), declared, MpqArchiveErrorText(error)));
	}
	if (size > MaxArchiveMemberSize) {
		return std::unexpected(fmt::format("{} declares {} bytes for it, more than the {} bytes an archive member is read as: corrupt archive data",
		    PlatformPath(archive.path()), size, MaxArchiveMemberSize));
	}
	return size;
}

namespace {

/// The lookup; `looseFile` receives the path of a loose file it opens (as the lookup's folders write it).
AssetLocator LocateAsset(std::string_view name, std::string *looseFile = nullptr)
{
	AssetLocator locator;
	if (name.empty() || name.back() == '\\')
		return locator;

	auto take = [&](SDL_RWops *stream, std::string_view folder, std::string_view relative) {
		locator.directHandle.reset(stream);
		if (looseFile != nullptr)
			*looseFile = std::string(folder) + std::string(relative);
	};

	const std::string path(name);
	// An absolute name is read only from within one of the lookup's own folders.
	if (path.front() == '/') {
		if (const auto split = SplitAtLookupFolder(path)) {
			if (SDL_RWops *stream = OpenFileBeneathRwops(split->first, split->second); stream != nullptr) {
				take(stream, split->first, split->second);
				return locator;
			}
		}
	}

	if (!hdAssetFolder.empty() && (name.starts_with("hd/") || name.starts_with("hd\\"))) {
		if (SDL_RWops *stream = OpenLooseFileRwops(hdAssetFolder, path.substr(3)); stream != nullptr) {
			take(stream, hdAssetFolder, path.substr(3));
			return locator;
		}
	}

	const uint8_t mode = artOverrideMode.load();
	const bool checkFirst = IsDebugLogging();
	for (const std::string &folder : OverrideFolders) {
		if (mode == 0 && IsClassicHeroSoundFromSoundPack(folder, name))
			continue;
		const std::string overridePath = folder + path;
		if (checkFirst && !FileExists(overridePath.c_str()))
			continue;
		if (SDL_RWops *stream = OpenFileBeneathRwops(folder, path); stream != nullptr) {
			LogVerbose("Loaded MPQ file override: {}", PlatformPath(overridePath));
			locator.fromOverrideFolder = true;
			take(stream, folder, path);
			return locator;
		}
	}

	if (FindAssetInArchives(name, locator))
		return locator;

	if (SDL_RWops *stream = OpenLooseFileRwops(GetAssetsPath(), path); stream != nullptr) {
		take(stream, GetAssetsPath(), path);
		return locator;
	}
	// Named as the game names it, with every place the lookup searched.
	SDL_SetError("%s", MissingAssetText(name).c_str());
	return locator;
}

/// Where a located asset came from, for the lookup's log.
std::string DescribeLocation(const AssetLocator &locator)
{
	if (locator.archive != nullptr) {
		for (const auto &[priority, archive] : LoadedMpqArchives) {
			if (&archive == locator.archive)
				return fmt::format("archive {}", priority);
		}
		return "archive";
	}
	if (locator.directHandle == nullptr)
		return "missing";
	return locator.fromOverrideFolder ? "override folder" : "loose file";
}

} // namespace

AssetLocator OpenAssetFile(std::string_view name)
{
	AssetLocator locator = LocateAsset(name);
	// Every name asked for, at verbose priority: the list of the files a run needs is read from this log.
	if (IsLogLevel(SDL_LOG_PRIORITY_VERBOSE))
		LogVerbose("Asset lookup: {} ({})", name, DescribeLocation(locator));
	return locator;
}

SDL_RWops *AssetLocatorToRwops(AssetLocator &locator, bool threadsafe)
{
	if (locator.archive != nullptr)
		return MpqArchiveOpenStream(*locator.archive, locator.fileNumber, locator.fileName, threadsafe);
	return locator.directHandle.release();
}

SDL_RWops *OpenAssetRwops(std::string_view name, bool threadsafe)
{
	AssetLocator locator = OpenAssetFile(name);
	return AssetLocatorToRwops(locator, threadsafe);
}

SDL_RWops *OpenAssetRwopsWithSize(std::string_view name, size_t &size, bool threadsafe)
{
	AssetLocator locator = OpenAssetFile(name);
	return LocatorToRwopsWithSize(locator, size, threadsafe);
}

SDL_RWops *OpenGameDataRwops(AssetLocator &locator, bool threadsafe)
{
	if (locator.fromOverrideFolder)
		gameDataOverridden = true;
	return AssetLocatorToRwops(locator, threadsafe);
}

SDL_RWops *OpenGameDataRwopsWithSize(std::string_view name, size_t &size, bool threadsafe)
{
	AssetLocator locator = OpenAssetFile(name);
	if (locator.fromOverrideFolder)
		gameDataOverridden = true;
	return LocatorToRwopsWithSize(locator, size, threadsafe);
}

std::expected<AssetData, std::string> ReadAssetData(std::string_view name)
{
	return ReadAssetDataFrom(OpenAssetFile(name), name, /*markGameData=*/false);
}

std::expected<AssetData, std::string> ReadGameDataAsset(std::string_view name)
{
	return ReadAssetDataFrom(OpenAssetFile(name), name, /*markGameData=*/true);
}

namespace {

/// A stream for the asset and its size, or the message for an asset that cannot be opened: the member as
/// the game names it with the places searched, or the opener's error.
std::expected<SdlRwopsUniquePtr, std::string> OpenWithSize(std::string_view name, size_t &size, bool markGameData)
{
	AssetLocator locator = OpenAssetFile(name);
	if (!locator.found())
		return std::unexpected(FormatFailedToOpenFileMessage(name, MissingAssetText(name)));
	if (markGameData && locator.fromOverrideFolder)
		gameDataOverridden = true;
	SdlRwopsUniquePtr stream { LocatorToRwopsWithSize(locator, size, /*threadsafe=*/false) };
	if (stream == nullptr)
		return std::unexpected(FormatFailedToOpenFileMessage(name, SDL_GetError()));
	return stream;
}

/// Reads exactly `size` bytes, or gives the message for a short read with the stream's error.
std::expected<void, std::string> ReadExactly(SDL_RWops *stream, std::string_view name, void *destination, size_t size)
{
	SDL_ClearError();
	// An empty asset needs no read (a read of 0 bytes reports nothing read).
	if (size != 0 && SDL_RWread(stream, destination, size, 1) != 1)
		return std::unexpected(FormatFailedToReadFileMessage(name, size, SDL_GetError()));
	return {};
}

} // namespace

template <typename T>
std::expected<std::unique_ptr<T[]>, std::string> ReadWholeFile(std::string_view name, size_t *count)
{
	size_t size = 0;
	auto stream = OpenWithSize(name, size, /*markGameData=*/false);
	if (!stream)
		return std::unexpected(std::move(stream.error()));
	if (size % sizeof(T) != 0)
		return std::unexpected(fmt::format("File size does not align with type\n{}", name));
	const size_t elements = size / sizeof(T);
	if (count != nullptr)
		*count = elements;
	auto buffer = std::make_unique<T[]>(elements);
	if (auto read = ReadExactly(stream->get(), name, buffer.get(), size); !read)
		return std::unexpected(std::move(read.error()));
	return buffer;
}

template std::expected<std::unique_ptr<uint8_t[]>, std::string> ReadWholeFile<uint8_t>(std::string_view, size_t *);
template std::expected<std::unique_ptr<uint16_t[]>, std::string> ReadWholeFile<uint16_t>(std::string_view, size_t *);
template std::expected<std::unique_ptr<uint64_t[]>, std::string> ReadWholeFile<uint64_t>(std::string_view, size_t *);

std::expected<MultipleFiles, std::string> LoadMultipleFiles(std::span<const std::string> names)
{
	MultipleFiles files;
	files.offsets.reserve(names.size() + 1);
	for (const std::string &name : names) {
		size_t size = 0;
		auto stream = OpenWithSize(name, size, /*markGameData=*/false);
		if (!stream)
			return std::unexpected(std::move(stream.error()));
		const size_t start = files.data.size();
		files.offsets.push_back(start);
		files.data.resize(start + size);
		if (auto read = ReadExactly(stream->get(), name, files.data.data() + start, size); !read)
			return std::unexpected(std::move(read.error()));
	}
	files.offsets.push_back(files.data.size());
	return files;
}

std::unique_ptr<uint16_t[]> ReadWholeFileOrFail(std::string_view name, size_t *count)
{
	auto result = ReadWholeFile<uint16_t>(name, count);
	if (!result)
		FatalError(result.error());
	return std::move(*result);
}

std::expected<void, std::string> ReadFileIntoBuffer(std::string_view name, std::span<std::byte> destination)
{
	size_t size = 0;
	auto stream = OpenWithSize(name, size, /*markGameData=*/true);
	if (!stream)
		return std::unexpected(std::move(stream.error()));
	if (size > destination.size())
		return std::unexpected(fmt::format("File is larger than its buffer ({} > {} bytes)\n{}", size, destination.size(), name));
	return ReadExactly(stream->get(), name, destination.data(), size);
}

std::expected<void, std::string> ReadAssetBytes(std::string_view name, std::span<std::byte> destination)
{
	size_t size = 0;
	auto stream = OpenWithSize(name, size, /*markGameData=*/false);
	if (!stream)
		return std::unexpected(std::move(stream.error()));
	if (size < destination.size())
		return std::unexpected(FormatFailedToReadFileMessage(name, destination.size()));
	return ReadExactly(stream->get(), name, destination.data(), destination.size());
}

std::string FormatFailedToOpenFileMessage(std::string_view name, std::string_view error)
{
	return FormatTranslated("Failed to open file:\n{:s}\n\n{:s}\n\nThe MPQ file(s) might be damaged. Please check the file integrity.", name, error);
}

std::string FormatFailedToReadFileMessage(std::string_view name, size_t expected, std::string_view error)
{
	// The error may be SDL's text, which the lookup below can overwrite.
	const std::string detail(error);
	std::string source;
	{
		std::string looseFile;
		const AssetLocator locator = LocateAsset(name, &looseFile);
		source = locator.archive != nullptr ? PlatformPath(locator.archive->path()) : PlatformPath(looseFile);
	}
	std::string reason = FormatTranslated("Fewer than {:d} bytes could be read", expected);
	if (!detail.empty())
		reason.append(": ").append(detail);
	if (!source.empty())
		reason.append("\n").append(FormatTranslated("Read from: {:s}", source));
	return FormatTranslated("Failed to read file:\n{:s}\n\n{:s}\n\nThe MPQ file(s) might be damaged. Please check the file integrity.", name, reason);
}

namespace {

bool IsOverridingGameDataFile(const std::string &relativeName)
{
	std::string name = relativeName;
	AsciiLowerInPlace(name);
	if (name.starts_with("lua\\") && name.ends_with(".lua"))
		return true;
	for (const auto &[priority, archive] : LoadedMpqArchives) {
		if (MpqArchiveHasFile(archive, name))
			return true;
	}
	return FileExists((GetAssetsPath() + name).c_str());
}

bool ScanForOverridingFiles(const std::string &root, const std::string &relative, int depth)
{
	if (depth > 16)
		return false;
	const std::string folder = root + relative;
	for (const std::string &file : ListFilesUtf8(folder.c_str())) {
		if (file.size() <= 3)
			continue;
		std::string extension = file.substr(file.size() - 4);
		AsciiLowerInPlace(extension);
		if ((extension == ".lua" || extension == ".tsv" || extension == ".sol") && IsOverridingGameDataFile(relative + file))
			return true;
	}
	for (const std::string &subfolder : ListDirectoriesUtf8(folder.c_str())) {
		if (ScanForOverridingFiles(root, relative + subfolder + "\\", depth + 1))
			return true;
	}
	return false;
}

AssetReadStatus ReadDataFileAsset(std::string_view path, std::vector<std::byte> &bytes)
{
	AssetLocator locator = OpenAssetFile(path);
	if (!locator.found())
		return AssetReadStatus::NotFound;
	const std::expected<size_t, std::string> size = LocatedAssetSize(locator);
	const SdlRwopsUniquePtr stream { OpenGameDataRwops(locator, /*threadsafe=*/false) };
	if (stream == nullptr || !size)
		return AssetReadStatus::ReadFailed;
	try {
		bytes.resize(*size);
	} catch (const std::bad_alloc &) {
		return AssetReadStatus::ReadFailed;
	}
	if (*size != 0 && SDL_RWread(stream.get(), bytes.data(), *size, 1) != 1)
		return AssetReadStatus::ReadFailed;
	return AssetReadStatus::Ok;
}

} // namespace

bool HasOverridingGameDataFiles()
{
	for (const std::string &folder : OverrideFolders) {
		if (ScanForOverridingFiles(folder, "", 0))
			return true;
	}
	return false;
}

void InstallDataFileAssetReader()
{
	SetAssetReader(ReadDataFileAsset);
}

} // namespace morvellian
