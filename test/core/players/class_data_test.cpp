// The class tables and the experience table from their data files.
#include "players/class_data.hpp"

#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "fixtures/datatables/data_tables.hpp"

namespace morvellian {
namespace {

using test::ClassFiles;
using test::FatalMessageOf;
using test::MinimalClassFiles;
using test::SetVerticalValue;

// The smallest useful table, one level, for tests that are not about experience.
const std::string ShortExperience = "Level\tExperience\n1\t2000\n";

// Runs the real loader on files held in memory. Several tests have a local variable called files
// that hides this member; Load still writes to the member.
class ClassDataTest : public ::testing::Test {
protected:
	// Replaces the whole file set, loads it, and returns the text of the fatal error, or "<no
	// fatal error>" if there was none. A test can thus compare success and failure in the same
	// way.
	std::string Load(const std::vector<ClassFiles> &classes, const std::string &experience = ShortExperience)
	{
		files.SetAll(test::ClassTableMembers(classes, experience));
		return FatalMessageOf([] { LoadClassData(); });
	}
	test::InMemoryDataFiles files;
};

TEST_F(ClassDataTest, EveryPerClassFileLoads)
{
	ClassFiles files = MinimalClassFiles();
	SetVerticalValue(files.attributes, "classFlags", "CriticalStrike,IronSkin");
	SetVerticalValue(files.loadout, "skill", "ItemRepair");
	SetVerticalValue(files.loadout, "item1", "IDI_WARRSHLD");
	SetVerticalValue(files.loadout, "gold", "65535");
	SetVerticalValue(files.sprites, "classChar", "r");
	SetVerticalValue(files.animations, "castingActionFrame", "-128");
	SetVerticalValue(files.sounds, "No", "Warrior37");
	SetVerticalValue(files.sounds, "AuughUh", "AccessibilityInteract");
	// The changed files belong to the second class and the first keeps the minimal ones, so the
	// getters below also show that the class number picks the right entry.
	ASSERT_EQ(Load({ MinimalClassFiles(), files }), "<no fatal error>");
	ASSERT_EQ(GetNumPlayerClasses(), 2u);
	EXPECT_EQ(GetClassData(1).className, "Class 1");
	EXPECT_EQ(GetClassData(1).folderName, "class1");
	EXPECT_EQ(GetClassData(1).portrait, 1);
	const ClassAttributes &attributes = GetClassAttributes(1);
	// The two flag names combine to 5, two separate bits, so the list is joined into one mask.
	EXPECT_EQ(attributes.classFlags, 5);
	EXPECT_EQ(attributes.baseStr, 30);
	// Life and mana factors are kept in 64ths: 18 is stored as 18 * 64 and -1 as -64.
	EXPECT_EQ(attributes.adjLife, 18 * 64);
	EXPECT_EQ(attributes.adjMana, -64);
	EXPECT_EQ(GetClassCombatData(1).blockBonus, 30);
	EXPECT_EQ(GetClassCombatData(1).baseMeleeToHit, 70);
	EXPECT_EQ(GetClassCombatData(1).baseRangedToHit, 60);
	EXPECT_EQ(GetClassCombatData(1).baseMagicToHit, 50);
	const ClassStartingLoadout &loadout = GetClassStartingLoadout(1);
	EXPECT_EQ(loadout.skill, SpellID::ItemRepair);
	EXPECT_EQ(loadout.items[0], 1);
	EXPECT_EQ(loadout.items[1], 2);
	EXPECT_EQ(loadout.items[4], -1);
	EXPECT_EQ(loadout.gold, 65535);
	EXPECT_EQ(GetClassSprites(1).classChar, 'r');
	EXPECT_EQ(GetClassSprites(1).trn, "");
	EXPECT_EQ(GetClassSprites(1).death, 128);
	EXPECT_EQ(GetClassAnimationData(1).castingActionFrame, -128);
	// The sounds file names its rows by speech, and the getter takes the speech number: the row
	// "No" is 37 and "AuughUh" is 102.
	EXPECT_EQ(GetClassSpeechSound(1, 37), 710) << "Warrior37";
	EXPECT_EQ(GetClassSpeechSound(1, 102), 916);
	EXPECT_EQ(GetClassSpeechSound(1, 0), -1) << "None";
	// An unknown speech gives -1, the same as a speech without a sound, whereas an unknown class
	// number is fatal.
	EXPECT_EQ(GetClassSpeechSound(1, 103), -1) << "no such speech";
}

TEST_F(ClassDataTest, FixedPointFactors)
{
	// The result is the value times 64, rounded to the nearest whole number. 0.0078125 is exactly
	// half a unit and becomes 1, and 0.123456789 * 64 is about 7.9 and becomes 8. The range is
	// checked after rounding: 511.999 rounds to 32768 and is refused, while -511.999 rounds to
	// -32768 and still fits.
	const struct {
		std::string_view text;
		std::expected<int16_t, FixedPointError> value;
	} cases[] = {
		{ "2", 128 },
		{ "1.5", 96 },
		{ "-1.5", -96 },
		{ "-0.5", -32 },
		{ ".5", 32 },
		{ "0.0078125", 1 },
		{ "0.0078124", 0 },
		{ "511.99", 32767 },
		{ "-512", -32768 },
		{ "-511.999", -32768 },
		{ "0.123456789", 8 },
		{ "511.999", std::unexpected(FixedPointError::OutOfRange) },
		{ "512", std::unexpected(FixedPointError::OutOfRange) },
		{ "-512.5", std::unexpected(FixedPointError::OutOfRange) },
		{ "99999999999", std::unexpected(FixedPointError::OutOfRange) },
		{ "-", std::unexpected(FixedPointError::NotANumber) },
		{ ".", std::unexpected(FixedPointError::NotANumber) },
		{ "", std::unexpected(FixedPointError::NotANumber) },
		{ "x1", std::unexpected(FixedPointError::NotANumber) },
	};
	for (const auto &c : cases)
		EXPECT_EQ(ParseFixedPoint64(c.text), c.value) << c.text;

	// In a file: the value errors name the column "Value".
	ClassFiles files = MinimalClassFiles();
	SetVerticalValue(files.attributes, "itmLife", "-512.5");
	// Rows and columns are counted from 0 with the header as row 0, so column 1 is the second one,
	// the value beside the field name.
	EXPECT_EQ(Load({ files }), "Out of range value -512.5 for Value in txtdata\\classes\\class0\\attributes.tsv at row 17 and column 1");
	SetVerticalValue(files.attributes, "itmLife", "0.0078125");
	ASSERT_EQ(Load({ files }), "<no fatal error>");
	EXPECT_EQ(GetClassAttributes(0).itmLife, 1);
}

TEST_F(ClassDataTest, FileErrorsStopTheLoadWithTheirMessages)
{
	// A case changes one thing in a valid set of files and gives the exact message expected. The
	// lambdas capture nothing, so they fit a plain function pointer.
	struct Case {
		const char *name;
		void (*change)(ClassFiles &);
		std::string message;
	};
	const std::string attributes = "txtdata\\classes\\class0\\attributes.tsv";
	// The swapped lines show that fields are expected in a fixed order and checked by name. The
	// flag list is split at the comma without trimming, so a space makes the second name unknown,
	// and the message quotes the whole text.
	const Case cases[] = {
		{ "two lines swapped",
		    [](ClassFiles &f) { std::swap(f.attributes[1], f.attributes[2]); },
		    "Unexpected field in " + attributes + ": got baseMag, expected baseStr" },
		{ "a line missing at the end", [](ClassFiles &f) { f.attributes.pop_back(); }, "Missing field baseRangedToHit in " + attributes },
		{ "a flag list with a space", [](ClassFiles &f) { SetVerticalValue(f.attributes, "classFlags", "CriticalStrike, IronSkin"); },
		    "Invalid value CriticalStrike, IronSkin for Value in " + attributes + " at row 1 and column 1\nUnknown enum value" },
		{ "a byte of 256", [](ClassFiles &f) { SetVerticalValue(f.attributes, "maxVit", "256"); },
		    "Out of range value 256 for Value in " + attributes + " at row 9 and column 1" },
		{ "a signed byte", [](ClassFiles &f) { SetVerticalValue(f.animations, "idleFrames", "128"); },
		    "Out of range value 128 for Value in txtdata\\classes\\class0\\animations.tsv at row 19 and column 1" },
		{ "an unknown item", [](ClassFiles &f) { SetVerticalValue(f.loadout, "item2", "IDI_CROWN"); },
		    "Invalid value IDI_CROWN for Value in txtdata\\classes\\class0\\starting_loadout.tsv at row 6 and column 1\nUnknown enum value" },
		{ "gold beyond 16 bits", [](ClassFiles &f) { SetVerticalValue(f.loadout, "gold", "65536"); },
		    "Out of range value 65536 for Value in txtdata\\classes\\class0\\starting_loadout.tsv at row 9 and column 1" },
		{ "two class letters", [](ClassFiles &f) { SetVerticalValue(f.sprites, "classChar", "wr"); },
		    "Invalid value wr for Value in txtdata\\classes\\class0\\sprites.tsv at row 2 and column 1" },
		{ "an unknown sound", [](ClassFiles &f) { SetVerticalValue(f.sounds, "Yes", "Sorcerer1"); },
		    "Invalid value Sorcerer1 for Value in txtdata\\classes\\class0\\sounds.tsv at row 39 and column 1\nUnknown enum value." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh copy for every case, so one change can't carry over into the next.
		ClassFiles files = MinimalClassFiles();
		c.change(files);
		EXPECT_EQ(Load({ files }), c.message);
	}
	// Class 0 still has the unknown sound from the last case. The sprite errors are reported first
	// because sprites.tsv is read before sounds.tsv.
	files.Set("txtdata\\classes\\class0\\sprites.tsv", "header only");
	EXPECT_EQ(FatalMessageOf([] { LoadClassData(); }), "txtdata\\classes\\class0\\sprites.tsv is incomplete, please check the file contents.");
	// A data row with a single cell has no value column, which is reported differently from a file
	// without any data row.
	files.Set("txtdata\\classes\\class0\\sprites.tsv", "h\nclassPath\n");
	EXPECT_EQ(FatalMessageOf([] { LoadClassData(); }),
	    "Your txtdata\\classes\\class0\\sprites.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
	// The sprites have to be valid again, or their error would stop the load before the missing
	// sounds file is reached.
	files.Set("txtdata\\classes\\class0\\sprites.tsv", test::VerticalText(MinimalClassFiles().sprites));
	files.Remove("txtdata\\classes\\class0\\sounds.tsv");
	EXPECT_EQ(FatalMessageOf([] { LoadClassData(); }), "Unable to load data from file txtdata\\classes\\class0\\sounds.tsv");
}

TEST_F(ClassDataTest, TheClassListHoldsAtMost255Classes)
{
	// 255 classes take the numbers 0 to 254, and the class after them is fatal.
	std::vector<ClassFiles> classes(255, MinimalClassFiles());
	EXPECT_EQ(Load(classes), "<no fatal error>");
	EXPECT_EQ(GetNumPlayerClasses(), 255u);
	classes.push_back(MinimalClassFiles());
	EXPECT_EQ(Load(classes), "Loading Class Data Failed: Could not add a class, since the maximum class number of 255 has already been reached.");
}

TEST_F(ClassDataTest, AClassNumberAtOrAboveTheCountIsRefused)
{
	ASSERT_EQ(Load({ MinimalClassFiles(), MinimalClassFiles() }), "<no fatal error>");
	// The valid numbers are 0 and 1, so 2 is the first one refused. The message names both the
	// number asked for and the count.
	const std::string refused = "Player class 2 is not one of the 2 loaded classes.";
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassData(2); }), refused);
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassAttributes(2); }), refused);
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassCombatData(2); }), refused);
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassStartingLoadout(2); }), refused);
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassSprites(2); }), refused);
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassAnimationData(2); }), refused);
	// Speech 0 would give -1 for a loaded class, so the fatal error shows that the class number is
	// checked here as well.
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassSpeechSound(255, 0); }), "Player class 255 is not one of the 2 loaded classes.");
	EXPECT_EQ(FatalMessageOf([] { (void)GetClassAttributes(1); }), "<no fatal error>");
}

