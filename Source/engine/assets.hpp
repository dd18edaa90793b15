#pragma once
// Asset location and streams.
//
// An asset is named by a relative name with backslashes ("levels\\towndata\\town.sol") and found, in this
// order: as an absolute path (names beginning with '/'), in the HD pack folder (names beginning with
// "hd\\" or "hd/"), as a loose file in each override folder in turn, inside the loaded archives from the
// highest priority down, and last as a loose file in the assets folder. Names come from data files and
// mods, so a loose file is only read beneath its folder: a name that climbs with "..", a link on the way
// and anything but a regular file are passed over, and an absolute name is read only when it lies in one
// of those folders. Streams are SDL read streams that the caller closes. Streams read on another thread
// than the game thread are opened thread-safe.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "archives/mpq_archive.hpp"

namespace morvellian {

struct SdlRwopsDeleter {
	void operator()(SDL_RWops *stream) const { SDL_RWclose(stream); }
};
using SdlRwopsUniquePtr = std::unique_ptr<SDL_RWops, SdlRwopsDeleter>;

/// The open data archives by priority; lookups run from the highest priority down.
extern std::map<int32_t, MpqArchive, std::greater<>> LoadedMpqArchives;

/// Folders searched for loose files before the archives, in order (folder strings: empty or ending with a
/// backslash).
extern std::vector<std::string> OverrideFolders;

/// Where a lookup found an asset. At most one of `archive` and `directHandle` is set; neither means not found.
struct AssetLocator {
	MpqArchive *archive = nullptr;
	/// The archive's number of the file; -1 = open by name.
	int32_t fileNumber = -1;
	/// The requested name (the caller's text, which must outlive the locator); set with `archive`.
	std::string_view fileName;
	bool fromOverrideFolder = false;
	SdlRwopsUniquePtr directHandle;

