// The sprite-sheet description parser: its messages with their line numbers, the accepted edge forms,
// the frame lists it grows and the asset keys under which classic sprite paths meet.
#include "hd_packs/sheet_description.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

// Feeds whole description texts to the parser and compares its messages, scale, sheets and frame
// lists, then checks the asset keys on their own. The defaults in Case describe a text without a
// valid scale or sheet line, so a row for a refused line needs only its text and message. Parsing
// goes on after a bad line, which is why a row can expect both an error and a kept sheet. Frame
// lines name their asset in different spellings that must normalise to one key, so the last two
// tests depend on the same rule.
struct Case {
	const char *label;
	std::string text;
	// The full list in order; an extra message fails the case as much as a lacking one.
	std::vector<std::string> errors;
	int32_t scale = 4;
	size_t sheets = 0;
};

std::string WithSheet(std::string_view lines)
{
	return "sheet 0 ui/panel.png 16 16\n" + std::string(lines);
}

// Lines are read in order: a frame must follow the sheet it names, and a refused scale leaves the
// earlier one in force, as with 2 and then 9. Blank and comment lines count, so the bad scales in
// the mixed case are reported at 3 and 6.
TEST(SheetDescription, ReportsEachBadLineWithItsNumberAndKeepsTheRest)
{
	// Limits are tested on both sides: scale 8 and 9, width 8192 and 8193, a frame of 16 and 17 on
	// a sheet of 16. The frame at x 2147483647 with the same width must not pass by its sum
	// wrapping in 32 bits. A path is refused for a .. component with either kind of slash, while
	// a..b.png is only a name. A # starts a comment at the line's start or after a blank; in a#1
	// it belongs to the token, and the later note is then read as extra tokens.
	const std::vector<Case> cases {
		{ "empty text", "", {}, 4, 0 },
		{ "scale 8 replaces the default", "scale 8\n", {}, 8, 0 },
		{ "scale 0", "scale 0", { "line 1: bad scale" } },
		{ "scale 9", "scale 9", { "line 1: bad scale" } },
		{ "scale +2", "scale +2", { "line 1: bad scale" } },
		{ "scale with a third token", "scale 2 3", { "line 1: bad scale" } },
		{ "last valid scale counts", "scale 2\nscale 9\n", { "line 2: bad scale" }, 2, 0 },
		{ "first sheet id 1", "sheet 1 a.png 8 8", { "line 1: sheet ids must be contiguous from 0" } },
		{ "sheet 8193 wide", "sheet 0 a.png 8193 8", { "line 1: bad sheet" } },
		{ "sheet 8192 wide", "sheet 0 a.png 8192 1", {}, 4, 1 },
		{ "Indexed with a capital I", "sheet 0 a.png 8 8 Indexed", { "line 1: bad sheet" } },
		{ "indexed", "sheet 0 a.png 8 8 indexed", {}, 4, 1 },
		{ "sheet token count", "sheet 0 a.png 8", { "line 1: bad sheet" } },
		{ "sheet path with ..", "sheet 0 ../x.png 8 8", { "line 1: sheet file must be a path inside the pack" } },
		{ "sheet path ..\\ inside", "sheet 0 ui\\..\\..\\x.png 8 8", { "line 1: sheet file must be a path inside the pack" } },
		{ "absolute sheet path", "sheet 0 /etc/x.png 8 8", { "line 1: sheet file must be a path inside the pack" } },
		{ "drive letter", "sheet 0 C:x.png 8 8", { "line 1: sheet file must be a path inside the pack" } },
		{ "dots in a name are fine", "sheet 0 ui/a..b.png 8 8", {}, 4, 1 },
		{ "frame filling its sheet", WithSheet("frame a 0 0 0 0 16 16"), {}, 4, 1 },
		{ "frame outside its sheet", WithSheet("frame a 0 0 0 0 17 16"), { "line 2: frame rectangle outside its sheet" }, 4, 1 },
		{ "frame x negative", WithSheet("frame a 0 0 -1 0 4 4"), { "line 2: frame rectangle outside its sheet" }, 4, 1 },
		{ "frame width 0", WithSheet("frame a 0 0 0 0 0 4"), { "line 2: frame rectangle outside its sheet" }, 4, 1 },
		{ "frame sum beyond 32 bits", WithSheet("frame a 0 0 2147483647 0 2147483647 4"), { "line 2: frame rectangle outside its sheet" }, 4, 1 },
		{ "frame 70000", WithSheet("frame a 70000 0 0 0 4 4"), { "line 2: bad frame" }, 4, 1 },
		{ "frame on an unknown sheet", WithSheet("frame a 0 1 0 0 4 4"), { "line 2: frame refers to an unknown sheet" }, 4, 1 },
		{ "frame before its sheet", "frame a 0 0 0 0 4 4\nsheet 0 a.png 8 8", { "line 1: frame refers to an unknown sheet" }, 4, 1 },
		{ "frame hex number", WithSheet("frame a 0 0 0x1 0 4 4"), { "line 2: bad frame" }, 4, 1 },
		{ "frame token count", WithSheet("frame a 0 0 0 0 4"), { "line 2: bad frame" }, 4, 1 },
		{ "# inside a token keeps the note", WithSheet("frame a#1 0 0 0 0 4 4 # note"), { "line 2: bad frame" }, 4, 1 },
		{ "# after a blank ends the line", WithSheet("frame a1 0 0 0 0 4 4 # note"), {}, 4, 1 },
		{ "comment lines", "# a note\n   # another\n\t#\n", {}, 4, 0 },
		{ "directive case", "Scale 2", { "line 1: unknown directive" } },
		{ "unknown directive", "atlas 0 a.png 8 8", { "line 1: unknown directive" } },
		{ "blank and comment lines are counted", "\n\nscale 0\n# c\n\nscale x\n", { "line 3: bad scale", "line 6: bad scale" } },
		{ "byte-order mark and CR LF", "\xEF\xBB\xBFscale 6\r\nsheet 0 a.png 8 8\r\nscale 0\r\n", { "line 3: bad scale" }, 6, 1 },
	};
	for (const Case &c : cases) {
		const SheetDescription d = ParseSheetDescription(c.text);
		EXPECT_EQ(d.errors, c.errors) << c.label;
		EXPECT_EQ(d.scale, c.scale) << c.label;
		EXPECT_EQ(d.sheets.size(), c.sheets) << c.label;
		if (c.text.empty()) {
			EXPECT_TRUE(d.assets.empty());
		}
	}
}

