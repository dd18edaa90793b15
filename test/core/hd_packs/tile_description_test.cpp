// The tile page description parser: its messages with their line numbers, the accepted edge forms and
// the lookups through the position grid and the hash maps.
#include "hd_packs/tile_description.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

// The parser puts this name at the start of every message, so each expected error below spells it
// out and must change with it.
constexpr std::string_view Name = "tiles-town.txt";

// One input and its outcome; the label is only what a failure prints.
struct Case {
	const char *label;
	std::string text;
	std::string error; ///< empty: the text parses
};

std::string Valid(std::string_view lines)
{
	return "scale 2\natlas 0 tiles/a.png 2048 2048\n" + std::string(lines);
}

TEST(TilePageDescription, ReportsEachErrorWithItsLineAndAcceptsTheEdgeForms)
{
	// Rectangles are checked in two steps. On its own line a rectangle only has to fit 4096x4096:
	// x 4000 + w 100 = 4100 fails there. Whether the page exists and holds the rectangle is known
	// only after the last line, as pages may be defined later: x 2000 + w 100 = 2100 passes the
	// first step and fails against the 2048 of page 0. The late message still names the
	// rectangle's own line, but a bad line further down is reported first. Messages about the
	// whole text, such as a missing page, carry no line number.
	const std::vector<Case> cases {
		{ "empty text", "", "tiles-town.txt defines no scale" },
		{ "scale only", "scale 1\n", "tiles-town.txt defines no atlas pages" },
		{ "scale 0", "\nscale 0\n", "tiles-town.txt line 2: scale must be 1..4" },
		{ "scale 5", "scale 5", "tiles-town.txt line 1: scale must be 1..4" },
		{ "scale word", "scale x", "tiles-town.txt line 1: scale must be 1..4" },
		{ "scale fields", "scale 1 2", "tiles-town.txt line 1: expected 'scale <S>'" },
		{ "scale twice", "scale 1\nscale 2", "tiles-town.txt line 2: scale is defined twice" },
		{ "repeated bad scale reports the range", "scale 1\nscale 9", "tiles-town.txt line 2: scale must be 1..4" },
		{ "atlas 16", "scale 1\natlas 16 a.png 8 8", "tiles-town.txt line 2: atlas index must be below 16" },
		{ "atlas -1", "scale 1\natlas -1 a.png 8 8", "tiles-town.txt line 2: atlas index, width and height must be integers" },
		{ "atlas width 0", "scale 1\natlas 0 a.png 0 8", "tiles-town.txt line 2: atlas width and height must be 1..4096" },
		{ "atlas width 4096 height 1", "scale 1\natlas 0 a.png 4096 1", "" },
		{ "atlas 4097", "scale 1\natlas 0 a.png 8 4097", "tiles-town.txt line 2: atlas width and height must be 1..4096" },
		{ "atlas fields", "scale 1\natlas 0 a.png 8", "tiles-town.txt line 2: expected 'atlas <N> <file> <width> <height>'" },
		{ "atlas twice", "scale 1\natlas 0 a.png 8 8\natlas 0 b.png 8 8", "tiles-town.txt line 3: atlas 0 is defined twice" },
		{ "missing page 1", "scale 1\natlas 0 a.png 8 8\natlas 2 b.png 8 8", "tiles-town.txt is missing atlas page 1" },
		{ "unknown directive", Valid("tile 1 floor 0 0 0 8 8 0 0"), "tiles-town.txt line 3: unknown directive 'tile'" },
		{ "directive case", Valid("Piece 1 floor 0 0 0 8 8 0 0"), "tiles-town.txt line 3: unknown directive 'Piece'" },
		{ "piece fields", Valid("piece 1 floor 0 0 0 8 8 0"), "tiles-town.txt line 3: expected 10 fields for 'piece'" },
		{ "at fields", Valid("at 1 2 3 floor 0 0 0 8 8 0"), "tiles-town.txt line 3: expected 12 fields for 'at'" },
		{ "layer", Valid("piece 1 wall 0 0 0 8 8 0 0"), "tiles-town.txt line 3: layer must be 'floor' or 'cell'" },
		{ "plus sign", Valid("piece +1 floor 0 0 0 8 8 0 0"), "tiles-town.txt line 3: '+1' is not an integer" },
		{ "hexadecimal", Valid("special 1 0 0x10 0 8 8 0 0"), "tiles-town.txt line 3: '0x10' is not an integer" },
		{ "beyond 32 bits", Valid("special 1 0 0 0 8 8 0 4294967296"), "tiles-town.txt line 3: '4294967296' is not an integer" },
		{ "key 70000", Valid("piece 70000 floor 0 0 0 8 8 0 0"), "tiles-town.txt line 3: key values must be 0..65535" },
		{ "page 20", Valid("piece 1 cell 20 0 0 8 8 0 0"), "tiles-town.txt line 3: page out of range" },
		{ "page -1", Valid("piece 1 cell -1 0 0 8 8 0 0"), "tiles-town.txt line 3: page out of range" },
		{ "x 4000 w 100", Valid("piece 1 cell 0 4000 0 100 8 0 0"), "tiles-town.txt line 3: image rectangle must be non-empty and inside 4096x4096" },
		{ "width 0", Valid("piece 1 cell 0 0 0 0 8 0 0"), "tiles-town.txt line 3: image rectangle must be non-empty and inside 4096x4096" },
		{ "offset -32768", Valid("piece 1 cell 0 0 0 8 8 -32768 0"), "" },
		{ "offset 32768", Valid("piece 1 cell 0 0 0 8 8 0 32768"), "tiles-town.txt line 3: offset out of range" },
		{ "undefined page after all lines", Valid("piece 1 cell 1 0 0 8 8 0 0\n"), "tiles-town.txt line 3: page 1 is not defined" },
		{ "outside its page after all lines", Valid("piece 1 cell 0 2000 0 100 8 0 0\npiece 2 cell 0 0 0 8 8 0 0\n"),
		    "tiles-town.txt line 3: image rectangle is outside page 0" },
		{ "a later line's error wins over a page check", Valid("piece 1 cell 0 2000 0 100 8 0 0\nbad\n"), "tiles-town.txt line 4: unknown directive 'bad'" },
		{ "comment after scale", "scale 1 # two pixels\natlas 0 a.png 8 8", "" },
		{ "comment inside a field", "scale 1#x\natlas 0 a.png 8 8", "" },
		{ "comment line", "# header\nscale 1\natlas 0 a.png 8 8", "" },
		{ "byte order mark", "\xEF\xBB\xBFscale 1\natlas 0 a.png 8 8", "" },
		{ "byte order mark on line 2 is text", "scale 1\n\xEF\xBB\xBF"
		                                       "atlas 0 a.png 8 8",
		    "tiles-town.txt line 2: unknown directive '\xEF\xBB\xBF"
		    "atlas'" },
		{ "CR LF", "scale 1\r\n\r\natlas 0 a.png 8 8\r\nscale 3\r\n", "tiles-town.txt line 4: scale is defined twice" },
		{ "tabs and blank lines", "\t scale\t1 \n\n   \natlas 0 a.png 8 8\n", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		const auto result = ParseTilePageDescription(c.text, Name);
		if (c.error.empty()) {
			// The error is read only when there is no value, since a result that holds a value has
			// no error to print.
			EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
		} else {
			// ASSERT leaves the whole test, so the cases after this one do not run; going on would
			// read an error that is not there.
			ASSERT_FALSE(result.has_value());
			EXPECT_EQ(result.error(), c.error);
		}
	}
}

TEST(TilePageDescription, BuildsPagesImagesAndEntriesInLineOrder)
{
	// Six image lines in mixed order: piece 7 has two cell images with other lines between them
	// and one floor image, and piece 12 has a floor image for every position and another for
	// position 40, 33 alone.
	const auto result = ParseTilePageDescription("scale 2\n"
	                                             "atlas 0 tiles/l1_floor.png 2048 2048\n"
	                                             "atlas 1 hd/b.png 64 64\n"
	                                             "piece 7 cell 0 0 0 128 64 0 -32\n"
	                                             "piece 12 floor 0 0 0 128 64 0 -32\n"
	                                             "at 40 33 12 floor 0 128 0 128 64 0 -32\n"
	                                             "piece 7 cell 1 8 8 16 16 -4 4\n"
	                                             "piece 7 floor 0 0 64 32 32 0 0\n"
	                                             "special 3 0 256 0 64 160 0 -160\n",
	    Name);
	ASSERT_TRUE(result.has_value()) << result.error();
	const TilePageDescription &d = *result;
	EXPECT_EQ(d.scale, 2);
	ASSERT_EQ(d.pages.size(), 2U);
	// File names are stored with backslashes and below "hd"; a name that already starts with
	// "hd/", like that of page 1, does not get the folder a second time.
	EXPECT_EQ(d.pages[0].file, "hd\\tiles\\l1_floor.png");
	EXPECT_EQ(d.pages[1].file, "hd\\b.png");
	EXPECT_EQ(d.images.size(), 6U);

	// No line names position 5, 5, so the lookup answers with the images given for piece 7
	// everywhere. Its two cell lines are not adjacent in the text, yet they come back as one run
	// of two neighbouring images, in line order: page 0 first, then page 1.
	const TileImageRange cell7 = LookupPieceImages(d, 5, 5, 7, TileLayer::Cell);
	ASSERT_EQ(TileRangeCount(cell7), 2U);
	const TileImage &second = d.images[TileRangeFirst(cell7) + 1];
	EXPECT_EQ(second.page, 1);
	EXPECT_EQ(second.offsetX, -4);
	EXPECT_EQ(d.images[TileRangeFirst(cell7)].page, 0);
	EXPECT_EQ(TileRangeCount(LookupPieceImages(d, 5, 5, 7, TileLayer::Floor)), 1U);

	// The same piece one tile apart: 40, 32 has no line of its own and gets the general image at x
	// 0, while 40, 33 gets the image of its "at" line at x 128.
	const TileImageRange everywhere = LookupPieceImages(d, 40, 32, 12, TileLayer::Floor);
	const TileImageRange positioned = LookupPieceImages(d, 40, 33, 12, TileLayer::Floor);
	// 0 stands for "no images", so both ranges must be non-zero before their first index is used
	// on the image list.
	ASSERT_NE(everywhere, 0U);
	ASSERT_NE(positioned, 0U);
	EXPECT_EQ(d.images[TileRangeFirst(everywhere)].x, 0);
	EXPECT_EQ(d.images[TileRangeFirst(positioned)].x, 128);
	// Column 40 exists only in a grid of at least 41 columns.
	EXPECT_GT(d.gridWidth, 40);
	// The "at" line is for the floor layer, and piece 12 has no cell line to fall back on.
	EXPECT_EQ(LookupPieceImages(d, 40, 33, 12, TileLayer::Cell), 0U);
	// Piece numbers below zero or past the largest one described, 12 here, must find nothing
	// instead of reading outside the tables.
	EXPECT_EQ(LookupPieceImages(d, 0, 0, -1, TileLayer::Floor), 0U);
	EXPECT_EQ(LookupPieceImages(d, 0, 0, 400, TileLayer::Floor), 0U);
	// A special has no layer; key 3 was given without a position, so it is found at any tile, here
	// 1, 1.
	EXPECT_EQ(d.images[TileRangeFirst(LookupSpecialImages(d, 1, 1, 3))].height, 160);
	EXPECT_EQ(LookupSpecialImages(d, 1, 1, 4), 0U);
}

TEST(TilePageDescription, PositionsBeyondTheGridUseTheHashMaps)
{
	// One coordinate of each position, x 1024 and y 1100, is too large for the grid. With no other
	// positioned line the grid stays 0 x 0, so these lookups can only succeed through the maps.
	const auto result = ParseTilePageDescription(Valid("at 1024 0 5 cell 0 0 0 8 8 0 0\nat_special 3 1100 2 0 8 8 8 8 0 0\n"), Name);
	ASSERT_TRUE(result.has_value()) << result.error();
	EXPECT_EQ(result->gridWidth, 0);
	EXPECT_EQ(result->gridHeight, 0);
	EXPECT_NE(LookupPieceImages(*result, 1024, 0, 5, TileLayer::Cell), 0U);
	// Neither key has a line without a position, so a neighbouring tile or another special finds
	// nothing.
	EXPECT_EQ(LookupPieceImages(*result, 1023, 0, 5, TileLayer::Cell), 0U);
	EXPECT_NE(LookupSpecialImages(*result, 3, 1100, 2), 0U);
	EXPECT_EQ(LookupSpecialImages(*result, 3, 1100, 1), 0U);
}

} // namespace
} // namespace morvellian
