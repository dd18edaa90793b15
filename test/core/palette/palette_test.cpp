/*
 * Checks the palette code against slow, independent answers: a plain search over 256 colours for
 * the blend tables, and fixed numbers for brightness, fades, file choice and colour cycling. The
 * fixture points asset loading at a temporary folder, resets the palette state, then installs a
 * throwing fatal handler and hooks that hand out an SDL palette and an 8x8 back buffer. A typical
 * test writes a palette file or fills the logical palette, runs one operation, and compares the
 * global tables and palettes with a copy taken before it. State is shared through globals, so
 * SetUp has to reset what an earlier test left behind.
 */
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/services.hpp"
#include "engine/assets.hpp"
#include "engine/blend_tables.hpp"
#include "palette/blend_builder.hpp"
#include "palette/palette.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

// Thrown by the handler that SetUp installs, so a fatal error unwinds out of the loader and the
// test can read its message.
struct FatalRaised : std::runtime_error {
	using std::runtime_error::runtime_error;
};

// The hooks are lambdas without captures, so what they count or return lives at namespace scope.
// SetUp gives these variables fresh values before each test.
int PresentCount = 0;
int RedrawCount = 0;
int32_t NextRandom = 0;
uint8_t LevelType = LevelTypeTown;
SDL_Palette *PaletteObject = nullptr;
SDL_Surface *BackBuffer = nullptr;

// The same seed gives the same colours on every run, since the output of std::mt19937 is fixed by
// the standard.
std::array<SDL_Color, 256> RandomPalette(uint32_t seed)
{
	std::mt19937 random(seed);
	std::array<SDL_Color, 256> palette;
	for (SDL_Color &c : palette)
		c = SDL_Color { static_cast<uint8_t>(random() % 256), static_cast<uint8_t>(random() % 256), static_cast<uint8_t>(random() % 256), 255 };
	// Duplicates and near-duplicates make the tie rule matter.
	palette[40] = palette[200];
	// Index 7 lies in 1..31 and 41 does not: a full search has to answer 7 for this colour, while
	// one that leaves 1..31 out has to fall back to 41. Black at 5 and 250 works the same way.
	palette[41] = palette[7];
	palette[5] = SDL_Color { 0, 0, 0, 255 };
	palette[250] = SDL_Color { 0, 0, 0, 255 };
	return palette;
}

// Packs the palette as 768 bytes, red, green and blue for each index in turn. Alpha is dropped, so
// a loader has to supply its own.
std::string PaletteFile(const std::array<SDL_Color, 256> &palette)
{
	std::string bytes;
	for (const SDL_Color &c : palette) {
		bytes.push_back(static_cast<char>(c.r));
		bytes.push_back(static_cast<char>(c.g));
		bytes.push_back(static_cast<char>(c.b));
	}
	return bytes;
}

/// The nearest colour by plain search: squared distance, lower index on a tie, skipped range left out.
uint32_t Distance(const SDL_Color &c, int r, int g, int b)
{
	// The largest result is 3 * 255 * 255 = 195075, well inside an int, so the cast loses nothing.
	return static_cast<uint32_t>((c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b));
}

/// Whether `found` is a right blend of a and b by a search over every colour: the diagonal, else a colour
/// outside the left-out range at the smallest distance from the average, and of equal colours the lowest
/// index.
bool IsNearestBlend(const std::array<SDL_Color, 256> &palette, int a, int b, int skipFirst, int skipLast, uint8_t found)
{
	// The diagonal is exempt from both other rules: 200 blended with itself must stay 200 although
	// 40 holds the same colour, and an index inside the left-out range must still map to itself.
	if (a == b)
		return found == a;
	// Each channel average rounds down: 255 and 0 give 127.
	const int r = (palette[a].r + palette[b].r) >> 1;
	const int g = (palette[a].g + palette[b].g) >> 1;
	const int bl = (palette[a].b + palette[b].b) >> 1;
	// A negative skipFirst means that nothing is left out, whatever skipLast holds.
	const auto skipped = [&](int i) { return skipFirst >= 0 && i >= skipFirst && i <= skipLast; };
	if (skipped(found))
		return false;
	uint32_t best = UINT32_MAX;
	for (int i = 0; i < 256; ++i) {
		if (!skipped(i))
			best = std::min(best, Distance(palette[i], r, g, bl));
	}
	if (Distance(palette[found], r, g, bl) != best)
		return false;
	// The index rule applies between identical colours alone. Two different colours at the same
	// distance are both accepted, so the search under test may pick either.
	for (int i = 0; i < found; ++i) {
		const SDL_Color &c = palette[i];
		if (!skipped(i) && c.r == palette[found].r && c.g == palette[found].g && c.b == palette[found].b)
			return false;
	}
	return true;
}

