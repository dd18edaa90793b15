// The start-up's refusal of outdated core and font archives, read from real archives.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "game/core_main.hpp"
#include "archives/mpq_archive.hpp"
#include "sound/effects.hpp"

namespace morvellian {
namespace {

// On success the opened archive is moved into LoadedMpqArchives under its priority, so the table
// owns it after the return and has to be cleared before the data tree goes away.
void OpenArchive(const test::DataTree &tree, const char *relative, int32_t priority)
{
	auto archive = MpqArchiveOpen((tree.Root() / relative).string().c_str());
	ASSERT_TRUE(archive.has_value());
	LoadedMpqArchives.emplace(priority, std::move(*archive));
}

TEST(ArchiveVersionsAtStartUp, OutdatedArchivesAreRefusedWithTheirMessage)
{
	constexpr const char *Current = "<no fatal error>";
	constexpr const char *Both = "Error: Please update morvellianz.mpq and fonts.mpq to the latest version";
	constexpr const char *Assets
	    = "Error: Failed to load UI resources.\n\nMake sure morvellianz.mpq is in the game folder and that it is up to date.";
	constexpr const char *Fonts = "Error: Please update fonts.mpq to the latest version";
	struct Row {
		std::optional<std::string> assets;
		std::optional<std::string> fonts;
		const char *message;
	};
	// Exactly "1\n" counts as current: a missing line end, a CR LF and a missing member are all
	// outdated. When both archives fail, a single message names the two, instead of the first
	// failure hiding the second.
	const Row rows[] = {
		{ "1\n", "1\n", Current },
		{ "1", "1\n", Assets },
		{ "1\r\n", "1\n", Assets },
		{ std::nullopt, "1\n", Assets },
		{ "1\n", "1", Fonts },
		{ "1\n", "1\r\n", Fonts },
		{ "1\n", std::nullopt, Fonts },
		{ "1", "1\r\n", Both },
		{ "1\r\n", "1", Both },
	};
	// The start-up reads its tables (the effect table) through the asset lookup, as `CoreMain` sets it up.
	InstallDataFileAssetReader();
	InstallDataFatalErrorHandler();
	for (const Row &row : rows) {
		SCOPED_TRACE(std::string(row.assets.value_or("<none>")) + " / " + row.fonts.value_or("<none>"));
		test::DataTree tree;
		// The effect table is always packed, so a row can fail only over its version members; a
		// nullopt version is written by leaving that member out.
		std::vector<test::ArchiveMember> core { { "txtdata\\sound\\effects.tsv", "name\tflags\tpath\nWalk\t\tsfx\\walk.wav\n" } };
		if (row.assets)
			core.emplace_back("ASSETS_VERSION", *row.assets);
		std::vector<test::ArchiveMember> fonts { { "fonts\\marker.txt", "x" } };
		if (row.fonts)
			fonts.emplace_back("fonts\\VERSION", *row.fonts);
		tree.WriteArchive("morvellianz.mpq", core);
		tree.WriteArchive("fonts.mpq", fonts);
		LoadedMpqArchives.clear();
		OpenArchive(tree, "morvellianz.mpq", 9000);
		OpenArchive(tree, "fonts.mpq", 9200);
		UnloadEffectSamples(true);
		EXPECT_EQ(test::FatalMessageOf([] { InitFrontEnd(); }), row.message);
		// Emptied while the tree still exists, because this row's archives were opened from files
		// inside it and the tree is destroyed at the end of the iteration.
		LoadedMpqArchives.clear();
	}
}

} // namespace
} // namespace morvellian
