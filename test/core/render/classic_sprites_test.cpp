// The classic CEL and CL2 files converted to CLX: every converted frame shows the pixels that a straight
// decoding of the file gives (pictures of every run kind, tables of frame widths, sheets), the run rules
// of the output, malformed files refused with a text, and the encoder of surface regions.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixtures/gamedata/classic_art.hpp"
#include "render/classic_sprites.hpp"
#include "render/clx_encoding.hpp"

namespace morvellian {
namespace {

using test::gamedata::Picture;

/// Pixels top row first; -1 is transparent.
using Pixels = std::vector<int>;

struct Decoded {
	unsigned width = 0;
	unsigned height = 0;
	Pixels pixels;
	bool operator==(const Decoded &) const = default;
};

/// Rows gathered bottom row first, turned the right way up.
Decoded FromBottomUp(unsigned width, const Pixels &bottomUp)
{
	Decoded out { width, static_cast<unsigned>(bottomUp.size() / width), {} };
	for (unsigned row = out.height; row-- > 0;)
		out.pixels.insert(out.pixels.end(), bottomUp.begin() + row * width, bottomUp.begin() + (row + 1) * width);
	return out;
}

/// A CEL frame decoded as the format says: literal runs below 0x80, transparent runs above.
Decoded DecodeCelStraight(const std::vector<uint8_t> &frame, unsigned width)
{
	size_t at = frame.size() >= 10 && frame[0] == 10 && frame[1] == 0 ? 10 : 0;
	Pixels bottomUp;
	while (at < frame.size()) {
		const uint8_t control = frame[at++];
		if (control >= 0x80) {
			bottomUp.insert(bottomUp.end(), 256 - control, -1);
		} else {
			for (unsigned i = 0; i < control; ++i)
				bottomUp.push_back(frame[at++]);
		}
	}
	return FromBottomUp(width, bottomUp);
}

/// A CL2 frame decoded as the format says: transparent, fill and literal runs after the header.
Decoded DecodeCl2Straight(const std::vector<uint8_t> &frame, unsigned width)
{
	size_t at = frame[0] | (frame[1] << 8);
	Pixels bottomUp;
	while (at < frame.size()) {
		const uint8_t control = frame[at++];
		if (control < 0x80) {
			bottomUp.insert(bottomUp.end(), control, -1);
		} else if (control < 0xBF) {
			bottomUp.insert(bottomUp.end(), 191 - control, frame[at++]);
		} else {
			for (unsigned i = 0; i < 256U - control; ++i)
				bottomUp.push_back(frame[at++]);
		}
	}
	return FromBottomUp(width, bottomUp);
}

Decoded DecodeClx(ClxSprite sprite)
{
	Pixels bottomUp;
	const uint8_t *p = sprite.pixelData();
	const uint8_t *end = p + sprite.pixelDataSize();
	while (p < end) {
		const uint8_t control = *p++;
		const unsigned n = ClxRunLength(control);
		if (ClxIsTransparent(control)) {
			bottomUp.insert(bottomUp.end(), n, -1);
		} else if (ClxIsFill(control)) {
			bottomUp.insert(bottomUp.end(), n, *p++);
		} else {
			bottomUp.insert(bottomUp.end(), p, p + n);
			p += n;
		}
	}
	Decoded out = FromBottomUp(sprite.width(), bottomUp);
	EXPECT_EQ(out.height, sprite.height());
	return out;
}

/// The picture as the CEL and CL2 encoders mean it: colour 0 is transparent.
Decoded FromPicture(const Picture &picture)
{
	Decoded out { picture.width, picture.height, {} };
	for (const uint8_t p : picture.pixels)
		out.pixels.push_back(p == 0 ? -1 : p);
	return out;
}

/// Pictures with every kind of run: transparent stretches across rows, long equal stretches (fills of
/// more than 63), short pairs, and noise (literal runs of more than 65 pixels).
Picture RandomPicture(std::mt19937 &random, unsigned width, unsigned height)
{
	Picture picture = Picture::Filled(width, height, 0);
	size_t i = 0;
	while (i < picture.pixels.size()) {
		const unsigned kind = random() % 4;
		const unsigned length = 1 + random() % (kind == 0 ? 300 : 150);
		const auto colour = static_cast<uint8_t>(1 + random() % 255);
		for (unsigned k = 0; k < length && i < picture.pixels.size(); ++k, ++i) {
			switch (kind) {
			case 0: picture.pixels[i] = 0; break;
			case 1: picture.pixels[i] = colour; break;
			case 2: picture.pixels[i] = static_cast<uint8_t>(1 + (k / 2) % 7); break;
			default: picture.pixels[i] = static_cast<uint8_t>(1 + random() % 255); break;
			}
		}
	}
	return picture;
}

std::vector<uint8_t> Bytes(const std::string &text)
{
	return { text.begin(), text.end() };
}

TEST(ClassicSprites, ConvertedFramesShowThePixelsOfTheFile)
{
	std::mt19937 random(20261227);
	const std::vector<uint16_t> widths { 1, 7, 64, 130, 200, 3 };
	std::vector<Picture> pictures;
	for (const uint16_t width : widths)
		pictures.push_back(RandomPicture(random, width, 1 + random() % 40));

	for (const bool cl2 : { false, true }) {
		for (const bool header : { false, true }) {
			if (cl2 && !header)
				continue;
			SCOPED_TRACE(cl2 ? "CL2" : header ? "CEL with row tables"
			                                  : "CEL");
			std::vector<std::vector<uint8_t>> frames;
			for (const Picture &picture : pictures)
				frames.push_back(cl2 ? test::gamedata::EncodeCl2Frame(picture) : test::gamedata::EncodeCelFrame(picture, header));
			const std::vector<uint8_t> file = Bytes(test::gamedata::FrameList(frames));
			std::vector<uint8_t> clx;
			const ClxFrameWidths table { std::span<const uint16_t>(widths) };
			const auto lists = cl2 ? ConvertCl2ToClx(file.data(), file.size(), table, clx) : ConvertCelToClx(file.data(), file.size(), table, clx);
			ASSERT_TRUE(lists.has_value()) << lists.error();
			EXPECT_EQ(*lists, 0) << "a plain list";
			ASSERT_EQ(ValidateClxSpriteSet(clx.data(), clx.size(), 0), "");
			const ClxSpriteList list(clx.data());
			ASSERT_EQ(list.numSprites(), pictures.size());
			for (size_t i = 0; i < pictures.size(); ++i) {
				SCOPED_TRACE(i);
				const Decoded straight = cl2 ? DecodeCl2Straight(frames[i], widths[i]) : DecodeCelStraight(frames[i], widths[i]);
				EXPECT_EQ(straight, FromPicture(pictures[i]));
				EXPECT_EQ(DecodeClx(list[static_cast<uint32_t>(i)]), straight);
			}
		}
	}
}

TEST(ClassicSprites, SheetsKeepTheirListsAndOneWidthServesEveryFrame)
{
	std::mt19937 random(7);
	std::vector<std::string> lists;
	std::vector<std::vector<Picture>> pictures(8);
	for (int direction = 0; direction < 8; ++direction) {
		std::vector<std::vector<uint8_t>> frames;
		for (int frame = 0; frame <= direction % 3; ++frame) {
			pictures[direction].push_back(RandomPicture(random, 96, 20));
			frames.push_back(test::gamedata::EncodeCl2Frame(pictures[direction].back()));
		}
		lists.push_back(test::gamedata::FrameList(frames));
	}
	const std::vector<uint8_t> file = Bytes(test::gamedata::GroupedFile(lists));
	std::vector<uint8_t> clx;
	const auto count = ConvertCl2ToClx(file.data(), file.size(), 96, clx);
	ASSERT_TRUE(count.has_value()) << count.error();
	ASSERT_EQ(*count, 8);
	ASSERT_EQ(ValidateClxSpriteSet(clx.data(), clx.size(), 8), "");
	EXPECT_EQ(ClxReadU32(clx.data()), 32U) << "the sheet starts with eight list offsets";
	const ClxSpriteSheet sheet(clx.data(), 8);
	for (uint16_t direction = 0; direction < 8; ++direction) {
		ASSERT_EQ(sheet[direction].numSprites(), pictures[direction].size());
		for (uint32_t frame = 0; frame < pictures[direction].size(); ++frame)
			EXPECT_EQ(DecodeClx(sheet[direction][frame]), FromPicture(pictures[direction][frame])) << direction << " " << frame;
	}
}

/// A CL2 file of one frame (a 2-byte header) with the given run commands.
std::vector<uint8_t> Cl2File(std::vector<uint8_t> commands)
{
	commands.insert(commands.begin(), { 2, 0 });
	return Bytes(test::gamedata::FrameList(std::vector<std::vector<uint8_t>> { commands }));
}

std::vector<uint8_t> ConvertedRuns(const std::vector<uint8_t> &file, uint16_t width, uint16_t *height = nullptr)
{
	std::vector<uint8_t> clx;
	const auto lists = ConvertCl2ToClx(file.data(), file.size(), width, clx);
	EXPECT_TRUE(lists.has_value()) << lists.error();
	if (!lists)
		return {};
	const ClxSprite frame = ClxSpriteList(clx.data())[0];
	if (height != nullptr)
		*height = frame.height();
	return { frame.pixelData(), frame.pixelData() + frame.pixelDataSize() };
}

TEST(ClassicSprites, TheRunsOfTheOutput)
{
	// 200 pixels of one colour in one row: three fills of 63 and one of 11.
	EXPECT_EQ(ConvertedRuns(Cl2File({ 0x80, 5, 0x80, 5, 0x80, 5, 191 - 11, 5 }), 200),
	    (std::vector<uint8_t> { 0x80, 5, 0x80, 5, 0x80, 5, 191 - 11, 5 }));
	// 300 transparent pixels: 127, 127 and 46.
	EXPECT_EQ(ConvertedRuns(Cl2File({ 127, 127, 46 }), 300), (std::vector<uint8_t> { 127, 127, 46 }));
	// A pair inside a stretch stays literal; a pair at its end becomes a fill.
	EXPECT_EQ(ConvertedRuns(Cl2File({ 256 - 5, 1, 2, 2, 3, 4 }), 5), (std::vector<uint8_t> { 256 - 5, 1, 2, 2, 3, 4 }));
	EXPECT_EQ(ConvertedRuns(Cl2File({ 256 - 5, 1, 2, 3, 4, 4 }), 5), (std::vector<uint8_t> { 256 - 3, 1, 2, 3, 189, 4 }));
	// A fill that crosses two row ends counts both rows; the output cuts it at each row's end, and the
	// next row starts with the pixels beyond it.
	uint16_t height = 0;
	EXPECT_EQ(ConvertedRuns(Cl2File({ 191 - 10, 7, 256 - 2, 8, 9 }), 4, &height),
	    (std::vector<uint8_t> { 191 - 4, 7, 191 - 4, 7, 256 - 4, 7, 7, 8, 9 }));
	EXPECT_EQ(height, 3);
	// A transparent run across a row end stays one run; a last row the file leaves short is filled with
	// transparent pixels.
	EXPECT_EQ(ConvertedRuns(Cl2File({ 256 - 1, 3, 5, 256 - 1, 4 }), 3, &height), (std::vector<uint8_t> { 255, 3, 5, 255, 4, 2 }));
	EXPECT_EQ(height, 3);
}

TEST(ClassicSprites, MalformedFilesAreRefusedWithATextAndNeverReadPastTheirEnd)
{
	const std::vector<uint8_t> good = Cl2File({ 256 - 2, 1, 2 });
	const auto with = [&](size_t at, std::vector<uint8_t> bytes) {
		std::vector<uint8_t> file = good;
		std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(at));
		return file;
	};
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		uint16_t width;
		const char *says;
		bool celToo; ///< the fault lies in the list or the width, which CEL files share
	};
	std::vector<uint8_t> sheetPastTheEnd(8 + good.size(), 0);
	sheetPastTheEnd[0] = 8;
	sheetPastTheEnd[4] = 99;
	std::copy(good.begin(), good.end(), sheetPastTheEnd.begin() + 8);
	// The good file: count 1 at 0, frame offsets 12 and 17 at 4 and 8, the 2-byte header at 12, runs.
	const std::vector<Case> cases {
		{ "seven bytes", { 1, 0, 0, 0, 12, 0, 0 }, 2, "7 bytes", true },
		{ "a frame table past the end", with(0, { 9, 0, 0, 0 }), 2, "neither a frame list nor a sheet", true },
		{ "a frame that ends past the data", with(8, { 40, 0, 0, 0 }), 2, "neither", true },
		{ "frame offsets that go backwards", with(4, { 18, 0, 0, 0 }), 2, "frame 0", true },
		{ "a literal run past the frame's end", with(14, { 256 - 9 }), 2, "reaches past the frame's end", false },
		{ "a fill without its colour", Cl2File({ 191 - 4 }), 2, "no colour", false },
		{ "a header larger than the frame", with(12, { 9, 0 }), 2, "header of 9 bytes", false },
		{ "a frame without a width", good, 0, "no width", true },
		{ "more than 65535 rows", Cl2File(std::vector<uint8_t>(600, 127)), 1, "rows tall", false },
		{ "a sheet whose second list starts past the end", sheetPastTheEnd, 2, "list 1 starts at 99", true },
		{ "a list without frames", { 4, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0 }, 2, "no frames", true },
		{ "a CEL literal run past the frame's end", Bytes(test::gamedata::FrameList(std::vector<std::vector<uint8_t>> { { 9, 1, 2 } })), 2, "", true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// An exact-size heap copy, so that a read past the end shows under the address checker.
		auto exact = std::make_unique<uint8_t[]>(c.file.size());
		std::memcpy(exact.get(), c.file.data(), c.file.size());
		for (const bool cl2 : { false, true }) {
			std::vector<uint8_t> clx;
			const auto result = cl2 ? ConvertCl2ToClx(exact.get(), c.file.size(), c.width, clx) : ConvertCelToClx(exact.get(), c.file.size(), c.width, clx);
			if (cl2 ? c.says[0] != '\0' : c.celToo) {
				ASSERT_FALSE(result.has_value()) << (cl2 ? "CL2" : "CEL");
				EXPECT_NE(result.error().find(c.says), std::string::npos) << result.error();
			}
		}
	}
	std::vector<uint8_t> clx;
	EXPECT_TRUE(ConvertCl2ToClx(good.data(), good.size(), 2, clx).has_value());
}

TEST(ClassicSprites, TheSurfaceEncoderWritesRowsBottomUp)
{
	const auto encode = [](unsigned width, unsigned height, std::vector<uint8_t> pixels, unsigned frames, std::optional<uint8_t> transparent) {
		SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 8, SDL_PIXELFORMAT_INDEX8);
		for (unsigned y = 0; y < height; ++y)
			std::memcpy(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch, pixels.data() + y * width, width);
		OwnedClxSpriteList list = EncodeSurfaceAsClx(Surface(surface), frames, transparent);
		SDL_FreeSurface(surface);
		return list;
	};
	const auto runs = [](const OwnedClxSpriteList &list, uint32_t frame) {
		const ClxSprite sprite = list[frame];
		return std::vector<uint8_t>(sprite.pixelData(), sprite.pixelData() + sprite.pixelDataSize());
	};
	EXPECT_EQ(runs(encode(6, 1, { 1, 2, 3, 3, 3, 3 }, 1, std::nullopt), 0), (std::vector<uint8_t> { 254, 1, 2, 187, 3 }));
	EXPECT_EQ(runs(encode(5, 1, { 1, 4, 4, 2, 2 }, 1, std::nullopt), 0), (std::vector<uint8_t> { 253, 1, 4, 4, 189, 2 }));
	EXPECT_EQ(runs(encode(200, 2, std::vector<uint8_t>(400, 1), 1, 1), 0), (std::vector<uint8_t> { 127, 127, 127, 19 }))
	    << "a transparent frame is transparent runs written after the last row";
	// Rows are written from the bottom up; transparent runs go on across row ends.
	EXPECT_EQ(runs(encode(3, 2, { 5, 0, 0, 0, 0, 6 }, 1, 0), 0), (std::vector<uint8_t> { 2, 255, 6, 255, 5, 2 }));
	const OwnedClxSpriteList three = encode(4, 100, std::vector<uint8_t>(400, 9), 3, std::nullopt);
	ASSERT_EQ(ValidateClxSpriteSet(three.data(), ClxSheetDataSize(three.data(), 0), 0), "");
	ASSERT_EQ(three.list().numSprites(), 3U);
	EXPECT_EQ(three[2].height(), 33) << "the last row is left out";
}

} // namespace
} // namespace morvellian