TEST(SheetDescription, GrowsFrameListsAndMeetsOnOneKey)
{
	// The numbers after the name are frame, sheet, x, y, width and height. UI_ART\X.PCX and
	// ui_art/x are the same asset, so all three lines fill one list.
	const SheetDescription d = ParseSheetDescription("sheet 0 ui/a.png 64 64\nsheet 1 ui/b.png 32 32 indexed\n"
	                                                 "frame UI_ART\\X.PCX 3 0 1 2 3 4\n"
	                                                 "frame ui_art/x 1 1 0 0 8 8\n"
	                                                 "frame ui_art/x 3 1 4 4 8 8\n");
	// Stops here on any error, since the lookups below need the asset and both sheets.
	ASSERT_TRUE(d.errors.empty());
	ASSERT_EQ(d.assets.size(), 1U);
	const std::vector<SheetFrame> &frames = d.assets.at("ui_art/x");
	// The highest frame number is 3, so the list grows to four; 0 and 2 were never described and
	// keep sheet -1 and no size.
	ASSERT_EQ(frames.size(), 4U);
	EXPECT_EQ(frames[0].sheet, -1);
	EXPECT_EQ(frames[0].w, 0);
	EXPECT_EQ(frames[1].sheet, 1);
	EXPECT_EQ(frames[2].sheet, -1);
	// The first line put frame 3 on sheet 0 at x 1; the third moves it to sheet 1 at x 4.
	EXPECT_EQ(frames[3].sheet, 1) << "a later line replaces the frame";
	EXPECT_EQ(frames[3].x, 4);
	EXPECT_EQ(d.sheets[0].file, "ui/a.png");
	EXPECT_FALSE(d.sheets[0].indexed);
	EXPECT_TRUE(d.sheets[1].indexed);
}

TEST(SheetDescription, NormalizesAssetKeys)
{
	// Keys are lower case with forward slashes and lose one extension, so name.x.y keeps its .x. A
	// dot in a folder name is no extension, and a # suffix survives the removal: objcurs.cel#12
	// becomes objcurs#12.
	const std::vector<std::pair<std::string, std::string>> cases {
		{ "UI_ART\\Title.PCX", "ui_art/title" },
		{ "data\\inv\\objcurs.cel#12", "data/inv/objcurs#12" },
		{ "fonts/12.clx", "fonts/12" },
		{ "ctrlpan/panel8#3", "ctrlpan/panel8#3" },
		{ "a.b/c", "a.b/c" },
		{ "name.x.y", "name.x" },
		{ "", "" },
	};
	for (const auto &[path, key] : cases)
		EXPECT_EQ(NormalizeAssetKey(path), key) << path;
}

} // namespace
} // namespace morvellian