// Reads the global tables, so the caller must have built them from this same palette and range.
// Entries with b below a are not looked at here; the random palette test checks the symmetry on
// its own.
void ExpectTablesMatchBruteForce(const std::array<SDL_Color, 256> &palette, int skipFirst, int skipLast)
{
	int mismatches = 0;
	for (int a = 0; a < 256; ++a) {
		for (int b = a; b < 256; ++b) {
			// The count goes up for every wrong entry, but just the first four are printed, which
			// keeps a broken table from flooding the log.
			if (!IsNearestBlend(palette, a, b, skipFirst, skipLast, BlendTable[a][b]) && ++mismatches < 5)
				ADD_FAILURE() << "BlendTable[" << a << "][" << b << "] = " << int(BlendTable[a][b]) << " is not the nearest colour";
		}
	}
	EXPECT_EQ(mismatches, 0);
	// The index packs two palette indices into 16 bits, and each half is blended with colour 0
	// separately: entry 0x1234 holds BlendTable[0][0x12] in its high byte and BlendTable[0][0x34]
	// in its low byte.
	for (int hi = 0; hi < 256; ++hi)
		for (int lo = 0; lo < 256; ++lo)
			ASSERT_EQ(PairBlendTable[(hi << 8) | lo], (BlendTable[0][hi] << 8) | BlendTable[0][lo]) << hi << " " << lo;
}

// Owns the temporary folder and the SDL objects, and keeps the previous handler and hooks so that
// TearDown can put them back.
class PaletteTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the final name over the X characters in place, so the string has to be
		// writable and is copied to folder_ after the call.
		std::string pattern = (std::filesystem::temp_directory_path() / "sk-palette-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		folder_ = pattern;
		OverrideFolders = { folder_.string() + "/" };
		PresentCount = 0;
		RedrawCount = 0;
		NextRandom = 0;
		LevelType = LevelTypeTown;
		ResetPaletteState();
		OptionsInstance().Graphics.brightness.StoreValue(0);
		OptionsInstance().Graphics.alternateNestArt.SetValue(false);
		PaletteObject = SDL_AllocPalette(256);
		BackBuffer = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 8, SDL_PIXELFORMAT_INDEX8);
		ASSERT_NE(PaletteObject, nullptr);
		ASSERT_NE(BackBuffer, nullptr);
		previousFatal_ = SetDataFatalErrorHandler([](std::string_view message) { throw FatalRaised(std::string(message)); });
		PaletteHooks hooks;
		// The lambdas read the globals when they are called, so a test may change LevelType or
		// NextRandom after SetUp and the next load sees the new value.
		hooks.paletteObject = [] { return PaletteObject; };
		hooks.backBuffer = [] { return BackBuffer; };
		hooks.presentFrame = [] { ++PresentCount; };
		hooks.redrawEverything = [] { ++RedrawCount; };
		// The limit is ignored and NextRandom comes back as it is, which lets a test feed in a
		// draw outside the usual range, such as -7.
		hooks.gameRandomBelow = [](int32_t) { return NextRandom; };
		hooks.currentLevelType = [] { return LevelType; };
		previousHooks_ = SetPaletteHooks(hooks);
	}

	void TearDown() override
	{
		// The hooks go back before the surface and the palette are freed, so the palette code
		// can't reach either object through them afterwards.
		SetPaletteHooks(previousHooks_);
		OverrideFolders.clear();
		std::filesystem::remove_all(folder_);
		SetDataFatalErrorHandler(previousFatal_);
		SDL_FreeSurface(BackBuffer);
		SDL_FreePalette(PaletteObject);
	}

	// SDL raises the version of a palette whenever its colours are set. An equal value before and
	// after a call therefore shows that nothing was uploaded.
	static uint32_t Uploads() { return PaletteObject->version; }

	/// Writes a loose asset file under its backslash-separated name.
	void AddAsset(const std::string &name, const std::string &bytes) const
	{
		std::string relative = name;
		for (char &c : relative)
			if (c == '\\')
				c = '/';
		const std::filesystem::path path = folder_ / relative;
		std::filesystem::create_directories(path.parent_path());
		// The temporary stream closes at the end of this statement, so the bytes are on disk
		// before the test asks for the file.
		std::ofstream(path, std::ios::binary) << bytes;
	}

	// Empties the folder but keeps the folder itself, because OverrideFolders still names it and
	// later AddAsset calls write into it.
	void RemoveAssets() const
	{
		for (const auto &child : std::filesystem::directory_iterator(folder_))
			std::filesystem::remove_all(child.path());
	}

	std::filesystem::path folder_;

private:
	PaletteHooks previousHooks_;
	FatalErrorHandler previousFatal_ = nullptr;
};

