#pragma once
// What the scripting runtime takes from the core engine's services: the reading of a script asset for the
// module loader and the mounting of the enabled mods' folders and archives for the mods reload, under the
// names the runtime uses. Each entry hands straight to the asset search or the archive discovery.
#include <algorithm>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/archive_discovery.hpp"
#include "engine/assets.hpp"

namespace morvellian {

/// The script asset whole, marking game data as overridden for a loose override; a missing asset's error
/// is "Asset not found: " and the path, without the list of places searched, which names the user's folders.
inline std::expected<AssetData, std::string> ReadScriptAssetData(std::string_view path)
{
	std::expected<AssetData, std::string> data = ReadGameDataAsset(path);
	if (!data && data.error().starts_with("Asset not found: "))
		data.error().resize(std::min(data.error().size(), data.error().find('\n')));
	return data;
}

/// Adds the folders and opens the archives of the mods, in the order their manifests require; problems
/// are logged and never reach the caller.
inline void MountModArchives(const std::vector<std::string_view> &names)
{
	LoadModArchives(names);
}

} // namespace morvellian
