/*
 * Builds the paths of the save and stash archives and the names of the level files, and moves
 * encoded files between an archive and memory. A read goes from path to opened archive to
 * ReadArchiveFile, which bounds the stored size and then decodes; a write goes through
 * WriteEncodedFile, which encodes a private copy. The current slot, the path override and
 * MultiplayerFlag are looked up when a path or password is needed, so changing one affects the
 * next call, not an archive already opened.
 */
#include "saves/save_archives.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "mods/identity.hpp"
#include "archives/save_codec.hpp"
#include "saves/archive_services.hpp"
#include "saves/game_file.hpp"
#include "saves/level_files.hpp"
#include "saves/save_edition.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

uint32_t CurrentSaveNumber = 0;

namespace {

// The passwords of the save format: every build that reads the saves holds the same two. They key the
// codec's scrambling and its damage check; they keep nothing secret.
constexpr std::string_view SinglePlayerPassword = "skarvsp1";
constexpr std::string_view MultiplayerPassword = "skarvmp1";

std::optional<std::string> saveFileOverride;

/// The names of the level files: "perm" or "temp", "l" or "s", two digits.
bool IsLevelFileName(std::string_view name)
{
	// The length test comes first and makes the reads of name[4] to name[6] valid. For example,
	// perml05 matches, while perml5 and permx05 do not.
	return name.size() == 7 && (name.starts_with("perm") || name.starts_with("temp")) && (name[4] == 'l' || name[4] == 's')
	    && name[5] >= '0' && name[5] <= '9' && name[6] >= '0' && name[6] <= '9';
}

std::string SaveExtension()
{
	const std::string_view extension = GetSaveExtension();
	return extension.empty() ? std::string("sv") : std::string(extension);
}

} // namespace

void SetSaveFileOverride(std::optional<std::string> path)
{
	saveFileOverride = std::move(path);
}

const std::optional<std::string> &GetSaveFileOverride()
{
	return saveFileOverride;
}

// Slot 3 in multiplayer, with an empty prefix and the extension sv, gives multi_3.sv in the
// preference folder. The override answers only for the current slot without a folder prefix, so
// other slots and prefixed paths keep their own names while it is set.
std::string GetSaveFilePrefix(uint32_t saveNumber, std::string_view folderPrefix)
{
	if (saveFileOverride && folderPrefix.empty() && saveNumber == CurrentSaveNumber)
		return *saveFileOverride;
	return fmt::format("{}{}{}{}.{}", GetPrefPath(), folderPrefix, MultiplayerFlag ? "multi_" : "single_", saveNumber, SaveExtension());
}

std::string GetStashFilePath()
{
	return fmt::format("{}stash.{}", GetPrefPath(), SaveExtension());
}

// Dungeon levels take the lower half of the index range and set levels the upper half. With
// LevelCount at 17 and kind temp, index 16 gives templ16, 17 gives temps00, 33 gives temps16, and
// 34 gives none.
std::optional<std::string> GetLevelFileName(uint8_t index, std::string_view kind)
{
	if (index >= 2 * LevelCount)
		return std::nullopt;
	if (index < LevelCount)
		return fmt::format("{}l{:02d}", kind, index);
	return fmt::format("{}s{:02d}", kind, index - LevelCount);
}

std::optional<std::string> GetTempLevelFileName(uint8_t index)
{
	return GetLevelFileName(index, "temp");
}

std::string_view GetSaveArchivePassword()
{
	return MultiplayerFlag ? MultiplayerPassword : SinglePlayerPassword;
}

std::optional<MpqArchive> OpenArchiveAtPath(const std::string &path)
{
	std::expected<MpqArchive, std::string> archive = MpqArchiveOpen(PlatformPath(path).c_str());
	if (!archive)
		return std::nullopt;
	return std::move(*archive);
}

std::optional<MpqArchive> OpenSaveArchive(uint32_t saveNumber)
{
	return OpenArchiveAtPath(GetSaveFilePrefix(saveNumber, ""));
}

