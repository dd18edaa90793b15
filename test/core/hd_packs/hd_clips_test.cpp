// The clip-record parser: its messages with their line numbers, the accepted number forms, the first of two
// records of one name, line ends, comments, pack-relative paths and the frame grid of a clip.
#include "hd_packs/hd_clips.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

// One text to parse, with the exact messages expected in order and the number of clips kept. The
// count defaults to 0, so rows whose text yields no clip leave it out.
struct Case {
	const char *label;
	std::string text;
	std::vector<std::string> errors;
	size_t clips = 0;
};

TEST(HdClipRecords, ReportsEachBadLineWithItsNumberAndKeepsTheRest)
{
	// Ten tokens: the word clip, a name, a path, then frames, columns, width, height, the two
	// anchors and the loop flag.
	const std::string good = "clip a/s a.png 4 2 128 192 64 176 1";
	// Numbers are plain decimals that fit 32 signed bits: 2147483648 is one too many, and a plus
	// sign is refused. A number that parses but is not above zero gets the size message instead,
	// while anchors may be negative. The loop flag is judged by value, so 00 and -0 pass. In the
	// byte-order mark's message the literal is split because the c of clip would otherwise be read
	// as another hexadecimal digit of the escape.
	const std::vector<Case> cases {
		{ "empty text", "", {}, 0 },
		{ "one good record", good, {}, 1 },
		{ "a trailing comment", good + " # the stand", {}, 1 },
		{ "eleven tokens", good + " extra", { "line 1: malformed clip record" } },
		{ "nine tokens", "clip a/s a.png 4 2 128 192 64 176", { "line 1: malformed clip record" } },
		{ "frame count 0", "clip a/s a.png 0 2 128 192 64 176 1", { "line 1: clip sizes must be positive" } },
		{ "negative columns", "clip a/s a.png 4 -2 128 192 64 176 1", { "line 1: clip sizes must be positive" } },
		{ "negative anchors", "clip a/s a.png 4 2 128 192 -5 -9 0", {}, 1 },
		{ "the lowest anchor", "clip a/s a.png 4 2 128 192 -2147483648 -2 0", {}, 1 },
		{ "loop 2", "clip a/s a.png 4 2 128 192 64 176 2", { "line 1: malformed clip record" } },
		{ "loop -1", "clip a/s a.png 4 2 128 192 64 176 -1", { "line 1: malformed clip record" } },
		{ "loop 00 and -0", "clip a/s a.png 4 2 128 192 64 176 00\nclip b/s a.png 4 2 128 192 64 176 -0", {}, 2 },
		{ "a plus sign", "clip a/s a.png +4 2 128 192 64 176 1", { "line 1: malformed clip record" } },
		{ "a trailing letter", "clip a/s a.png 4x 2 128 192 64 176 1", { "line 1: malformed clip record" } },
		{ "out of range", "clip a/s a.png 4 2 128 192 2147483648 176 1", { "line 1: malformed clip record" } },
		{ "hexadecimal", "clip a/s a.png 0x4 2 128 192 64 176 1", { "line 1: malformed clip record" } },
		{ "capital Clip", "Clip a/s a.png 4 2 128 192 64 176 1", { "line 1: unknown record 'Clip'" } },
		{ "another kind on line 7", "\n\n\n\n\n\nsprite x", { "line 7: unknown record 'sprite'" } },
		{ "a byte-order mark", "\xEF\xBB\xBF" + good, { "line 1: unknown record '\xEF\xBB\xBF"
		                                                "clip'" } },
		{ "blank and comment lines count", "  \t\n   # only a comment\n" + good + " extra", { "line 3: malformed clip record" } },
		{ "a duplicate", good + "\nclip a/s b.png 8 8 64 64 0 0 0", { "line 2: duplicate clip 'a/s'" }, 1 },
		{ "a parent folder", "clip a/s ../a.png 4 2 128 192 64 176 1", { "line 1: clip path must be a path inside the pack" } },
		{ "an absolute path", "clip a/s /tmp/a.png 4 2 128 192 64 176 1", { "line 1: clip path must be a path inside the pack" } },
		{ "a drive letter", "clip a/s C:a.png 4 2 128 192 64 176 1", { "line 1: clip path must be a path inside the pack" } },
		{ "a parent folder after a backslash", "clip a/s hd\\..\\a.png 4 2 128 192 64 176 1", { "line 1: clip path must be a path inside the pack" } },
		{ "every line malformed", "clip a\nclip b 1\nclip c 1 2", { "line 1: malformed clip record", "line 2: malformed clip record", "line 3: malformed clip record" } },
	};
	for (const Case &c : cases) {
		const HdClipTable table = ParseHdClipRecords(c.text);
		EXPECT_EQ(table.errors, c.errors) << c.label;
		EXPECT_EQ(table.clips.size(), c.clips) << c.label;
		// The name index has one entry for each kept clip, so a refused duplicate must leave no
		// trace in it either.
		EXPECT_EQ(table.index.size(), table.clips.size()) << c.label;
	}
}

