// The sound maps: the header, byte-order mark and line ends, skipped and dropped rows, the fields kept,
// and the remastered path derived from the sequel's.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soundpacks/sound_maps.hpp"

namespace morvellian {
namespace {

// One text goes through the parser twice, first with plain line ends and then as a Windows file,
// and both results are compared with one ordered list. Only the opening header row is skipped: the
// later row that also starts with "vhorak" is kept as data.
TEST(SoundMapTest, RowsAreAcceptedOnlyWithAClassicAndAnotherPath)
{
	// The last row has no line end, so the parser must also accept a row closed by the end of the
	// text. In the padded row, cells are trimmed and the fourth one, "d", is dropped.
	const std::string map = "vhorak\tsequel\tremastered\n"
	                        "sfx\\misc\\walk1.wav\tdata\\global\\sfx\\walk1\n"
	                        "sfx\\misc\\only.wav\n"
	                        "sfx\\misc\\hd.wav\t\tdata\\hd\\x\n"
	                        "  # a comment\n"
	                        " \t \n"
	                        "vhorak\tdata\\v\n"
	                        " sfx\\a.wav \t b \t c \t d\n"
	                        "last.wav\tend";
	const std::vector<SoundMapEntry> expected {
		{ "sfx\\misc\\walk1.wav", "data\\global\\sfx\\walk1", "" },
		{ "sfx\\misc\\hd.wav", "", "data\\hd\\x" },
		{ "vhorak", "data\\v", "" },
		{ "sfx\\a.wav", "b", "c" },
		{ "last.wav", "end", "" },
	};
	EXPECT_EQ(ParseSoundMap(map), expected);

	std::string windows = "\xEF\xBB\xBF";
	for (const char c : map) {
		if (c == '\n')
			windows += '\r';
		windows += c;
	}
	EXPECT_EQ(ParseSoundMap(windows), expected) << "a byte-order mark and Windows line ends change nothing";
	EXPECT_TRUE(ParseSoundMap("").empty());
}

TEST(SoundMapTest, TheRemasteredPathFollowsTheSequelsGlobalFolder)
{
	// The folder prefix matches in any letter case and is written back in lower case, while the
	// rest keeps its case: "DATA\GLOBAL\sfx\Walk1" gives "data\hd\global\sfx\Walk1".
	const struct {
		SoundMapEntry entry;
		const char *remastered;
	} cases[] = {
		{ { "a.wav", "data\\global\\sfx\\Walk1", "" }, "data\\hd\\global\\sfx\\Walk1" },
		{ { "a.wav", "DATA\\GLOBAL\\sfx\\Walk1", "" }, "data\\hd\\global\\sfx\\Walk1" },
		{ { "a.wav", "data\\global\\", "" }, "" },
		{ { "a.wav", "data\\local\\x", "" }, "" },
		{ { "a.wav", "data\\global\\x", "own\\path" }, "own\\path" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(RemasteredSoundPath(c.entry), c.remastered) << c.entry.sequelPath;
}

} // namespace
} // namespace morvellian
