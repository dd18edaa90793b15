/*
 * Finds the game's data on disk and fills two shared tables from it: LoadedMpqArchives, keyed by
 * priority, and OverrideFolders, an ordered list of folders. GetMpqSearchPaths builds the folder
 * list anew on each call, and LoadMpqArchive opens the first usable match and files it under its
 * priority. LoadCoreArchives must run before InitMainDataArchives, which tests the expansion flag
 * it sets. A mod reload needs UnloadModArchives before LoadModArchives, since LoadMpqArchive does
 * not overwrite a priority that is taken. The manifest and HD pack lookups walk the same search
 * paths without touching the tables.
 */
#include "discovery/archive_discovery.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <SDL.h>
#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "discovery/mod_services.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "hd_packs/pack_layout.hpp"
#include "mods/identity.hpp"
#include "mods/load_order.hpp"
#include "options/language_code_entry.hpp"
#include "options/mod_list.hpp"
#include "options/options.hpp"
#include "text/translate.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

bool IsAshmournArchiveFound = false;
bool IsAshmournForced = false;

namespace {

constexpr int32_t MainDataPriority = 1000;
constexpr int32_t LanguagePriority = 9100;
constexpr int32_t BardPriority = 8110;
constexpr int32_t BarbarianPriority = 8120;
// UnloadModArchives takes every priority from here up for a mod, so no other archive may be filed
// at 10000 or above.
constexpr int32_t FirstModPriority = 10000;

// Either empty or ending in a slash or backslash, which SetSoundDirectoryPath ensures; pack names
// are appended to it directly.
std::string SoundDirectory;

// With no sound folder set, a sound pack counts as an ordinary mod and is looked up in the mods
// folders.
bool IsSoundPackInSoundFolder(std::string_view name)
{
	return !SoundDirectory.empty() && IsSequelSoundPackName(name);
}

#ifdef _WIN32
// The registry key under which a digital store records the classic game's install folder.
constexpr const char *StoreRegistryKeyPattern = "SOFTWARE\\WOW6432Node\\Skarvendel\\Store\\Games\\%u";
constexpr unsigned StoreProductNumber = 1;

// Reads the value twice: first for its type and size, then for the text. A failure, another type
// than REG_SZ or an empty value gives no folder.
std::optional<std::string> StoreInstallFolder()
{
	char keyPath[256];
	std::snprintf(keyPath, sizeof(keyPath), StoreRegistryKeyPattern, StoreProductNumber);
	HKEY key;
	if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
		return std::nullopt;
	std::optional<std::string> folder;
	DWORD type = 0;
	DWORD size = 0;
	if (RegQueryValueExA(key, "Path", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ && size != 0) {
		char buffer[MAX_PATH];
		DWORD bufferSize = sizeof(buffer);
		// A path longer than the buffer makes this call fail with ERROR_MORE_DATA, so it is
		// dropped rather than cut short.
		if (RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &bufferSize) == ERROR_SUCCESS) {
			// Registry strings may be stored without a terminating zero. The clamp keeps the zero
			// inside the buffer: 260 bytes read put it at index 259.
			buffer[std::min<DWORD>(bufferSize, sizeof(buffer) - 1)] = '\0';
			folder = std::string(buffer);
		}
	}
	RegCloseKey(key);
	return folder;
}
#endif

/// Removes every archive whose priority lies in [first, last].
void RemoveArchives(int32_t first, int32_t last)
{
	std::erase_if(LoadedMpqArchives, [first, last](const auto &entry) { return entry.first >= first && entry.first <= last; });
}

/// The whole content of a file, or empty when it cannot be opened or read in full.
std::string ReadSmallFile(const std::string &path)
{
	std::FILE *file = OpenFileUtf8(path.c_str(), "rb");
	if (file == nullptr)
		return {};
	std::string text;
	std::uintmax_t size = 0;
	if (GetFileSizeUtf8(path.c_str(), &size)) {
		text.resize(static_cast<std::size_t>(size));
		if (std::fread(text.data(), 1, text.size(), file) != text.size())
			text.clear();
	}
	std::fclose(file);
	return text;
}

bool HasMainDataArchive(const std::string &folder)
{
	return FileExists((folder + "VHORDAT.MPQ").c_str()) || FileExists((folder + "vhordat.mpq").c_str());
}

/// A folder holding an index the game reads or a 3D placement manifest.
bool IsHdPackDir(const std::string &dir)
{
	for (const std::string_view index : hd_pack::GameIndexFiles) {
		if (FileExists((dir + std::string(index)).c_str()))
			return true;
	}
	for (const char *marker : { "3d\\free\\manifest.json", "3d\\hd\\manifest.json" }) {
		if (FileExists((dir + marker).c_str()))
			return true;
	}
	return false;
}

} // namespace

