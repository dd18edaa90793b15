#pragma once
// The level files of a saved game: every dungeon level the hero has left is kept in a file of the archive
// that holds the levels, so that coming back restores its monsters, objects, floor items, corpses, light
// and explored map. The "temp" files are the levels left since the game was last loaded, started or saved;
// saving the game with the hero turns them into "perm" files, loading or starting a game drops them.
//
// The layout has no magic, version or length: the reader relies on the level type of the level being
// entered. Before anything is applied the file is checked against that layout (its counts, its list
// entries, its length), so a damaged or lying file is refused whole.
#include <expected>
#include <optional>
#include <string>

#include "archives/mpq_archive.hpp"
#include "archives/writer.hpp"
#include "saves/monster_record.hpp"

namespace morvellian {

using SaveResult = std::expected<void, std::string>;

inline constexpr std::size_t LevelFileCapacity = 262144;
inline constexpr std::size_t GridBytes = 112 * 112;

/// Set only while stored levels are converted: the reader then refreshes no animation, sprite, automap,
/// quest or missile state.
extern bool SkipLevelSync;

/// The level-file index of the current level: the level, or LevelCount + the set level.
[[nodiscard]] uint8_t CurrentLevelFileIndex();
/// Single player, or the world authority of a host-authoritative game outside the Survivors mode.
[[nodiscard]] bool CanRestoreVisitedLevels();
/// The world authority's "levels_" archive under the host-authoritative mode, else the slot's archive.
[[nodiscard]] std::optional<MpqArchive> OpenLevelArchive();
/// The path of the archive the level files are written into.
[[nodiscard]] std::string LevelArchivePath();

/// A file's layout check: the expected length for the level type and the counts, or the refusal text.
std::expected<void, std::string> CheckLevelFileLayout(const uint8_t *data, std::size_t size, bool dungeon);

SaveResult LoadLevelFile(LevelConversionSlots *slots);
void SaveLevelFile(MpqArchiveWriter &writer, LevelConversionSlots *slots);
[[nodiscard]] bool LevelFileExists();
[[nodiscard]] bool HasCurrentLevelFile(const MpqArchiveWriter &writer);
void SaveCurrentLevel();
/// Removes the temporary level files from the level archive. `openSaveArchive`, when given, is the save
/// archive the caller holds open: it answers whether there are any when it is the level archive.
void DeleteTempLevels(const MpqArchive *openSaveArchive = nullptr);
SaveResult ConvertLevelFiles(MpqArchiveWriter &writer);
SaveResult ConvertSavedLevels();

} // namespace morvellian
