/*
 * Compares the version files of the core and font archives byte for byte with the expected
 * content, and empties the archive table at shutdown. AreAssetsOutdated and AreFontsOutdated both
 * rely on AssetContentEquals; the second looks in LoadedMpqArchives, so it tells something only
 * after the archives are loaded. The installed hooks are shared state, and ReleaseDataArchives
 * calls only those that are set.
 */
#include "discovery/asset_versions.hpp"

#include <cstring>
#include <memory>

#include "discovery/archive_discovery.hpp"
#include "engine/lifecycle.hpp"
#include "loadsave/save_services.hpp"

namespace morvellian {

namespace {

ArchiveReleaseHooks releaseHooks;

constexpr std::string_view FontVersionFile = "fonts\\VERSION";

} // namespace

bool AssetContentEquals(AssetLocator &locator, std::string_view expected)
{
	const std::expected<size_t, std::string> located = LocatedAssetSize(locator);
	const SdlRwopsUniquePtr stream { AssetLocatorToRwops(locator, false) };
	if (stream == nullptr || !located)
		return false;
	// A content of another length differs whatever it holds: it is not read.
	const size_t size = *located;
	// With "1\n" expected, a file holding "1\r\n" has three bytes and already fails here.
	if (size != expected.size())
		return false;
	if (size == 0)
		return true;
	const std::unique_ptr<char[]> buffer(new char[size]);
	if (SDL_RWread(stream.get(), buffer.get(), 1, size) != size)
		return false;
	return std::memcmp(buffer.get(), expected.data(), size) == 0;
}

bool AreAssetsOutdated()
{
	AssetLocator locator = OpenAssetFile("ASSETS_VERSION");
	if (!locator.found())
		return true;
	return !AssetContentEquals(locator, CurrentAssetsVersion);
}

bool AreFontsOutdated()
{
	const auto fonts = LoadedMpqArchives.find(FontArchivePriority);
	if (fonts == LoadedMpqArchives.end())
		return false;
	if (!MpqArchiveHasFile(fonts->second, FontVersionFile))
		return true;
	// The locator is filled by hand to name the font archive directly, instead of searching for
	// the file as OpenAssetFile does.
	AssetLocator locator;
	locator.archive = &fonts->second;
	locator.fileName = FontVersionFile;
	return !AssetContentEquals(locator, CurrentAssetsVersion);
}

ArchiveReleaseHooks SetArchiveReleaseHooks(const ArchiveReleaseHooks &hooks)
{
	const ArchiveReleaseHooks previous = releaseHooks;
	releaseHooks = hooks;
	return previous;
}

void ReleaseDataArchives()
{
	// Saving comes first, while the archives and the network game are still open.
	if (MultiplayerFlag && releaseHooks.gameRunning != nullptr && releaseHooks.gameRunning()) {
		GetSaveServices().SaveHeroToArchive(false);
		GetSaveServices().WriteStash();
	}
	LoadedMpqArchives.clear();
	IsAshmournArchiveFound = false;
	if (releaseHooks.closeNetworkGame != nullptr)
		releaseHooks.closeNetworkGame();
}

} // namespace morvellian