std::vector<std::string> GetMpqSearchPaths()
{
	std::vector<std::string> paths;
	paths.push_back(GetBasePath());
	if (GetPrefPath() != paths.front())
		paths.push_back(GetPrefPath());
	if (std::find(paths.begin(), paths.end(), GetConfigPath()) == paths.end())
		paths.push_back(GetConfigPath());
#ifdef _WIN32
	if (const std::optional<std::string> store = StoreInstallFolder()) {
		paths.push_back(*store + "/");
		paths.push_back(*store + "/ashmourn/");
	}
#endif
	// An empty entry stands for the working directory: names are appended without a separator, so
	// "" + "fonts" + ".mpq" is a relative path.
	if (paths.empty() || !paths.back().empty())
		paths.emplace_back();

	if (IsLogLevel(SDL_LOG_PRIORITY_VERBOSE)) {
		LogVerbose("Paths:\n    base: {}\n    pref: {}\n  config: {}\n  assets: {}", PlatformPath(GetBasePath()), PlatformPath(GetPrefPath()),
		    PlatformPath(GetConfigPath()), PlatformPath(GetAssetsPath()));
		std::string list;
		for (std::size_t i = 0; i < paths.size(); ++i)
			list += fmt::format("\n{:6}. '{}'", i + 1, PlatformPath(paths[i]));
		LogVerbose("MPQ search paths:{}", list);
	}
	return paths;
}

bool LoadMpqArchive(const std::vector<std::string> &paths, std::string_view name, int32_t priority, std::string_view extension,
    std::string *foundPath)
{
	bool openFailed = false;
	for (const std::string &folder : paths) {
		std::string candidate = fmt::format("{}{}{}", folder, name, extension);
		if (!FileExists(candidate.c_str()))
			continue;
		// A file that exists but does not open does not end the search; a later folder may hold a
		// good copy. openFailed then keeps the closing message from calling the archive missing.
		auto archive = MpqArchiveOpen(PlatformPath(candidate).c_str());
		if (!archive) {
			// Paths in messages as the system writes them.
			LogError("Error {}: {}", archive.error(), PlatformPath(candidate));
			openFailed = true;
			continue;
		}
		LogVerbose("  Found: {} in {}", name, PlatformPath(folder));
		// The archive already filed stays; to replace one, remove it first as LoadLanguageArchive
		// does.
		if (!LoadedMpqArchives.contains(priority))
			LoadedMpqArchives.emplace(priority, std::move(*archive));
		else
			LogError("MPQ with priority {} is already registered, skipping {}", priority, name);
		if (foundPath != nullptr)
			*foundPath = std::move(candidate);
		return true;
	}
	if (!openFailed)
		LogVerbose("Missing: {}", name);
	return false;
}

bool FindMpqInPaths(const std::vector<std::string> &paths, std::string_view name)
{
	for (const std::string &folder : paths) {
		if (FileExists(fmt::format("{}{}.mpq", folder, name).c_str())) {
			LogVerbose("  Found: {} in {}", name, PlatformPath(folder));
			return true;
		}
	}
	return false;
}

void LoadCoreArchives()
{
	std::vector<std::string> paths = GetMpqSearchPaths();
	// The core's own archives are installed in the assets folder beside the program; a copy in a search
	// path comes first.
	paths.push_back(GetAssetsPath());
	LoadMpqArchive(paths, "morvellianz", 9000, ".mpq");
	LoadMpqArchive(paths, "fonts", 9200, ".mpq");
	// The assets folder serves the two core archives only: an expansion archive lying there must
	// not count as found, because LoadAshmournArchives does not search it.
	paths.pop_back();
	IsAshmournArchiveFound = FindMpqInPaths(paths, "ashmourn");
	InstallModDiscoveryHooks();
}

void InitMainDataArchives()
{
	const std::vector<std::string> paths = GetMpqSearchPaths();
	if (!LoadMpqArchive(paths, "VHORDAT", MainDataPriority, ".MPQ") && !LoadMpqArchive(paths, "vhordat", MainDataPriority, ".mpq")) {
		// A missing archive leaves no SDL error: an empty line would only puzzle.
		if (const std::string_view sdlError = SDL_GetError(); !sdlError.empty())
			LogError("{}", sdlError);
		ShowDataArchiveError(TranslateText("VHORDAT.MPQ"), paths);
	}
	if (IsAshmournForced && !IsAshmournArchiveFound)
		ShowDataArchiveError("ashmourn.mpq", paths);
	LoadMpqArchive(paths, "ambard", BardPriority, ".mpq");
	LoadMpqArchive(paths, "ambarb", BarbarianPriority, ".mpq");
}

