// The bytes the writers put out are part of the save format's history: the implode of a sector, the save
// codec's encoding and a whole archive are pinned here by the SHA-256 of their output over fixed inputs, so
// that a faster encoder that changes a single byte is caught.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/crypto.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "archives/implode.hpp"
#include "archives/mpq_archive.hpp"
#include "archives/save_codec.hpp"
#include "archives/writer.hpp"

namespace morvellian {
namespace {

using test::NoiseBytes;
using test::TextBytes;

/// Bytes of a small alphabet: short matches everywhere, many of equal length at several distances.
std::vector<uint8_t> FewSymbols(std::size_t n, uint32_t seed, unsigned symbols)
{
	std::vector<uint8_t> out = NoiseBytes(n, seed);
	for (uint8_t &b : out)
		b = static_cast<uint8_t>(b % symbols);
	return out;
}

/// Level-like bytes: rows of 40 with runs of one value, a few changed cells, and zeros longer than the
/// longest match.
std::vector<uint8_t> GridLike(std::size_t n, uint32_t seed)
{
	std::vector<uint8_t> out(n, 0);
	const std::vector<uint8_t> noise = NoiseBytes(n, seed);
	for (std::size_t i = 0; i < n; ++i) {
		const std::size_t row = i / 40;
		if (row % 9 == 8)
			continue; // a stretch of zeros
		out[i] = static_cast<uint8_t>((row * 3 + (i % 40) / 7) & 0x1F);
		if (noise[i] < 12)
			out[i] = noise[i];
	}
	return out;
}

std::vector<std::vector<uint8_t>> Inputs()
{
	std::vector<std::vector<uint8_t>> inputs {
		{},
		{ 'x' },
		{ 'a', 'a' },
		{ 'a', 'b', 'a', 'b', 'a' },
		std::vector<uint8_t>(4096, 0),
		std::vector<uint8_t>(600, 0x5A),
		TextBytes(4096, 1),
		TextBytes(777, 4),
		NoiseBytes(4096, 3),
		FewSymbols(4096, 5, 2),
		FewSymbols(4096, 6, 4),
		FewSymbols(3000, 7, 16),
		GridLike(4096, 8),
		GridLike(4095, 9),
		// Longer than a sector: the match finder's positions wrap around its tables many times.
		TextBytes(30000, 2),
		GridLike(20000, 10),
	};
	// A block that repeats with every period from 1 to 70, across the window's edge.
	for (std::size_t period = 1; period <= 70; ++period) {
		std::vector<uint8_t> repeated(1200);
		const std::vector<uint8_t> unit = NoiseBytes(period, static_cast<uint32_t>(period));
		for (std::size_t i = 0; i < repeated.size(); ++i)
			repeated[i] = unit[i % period];
		inputs.push_back(std::move(repeated));
	}
	return inputs;
}

void AddSized(Sha256Hasher &hasher, const uint8_t *data, std::size_t size)
{
	const uint64_t length = size;
	hasher.Add(&length, sizeof(length));
	hasher.Add(data, size);
}

std::string Hex(Sha256Hasher &hasher)
{
	const Sha256Digest digest = hasher.Finish();
	return ToLowerHex(digest);
}

TEST(StableOutput, ImplodeOfEveryDictionarySize)
{
	ASSERT_TRUE(CryptoReady());
	const std::vector<std::vector<uint8_t>> inputs = Inputs();
	const char *const expected[] = {
		"5f9ef664397d933db4fd71590bc7b6bfcac87070e1227c7c1456d6889f93dda1", // 4 bits
		"e9a1681bdc18bb5ae282c0d5499f15163bd5ee268ac3e27e420c4dc5d3d8c981", // 5 bits
		"9a6d794c72d863fc4680b99ed5acc3161c07a628c942a16ce132079df95f9bf4", // 6 bits
	};
	for (unsigned bits = 4; bits <= 6; ++bits) {
		Sha256Hasher hasher;
		for (const std::vector<uint8_t> &in : inputs) {
			std::vector<uint8_t> out(in.size() * 2 + 64);
			std::size_t n = out.size();
			ASSERT_EQ(PkImplode(in.data(), in.size(), out.data(), &n, bits), PkSuccess);
			AddSized(hasher, out.data(), n);
			// The sector form: imploded when smaller, else the bytes as they are.
			std::vector<uint8_t> sector(in.size() + 1);
			std::size_t sectorLength = 0;
			MpqCompressSector(in.data(), in.size(), sector.data(), &sectorLength, bits);
			AddSized(hasher, sector.data(), sectorLength);
		}
		EXPECT_EQ(Hex(hasher), expected[bits - 4]) << "dictionary bits " << bits;
	}
}

TEST(StableOutput, SaveCodecOfEveryLastChunkLength)
{
	ASSERT_TRUE(CryptoReady());
	Sha256Hasher hasher;
	const std::vector<uint8_t> text = TextBytes(5000, 11);
	for (const std::string_view password : { std::string_view("xrgyrkj1"), std::string_view("lshbkfg1") }) {
		for (std::size_t length : { 0, 1, 2, 63, 64, 65, 127, 128, 129, 200, 4999, 5000 }) {
			std::vector<uint8_t> buffer(GetEncodedSize(length));
			std::memcpy(buffer.data(), text.data(), length);
			ASSERT_TRUE(EncodeSaveData(buffer.data(), length, buffer.size(), password));
			AddSized(hasher, buffer.data(), buffer.size());
		}
	}
	EXPECT_EQ(Hex(hasher), "cfded216a03add4bf124771160bd148205d6eaaa6670e184a060647d6926e842");
}

TEST(StableOutput, ArchiveOfSeveralFiles)
{
	ASSERT_TRUE(CryptoReady());
	const auto dir = test::FreshTestDir("stable_archive");
	const auto path = dir / "several.sv";
	std::vector<uint8_t> encoded = GridLike(3 * 4096 + 100, 12);
	const std::size_t plain = encoded.size();
	encoded.resize(GetEncodedSize(plain));
	ASSERT_TRUE(EncodeSaveData(encoded.data(), plain, encoded.size(), "xrgyrkj1"));
	{
		MpqArchiveWriter writer(path.c_str(), false);
		ASSERT_TRUE(writer.IsOpen());
		EXPECT_TRUE(writer.writeEntry("hero", TextBytes(2000, 13).data(), 2000));
		EXPECT_TRUE(writer.writeEntry("templ03", GridLike(9000, 14).data(), 9000));
		EXPECT_TRUE(writer.writeEntry("noise", NoiseBytes(5000, 15).data(), 5000));
		EXPECT_TRUE(writer.writeEntry("game", encoded.data(), encoded.size()));
		EXPECT_TRUE(writer.writeEntry("empty", nullptr, 0));
		EXPECT_TRUE(writer.CloseMpqWriter());
	}
	const std::vector<uint8_t> bytes = test::ReadBytes(path);
	EXPECT_EQ(ToLowerHex(Sha256(bytes)), "40b177b4706ae033be64f9fc17bfc1aefd13f73dcd7d51e7a6adb05b0c139968");
	// The outside reader reads every file as it was given.
	EXPECT_EQ(test::ReadWithStorm(path, "game"), std::optional(encoded));
	EXPECT_EQ(test::ReadWithStorm(path, "templ03"), std::optional(GridLike(9000, 14)));
}

} // namespace
} // namespace morvellian
