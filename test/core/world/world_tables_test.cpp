// The spell, missile, missile sprite and object tables: every error the loaders report, with its exact
// text, then what each table keeps of valid rows.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "data/data_file.hpp"
#include "menus/engine_services.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"
#include "world/spell_data.hpp"
#include "world/world_services.hpp"

namespace morvellian {
namespace {

using test::FatalMessageOf;
using test::MissileRowText;
using test::MissileSpriteRowText;
using test::ObjectRowText;
using test::SpellRowText;

// Parses the text as a data file, skips its first line and hands the remaining rows to the loader.
// The path opens nothing; it ends up in the messages, which is why the short names such as "o.tsv"
// appear there. The text has to start with a header line, or its first row would be lost.
void LoadTable(const std::string &text, std::string_view path, void (*loader)(const DataFile &, std::string_view))
{
	DataFile file = DataFile::FromText(text);
	file.SkipHeaderOrDie(path);
	loader(file, path);
}

// The helpers from here on turn row structs into the text of one table and run its loader. Cells a
// test does not name keep the defaults of the row struct, so a case can spoil a single cell of an
// otherwise valid row.
void LoadObjects(const std::vector<ObjectRowText> &rows)
{
	LoadTable(test::ObjectDatText(rows), "o.tsv", LoadObjectRows);
}

void LoadSpells(const std::vector<SpellRowText> &rows)
{
	LoadTable(test::SpellDatText(rows), "s.tsv", LoadSpellRows);
}

void LoadMissiles(const std::vector<MissileRowText> &rows)
{
	LoadTable(test::MissileDatText(rows), "m.tsv", LoadMissileDataRows);
}

void LoadMissileSprites(const std::vector<MissileSpriteRowText> &rows)
{
	LoadTable(test::MissileSpritesText(rows), "p.tsv", LoadMissileSpriteRows);
}

class WorldTablesTest : public ::testing::Test {
protected:
	// The loaders write to global tables, which are emptied here so that no test in the same
	// program sees rows or shared frame arrays of another.
	void TearDown() override
	{
		ObjectDataTable.clear();
		ObjectGraphicNames.clear();
		SpellDataTable.clear();
		MissileDataTable.clear();
		MissileSpriteTable.clear();
		MissileFrameDelayArrays.clear();
		MissileFrameLengthArrays.clear();
	}
};

TEST_F(WorldTablesTest, EveryBadCellEndsTheLoadWithItsMessage)
{
	// Sixteen values of one digit, so the cases can cut it by position. substr(2) drops "1," and
	// leaves 15 values. substr(3) drops "1,1" and leaves a comma and 14 values, ready to follow
	// two others. substr(5) leaves a comma and 13 values.
	const std::string sixteen = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
	const std::string unknown = "\nUnknown enum value";
	// The sound columns of the spell and missile tables report this longer text, since they take a
	// limited set of sounds: Walk is refused here although the text table accepts it.
	const std::string unsupported = "\nUnknown enum value (only a few are supported for now)";
	struct Case {
		const char *what;
		// A std::function is needed because some of the loads capture the string of sixteen
		// values, which a plain function pointer could not hold.
		std::function<void()> load;
		std::string message;
	};
	// Columns count from 0 and rows from 1. A minus sign in an unsigned column makes the value
	// non-numeric, as with animDelay -1, while a signed column reads it and reports the range, as
	// with width2 -129. Lists are strict about their form: a space after a comma or a comma at the
	// end spoils the whole cell, and the message quotes the cell in full.
	const Case cases[] = {
		// The object table.
		{ "minLevel 128", [] { LoadObjects({ { .minLevel = "128" } }); }, "Out of range value 128 for minLevel in o.tsv at row 1 and column 2" },
		{ "an empty maxLevel", [] { LoadObjects({ { .maxLevel = "" } }); }, "Non-numeric value  for maxLevel in o.tsv at row 1 and column 3" },
		{ "animDelay -1", [] { LoadObjects({ { .animDelay = "-1" } }); }, "Non-numeric value -1 for animDelay in o.tsv at row 1 and column 8" },
		{ "animWidth 256", [] { LoadObjects({ { .animWidth = "256" } }); }, "Out of range value 256 for animWidth in o.tsv at row 1 and column 10" },
		{ "a level type in lower case", [] { LoadObjects({ { .levelType = "dtype_caves" } }); },
		    "Invalid value dtype_caves for levelType in o.tsv at row 1 and column 4" + unknown },
		{ "an unknown theme", [] { LoadObjects({ { .theme = "THEME_GARDEN" } }); },
		    "Invalid value THEME_GARDEN for theme in o.tsv at row 1 and column 5" + unknown },
		{ "the invalid quest", [] { LoadObjects({ { .quest = "Q_INVALID" } }); },
		    "Invalid value Q_INVALID for quest in o.tsv at row 1 and column 6" + unknown },
		{ "a space after a comma", [] { LoadObjects({ { .flags = "Animated, Solid" } }); },
		    "Invalid value Animated, Solid for flags in o.tsv at row 1 and column 7" + unknown },
		{ "an unknown region", [] { LoadObjects({ { .selectionRegion = "Side" } }); },
		    "Invalid value Side for selectionRegion in o.tsv at row 1 and column 11" + unknown },
		{ "a short object row", [] { LoadTable("h\nlabel\tlever\t0\t0\n", "o.tsv", LoadObjectRows); },
		    "Your o.tsv file doesn't have the expected columns, please make sure it matches the documented format." },
		// The spell table.
		{ "an empty sound", [] { LoadSpells({ { .soundId = "" } }); },
		    "Invalid value  for soundId in s.tsv at row 1 and column 2" + unsupported },
		{ "a sound the table does not take", [] { LoadSpells({ { .soundId = "Walk" } }); },
		    "Invalid value Walk for soundId in s.tsv at row 1 and column 2" + unsupported },
		{ "bookCost10 65536", [] { LoadSpells({ { .bookCost10 = "65536" } }); },
		    "Out of range value 65536 for bookCost10 in s.tsv at row 1 and column 3" },
		{ "a flag list ending in a comma", [] { LoadSpells({ { .flags = "Fire," } }); },
		    "Invalid value Fire, for flags in s.tsv at row 1 and column 6" + unknown },
		{ "bookLevel in letters", [] { LoadSpells({ { .bookLevel = "one" } }); },
		    "Non-numeric value one for bookLevel in s.tsv at row 1 and column 7" },
		{ "three missiles", [] { LoadSpells({ { .missiles = "Firebolt,Fireball,Arrow" } }); },
		    "Invalid value Firebolt,Fireball,Arrow for missiles in s.tsv at row 1 and column 10\nToo many values, max: 2" },
		{ "an unknown missile", [] { LoadSpells({ { .missiles = "Firebird" } }); },
		    "Invalid value Firebird for missiles in s.tsv at row 1 and column 10" + unknown },
		{ "staffMax 300", [] { LoadSpells({ { .staffMax = "300" } }); }, "Out of range value 300 for staffMax in s.tsv at row 1 and column 14" },
		// The missile table.
		{ "a creation handler in the wrong case", [] { LoadMissiles({ { .addFn = "AddFireBolt" } }); },
		    "Invalid value AddFireBolt for addFn in m.tsv at row 1 and column 1\nUnknown MissileData::AddFn name" },
		{ "an unknown per-tick handler", [] { LoadMissiles({ { .processFn = "ProcessAddArrow" } }); },
		    "Invalid value ProcessAddArrow for processFn in m.tsv at row 1 and column 2\nUnknown MissileData::ProcessFn name" },
		{ "a cast sound the table does not take", [] { LoadMissiles({ { .castSound = "Walk" } }); },
		    "Invalid value Walk for castSound in m.tsv at row 1 and column 3" + unsupported },
		{ "a cast sound as hit sound", [] { LoadMissiles({ { .hitSound = "SpellFirebolt" } }); },
		    "Invalid value SpellFirebolt for hitSound in m.tsv at row 1 and column 4" + unsupported },
		{ "a graphic in lower case", [] { LoadMissiles({ { .graphic = "arrow" } }); },
		    "Invalid value arrow for graphic in m.tsv at row 1 and column 5" + unknown },
		{ "a flag list ending in a comma ", [] { LoadMissiles({ { .flags = "Fire," } }); },
		    "Invalid value Fire, for flags in m.tsv at row 1 and column 6" + unknown },
		{ "an unknown distribution", [] { LoadMissiles({ { .movementDistribution = "Bouncing" } }); },
		    "Invalid value Bouncing for movementDistribution in m.tsv at row 1 and column 7" + unknown },
		// The missile sprite table.
		{ "an unknown graphic id", [] { LoadMissileSprites({ { .id = "Arow" } }); },
		    "Invalid value Arow for id in p.tsv at row 1 and column 0" + unknown },
		{ "width 65536", [] { LoadMissileSprites({ { .width = "65536" } }); }, "Out of range value 65536 for width in p.tsv at row 1 and column 1" },
		{ "width2 -129", [] { LoadMissileSprites({ { .width2 = "-129" } }); }, "Out of range value -129 for width2 in p.tsv at row 1 and column 2" },
		{ "numFrames in letters", [] { LoadMissileSprites({ { .numFrames = "x" } }); },
		    "Non-numeric value x for numFrames in p.tsv at row 1 and column 4" },
		{ "two graphic flags", [] { LoadMissileSprites({ { .flags = "MonsterOwned,NotAnimated" } }); },
		    "Invalid value MonsterOwned,NotAnimated for flags in p.tsv at row 1 and column 5" + unknown },
		{ "15 frame delays", [sixteen] { LoadMissileSprites({ { .frameDelay = sixteen.substr(2) } }); },
		    "Invalid value " + sixteen.substr(2) + " for frameDelay in p.tsv at row 1 and column 6" },
		{ "17 frame delays", [sixteen] { LoadMissileSprites({ { .frameDelay = sixteen + ",1" } }); },
		    "Invalid value " + sixteen + ",1 for frameDelay in p.tsv at row 1 and column 6" },
		{ "a frame length of 256", [sixteen] { LoadMissileSprites({ { .frameLength = "256," + sixteen.substr(2) } }); },
		    "Out of range value 256," + sixteen.substr(2) + " for frameLength in p.tsv at row 1 and column 7" },
		{ "a frame delay without digits", [sixteen] { LoadMissileSprites({ { .frameDelay = "1,,1" + sixteen.substr(5) } }); },
		    "Non-numeric value 1,,1" + sixteen.substr(5) + " for frameDelay in p.tsv at row 1 and column 6" },
		{ "a 257th distinct frame delay array", [sixteen] {
		     // One row more than the 256 distinct arrays that the table can hold.
		     std::vector<MissileSpriteRowText> rows(257);
		     // The first two values form a distinct pair per row. Rows 0 to 255 start with "0,0"
		     // to "255,0", and row 256 starts with "0,1". The remainder keeps the first value
		     // within a byte; a plain 256 would stop the load with a range error instead.
		     for (size_t i = 0; i < rows.size(); ++i)
			     rows[i].frameDelay = std::to_string(i % 256) + "," + std::to_string(i / 256) + sixteen.substr(3);
		     // The first 256 rows are accepted, so the message names row 257.
		     LoadMissileSprites(rows);
		 },
		    "Invalid value 0,1" + sixteen.substr(3) + " for frameDelay in p.tsv at row 257 and column 6\nMore than 256 distinct frame arrays" },
	};
	// The loads run one after another over the same tables without clearing them, so a case must
	// not depend on what the one before it left.
	for (const Case &c : cases)
		EXPECT_EQ(FatalMessageOf(c.load), c.message) << c.what;
}

TEST_F(WorldTablesTest, ObjectRowsKeepTheirValuesAndShareGraphics)
{
	// Three rows with two graphics between them; the third row repeats the first one's graphic to
	// show the sharing.
	LoadObjects({
	    { .graphic = "chest", .minLevel = "-1", .maxLevel = "4", .levelType = "DTYPE_CATHEDRAL", .flags = "Animated,Solid,Trap", .animLen = "5x", .selectionRegion = "Bottom,Top" },
	    { .graphic = "barrel", .theme = "THEME_BARREL", .quest = "Q_JERSEY" },
	    { .graphic = "chest" },
	});
	ASSERT_EQ(ObjectDataTable.size(), 3U);
	// A graphic is listed once, in the order of its first use, and graphicId is the position in
	// this list: chest is 0, barrel 1, and the second chest is 0 again.
	EXPECT_EQ(ObjectGraphicNames, (std::vector<std::string> { "chest", "barrel" }));
	const ObjectData &chest = ObjectDataTable[0];
	EXPECT_EQ(chest.graphicId, 0);
	EXPECT_EQ(ObjectDataTable[2].graphicId, 0);
	EXPECT_EQ(ObjectDataTable[1].graphicId, 1);
	EXPECT_EQ(chest.minLevel, -1);
	EXPECT_EQ(chest.levelType, 1);
	// The three flag names combine to 16 + 2 + 1.
	EXPECT_EQ(chest.flags, 19);
	// The cell is "5x": digits at the start are enough and the rest is ignored, whereas a cell
	// that starts with a letter is refused as non-numeric.
	EXPECT_EQ(chest.animLen, 5);
	EXPECT_EQ(chest.selectionRegion, SelectBottom | SelectTop);
	EXPECT_EQ(chest.theme, ObjectDataNone);
	EXPECT_EQ(chest.quest, ObjectDataNone);
	EXPECT_EQ(ObjectDataTable[1].levelType, ObjectDataNone);
	// 0 is a real theme, so a missing theme needs the separate value ObjectDataNone. The same
	// holds for quests, which also start at 0.
	EXPECT_EQ(ObjectDataTable[1].theme, 0);
	EXPECT_EQ(ObjectDataTable[1].quest, 23);
	EXPECT_EQ(ObjectDataTable[1].flags, 0);

	// Extra columns are passed over; a second load replaces the tables.
	LoadTable("h\nrow\tlever\t1\t2\t\t\t\tLight\t3\t4\t5\tTop\textra\tmore\n", "o.tsv", LoadObjectRows);
	ASSERT_EQ(ObjectDataTable.size(), 1U);
	// The graphic list starts over with the new load, so lever takes number 0 and the old names
	// are gone.
	EXPECT_EQ(ObjectGraphicNames, (std::vector<std::string> { "lever" }));
	EXPECT_EQ(ObjectDataTable[0].flags, ObjectLight);
	EXPECT_EQ(ObjectDataTable[0].selectionRegion, SelectTop);
}

TEST_F(WorldTablesTest, ObjectTypeNamesRunFromTheNullTypeToTheLastSarcophagus)
{
	// The null type takes the first place in the list, which leaves 109 names for the ids 0 to
	// 108. A position in the list is therefore one higher than the id.
	ASSERT_EQ(ObjectIdNames().size(), 110U);
	EXPECT_EQ(ObjectIdNames().front(), "OBJ_NULL");
	EXPECT_EQ(ParseObjectIdName("OBJ_L1LIGHT"), 0);
	EXPECT_EQ(ParseObjectIdName("OBJ_TRAPL"), 53);
	EXPECT_EQ(ParseObjectIdName("OBJ_BARREL"), 57);
	EXPECT_EQ(ParseObjectIdName("OBJ_L5RDOOR"), 106);
	EXPECT_EQ(ParseObjectIdName("OBJ_L5SARC"), 108);
	// The null type is in the list of names but is refused as a name to parse.
	EXPECT_FALSE(ParseObjectIdName("OBJ_NULL").has_value());
	// Matches the highest quest id, Q_JERSEY with 23.
	EXPECT_EQ(QuestIdNames().size(), 24U);
}

TEST_F(WorldTablesTest, SpellRowsFollowTheNullSpell)
{
	// The rows of the file start at index 1, because the loader puts the Null spell in front of
	// them. The three rows cover no missile, one missile and two missiles.
	LoadSpells({
	    { .flags = "Lightning,Targeted", .missiles = "" },
	    { .soundId = "CastHealing", .bookCost10 = "65535", .flags = "Magic,AllowedInTown", .bookLevel = "-1", .missiles = "Healing" },
	    { .flags = "", .missiles = "Arrow,OrangeExplosion" },
	});
	ASSERT_EQ(SpellDataTable.size(), 4U);
	const SpellData &null = SpellDataTable[0];
	EXPECT_TRUE(null.name.empty());
	EXPECT_EQ(null.soundId, -1);
	// These two values come from the entry itself, as no row of the file describes the Null spell.
	EXPECT_EQ(null.staffMin, 40);
	EXPECT_EQ(null.staffMax, 80);
	EXPECT_EQ(null.missiles[0], -1);
	EXPECT_EQ(null.missiles[1], -1);

	EXPECT_EQ(SpellDataTable[1].name, "Firebolt");
	EXPECT_EQ(SpellDataTable[1].soundId, 58);
	// Lightning and Targeted combine to 4 + 1, and in the next row Magic and AllowedInTown to 8 +
	// 2.
	EXPECT_EQ(SpellDataTable[1].flags, 5);
	// An empty missile cell fills both places with -1, the mark for no missile.
	EXPECT_EQ(SpellDataTable[1].missiles[0], -1);
	EXPECT_EQ(SpellDataTable[1].missiles[1], -1);
	EXPECT_EQ(SpellDataTable[2].soundId, 62);
	EXPECT_EQ(SpellDataTable[2].bookCost10, 65535);
	EXPECT_EQ(SpellDataTable[2].flags, 10);
	// The magic type is derived from the flags and has no column of its own.
	EXPECT_EQ(SpellDataTable[2].magicType(), MagicType::Magic);
	EXPECT_EQ(SpellDataTable[2].bookLevel, -1);
	EXPECT_EQ(SpellDataTable[2].missiles[0], static_cast<int8_t>(MissileID::Healing));
	// With one missile named, the second place is filled with -1.
	EXPECT_EQ(SpellDataTable[2].missiles[1], -1);
	EXPECT_EQ(SpellDataTable[3].flags, 0);
	// Without a flag the magic type falls back to Fire, so Fire cannot be told apart from a spell
	// that names no type.
	EXPECT_EQ(SpellDataTable[3].magicType(), MagicType::Fire);
	EXPECT_EQ(SpellDataTable[3].missiles[0], static_cast<int8_t>(MissileID::Arrow));
	EXPECT_EQ(SpellDataTable[3].missiles[1], static_cast<int8_t>(MissileID::OrangeExplosion));

	// A second load starts from the Null spell again.
	LoadSpells({ {} });
	// The Null spell and one row; a load that appended to the old table would give more.
	EXPECT_EQ(SpellDataTable.size(), 2U);
}

TEST_F(WorldTablesTest, ByteListsAreFilledOrRefusedWhenShort)
{
	// The text has no header, so the first record is read without skipping a line.
	DataFile file = DataFile::FromText("Fireball\n");
	DataFileRecord record = file.FirstRecord();
	DataFileField field = record.Fields("l.tsv");
	NextDataFieldOrDie(field);
	// Both bytes start as 7, which is neither expected result, so the checks below show that the
	// parser wrote them.
	uint8_t out[2] { 7, 7 };
	// Without a fill value a list shorter than the expected count is an error. One name was given
	// for two places.
	const auto shortList = ParseByteList(field, out, 2, std::nullopt, ParseMissileIdName);
	ASSERT_FALSE(shortList.has_value());
	EXPECT_EQ(shortList.error(), "Too few values, expected 2 got 1");
	// The same cell is read again with a fill value: the missing second place becomes 0xFF and the
	// call succeeds.
	ASSERT_TRUE(ParseByteList(field, out, 2, 0xFF, ParseMissileIdName).has_value());
	EXPECT_EQ(out[0], static_cast<uint8_t>(MissileID::Fireball));
	EXPECT_EQ(out[1], 0xFF);
}

TEST_F(WorldTablesTest, MissileRowsNameDistinctHandlers)
{
	// Many of these names begin alike, such as AddNova and AddNovaBall or AddLightning and
	// AddLightningBow. A lookup that compared just the start of a name would return the wrong
	// handler for some of them.
	LoadMissiles({
	    { .addFn = "", .processFn = "", .castSound = "SpellFirebolt", .hitSound = "SpellFireHit", .graphic = "", .flags = "Fire,Invisible", .movementDistribution = "" },
	    { .addFn = "AddFireball" },
	    { .addFn = "AddFirebolt" },
	    { .addFn = "AddNova", .processFn = "ProcessNova" },
	    { .addFn = "AddNovaBall", .processFn = "ProcessNovaBall" },
	    { .addFn = "AddLightning" },
	    { .addFn = "AddLightningBow" },
	    { .addFn = "AddLightningControl" },
	    { .addFn = "AddLightningWall", .movementDistribution = "Unblockable" },
	});
	ASSERT_EQ(MissileDataTable.size(), 9U);
	const MissileData &plain = MissileDataTable[0];
	// An empty handler cell means no handler, while an unknown name ends the load.
	EXPECT_EQ(plain.addFn, MissileAddFn::None);
	EXPECT_EQ(plain.processFn, MissileProcessFn::None);
	EXPECT_EQ(plain.castSound, 77);
	EXPECT_EQ(plain.hitSound, 78);
	EXPECT_EQ(plain.graphic, MissileGraphicId::None);
	// Fire and Invisible combine to 32 + 1, and the damage type below is read from the same flags.
	EXPECT_EQ(plain.flags, 33);
	EXPECT_EQ(plain.damageType(), DamageType::Fire);
	EXPECT_EQ(plain.movementDistribution, MissileMovementDistribution::None);
	EXPECT_EQ(MissileDataTable[1].addFn, MissileAddFn::AddFireball);
	EXPECT_EQ(MissileDataTable[2].addFn, MissileAddFn::AddFirebolt);
	EXPECT_EQ(MissileDataTable[3].addFn, MissileAddFn::AddNova);
	EXPECT_EQ(MissileDataTable[4].addFn, MissileAddFn::AddNovaBall);
	EXPECT_EQ(MissileDataTable[4].processFn, MissileProcessFn::ProcessNovaBall);
	EXPECT_EQ(MissileDataTable[5].addFn, MissileAddFn::AddLightning);
	EXPECT_EQ(MissileDataTable[6].addFn, MissileAddFn::AddLightningBow);
	EXPECT_EQ(MissileDataTable[7].addFn, MissileAddFn::AddLightningControl);
	EXPECT_EQ(MissileDataTable[8].addFn, MissileAddFn::AddLightningWall);
	EXPECT_EQ(MissileDataTable[8].movementDistribution, MissileMovementDistribution::Unblockable);
	// This row sets nothing but its creation handler, so the arrow flag comes from the defaults of
	// the row struct.
	EXPECT_TRUE(MissileDataTable[1].isArrow());
	// The sizes pin the lists of accepted names, so a name added or dropped by mistake fails here.
	EXPECT_EQ(MissileAddFnNames().size(), 73U);
	EXPECT_EQ(MissileProcessFnNames().size(), 45U);
	EXPECT_EQ(MissileGraphicNames().size(), 59U);
	EXPECT_EQ(MissileIdNames().size(), 108U);
}

TEST_F(WorldTablesTest, SpriteRowsDescribeTheirRowsGraphicAndShareFrameArrays)
{
	// Sixteen values again, the first written as "7x" to show that trailing characters after the
	// digits are ignored in lists too.
	const std::string delays = "7x,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
	// The first two rows share one delay array and the third has its own. The third also has an
	// empty id, which is accepted.
	LoadMissileSprites({
	    { .id = "Fireball", .width = "65535", .width2 = "-128", .name = "arrows", .numFrames = "16", .flags = "", .frameDelay = delays },
	    { .id = "Arrow", .flags = "MonsterOwned", .frameDelay = delays },
	    { .id = "", .frameDelay = "2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2" },
	});
	ASSERT_EQ(MissileSpriteTable.size(), 3U);
	// Entries are found by the position of their row: the Fireball row is the first one and is
	// read with index 0.
	const MissileSpriteData &first = GetMissileSpriteData(0);
	EXPECT_EQ(first.width, 65535);
	EXPECT_EQ(first.width2, -128);
	EXPECT_EQ(first.name, "arrows");
	EXPECT_EQ(first.numFrames, 16);
	EXPECT_EQ(first.flags, MissileGraphicFlags::None);
	EXPECT_EQ(GetMissileFrameDelay(first, 0), 7);
	EXPECT_EQ(GetMissileFrameDelay(first, 15), 1);
	EXPECT_EQ(GetMissileSpriteData(1).flags, MissileGraphicFlags::MonsterOwned);
	// Equal arrays are stored once and shared by index, so changing a stored array would change
	// the rows that point to it.
	EXPECT_EQ(GetMissileSpriteData(1).frameDelayIndex, first.frameDelayIndex);
	EXPECT_EQ(MissileFrameDelayArrays.size(), 2U);
	// The rows leave frameLength at its default, so one array serves the three of them.
	EXPECT_EQ(MissileFrameLengthArrays.size(), 1U);
	EXPECT_EQ(GetMissileDataCount(), 3U);
}

TEST_F(WorldTablesTest, WithoutGraphicsNoMissileSpriteIsLoaded)
{
	// Answers that there is no display, the condition under which sprite files are not read.
	struct Headless : EngineServices {
		bool IsHeadless() override { return true; }
	} headless;
	EngineServices *previous = SetEngineServices(&headless);
	// The named sprite is not provided by the test, so the success below depends on the loader not
	// needing it.
	LoadMissileSprites({ { .name = "no_such_file" } });
	EXPECT_TRUE(InitMissileGraphics().has_value());
	EXPECT_TRUE(GetMissileSpriteData(0).sprite.empty());
	// The previous services must be back before the local object goes out of scope, or the global
	// pointer would dangle. The checks above are EXPECTs, so a failure does not skip this line.
	SetEngineServices(previous);
}

TEST_F(WorldTablesTest, TheStartUpLoadersReadTheTablesFiles)
{
	// Provides the members that the start-up loaders open by path, in place of the direct row
	// loaders used above.
	test::InMemoryDataFiles files;
	files.SetAll(test::MinimalWorldTableMembers());
	WorldServices world;
	world.LoadSpellData();
	world.LoadMissileData();
	world.LoadObjectData();
	// One row plus the Null spell that the loader adds itself.
	EXPECT_EQ(SpellDataTable.size(), 2U);
	EXPECT_EQ(MissileDataTable.size(), 2U);
	EXPECT_EQ(MissileSpriteTable.size(), 1U);
	EXPECT_EQ(ObjectDataTable.size(), 1U);
	// The sprite table is read before the missile table.
	files.Remove("txtdata\\missiles\\misdat.tsv");
	// The sprite file is still present, so the load gets as far as the missing missile file before
	// it stops.
	EXPECT_EQ(FatalMessageOf([&] { world.LoadMissileData(); }), "Unable to load data from file txtdata\\missiles\\misdat.tsv");
	EXPECT_EQ(MissileSpriteTable.size(), 1U);
}

} // namespace
} // namespace morvellian