TEST_F(PaletteTest, BrightnessCurveMatchesReferenceValues)
{
	struct Case {
		int brightness;
		std::array<uint8_t, 6> expected; // for 0, 32, 64, 128, 192, 255
	};
	// Brightness 0 leaves the inputs as they are. At 100 the curve is cut off at the top: 128, 192
	// and 255 all give 255.
	const Case cases[] = {
		{ 0, { 0, 32, 64, 128, 192, 255 } },
		{ 50, { 0, 60, 112, 192, 239, 255 } },
		{ 100, { 0, 88, 160, 255, 255, 255 } },
	};
	const uint8_t inputs[] = { 0, 32, 64, 128, 192, 255 };
	for (const Case &c : cases) {
		OptionsInstance().Graphics.brightness.StoreValue(c.brightness);
		std::array<SDL_Color, 256> src {};
		std::array<SDL_Color, 256> dst {};
		// The source alpha of 17 differs from the 99 put into the target below, so a curve that
		// copied alpha across would show up.
		for (int i = 0; i < 6; ++i)
			src[i] = SDL_Color { inputs[i], inputs[i], inputs[i], 17 };
		dst[0].a = 99;
		ApplyBrightnessCurve(dst, src);
		for (int i = 0; i < 6; ++i) {
			EXPECT_EQ(dst[i].r, c.expected[i]) << "brightness " << c.brightness << " input " << int(inputs[i]);
			EXPECT_EQ(dst[i].b, c.expected[i]);
		}
		EXPECT_EQ(dst[0].a, 99) << "alpha is not written";
	}
}

TEST_F(PaletteTest, BlendTablesMatchBruteForceWithAndWithoutSkippedRange)
{
	// 50 random palettes, every other one with the caves' animated range left out.
	for (uint32_t seed = 1; seed <= 50; ++seed) {
		SCOPED_TRACE(seed);
		const std::array<SDL_Color, 256> palette = RandomPalette(seed * 7919);
		// Even seeds leave out 1..31; odd seeds pass -1 for both ends and search the whole
		// palette.
		const int first = seed % 2 == 0 ? 1 : -1;
		const int last = seed % 2 == 0 ? 31 : -1;
		GenerateBlendTables(palette, first, last);
		ExpectTablesMatchBruteForce(palette, first, last);
		// The comparison above covers b >= a, so the other half of the table is proved by symmetry
		// with it.
		for (int a = 0; a < 256; ++a)
			for (int b = 0; b < 256; ++b)
				ASSERT_EQ(BlendTable[a][b], BlendTable[b][a]);
	}
	// Equal colours resolve to the lower index.
	std::array<SDL_Color, 256> twins = RandomPalette(3);
	// The two are equal, so their average is that same colour and both indices lie at distance 0.
	// The lower one, 100, has to win in the search and in the blend.
	twins[100] = twins[101] = SDL_Color { 10, 200, 30, 255 };
	GenerateBlendTables(twins, -1, -1);
	EXPECT_EQ(FindNearestPaletteColor(10, 200, 30), 100);
	EXPECT_EQ(BlendTable[100][101], 100);
	// The answer asked for again follows the tree built since: a whole new palette, then one new colour.
	std::array<SDL_Color, 256> moved = twins;
	// The colour asked about moves from 100 to 7 while the question stays the same, so a
	// remembered answer of 100 would now be wrong.
	moved[100] = moved[101] = SDL_Color { 250, 0, 250, 255 };
	moved[7] = SDL_Color { 10, 200, 30, 255 };
	GenerateBlendTables(moved, -1, -1);
	EXPECT_EQ(FindNearestPaletteColor(10, 200, 30), 7);
	// Both changes are made in the palette before either update runs. Each update is told of one
	// changed index but gets the whole palette, and after the two calls index 9 alone of the
	// changed ones holds the colour.
	moved[7] = SDL_Color { 0, 0, 0, 255 };
	moved[9] = SDL_Color { 10, 200, 30, 255 };
	UpdateBlendTablesForColor(moved, 7);
	UpdateBlendTablesForColor(moved, 9);
	EXPECT_EQ(FindNearestPaletteColor(10, 200, 30), 9);
}

TEST_F(PaletteTest, TheQuarterBrightTableDarkensEveryColourToItsNearestQuarter)
{
	// A grey ramp: every colour takes the grey of a quarter of its value. A palette of bright colours and one
	// black (as a few-colour art's): every bright colour turns black, where the half blend keeps some.
	std::array<SDL_Color, 256> ramp {};
	for (int i = 0; i < 256; ++i)
		ramp[i] = SDL_Color { static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 255 };
	GenerateBlendTables(ramp, -1, -1);
	const std::array<uint8_t, 256> greys = QuarterBrightTable(ramp);
	// Index and grey value are the same number in this ramp, so the quarter can be read off as an
	// index, rounded down: 7 gives 1 and 255 gives 63.
	for (int i = 0; i < 256; ++i)
		ASSERT_EQ(greys[i], i / 4) << i;

	std::array<SDL_Color, 256> bright = RandomPalette(11);
	// Setting the bits of 160 keeps each channel in 160..255, so a quarter of it is 40..63. That
	// is at most 63 away from black and at least 97 away from any bright channel, hence black is
	// the nearest for every entry.
	for (SDL_Color &colour : bright)
		colour = SDL_Color { static_cast<uint8_t>(160 | colour.r), static_cast<uint8_t>(160 | colour.g), static_cast<uint8_t>(160 | colour.b), 255 };
	bright[0] = SDL_Color { 0, 0, 0, 255 };
	GenerateBlendTables(bright, -1, -1);
	const std::array<uint8_t, 256> shade = QuarterBrightTable(bright);
	for (int i = 0; i < 256; ++i)
		ASSERT_EQ(shade[i], 0) << i;
}

