#pragma once
// The version files of the core's own archives, and the release of the archive table at shutdown.
//
// The core's archive ("morvellianz.mpq", priority 9000) and its font archive ("fonts.mpq", priority 9200)
// each carry a version file: the asset "ASSETS_VERSION" (found like any asset, so a loose override decides)
// and "fonts\VERSION" inside the font archive. A version file is current only when its whole content is
// the two bytes "1\n"; the start-up refuses an out-of-date pair with a fatal error.
//
// `ReleaseDataArchives` saves the hero and the stash of a running multiplayer game, closes every archive
// and the network game. Whether a game runs and how the network game closes belong to the game and the
// network layer above: they install them with `SetArchiveReleaseHooks` (unset: no game runs, no network
// game to close).
#include <string_view>

#include "engine/assets.hpp"

namespace morvellian {

/// The content that marks a version file as current.
inline constexpr std::string_view CurrentAssetsVersion = "1\n";
inline constexpr int32_t CoreArchivePriority = 9000;
inline constexpr int32_t FontArchivePriority = 9200;

/// Whether the located asset's whole content equals the bytes (false when it cannot be opened or read).
[[nodiscard]] bool AssetContentEquals(AssetLocator &locator, std::string_view expected);

/// True when "ASSETS_VERSION" is missing or is not current.
[[nodiscard]] bool AreAssetsOutdated();
/// True when the font archive is loaded and its "fonts\VERSION" is missing or not current; false without
/// a font archive.
[[nodiscard]] bool AreFontsOutdated();

struct ArchiveReleaseHooks {
	bool (*gameRunning)() = nullptr;
	void (*closeNetworkGame)() = nullptr;
};
/// Installs the hooks; returns the previous ones.
ArchiveReleaseHooks SetArchiveReleaseHooks(const ArchiveReleaseHooks &hooks);

/// The shutdown's release: in a running multiplayer game the hero and the stash are saved first; then the
/// archive table is emptied (closing every archive), the expansion counts as not found, and the network
/// game is closed.
void ReleaseDataArchives();

} // namespace morvellian