TEST_F(ClassDataTest, ExperienceThresholds)
{
	// The columns stand in another order with an extra one between them, so the loader has to find
	// them by their header names.
	std::string fifty = "Experience\tnote\tLevel\n";
	for (int level = 1; level <= 50; ++level)
		fifty += std::to_string(level * 1000) + "\tx\t" + std::to_string(level) + "\n";
	// The MaxLevel row is passed over: its 999 replaces no threshold, and the highest level stays
	// 50.
	fifty += "999\tx\tMaxLevel\n";
	ASSERT_EQ(Load({ MinimalClassFiles() }, fifty), "<no fatal error>");
	EXPECT_EQ(ExperienceTableMaxLevel(), 50);
	EXPECT_EQ(GetExperienceThreshold(0), 0u);
	EXPECT_EQ(GetExperienceThreshold(1), 1000u);
	EXPECT_EQ(GetExperienceThreshold(50), 50000u);
	EXPECT_EQ(GetExperienceThreshold(90), 50000u) << "above the highest level: the last entry";

	// Rows may come in any order. Levels 1 and 2 have no row and read as 4294967295, the largest
	// 32-bit value, so a gap stands as a threshold that is as high as it can be.
	ASSERT_EQ(Load({ MinimalClassFiles() }, "Level\tExperience\n3\t4294967294\n0\t5\n3\t7000\n"), "<no fatal error>");
	EXPECT_EQ(ExperienceTableMaxLevel(), 3);
	EXPECT_EQ(GetExperienceThreshold(1), 4294967295u);
	EXPECT_EQ(GetExperienceThreshold(2), 4294967295u);
	EXPECT_EQ(GetExperienceThreshold(3), 7000u) << "a later row of the same level wins";

	EXPECT_EQ(Load({ MinimalClassFiles() }, "Level\tXP\n1\t5\n"),
	    "Your txtdata\\Experience.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
	// A level has to fit in a byte, and 256 is the first that does not. The experience below is
	// one past the largest 32-bit value.
	EXPECT_EQ(Load({ MinimalClassFiles() }, "Level\tExperience\n256\t5\n"), "Out of range value 256 for Level in txtdata\\Experience.tsv at row 1 and column 0");
	EXPECT_EQ(Load({ MinimalClassFiles() }, "Level\tExperience\n2\t4294967296\n"),
	    "Out of range value 4294967296 for Experience in txtdata\\Experience.tsv at row 1 and column 1");
	// A row that ends before the experience cell gives the same message as a header without that
	// column.
	EXPECT_EQ(Load({ MinimalClassFiles() }, "Level\tExperience\n2\n"),
	    "Your txtdata\\Experience.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
}

} // namespace
} // namespace morvellian