MpqArchiveWriter OpenSaveWriter(uint32_t saveNumber, bool keepExisting)
{
	return MpqArchiveWriter(PlatformPath(GetSaveFilePrefix(saveNumber, "")).c_str(), keepExisting);
}

std::optional<MpqArchive> OpenStashArchive()
{
	return OpenArchiveAtPath(GetStashFilePath());
}

// Limits are in encoded bytes because they are applied to the stored file, before decoding.
std::size_t SaveFileSizeLimit(std::string_view name)
{
	if (name == "hero")
		return GetEncodedSaveFileLength(sizeof(SavedPlayerPack));
	if (name == "game")
		return GetEncodedSaveFileLength(GameFileCapacity);
	if (IsLevelFileName(name))
		return GetEncodedSaveFileLength(LevelFileCapacity);
	return GetEncodedSaveFileLength(OtherSaveFileCapacity);
}

std::optional<DecodedSaveFile> ReadArchiveFile(const MpqArchive &archive, std::string_view name)
{
	std::size_t size = 0;
	int32_t error = 0;
	std::unique_ptr<std::byte[]> data = MpqArchiveReadFile(archive, name, size, error, SaveFileSizeLimit(name));
	// A file that is not in the archive is an ordinary outcome and is not logged; other read
	// errors are.
	if (error != MpqSuccess && error != MpqFileNotFound) {
		LogError("Save file refused: {} in {} (declared {} bytes): {}", name, PlatformPath(archive.path()),
		    MpqArchiveGetUnpackedFileSize(archive, name), MpqArchiveErrorText(error));
	}
	if (data == nullptr || error != 0)
		return std::nullopt;
	// Decoding overwrites the stored bytes in the same buffer and returns the plain length. A
	// length of 0 counts as failure, so callers never receive an empty file.
	const std::size_t plain = DecodeSaveData(reinterpret_cast<uint8_t *>(data.get()), size, GetSaveArchivePassword());
	if (plain == 0)
		return std::nullopt;
	return DecodedSaveFile { std::move(data), plain };
}

uint32_t StoredFileSize(const MpqArchive &archive, std::string_view name)
{
	return MpqArchiveGetUnpackedFileSize(archive, name);
}

// The pack is left untouched when this returns false.
bool ReadHeroPack(const MpqArchive &archive, SavedPlayerPack &pack)
{
	std::optional<DecodedSaveFile> file = ReadArchiveFile(archive, "hero");
	if (!file || file->size != sizeof(SavedPlayerPack))
		return false;
	std::memcpy(&pack, file->data.get(), sizeof(pack));
	return true;
}

bool WriteEncodedFile(MpqArchiveWriter &writer, std::string_view name, const uint8_t *plain, std::size_t length)
{
	// The codec works in place, so the buffer has the encoded length from the start and the
	// caller's plain bytes stay unchanged.
	std::vector<uint8_t> buffer(GetEncodedSaveFileLength(length));
	// An empty file may come with a null pointer, which memcpy must not be given.
	if (length != 0)
		std::memcpy(buffer.data(), plain, length);
	EncodeSaveFileData(buffer.data(), length, buffer.size(), GetSaveArchivePassword());
	return writer.writeEntry(name, buffer.data(), buffer.size());
}

void WriteHeroPack(MpqArchiveWriter &writer, const SavedPlayerPack &pack)
{
	WriteEncodedFile(writer, "hero", reinterpret_cast<const uint8_t *>(&pack), sizeof(pack));
}

// Levels without a temp file keep the perm file they have.
void MoveTempLevelsToPerm(MpqArchiveWriter &writer)
{
	for (unsigned index = 0; index < 2u * LevelCount; ++index) {
		const std::optional<std::string> temp = GetLevelFileName(static_cast<uint8_t>(index), "temp");
		const std::optional<std::string> perm = GetLevelFileName(static_cast<uint8_t>(index), "perm");
		if (!temp || !perm || !writer.entryExists(*temp))
			continue;
		// The old perm entry goes first, so the rename does not meet an entry already holding that
		// name.
		if (writer.entryExists(*perm))
			writer.removeEntry(*perm);
		writer.renameEntry(*temp, *perm);
	}
}

} // namespace morvellian