/// The byte offset of leaf j: right at level k where bit k of j is set.
unsigned LeafOffset(unsigned leaf)
{
	// A leaf takes 2 bytes and a node its two subtrees plus one split byte at the end, which gives
	// sizes of 2, 5, 11, 23, 47 and 95. The left subtree comes first, so going right skips the
	// size of one child: leaf 1 starts at 47, leaf 2 at 23 and leaf 31 at 47 + 23 + 11 + 5 + 2 =
	// 88.
	constexpr std::array<unsigned, 5> child { 47, 23, 11, 5, 2 };
	unsigned offset = 0;
	for (unsigned level = 0; level < 5; ++level)
		offset += (leaf >> level & 1) != 0 ? child[level] : 0;
	return offset;
}

/// Each leaf's entry count ({1, 0} for an empty one).
std::array<int, 32> LeafSizes(const PaletteTree &tree)
{
	std::array<int, 32> sizes {};
	for (unsigned j = 0; j < 32; ++j) {
		const uint8_t first = tree.bytes[LeafOffset(j)];
		const uint8_t last = tree.bytes[LeafOffset(j) + 1];
		// First and last are both inclusive, and the sum is done in int, so a leaf that spans
		// 0..255 counts as 256.
		sizes[j] = first == 1 && last == 0 ? 0 : last - first + 1;
	}
	return sizes;
}

TEST(PaletteTree, SplitsOneAboveTheMedianAndLaysLeavesOutByNumber)
{
	PaletteTree tree;
	std::array<SDL_Color, 256> flat {};
	flat.fill(SDL_Color { 40, 90, 200, 255 });
	BuildPaletteTree(tree, flat, -1, -1);
	// The split byte closes its node: the root's is at 94, its left child's at 46 and the next
	// left one's at 22. The levels split by red, green and blue in turn, each one above the
	// median: 40, 90 and 200 give 41, 91 and 201. Values below the split go left, so all 256
	// entries end in leaf 0.
	EXPECT_EQ(tree.bytes[94], 41);
	EXPECT_EQ(tree.bytes[46], 91);
	EXPECT_EQ(tree.bytes[22], 201);
	std::array<int, 32> expected {};
	expected[0] = 256;
	EXPECT_EQ(LeafSizes(tree), expected);
	EXPECT_EQ(tree.bytes[0], 0);
	EXPECT_EQ(tree.bytes[1], 255);

	flat.fill(SDL_Color { 255, 255, 255, 255 });
	// A range from 255 to -1 is empty and leaves nothing out. One above a median of 255 wraps to 0
	// in a byte, no value is below 0, and so every entry goes right at each level and ends in leaf
	// 31.
	BuildPaletteTree(tree, flat, 255, -1);
	EXPECT_EQ(tree.bytes[94], 0);
	expected = {};
	expected[31] = 256;
	EXPECT_EQ(LeafSizes(tree), expected);

	// Leaving out 1..31 keeps 225 entries, and a colour left out is never found.
	const std::array<SDL_Color, 256> palette = RandomPalette(11);
	BuildPaletteTree(tree, palette, 1, 31);
	int total = 0;
	for (const int size : LeafSizes(tree))
		total += size;
	EXPECT_EQ(total, 225);
	// RandomPalette makes 5 black and repeats black at 250, outside the range, so an exact match
	// exists without index 5.
	EXPECT_NE(FindNearestPaletteColor(tree, palette[5].r, palette[5].g, palette[5].b), 5);

	// Leaves follow their numbers: leaf 1 (right at the root only) comes right after leaf 0.
	std::array<SDL_Color, 256> two {};
	for (int i = 0; i < 256; ++i)
		two[i] = i < 128 ? SDL_Color { 10, 10, 10, 255 } : SDL_Color { 200, 10, 10, 255 };
	BuildPaletteTree(tree, two, -1, -1);
	// Half the entries have red 10 and half red 200, the median is 10, and the split becomes 11.
	// The two groups then part at the root and stay whole below it.
	EXPECT_EQ(tree.bytes[94], 11);
	const std::array<int, 32> sizes = LeafSizes(tree);
	EXPECT_EQ(sizes[0], 128);
	EXPECT_EQ(sizes[1], 128);
	EXPECT_EQ(tree.bytes[LeafOffset(1)], 128);
	// The entries start after the 95 tree bytes and take four bytes each, the last being the
	// palette index. The first entry of leaf 1 is number 128, and it holds colour 128.
	EXPECT_EQ(tree.bytes[95 + 4 * 128 + 3], 128);

	// Two colours differing only in blue part at the blue split between them.
	std::array<SDL_Color, 256> blues {};
	for (int i = 0; i < 256; ++i)
		blues[i] = i % 2 == 0 ? SDL_Color { 50, 50, 20, 255 } : SDL_Color { 50, 50, 220, 255 };
	BuildPaletteTree(tree, blues, -1, -1);
	// Red and green are the same everywhere, so both groups go left twice and first part at the
	// blue split, 21. Even indices hold the dark blue and odd ones the bright blue, so the parity
	// of the answer tells which side was searched.
	EXPECT_EQ(tree.bytes[22], 21);
	EXPECT_EQ(FindNearestPaletteColor(tree, 50, 50, 20) % 2, 0);
	EXPECT_EQ(FindNearestPaletteColor(tree, 50, 50, 220) % 2, 1);
}

