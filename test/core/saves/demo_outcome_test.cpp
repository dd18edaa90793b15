// The demo outcome comparison: two copies of a hero archive compared file by file, with the lines for
// differing sizes and contents, and no comparison without a reference.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "saves/demo_outcome.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

// Builds small hero archives in a scratch preference folder and checks the verdict and text that
// come back from comparing them. One test feeds two hand-made archives straight to
// CompareSaveArchives, while the others go through CompareDemoOutcome, which is given a demo
// number and works from the current save slot. SetUp pins the global save state first, because the
// archive names depend on it. The log line is then checked against the kind and message of the
// same outcome.
class DemoOutcomeTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		CurrentSaveNumber = 0;
		MultiplayerFlag = false;
		LevelCount = 17;
	}
	/// An archive at the path holding the named files of the given plain sizes and fill byte.
	std::string Write(const char *name, const std::vector<std::tuple<std::string, std::size_t, uint8_t>> &files)
	{
		const std::string path = (prefPath.Folder() / name).string();
		MpqArchiveWriter writer(path.c_str(), false);
		for (const auto &[file, size, fill] : files) {
			// A file is one byte repeated, so a case can change the size alone or the content
			// alone and expect exactly one kind of line.
			const std::vector<uint8_t> plain(size, fill);
			WriteEncodedFile(writer, file, plain.data(), plain.size());
		}
		// The archive is finished before its path goes back, since the comparison opens it again
		// by path.
		writer.CloseMpqWriter();
		return path;
	}

	test::ScratchPrefPath prefPath;
};

TEST_F(DemoOutcomeTest, FilesAreComparedInOrderWithOneLinePerDifference)
{
	const std::string reference = Write("ref.sv", { { "hero", 1266, 1 }, { "game", 1000, 2 }, { "perml00", 300, 3 }, { "perml01", 300, 3 }, { "perms02", 40, 5 } });
	const std::string same = Write("same.sv", { { "hero", 1266, 1 }, { "game", 1000, 2 }, { "perml00", 300, 3 }, { "perml01", 300, 3 }, { "perms02", 40, 5 } });
	const DemoOutcome equal = CompareSaveArchives(same, reference);
	EXPECT_EQ(equal.kind, DemoOutcomeKind::Same);
	EXPECT_EQ(equal.message, "");
	EXPECT_EQ(DemoOutcomeLogLine(equal), "Timedemo: Same outcome as initial run. :)");

	// Against the reference, game grows from 1000 to 1004 bytes, two level files keep their size
	// but change their fill, perml03 is new and perms02 is left out. The hero is equal and must
	// give no line.
	const std::string actual = Write("act.sv", { { "hero", 1266, 1 }, { "game", 1004, 2 }, { "perml00", 300, 9 }, { "perml01", 300, 8 }, { "perml03", 10, 1 } });
	const DemoOutcome differs = CompareSaveArchives(actual, reference);
	EXPECT_EQ(differs.kind, DemoOutcomeKind::Different);
	// A file held by only one archive counts as size 0 in the other, and a size difference gives
	// no content line as well. The last line has no line break after it.
	EXPECT_EQ(differs.message,
	    "file \"game\" is different size. Expected: 1000 Actual: 1004\n"
	    "file \"perml00\" has different content.\n"
	    "file \"perml01\" has different content.\n"
	    "file \"perml03\" is different size. Expected: 0 Actual: 10\n"
	    "file \"perms02\" is different size. Expected: 40 Actual: 0");
	EXPECT_EQ(DemoOutcomeLogLine(differs), "Timedemo: Different outcome than initial run. ;(\n" + differs.message);
}

TEST_F(DemoOutcomeTest, NoReferenceMeansNoComparisonAndNoCopy)
{
	test::SampleItemWorld items;
	test::WriteSavedHero(0, "Demo", 0, true);
	// No reference was stored for demo 5 in this scratch folder, so the outcome must stop before
	// an actual copy is written.
	const DemoOutcome outcome = CompareDemoOutcome(5);
	EXPECT_EQ(outcome.kind, DemoOutcomeKind::NoReference);
	EXPECT_EQ(DemoOutcomeLogLine(outcome), "Timedemo: No final comparison because reference is not present.");
	EXPECT_FALSE(FileExists(GetSaveFilePrefix(0, "demo_5_actual_").c_str()));
	EXPECT_EQ(GetSaveFilePrefix(0, "demo_5_reference_"), GetPrefPath() + "demo_5_reference_single_0.sv");
}

TEST_F(DemoOutcomeTest, AMonsterWhoseLifeDiffersNamesTheGameFile)
{
	test::SampleItemWorld items;
	test::SampleMonsterWorld world(1);
	// The test later changes the monster at ActiveMonsters[0] outside town, so these checks end it
	// early if the world gives no such monster.
	ASSERT_TRUE(world.Populate(1));
	ASSERT_GT(ActiveMonsterCount, 0U);
	ASSERT_NE(CurrentLevelType, DTYPE_TOWN);
	test::WriteSavedHero(0, "Demo", 0, true);
	SaveDemoReference(3);
	// Comparing an untouched world first shows that saving it twice repeats itself, so the later
	// difference can come only from the changed life.
	EXPECT_EQ(CompareDemoOutcome(3).kind, DemoOutcomeKind::Same);

	// The change is made in memory only. A different result therefore also shows that the
	// comparison stores the running state and does not reuse the earlier archive.
	Monsters[ActiveMonsters[0]].life -= 64;
	const DemoOutcome outcome = CompareDemoOutcome(3);
	EXPECT_EQ(outcome.kind, DemoOutcomeKind::Different);
	EXPECT_EQ(outcome.message, "file \"game\" has different content.");
	EXPECT_EQ(DemoOutcomeLogLine(outcome), "Timedemo: Different outcome than initial run. ;(\nfile \"game\" has different content.");
}

} // namespace
} // namespace morvellian
