// The HD pack's layout: the index files of every tile set, and the headers of its PNG and WebP images (the
// size each declares, the files refused).
#include "hd_packs/pack_layout.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds small image headers in memory and checks the sizes read from them, the files refused and
// the names of the index files. PutLittle and PutText append fields; Png lays out its own header,
// while Lossless, Lossy and Extended each pack a size their own way and hand the payload to Webp
// for the RIFF wrapping. No image data follows, so only the headers can decide a result. The file
// size is passed beside the bytes because a file may be longer than the part that was read.
void PutLittle(Bytes &out, uint32_t value, int count)
{
	for (int i = 0; i < count; ++i)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(Bytes &out, const std::string &text)
{
	out.insert(out.end(), text.begin(), text.end());
}

Bytes Png(uint32_t width, uint32_t height, const std::string &chunk = "IHDR")
{
	// The closing 13 is the chunk length: two sizes of four bytes and the five bytes appended
	// last. PNG stores its numbers with the high byte first, so PutLittle cannot write them.
	Bytes out { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13 };
	PutText(out, chunk);
	for (const uint32_t v : { width, height })
		for (int shift = 24; shift >= 0; shift -= 8)
			out.push_back(static_cast<uint8_t>(v >> shift));
	out.insert(out.end(), { 8, 6, 0, 0, 0 });
	return out;
}

/// A WebP file of one chunk: RIFF header, the chunk's code and size, its payload padded to 16 bytes.
Bytes Webp(const std::string &code, Bytes payload, const std::string &form = "WEBP")
{
	// An even payload needs no RIFF padding byte. The callers pass at most 10 bytes, so nothing is
	// cut off here.
	payload.resize(16, 0);
	Bytes out;
	PutText(out, "RIFF");
	// The RIFF size leaves out its own first 8 bytes: 4 for the form, 8 for the chunk header and
	// 16 of payload make 28, in a file of 36.
	PutLittle(out, static_cast<uint32_t>(4 + 8 + payload.size()), 4);
	PutText(out, form);
	PutText(out, code);
	PutLittle(out, static_cast<uint32_t>(payload.size()), 4);
	out.insert(out.end(), payload.begin(), payload.end());
	return out;
}

Bytes Lossless(uint32_t width, uint32_t height, uint8_t signature = 0x2F)
{
	Bytes payload { signature };
	// Each size is stored less one in 14 bits, width lowest: 300 x 200 becomes 299 | 199 << 14. A
	// size of 0 would wrap.
	PutLittle(payload, (width - 1) | (height - 1) << 14, 4);
	return Webp("VP8L", payload);
}

Bytes Lossy(uint32_t width, uint32_t height)
{
	Bytes payload { 0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A };
	// A lossy frame stores the size itself, not less one, in the low 14 bits of each field; the
	// top two bits are for scaling.
	PutLittle(payload, width, 2);
	PutLittle(payload, height, 2);
	return Webp("VP8 ", payload);
}

Bytes Extended(uint32_t width, uint32_t height)
{
	Bytes payload { 0x10, 0, 0, 0 };
	// Three bytes each, less one: 1024 is written as 1023.
	PutLittle(payload, width - 1, 3);
	PutLittle(payload, height - 1, 3);
	return Webp("VP8X", payload);
}

TEST(HdPackLayout, EveryLevelTypesTileSetIsAnIndexOfThePack)
{
	for (const std::string_view name : hd_pack::TileSetNames)
		EXPECT_TRUE(hd_pack::IsGameIndexFile("tiles-" + std::string(name) + ".txt")) << name;
	EXPECT_EQ(hd_pack::TileSetNames.size(), 7U);
	// The prefix and ending alone are not enough; the set's name must be there.
	EXPECT_FALSE(hd_pack::IsGameIndexFile("tiles-.txt"));
}

TEST(HdPackLayout, SizesOfPngAndTheThreeWebpKindsAndTheFilesRefused)
{
	const Bytes lossless = Lossless(300, 200);
	Bytes cut = lossless;
	// 32 bytes remain of the 36 the RIFF declares. The signature and size are still present, so
	// the refusal comes from the length alone.
	cut.resize(cut.size() - 4);
	Bytes wrongSignature = Lossless(300, 200, 0x2E);
	const struct {
		const char *what;
		Bytes bytes;
		uint64_t fileSize; // 0: the bytes' own size
		bool read;
		uint32_t width, height;
	} cases[] = {
		{ "a PNG", Png(640, 480), 0, true, 640, 480 },
		{ "a PNG whose first chunk is not its header", Png(640, 480, "IDAT"), 0, false, 0, 0 },
		{ "a PNG of no width", Png(0, 480), 0, false, 0, 0 },
		{ "a lossless WebP", lossless, 0, true, 300, 200 },
		{ "a lossless WebP with bytes after its RIFF", lossless, lossless.size() + 10, true, 300, 200 },
		{ "a WebP cut off before its RIFF ends", cut, 0, false, 0, 0 },
		{ "a lossless WebP without its signature byte", wrongSignature, 0, false, 0, 0 },
		{ "a lossy WebP", Lossy(16, 8), 0, true, 16, 8 },
		{ "an extended WebP", Extended(1024, 512), 0, true, 1024, 512 },
		{ "a WebP whose first chunk is no image", Webp("ALPH", {}), 0, false, 0, 0 },
		{ "a RIFF that is not a WebP", Webp("VP8L", { 0x2F }, "WAVE"), 0, false, 0, 0 },
		{ "a JPEG", Bytes { 0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F' }, 0, false, 0, 0 },
		{ "nothing", Bytes {}, 0, false, 0, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const uint64_t fileSize = c.fileSize != 0 ? c.fileSize : c.bytes.size();
		const std::optional<std::pair<uint32_t, uint32_t>> size = hd_pack::ImageSize(c.bytes, fileSize);
		ASSERT_EQ(size.has_value(), c.read);
		// The expected answer is chosen by the case's label, so a change to that label in the
		// table must be made here too.
		EXPECT_EQ(hd_pack::IsCutOffWebp(c.bytes, fileSize), std::string_view(c.what) == "a WebP cut off before its RIFF ends");
		if (size) {
			EXPECT_EQ(*size, std::pair(c.width, c.height));
		}
	}
}

} // namespace
} // namespace morvellian