TEST_F(PaletteTest, SetPaletteColorRebuildsItsBlendEntriesAndShowsWithBrightness)
{
	std::array<SDL_Color, 256> palette = RandomPalette(99);
	AddAsset("levels\\l3data\\l3_1.pal", PaletteFile(palette));
	LevelType = LevelTypeCaves;
	LoadLevelPalette(LevelTypeCaves);
	OptionsInstance().Graphics.brightness.StoreValue(50);
	// A flat copy of the table in row order; entry [a][b] is found at a * 256 + b.
	std::vector<uint8_t> before(&BlendTable[0][0], &BlendTable[0][0] + 65536);
	const SDL_Color colour { 32, 64, 128, 255 };
	SetPaletteColor(77, colour);
	palette[77] = colour;
	// Row and column 77 are searched again with the new colour; every other entry stays.
	for (int a = 0; a < 256; ++a) {
		for (int b = 0; b < 256; ++b) {
			// The search range is 1..31 here because the palette was loaded as a caves level, and
			// the single-colour update has to keep to it.
			if (a == 77 || b == 77)
				ASSERT_TRUE(IsNearestBlend(palette, a, b, 1, 31, BlendTable[a][b])) << a << " " << b;
			else
				ASSERT_EQ(BlendTable[a][b], before[a * 256 + b]) << a << " " << b;
		}
	}
	for (int hi = 0; hi < 256; ++hi)
		for (int lo = 0; lo < 256; ++lo)
			ASSERT_EQ(PairBlendTable[(hi << 8) | lo], (BlendTable[0][hi] << 8) | BlendTable[0][lo]);
	// A new colour 0 changes row 0, which every pair entry reads.
	SetPaletteColor(0, SDL_Color { 250, 250, 250, 255 });
	for (int hi = 0; hi < 256; ++hi)
		for (int lo = 0; lo < 256; ++lo)
			ASSERT_EQ(PairBlendTable[(hi << 8) | lo], (BlendTable[0][hi] << 8) | BlendTable[0][lo]);
	// The system palette holds the colour after the brightness curve: at 50, the channels 32, 64
	// and 128 become 60, 112 and 192.
	EXPECT_EQ(SystemPalette[77].r, 60);
	EXPECT_EQ(SystemPalette[77].g, 112);
	EXPECT_EQ(SystemPalette[77].b, 192);
	EXPECT_EQ(PaletteObject->colors[77].g, 112);
}

TEST_F(PaletteTest, LevelPalettesAreChosenByTypeAndRandomNumber)
{
	std::array<SDL_Color, 256> palette = RandomPalette(5);
	struct Case {
		uint8_t type;
		int32_t random;
		bool alternateNest;
		const char *path;
	};
	// Town and crypt have one file each and ignore the draw. The others number their files from 1,
	// so draw 2 gives l2_3, and a negative draw gives the first. The nest adds 2 to the draw, or 1
	// with the alternate art: draw 3 gives l6base5 or l6base4.
	const Case cases[] = {
		{ LevelTypeTown, 3, false, "levels\\towndata\\town.pal" },
		{ LevelTypeCrypt, 3, false, "nlevels\\l5data\\l5base.pal" },
		{ LevelTypeCathedral, 0, false, "levels\\l1data\\l1_1.pal" },
		{ LevelTypeCatacombs, 2, false, "levels\\l2data\\l2_3.pal" },
		{ LevelTypeHell, 3, false, "levels\\l4data\\l4_4.pal" },
		{ LevelTypeCaves, -7, false, "levels\\l3data\\l3_1.pal" },
		{ LevelTypeNest, 0, false, "nlevels\\l6data\\l6base2.pal" },
		{ LevelTypeNest, 3, false, "nlevels\\l6data\\l6base5.pal" },
		{ LevelTypeNest, 0, true, "nlevels\\l6data\\l6base1.pal" },
		{ LevelTypeNest, 3, true, "nlevels\\l6data\\l6base4.pal" },
	};
	// Only the expected file exists, and it carries a marker colour.
	uint8_t marker = 0;
	for (const Case &c : cases) {
		RemoveAssets();
		// The red value differs from case to case, so a palette left over from the case before
		// can't pass. The alpha of 0 is not written to the file, and the loaded colour must still
		// be opaque.
		palette[100] = SDL_Color { ++marker, 1, 2, 0 };
		AddAsset(c.path, PaletteFile(palette));
		NextRandom = c.random;
		OptionsInstance().Graphics.alternateNestArt.SetValue(c.alternateNest);
		LevelType = c.type;
		LoadLevelPalette(c.type);
		EXPECT_EQ(LogicalPalette[100].r, marker) << c.path;
		EXPECT_EQ(LogicalPalette[100].a, 255);
	}
}