void LoadAshmournArchives()
{
	const std::vector<std::string> paths = GetMpqSearchPaths();
	LoadMpqArchive(paths, "ashmourn", 8000, ".mpq");
	// All three loads run before the test, so the log covers each missing archive and not just the
	// first.
	const bool monk = LoadMpqArchive(paths, "ammonk", 8100, ".mpq");
	const bool music = LoadMpqArchive(paths, "ammusic", 8200, ".mpq");
	const bool voice = LoadMpqArchive(paths, "amvoice", 8500, ".mpq");
	if (!monk || !music || !voice) {
		FatalErrorAndExit(TranslateText("Some Ashmourn MPQs are missing"),
		    TranslateText("Not all Ashmourn MPQs were found.\nPlease copy all the am*.mpq files."));
	}
}

void LoadLanguageArchive()
{
	// LoadMpqArchive would keep the old language at this priority, so it has to go first. A switch
	// to "en" then simply leaves the priority empty.
	RemoveArchives(LanguagePriority, LanguagePriority);
	const std::string code(CurrentLanguageCode());
	if (code == "en")
		return;
	LoadMpqArchive(GetMpqSearchPaths(), code, LanguagePriority, ".mpq");
}

void UnloadModArchives()
{
	OverrideFolders.clear();
	// The bard and barbarian archives are opened once, with the main data, and nothing reopens them: they
	// stay, so that a mod reload leaves the classes their art and sounds.
	std::erase_if(LoadedMpqArchives, [](const auto &entry) {
		const int32_t priority = entry.first;
		// Priority 8100 goes and 8110 stays; 9000, 9100 and 9200 lie outside both ranges, so the
		// core, language and font archives survive a reload.
		const bool expansion = priority >= 8000 && priority <= 8999 && priority != BardPriority && priority != BarbarianPriority;
		return expansion || priority >= FirstModPriority;
	});
}

namespace {

/// A mod name names one folder or archive inside a mods folder: not empty, not "." or "..", without path
/// separators, drive colons or control characters.
bool IsPlainModName(std::string_view name)
{
	if (name.empty() || name == "." || name == "..")
		return false;
	// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61, fall below
	// 0x20 and get the name refused.
	return std::none_of(name.begin(), name.end(), [](char c) {
		return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
	});
}

} // namespace

// Makes two passes over the sorted names, folders first and then archives, so that hasFolder can
// tell a folder-only mod from a missing one. Override folders are only appended here, so they must
// have been cleared before.
void LoadModArchives(const std::vector<std::string_view> &enabledMods)
{
	ClearLoadedMods();
	std::vector<std::string> paths = GetMpqSearchPaths();

	std::vector<ModOrderEntry> entries;
	for (std::string_view name : enabledMods) {
		if (!IsPlainModName(name)) {
			LogError("Mod name refused (not a plain folder name): {}", name);
			continue;
		}
		ModOrderEntry &entry = entries.emplace_back();
		entry.name = name;
		if (IsSoundPackInSoundFolder(name))
			continue;
		ManifestLookup lookup = FindModArchiveManifest(paths, name);
		if (lookup.manifest)
			entry.requires_ = std::move(lookup.manifest->requires_);
	}
	const std::vector<std::string> order = OrderModsByRequirements(entries);

	std::vector<bool> hasFolder(order.size(), false);
	for (std::size_t i = 0; i < order.size(); ++i) {
		const std::string &name = order[i];
		std::vector<std::string> candidates;
		if (IsSoundPackInSoundFolder(name)) {
			candidates.push_back(SoundDirectory + name + "\\");
		} else {
			// Both folders are added when both exist; the one below the save folder comes first
			// and so wins for loose files.
			candidates.push_back(GetPrefPath() + "mods\\" + name + "\\");
			candidates.push_back(GetBasePath() + "mods\\" + name + "\\");
		}
		for (std::string &candidate : candidates) {
			if (DirectoryExists(candidate.c_str())) {
				OverrideFolders.push_back(std::move(candidate));
				hasFolder[i] = true;
			}
		}
	}
	OverrideFolders.push_back(GetPrefPath());

	paths = GetMpqSearchPaths();
	for (std::size_t i = 0; i < order.size(); ++i) {
		const std::string &name = order[i];
		if (IsSoundPackInSoundFolder(name))
			continue;
		// The position counts every name in the order, skipped sound packs too: with a sound pack
		// at position 1, the mods around it get 10000 and 10002.
		const auto priority = static_cast<int32_t>(FirstModPriority + i);
		std::string foundPath;
		if (LoadMpqArchive(paths, "mods\\" + name, priority, ".mpq", &foundPath)) {
			ModIdentity &identity = RegisterLoadedMod(name, foundPath.c_str());
			if (const auto it = LoadedMpqArchives.find(priority); it != LoadedMpqArchives.end()) {
				ManifestLookup lookup = ReadArchiveManifest(it->second);
				if (lookup.manifest)
					identity.manifest = std::move(*lookup.manifest);
				else if (lookup.error != 0)
					LogError("Failed to read manifest from mod {}: error {}", name, lookup.error);
			}
		} else if (!hasFolder[i]) {
			// A mod with a folder but no archive is registered neither way; its folder is already
			// in OverrideFolders.
			RegisterMissingMod(name);
		}
	}
}

