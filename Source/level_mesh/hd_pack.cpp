#include "level_mesh/hd_pack.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <optional>

#include "discovery/archive_discovery.hpp"
#include "engine/assets.hpp"
#include "engine/lifecycle.hpp"
#include "level_mesh/engine_services.hpp"
#include "hd_packs/pack_layout.hpp"
#include "level_mesh/hd_ui.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

struct HdPackSelection {
	std::string folder;
	uint32_t flags = 0;
	bool hasUiIndex = false;
	/// Per hero class: the pack has its model; asked once per selection.
	std::array<std::optional<bool>, 6> heroModels {};
} selection;

HostRenderModeSource renderModeSource = nullptr;

constexpr uint32_t RenderModeHd2D = 2;

bool FileIn(const std::string &folder, const char *name)
{
	return FileExists((folder + name).c_str());
}

bool DirectoryIn(const std::string &folder, const char *name)
{
	return DirectoryExists((folder + name).c_str());
}

/// A path that names a file of the chosen pack.
bool IsPackPath(std::string_view path)
{
	return !selection.folder.empty() && hd_pack::BeginsWithPackFolder(path);
}

const char *TrueFalse(bool value)
{
	return value ? "true" : "false";
}

} // namespace

void SelectHdPack(std::string_view explicitFolder, bool disabled)
{
	selection = {};
	ClearHdTextSheetChecks();
	SetHdAssetFolder("");
	if (disabled) {
		LogInfo("Host: HD packs explicitly disabled");
		return;
	}
	std::string folder(explicitFolder);
	if (folder.empty())
		folder = FindDefaultHdPack();
	if (folder.empty()) {
		LogInfo("Host: no HD pack");
		return;
	}
	if (folder.back() != '/' && folder.back() != '\\')
		folder += '\\';
	SetHdAssetFolder(folder);

	uint32_t flags = 0;
	// Any index the game draws from makes the pack a 2D pack: a pack of tile sets alone is drawn too.
	for (const std::string_view index : hd_pack::GameIndexFiles) {
		if (FileIn(folder, std::string(index).c_str()))
			flags |= HdPack2D;
	}
	if (FileIn(folder, "3d/free/manifest.json") || DirectoryIn(folder, "3d/free/placements"))
		flags |= HdPackFree3D;
	if (FileIn(folder, "3d/hd/manifest.json") || DirectoryIn(folder, "3d/hd/placements"))
		flags |= HdPackHd3D;
	bool characters = false;
	for (const char *model : { "3d/warrior/warrior.glb", "3d/rogue/rogue.glb", "3d/sorcerer/sorcerer.glb" })
		characters = FileIn(folder, model) || characters;
	if (characters)
		flags |= HdPack3DCharacters;

	selection.folder = std::move(folder);
	selection.flags = flags;
	selection.hasUiIndex = FileIn(selection.folder, "ui.txt");
	LogInfo("Host: HD pack {} (2D {}, FREE 3D {}, HD 3D {}, 3D characters {})", selection.folder, TrueFalse((flags & HdPack2D) != 0),
	    TrueFalse((flags & HdPackFree3D) != 0), TrueFalse((flags & HdPackHd3D) != 0), TrueFalse((flags & HdPack3DCharacters) != 0));
}

bool HasHdHeroModel(int classIndex)
{
	static constexpr const char *ClassNames[] = { "warrior", "rogue", "sorcerer", "monk", "bard", "barbarian" };
	if (classIndex < 0 || classIndex >= static_cast<int>(std::size(ClassNames)))
		return false;
	std::optional<bool> &known = selection.heroModels[static_cast<size_t>(classIndex)];
	if (!known) {
		const std::string name = ClassNames[classIndex];
		known = !selection.folder.empty() && FileIn(selection.folder, ("3d/" + name + "/" + name + ".glb").c_str());
	}
	return *known;
}

const std::string &GetHdPackDir()
{
	return selection.folder;
}

uint32_t IsHdPackLoaded()
{
	return selection.flags;
}

bool IsHd2DActive()
{
	return EmbeddedFlag && GetHostRenderMode() == RenderModeHd2D && (selection.flags & HdPack2D) != 0 && IsHdGraphicsEnabled();
}

bool IsHdUiAvailable()
{
	return EmbeddedFlag && selection.hasUiIndex;
}

uint64_t GetHdSpriteMemoryBudget()
{
	return 0x40000000ULL;
}

std::string HdImagePath(std::string_view file)
{
	std::string path = "hd/" + std::string(hd_pack::PackRelativePath(file));
	std::replace(path.begin(), path.end(), '\\', '/');
	return path;
}

bool HasHdPackFile(std::string_view path)
{
	return IsPackPath(path) && FileExists(ResolveHdPackPath(path).c_str());
}

std::string ResolveHdPackPath(std::string_view path)
{
	if (!IsPackPath(path))
		return std::string(path);
	// The result leaves the core (frame records, placements, sprite clips) and is opened as it stands, so it
	// takes the platform's separators; the folder keeps the core's form.
	return PlatformPath(selection.folder + std::string(path.substr(3)));
}

bool ReadHdPackFile(const char *path, std::string &text, bool &failed, bool quiet)
{
	failed = true;
	if (path == nullptr)
		return false;
	const std::string_view name(path);
	const std::string resolved = ResolveHdPackPath(name);
	// Only a pack path is read, and only beneath the pack folder: the names come from the pack's index and
	// placement files, so none of them reaches the working folder or climbs out of the pack. Without a pack
	// there is nothing to read.
	std::FILE *file = IsPackPath(name) ? OpenFileBeneathUtf8(selection.folder, name.substr(3)) : nullptr;
	if (file == nullptr) {
		if (!quiet)
			LogError("HD text load failed: {}", resolved);
		return false;
	}
	text.clear();
	char chunk[16384];
	for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) != 0;)
		text.append(chunk, n);
	std::fclose(file);
	failed = false;
	return true;
}

void SetHostRenderModeSource(HostRenderModeSource source)
{
	renderModeSource = source;
}

uint32_t GetHostRenderMode()
{
	return renderModeSource != nullptr ? renderModeSource() : 0;
}

} // namespace morvellian