TEST_F(PaletteTest, LevelBlendSearchLeavesTheAnimatedRangeOut)
{
	const std::array<SDL_Color, 256> palette = RandomPalette(77);
	AddAsset("levels\\l3data\\l3_2.pal", PaletteFile(palette));
	AddAsset("nlevels\\l6data\\l6base3.pal", PaletteFile(palette));
	// Draw 1 leads to l3_2 in the caves and to l6base3 in the nest, the two files written above.
	NextRandom = 1;
	LevelType = LevelTypeCaves;
	LoadLevelPalette(LevelTypeCaves);
	ExpectTablesMatchBruteForce(palette, 1, 31);
	LevelType = LevelTypeNest;
	LoadLevelPalette(LevelTypeNest);
	ExpectTablesMatchBruteForce(palette, 1, 15);
}

TEST_F(PaletteTest, MissingOrShortPaletteFilesAreFatal)
{
	try {
		LoadPalette("levels\\missing.pal");
		FAIL() << "no fatal error";
	} catch (const FatalRaised &e) {
		// A result of 0 from rfind with start position 0 means that the message begins with this
		// text.
		EXPECT_EQ(std::string(e.what()).rfind("Failed to open file:\nlevels\\missing.pal\n\n", 0), 0U) << e.what();
		EXPECT_NE(std::string(e.what()).find("The MPQ file(s) might be damaged. Please check the file integrity."), std::string::npos);
	}
	// One byte short of the 768 that 256 colours need.
	AddAsset("short.pal", std::string(767, '\0'));
	try {
		LoadPalette("short.pal");
		FAIL() << "no fatal error";
	} catch (const FatalRaised &e) {
		// The file named as the game names it, and where it was read from as the system writes paths.
		EXPECT_EQ(std::string(e.what()),
		    "Failed to read file:\nshort.pal\n\nFewer than 768 bytes could be read\nRead from: " + (folder_ / "short.pal").string()
		        + "\n\nThe MPQ file(s) might be damaged. Please check the file integrity.");
	}
}

TEST_F(PaletteTest, TheRedTranslationKeepsEachColoursBrightnessInRed)
{
	// Greys at 0..15, a red ramp at 16..19, a green at 20, the rest black.
	std::array<SDL_Color, 256> colours {};
	for (int i = 0; i < 16; ++i) {
		// Steps of 17 spread sixteen greys evenly from 0 to 255.
		const auto v = static_cast<uint8_t>(i * 17);
		colours[static_cast<std::size_t>(i)] = SDL_Color { v, v, v, 255 };
	}
	for (int i = 0; i < 4; ++i)
		colours[static_cast<std::size_t>(16 + i)] = SDL_Color { static_cast<uint8_t>(60 + 60 * i), static_cast<uint8_t>(10 * i), 0, 255 };
	colours[20] = SDL_Color { 0, 250, 0, 255 };
	const std::array<uint8_t, 256> table = MakeRedTranslation(colours);
	struct Row {
		const char *what;
		int index;
		int red;
	};
	// The reds at 16..19 have strengths 60, 120, 180 and 240. Grey 7 is 119 and goes to 17, grey 4
	// is 68 and goes to 16, and the green of 250 goes to 19, as a comparison by the largest
	// channel would give.
	const Row rows[] = {
		{ "white to the brightest red", 15, 19 },
		{ "a dark grey to the darkest red", 4, 16 },
		{ "a middle grey to the red of its brightness", 7, 17 },
		{ "black to the darkest red", 0, 16 },
		{ "a bright green to the brightest red", 20, 19 },
		{ "a red stays itself", 18, 18 },
	};
	for (const Row &row : rows)
		EXPECT_EQ(table[static_cast<std::size_t>(row.index)], row.red) << row.what;

	std::array<SDL_Color, 256> greys {};
	for (int i = 0; i < 256; ++i)
		greys[static_cast<std::size_t>(i)] = SDL_Color { static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 255 };
	const std::array<uint8_t, 256> identity = MakeRedTranslation(greys);
	for (int i = 0; i < 256; ++i)
		ASSERT_EQ(identity[static_cast<std::size_t>(i)], i) << "a palette without red keeps every colour";

	// Loading a palette builds the table the item drawing uses.
	std::string bytes;
	for (const SDL_Color &c : colours)
		bytes += { static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b) };
	AddAsset("levels\\red.pal", bytes);
	LoadPalette("levels\\red.pal");
	// Stops the test on a null table, since the next line reads through the pointer.
	ASSERT_NE(GetUnusableItemTrn(), nullptr);
	EXPECT_EQ(GetUnusableItemTrn()[15], 19);
}