// Has three outcomes: no manifest file gives error 0, a file that cannot be read gives the
// library's error, and a file that was read gives its parsed manifest.
ManifestLookup ReadArchiveManifest(const MpqArchive &archive)
{
	if (!MpqArchiveHasFile(archive, "manifest.ini"))
		return {};
	std::size_t size = 0;
	int32_t error = 0;
	const std::unique_ptr<std::byte[]> data = MpqArchiveReadFile(archive, "manifest.ini", size, error);
	if (data == nullptr)
		return { std::nullopt, error };
	return { ParseModManifest(std::string_view(reinterpret_cast<const char *>(data.get()), size)), 0 };
}

// The first file that exists decides; if it does not open, the result is an empty lookup with
// error 0.
ManifestLookup FindModArchiveManifest(const std::vector<std::string> &paths, std::string_view modName)
{
	for (const std::string &folder : paths) {
		const std::string candidate = fmt::format("{}mods\\{}.mpq", folder, modName);
		if (!FileExists(candidate.c_str()))
			continue;
		auto archive = MpqArchiveOpen(PlatformPath(candidate).c_str());
		if (!archive)
			return {};
		return ReadArchiveManifest(*archive);
	}
	return {};
}

// The order of the search paths decides between several folders. An empty or unreadable manifest
// file counts as none and the search goes on. A sound pack has just its one folder and no archive
// to fall back on.
ModManifest ReadModManifest(std::string_view modName)
{
	if (!IsPlainModName(modName))
		return {};
	const std::vector<std::string> paths = GetMpqSearchPaths();
	const bool soundPack = IsSoundPackInSoundFolder(modName);
	std::vector<std::string> folders;
	if (soundPack) {
		folders.push_back(fmt::format("{}{}\\", SoundDirectory, modName));
	} else {
		for (const std::string &path : paths)
			folders.push_back(fmt::format("{}mods\\{}\\", path, modName));
	}
	for (const std::string &folder : folders) {
		const std::string text = ReadSmallFile(folder + "manifest.ini");
		if (!text.empty())
			return ParseModManifest(text);
	}
	if (!soundPack) {
		ManifestLookup lookup = FindModArchiveManifest(paths, modName);
		if (lookup.manifest)
			return std::move(*lookup.manifest);
	}
	return {};
}

const std::string &GetSoundDirectoryPath()
{
	return SoundDirectory;
}

void SetSoundDirectoryPath(std::string_view path)
{
	SoundDirectory = path;
	// "D:\Snd" becomes "D:\Snd\", while an empty path stays empty, as that is the sign for no
	// sound folder.
	if (!SoundDirectory.empty() && SoundDirectory.back() != '/' && SoundDirectory.back() != '\\')
		SoundDirectory += '\\';
}

std::string FindHdPackDir()
{
	const std::vector<std::string> paths = GetMpqSearchPaths();
	std::vector<std::string> roots;
	for (const std::string &path : paths) {
		if (HasMainDataArchive(path))
			roots.push_back(path);
	}
	roots.insert(roots.end(), paths.begin(), paths.end());
	roots.push_back(GetProgramFolder());
	for (const std::string &root : roots) {
		for (const char *folder : { "hd", "HD" }) {
			std::string dir = fmt::format("{}{}\\", root, folder);
			if (IsHdPackDir(dir))
				return dir;
		}
	}
	return {};
}

bool IsHdGraphicsEnabled()
{
	return *OptionsInstance().Graphics.hdGraphics;
}

void HideHdGraphicsOption()
{
	OptionEntryBoolean &entry = OptionsInstance().Graphics.hdGraphics;
	// The flag is added to those already set. The option's value is untouched, so
	// IsHdGraphicsEnabled still answers as before.
	entry.SetFlags(entry.GetFlags() | OptionEntryFlags::Invisible);
}

void InstallModDiscoveryHooks()
{
	ModDiscoveryHooks hooks;
	// The lambdas read the globals when called, so later changes show. The sound folder is handed
	// out as a view, valid until SetSoundDirectoryPath next changes the string.
	hooks.isAshmournArchiveFound = [] { return IsAshmournArchiveFound; };
	hooks.soundDirectoryPath = [] { return std::string_view(SoundDirectory); };
	hooks.readModManifest = ReadModManifest;
	SetModDiscoveryHooks(hooks);
}

} // namespace morvellian