	[[nodiscard]] bool found() const { return archive != nullptr || directHandle != nullptr; }
};

/// The lookup. An empty name or one ending with a backslash is never found.
AssetLocator OpenAssetFile(std::string_view name);

/// The archive step of the lookup: true when an archive holds the name.
bool FindAssetInArchives(std::string_view name, AssetLocator &locator);

/// A stream for the located asset (the caller owns it), or null when the locator is empty.
SDL_RWops *AssetLocatorToRwops(AssetLocator &locator, bool threadsafe);

SDL_RWops *OpenAssetRwops(std::string_view name, bool threadsafe = false);

/// As `OpenAssetRwops`, storing the asset's size in bytes when it is found.
SDL_RWops *OpenAssetRwopsWithSize(std::string_view name, size_t &size, bool threadsafe = false);

/// As `AssetLocatorToRwops`, first marking game data as overridden when the asset is a loose override.
SDL_RWops *OpenGameDataRwops(AssetLocator &locator, bool threadsafe = false);
SDL_RWops *OpenGameDataRwopsWithSize(std::string_view name, size_t &size, bool threadsafe = false);

/// The most bytes a member of a data archive is read into memory as: far above every file of the game's
/// archives, so that a damaged archive's declared size is refused before a buffer of that size is made.
inline constexpr size_t MaxArchiveMemberSize = size_t { 512 } << 20;

/// The located asset's size in bytes: a loose file's length, or an archive member's declared size. A size
/// the archive file cannot hold (see MpqArchiveGetCheckedFileSize) or above MaxArchiveMemberSize is refused
/// as damaged, with the archive and the declared size in the error text. Every reader that allocates the
/// whole asset takes its size from here.
std::expected<size_t, std::string> LocatedAssetSize(const AssetLocator &locator);

struct AssetData {
	std::unique_ptr<std::byte[]> data;
	size_t size = 0;
};

/// The whole asset in a buffer of exactly its size, or the error text.
std::expected<AssetData, std::string> ReadAssetData(std::string_view name);
/// As `ReadAssetData`, marking game data as overridden for a loose override (scripts).
std::expected<AssetData, std::string> ReadGameDataAsset(std::string_view name);

/// The whole asset as elements of T (1, 2 or 8 bytes); `count` receives the element count.
template <typename T>
std::expected<std::unique_ptr<T[]>, std::string> ReadWholeFile(std::string_view name, size_t *count = nullptr);
extern template std::expected<std::unique_ptr<uint8_t[]>, std::string> ReadWholeFile<uint8_t>(std::string_view, size_t *);
extern template std::expected<std::unique_ptr<uint16_t[]>, std::string> ReadWholeFile<uint16_t>(std::string_view, size_t *);
extern template std::expected<std::unique_ptr<uint64_t[]>, std::string> ReadWholeFile<uint64_t>(std::string_view, size_t *);

/// The whole asset as bytes; `count` receives its size.
inline std::expected<std::unique_ptr<uint8_t[]>, std::string> ReadAssetToBuffer(const char *path, size_t *count = nullptr)
{
	return ReadWholeFile<uint8_t>(path, count);
}
/// The whole asset as 8-byte entries (a size that is no multiple of 8 is an error); `count` receives the
/// number of entries.
inline std::expected<std::unique_ptr<uint64_t[]>, std::string> ReadAssetArray(const char *path, size_t *count = nullptr)
{
	return ReadWholeFile<uint64_t>(path, count);
}

/// Several whole assets one after another in one buffer.
struct MultipleFiles {
	std::vector<uint8_t> data;
	/// Where each asset starts in `data`, in the order asked for, then the end of the last.
	std::vector<size_t> offsets;
};
/// Reads the assets in order; the first one that cannot be read gives its error (the "Failed to open
/// file" message for a missing one).
std::expected<MultipleFiles, std::string> LoadMultipleFiles(std::span<const std::string> names);

/// The 2-byte `ReadWholeFile`; an error ends the program.
std::unique_ptr<uint16_t[]> ReadWholeFileOrFail(std::string_view name, size_t *count = nullptr);

/// Reads the first `destination.size()` bytes of the asset (a longer asset is fine, a shorter one is an
/// error); the stream is closed either way.
std::expected<void, std::string> ReadAssetBytes(std::string_view name, std::span<std::byte> destination);

/// Reads the whole asset into the destination; an asset larger than the destination is an error and
/// nothing past the destination is written. Marks game data as overridden for a loose override.
std::expected<void, std::string> ReadFileIntoBuffer(std::string_view name, std::span<std::byte> destination);

/// "Failed to open file:\n{name}\n\n{error}\n\nThe MPQ file(s) might be damaged. ...", translated. For an asset
/// found nowhere the error is "Asset not found: {name}" with the places searched, one per line.
std::string FormatFailedToOpenFileMessage(std::string_view name, std::string_view error);

/// For an asset that opened but held fewer bytes than were read: "Failed to read file:\n{name}\n\nFewer than
/// {expected} bytes could be read[: {error}]\nRead from: {archive or loose file}\n\nThe MPQ file(s) might be
/// damaged. ...", translated; paths in the system's own form.
std::string FormatFailedToReadFileMessage(std::string_view name, size_t expected, std::string_view error = {});

/// The HD pack folder (with its trailing separator), empty when no pack is selected.
void SetHdAssetFolder(std::string_view folder);

/// 0 = classic hero art; any other value = the sequel-style hero art. Written by the host's thread.
void SetArtOverrideMode(uint8_t mode);

/// True for the folder names of the imported sequel sound packs.
bool IsSequelSoundPackName(std::string_view name);

/// True once a table, script or level piece was read from an override folder.
bool IsGameDataOverridden();

/// True when an override folder holds a script, or a table or level piece that replaces an existing one.
bool HasOverridingGameDataFiles();

/// Makes the data tables read through the asset lookup (installs the data layer's asset reader).
void InstallDataFileAssetReader();

} // namespace morvellian
