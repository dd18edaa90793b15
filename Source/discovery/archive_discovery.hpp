#pragma once
// Data archive discovery: which folders are searched for archives, which archives open at which
// priority in `LoadedMpqArchives`, which folders go into `OverrideFolders`, and where mod manifests and
// the HD pack are found.
//
// Priorities (lookups run from the highest down):
//   1000 VHORDAT.MPQ (else vhordat.mpq)            InitMainDataArchives   fatal when missing
//   8000 ashmourn.mpq                              LoadAshmournArchives   fatal at start-up only when forced
//   8100 ammonk, 8200 ammusic, 8500 amvoice (.mpq) LoadAshmournArchives   fatal when any is missing
//   8110 ambard, 8120 ambarb (.mpq)                InitMainDataArchives   optional
//   9000 morvellianz.mpq, 9200 fonts.mpq           LoadCoreArchives       optional (search paths, then the assets folder)
//   9100 <language code>.mpq                       LoadLanguageArchive    optional
//   10000 + load position: mods\<name>.mpq         LoadModArchives        optional
// For loose files the mod earliest in the load order wins (its folders come first); for archive members
// the latest wins (highest priority). The save folder is always the last override folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/manifest.hpp"
#include "archives/mpq_archive.hpp"

namespace morvellian {

/// Set by LoadCoreArchives when "ashmourn.mpq" exists in a search path (found, not opened).
extern bool IsAshmournArchiveFound;
/// Set by the command line's "--ashmourn": the expansion must be there.
extern bool IsAshmournForced;

/// Base, save and configuration folders (each once), the store's install folders on Windows, and the
/// working directory last.
std::vector<std::string> GetMpqSearchPaths();

/// Opens name + extension from the first search path that holds it, under the priority. True also when
/// the priority was taken already (the new archive is then closed). `foundPath` receives the path.
bool LoadMpqArchive(const std::vector<std::string> &paths, std::string_view name, int32_t priority, std::string_view extension,
    std::string *foundPath = nullptr);

/// True when name + ".mpq" exists in a search path; opens nothing.
bool FindMpqInPaths(const std::vector<std::string> &paths, std::string_view name);

/// The core's own archive and fonts, and whether the expansion's archive exists. Installs the mod
/// discovery hooks of the mod options.
void LoadCoreArchives();
/// The main data archive (fatal when missing), the check of a forced expansion, and the bard and
/// barbarian archives.
void InitMainDataArchives();
/// The expansion's archives; fatal when any of ammonk, ammusic and amvoice is missing.
void LoadAshmournArchives();
/// Replaces the language archive by the one of the active language code ("en" has none).
void LoadLanguageArchive();

/// Empties the override folders and drops the expansion's archives (8000 to 8999, but for the bard and
/// barbarian archives, which only the start-up opens) and the mod archives.
void UnloadModArchives();
/// Orders the enabled mods by the requirements in their archive manifests, adds their folders to the
/// override folders, opens their archives and registers each mod as loaded or missing.
void LoadModArchives(const std::vector<std::string_view> &enabledMods);

/// A manifest lookup: the manifest, or none with the archive library's error code (0 = no manifest).
struct ManifestLookup {
	std::optional<ModManifest> manifest;
	int32_t error = 0;
};

/// The manifest in the archive's "manifest.ini".
ManifestLookup ReadArchiveManifest(const MpqArchive &archive);
/// The manifest of the first "mods\<name>.mpq" in the search paths.
ManifestLookup FindModArchiveManifest(const std::vector<std::string> &paths, std::string_view modName);
/// The manifest a mod shows: its folder's "manifest.ini", else its archive's; empty when neither.
ModManifest ReadModManifest(std::string_view modName);

/// The folder of the imported sequel sound packs (empty = they live among the mods).
const std::string &GetSoundDirectoryPath();
/// Stores the folder, appending a backslash unless it is empty or ends with '/' or '\'.
void SetSoundDirectoryPath(std::string_view path);

/// The HD pack folder with its trailing backslash, empty when none: "hd\" then "HD\" below the folders
/// holding the main data archive, then below every search path, then below the program folder.
std::string FindHdPackDir();
/// [Graphics] HD Graphics.
bool IsHdGraphicsEnabled();
/// Hides [Graphics] HD Graphics from the settings screen.
void HideHdGraphicsOption();

/// Makes the mod options read the expansion flag, the sound folder and the mod manifests from here.
void InstallModDiscoveryHooks();

} // namespace morvellian
