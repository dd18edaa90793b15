#pragma once
// Where the save archives lie, how their names are built, which password encodes the files inside them,
// and the primitives through which every save record opens an archive, reads and decodes one file, writes
// one file and names and moves the level files.
//
// Every file of every save archive (stash included) is encoded with the password of the running mode:
// an archive written in single player does not read in multiplayer, and the reverse. Archives are written
// through the core's archive writer, which stages the new archive beside the target and renames it over
// the target only when it is complete, so a crash leaves the old archive or the new one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archives/mpq_archive.hpp"
#include "archives/writer.hpp"
#include "packing/saved_player_pack.hpp"

namespace morvellian {

inline constexpr uint32_t SaveSlotCount = 99;
/// The slot of the hero in play; all save operations of a running game use it.
extern uint32_t CurrentSaveNumber;

/// Stands in for the current slot's archive path while set (the host's state restore).
void SetSaveFileOverride(std::optional<std::string> path);
[[nodiscard]] const std::optional<std::string> &GetSaveFileOverride();

/// The per-user folder, folderPrefix, "multi_" or "single_", the slot number and "." + the save extension
/// ("sv" unless the mods demand another); the override for the current slot with an empty prefix.
[[nodiscard]] std::string GetSaveFilePrefix(uint32_t saveNumber, std::string_view folderPrefix);
[[nodiscard]] std::string GetStashFilePath();
/// kind + "l" + level or kind + "s" + set level, two digits; none for an index at or beyond 2 x LevelCount.
[[nodiscard]] std::optional<std::string> GetLevelFileName(uint8_t index, std::string_view kind);
[[nodiscard]] std::optional<std::string> GetTempLevelFileName(uint8_t index);

/// The running mode's password.
[[nodiscard]] std::string_view GetSaveArchivePassword();

[[nodiscard]] std::optional<MpqArchive> OpenSaveArchive(uint32_t saveNumber);
[[nodiscard]] std::optional<MpqArchive> OpenStashArchive();
[[nodiscard]] std::optional<MpqArchive> OpenArchiveAtPath(const std::string &path);
/// The slot's archive opened for writing; with keepExisting the files it holds are carried forward and
/// survive unless replaced or removed, without it the archive is rebuilt empty.
[[nodiscard]] MpqArchiveWriter OpenSaveWriter(uint32_t saveNumber, bool keepExisting);

/// A decoded file: the buffer keeps the stored length; only the first `size` bytes are meaningful.
struct DecodedSaveFile {
	std::unique_ptr<std::byte[]> data;
	std::size_t size = 0;
};
/// The plain capacity of the save files whose size no fixed capacity bounds (the stash, the side files,
/// the Survivors gear and the host's run state), far above what a game writes.
inline constexpr std::size_t OtherSaveFileCapacity = 64 * 1024 * 1024;
/// The largest stored size a save file of that name can have: the hero record's exact encoded size, the
/// encoded capacity of the game file and of a level file, and of OtherSaveFileCapacity for the rest.
[[nodiscard]] std::size_t SaveFileSizeLimit(std::string_view name);
/// Reads and decodes the named file; none when it is missing, unreadable or fails to decode. A file that
/// declares more than SaveFileSizeLimit, or more than its archive can hold, is refused as damaged before
/// anything is allocated for it, and the refusal is logged with the file's and the archive's names.
[[nodiscard]] std::optional<DecodedSaveFile> ReadArchiveFile(const MpqArchive &archive, std::string_view name);
/// The size of a file as stored (encoded), 0 when absent.
[[nodiscard]] uint32_t StoredFileSize(const MpqArchive &archive, std::string_view name);
/// True only when "hero" decodes to exactly 1266 bytes, which are copied out.
bool ReadHeroPack(const MpqArchive &archive, SavedPlayerPack &pack);

/// Encodes the plain bytes with the running mode's password and stores them; the archive writer logs a
/// failed store.
bool WriteEncodedFile(MpqArchiveWriter &writer, std::string_view name, const uint8_t *plain, std::size_t length);
void WriteHeroPack(MpqArchiveWriter &writer, const SavedPlayerPack &pack);
/// For every level index in order: a temp file replaces its perm counterpart.
void MoveTempLevelsToPerm(MpqArchiveWriter &writer);

} // namespace morvellian