TEST_F(PaletteTest, FadesAreInstantAndFadeOutNeedsAFadeIn)
{
	std::array<SDL_Color, 256> colours = RandomPalette(3);
	OptionsInstance().Graphics.brightness.StoreValue(100);
	colours[9] = SDL_Color { 64, 128, 32, 0 };

	// The palette code remembers whether it has faded in, and a fade-out without that has to do
	// nothing at all.
	PaletteFadeOut(8, colours);
	EXPECT_EQ(PresentCount, 0) << "not faded in yet";

	PaletteFadeIn(1, colours);
	// One frame is shown per fade whatever number is passed: 1 here, 32 for the fade-out.
	EXPECT_EQ(PresentCount, 1);
	EXPECT_TRUE(IsPaletteFadedIn());
	EXPECT_EQ(SystemPalette[9].r, 160);
	EXPECT_EQ(SystemPalette[9].g, 255);
	EXPECT_EQ(SystemPalette[9].b, 88);
	EXPECT_EQ(SystemPalette[9].a, 255);
	EXPECT_EQ(PaletteObject->colors[9].r, 160);
	EXPECT_EQ(BackBuffer->format->palette, PaletteObject) << "the back buffer takes the palette object";

	PaletteFadeOut(32, colours);
	EXPECT_EQ(PresentCount, 2);
	EXPECT_EQ(SystemPalette[9].r, 0);
	EXPECT_EQ(SystemPalette[9].a, 255) << "alpha kept";
	EXPECT_EQ(PaletteObject->colors[9].g, 0);

	// After a fade-out the palette counts as not faded in, so a second one neither presents a
	// frame nor uploads colours.
	const uint32_t uploads = Uploads();
	PaletteFadeOut(32, colours);
	EXPECT_EQ(PresentCount, 2);
	EXPECT_EQ(Uploads(), uploads);
}

TEST_F(PaletteTest, BrightnessStepsStopAtTheLimitsWithoutUploading)
{
	auto &brightness = OptionsInstance().Graphics.brightness;
	brightness.StoreValue(100);
	uint32_t uploads = Uploads();
	BrightnessStepUp();
	EXPECT_EQ(*brightness, 100);
	EXPECT_EQ(Uploads(), uploads);

	brightness.StoreValue(0);
	BrightnessStepDown();
	EXPECT_EQ(*brightness, 0);
	EXPECT_EQ(Uploads(), uploads);

	// From 97 and from 3 a step ends on the limit itself, not beyond it, and moving up to 100 does
	// upload.
	brightness.StoreValue(97);
	BrightnessStepUp();
	EXPECT_EQ(*brightness, 100);
	EXPECT_GT(Uploads(), uploads);
	brightness.StoreValue(3);
	BrightnessStepDown();
	EXPECT_EQ(*brightness, 0);

	EXPECT_EQ(SetBrightnessLevel(-1), 0) << "a negative value only reads";
	EXPECT_EQ(SetBrightnessLevel(45), 45);

	// Values are cut to 0..100 and rounded down to a multiple of 5, so 37 becomes 35.
	for (auto [stored, snapped] : { std::pair { 103, 100 }, { 37, 35 }, { -5, 0 }, { 50, 50 } }) {
		brightness.StoreValue(stored);
		// Read after the value is stored, so the comparison covers the snap alone.
		uploads = Uploads();
		SnapBrightnessOption();
		EXPECT_EQ(*brightness, snapped) << stored;
		EXPECT_EQ(Uploads(), uploads);
	}
}