TEST(HdClipRecords, KeepsTheFieldsTheFirstOfTwoNamesAndTheLoopFlag)
{
	// The second record reuses the first one's name with other values, so the checks below show
	// which of the two was kept. The third separates its fields with a tab and several spaces.
	const HdClipTable table = ParseHdClipRecords("clip warrior/stand/s hd/w.png 8 4 128 192 -5 176 01 # first\n"
	                                             "clip warrior/stand/s hd/other.png 1 1 4 4 0 0 0\n"
	                                             "clip warrior/walk/s hd/walk.png\t3   3 64 64 0 0 0\n");
	ASSERT_EQ(table.clips.size(), 2U);
	const HdClip &stand = table.clips[0];
	EXPECT_EQ(stand.name, "warrior/stand/s");
	EXPECT_EQ(stand.path, "hd/w.png");
	EXPECT_EQ(stand.frames, 8);
	EXPECT_EQ(stand.columns, 4);
	EXPECT_EQ(stand.width, 128);
	EXPECT_EQ(stand.height, 192);
	EXPECT_EQ(stand.anchorX, -5);
	EXPECT_EQ(stand.anchorY, 176);
	EXPECT_TRUE(stand.loop);
	EXPECT_FALSE(table.clips[1].loop);
	EXPECT_EQ(FindHdClip(table, "warrior/stand/s"), 0);
	// The refused duplicate takes no position, so the walk clip is at 1. A lookup needs the whole
	// name in the same case and gives -1 otherwise.
	EXPECT_EQ(FindHdClip(table, "warrior/walk/s"), 1);
	EXPECT_EQ(FindHdClip(table, "Warrior/walk/s"), -1);
	EXPECT_EQ(FindHdClip(table, "warrior/walk"), -1);
}

TEST(HdClipRecords, WindowsLineEndsParseLikeLineFeeds)
{
	// Good and bad lines alternate, because a carriage return left on a line would spoil its last
	// token: the loop flag would no longer parse, and the unknown record's name would carry it
	// into the message.
	const std::string lines = "clip a/s a.png 4 2 128 192 64 176 1\nbad\nclip b/s b.png 4 2 128 192 64 176 1 x\nclip c/s c.png 1 1 8 8 0 0 0";
	std::string windows;
	for (const char c : lines) {
		if (c == '\n')
			windows += '\r';
		windows += c;
	}
	// The first text ends without a line end. The one added here must bring neither a record nor
	// an error.
	windows += "\r\n";
	const HdClipTable plain = ParseHdClipRecords(lines);
	const HdClipTable crlf = ParseHdClipRecords(windows);
	EXPECT_EQ(crlf.errors, plain.errors);
	ASSERT_EQ(crlf.clips.size(), plain.clips.size());
	for (size_t i = 0; i < plain.clips.size(); i++) {
		EXPECT_EQ(crlf.clips[i].name, plain.clips[i].name);
		EXPECT_EQ(crlf.clips[i].path, plain.clips[i].path);
	}
	// Pins the messages themselves, since two parses that went wrong alike would still compare
	// equal.
	EXPECT_EQ(plain.errors, (std::vector<std::string> { "line 2: unknown record 'bad'", "line 3: malformed clip record" }));
}

TEST(HdClipRecords, AFrameLiesInItsGridAndAGridLargerThanItsImageIsRefused)
{
	// Ten frames in 4 columns need 3 rows, so the sheet is 4 * 32 = 128 by 3 * 48 = 144. Frame 5,
	// counted from 0, is in column 1 of row 1, at (32, 48).
	const HdClip clip { "a", "a.png", 10, 4, 32, 48, 0, 0, false };
	const HdClipCell cell = HdClipCellOf(clip, 5);
	EXPECT_EQ(cell.x, 32);
	EXPECT_EQ(cell.y, 48);
	EXPECT_EQ(cell.sheetWidth, 128);
	EXPECT_EQ(cell.sheetHeight, 144);
	// Frame 99 is held to frame 9, in row 2, and 2 * 48 = 96.
	EXPECT_EQ(HdClipCellOf(clip, 99).y, 96) << "a frame past the clip shows its last frame";
	EXPECT_TRUE(HdClipFitsImage(clip, 128, 144));
	// An image of exactly the sheet's size fits, and one pixel less on either side does not.
	EXPECT_FALSE(HdClipFitsImage(clip, 127, 144));
	EXPECT_FALSE(HdClipFitsImage(clip, 128, 143));
	// The sheet's width must be worked out in more than 32 bits: the product of these columns and
	// this width would wrap to 1 and seem to fit.
	const HdClip huge { "b", "b.png", 2147483647, 2147483647, 2147483647, 2147483647, 0, 0, false };
	EXPECT_FALSE(HdClipFitsImage(huge, 4096, 4096));
	EXPECT_EQ(HdClipImage(clip), "a.png");
	EXPECT_EQ(HdClipImage({ "render3d/warrior/0", "", 1, 1, 640, 640, 320, 424, false }), "render3d/warrior/0");
}

} // namespace
} // namespace morvellian