TEST_F(PaletteTest, CavesCyclingRotatesColoursAndBlendRowsAndColumns)
{
	const std::array<SDL_Color, 256> palette = RandomPalette(11);
	AddAsset("levels\\l3data\\l3_1.pal", PaletteFile(palette));
	LevelType = LevelTypeCaves;
	LoadLevelPalette(LevelTypeCaves);
	// Brightness is 0, where the curve changes nothing, so the uploaded colours can be compared
	// directly with the logical ones.
	ApplyPalette(LogicalPalette);
	std::vector<uint8_t> before(&BlendTable[0][0], &BlendTable[0][0] + 65536);
	const auto logical = LogicalPalette;

	CyclePaletteColors();

	// Entry 1 moves to 31; entries 2 ... 31 move down by one.
	auto moved = [](int i) { return i == 31 ? 1 : (i >= 1 && i < 31 ? i + 1 : i); };
	// moved(i) is the index whose old colour now sits at i: 1 takes the colour of 2, and 31 takes
	// that of 1.
	for (int i = 0; i < 256; ++i) {
		ASSERT_EQ(LogicalPalette[i].r, logical[moved(i)].r) << i;
		ASSERT_EQ(PaletteObject->colors[i].g, logical[moved(i)].g) << i;
	}
	// Rows and columns turn together, while the stored results move unchanged. Those found by the
	// search lie outside 1..31, where no colour moves, so they need no new numbers.
	for (int a = 0; a < 256; ++a)
		for (int b = 0; b < 256; ++b)
			ASSERT_EQ(BlendTable[a][b], before[moved(a) * 256 + moved(b)]) << a << " " << b;
	for (int hi = 0; hi < 256; ++hi)
		for (int lo = 0; lo < 256; ++lo)
			ASSERT_EQ(PairBlendTable[(hi << 8) | lo], (BlendTable[0][hi] << 8) | BlendTable[0][lo]);
}

TEST_F(PaletteTest, CryptAndNestCyclingRunAtTheirRates)
{
	const std::array<SDL_Color, 256> palette = RandomPalette(21);
	GenerateBlendTables(palette, -1, -1);
	LogicalPalette = palette;

	// Crypt: 16 ... 31 on every step, 1 ... 15 on the 1st, 3rd, 5th ... step (backward: last goes first).
	for (int call = 1; call <= 4; ++call) {
		// The cycling works on LogicalPalette in place, so each pass compares against its own
		// copy.
		const auto previous = LogicalPalette;
		CyclePaletteColorsCrypt();
		EXPECT_EQ(LogicalPalette[16].r, previous[31].r);
		EXPECT_EQ(LogicalPalette[17].g, previous[16].g);
		if (call % 2 == 1) {
			EXPECT_EQ(LogicalPalette[1].b, previous[15].b) << call;
			EXPECT_EQ(LogicalPalette[2].r, previous[1].r) << call;
		} else {
			EXPECT_EQ(LogicalPalette[1].b, previous[1].b) << call;
		}
	}

	LogicalPalette = palette;
	for (int call = 1; call <= 9; ++call) {
		const auto previous = LogicalPalette;
		CyclePaletteColorsNest();
		// Every third call turns two separate groups by one, 1..8 and 9..15, and the last colour
		// of each goes to its front. Index 16 and its colour are outside both.
		if (call % 3 == 0) {
			EXPECT_EQ(LogicalPalette[1].r, previous[8].r) << call;
			EXPECT_EQ(LogicalPalette[9].g, previous[15].g) << call;
			EXPECT_EQ(LogicalPalette[10].b, previous[9].b) << call;
		} else {
			for (int i = 1; i <= 15; ++i)
				EXPECT_EQ(LogicalPalette[i].r, previous[i].r) << call;
		}
		EXPECT_EQ(LogicalPalette[16].r, palette[16].r);
	}
}

TEST_F(PaletteTest, PoisonedWaterChangesOneColourPerTickThenCycles)
{
	const std::array<SDL_Color, 256> palette = RandomPalette(31);
	GenerateBlendTables(palette, 1, 31);
	LogicalPalette = palette;
	// Clean colour 30 is made different from the rest, so the test can tell which index each tick
	// has written.
	for (SDL_Color &c : CleanWaterColours)
		c = SDL_Color { 1, 2, 3, 255 };
	CleanWaterColours[30] = SDL_Color { 200, 100, 50, 255 };
	WaterCleansingSteps = 2;

	// The index written is 32 minus the steps left: with 2 left it is 30, with 1 left it is 31. So
	// 31 must still hold its old colour after the first tick.
	StepPoisonedWaterPalette();
	EXPECT_EQ(WaterCleansingSteps, 1);
	EXPECT_EQ(LogicalPalette[30].r, 200);
	EXPECT_EQ(LogicalPalette[31].r, palette[31].r);
	StepPoisonedWaterPalette();
	EXPECT_EQ(LogicalPalette[31].g, 2);
	EXPECT_EQ(WaterCleansingSteps, 0);

	const auto before = LogicalPalette;
	// With no steps left the tick turns 1..31 by one, so the clean colour at 30 moves to 29 and
	// the old colour 1 comes in at 31.
	StepPoisonedWaterPalette();
	EXPECT_EQ(LogicalPalette[31].r, before[1].r) << "then the caves cycling runs";
	EXPECT_EQ(LogicalPalette[29].r, 200);
}

} // namespace
} // namespace morvellian
