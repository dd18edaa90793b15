#include "archives/implode.hpp"

#include <StormLib.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/mpq/storm_fixture.hpp"
#include "archives/crypto.hpp"

// StormLib's streaming PKWARE encoder, used here only to make ASCII-mode streams.
extern "C" unsigned int implode(unsigned int (*readBuf)(char *, unsigned int *, void *), void (*writeBuf)(char *, unsigned int *, void *),
    char *workBuf, void *param, unsigned int *type, unsigned int *dictSize);

namespace morvellian {
namespace {

using test::NoiseBytes;
using test::TextBytes;

std::vector<uint8_t> Implode(const std::vector<uint8_t> &in, unsigned bits)
{
	std::vector<uint8_t> out(in.size() * 2 + 64);
	std::size_t n = out.size();
	EXPECT_EQ(PkImplode(in.data(), in.size(), out.data(), &n, bits), PkSuccess);
	out.resize(n);
	return out;
}

std::vector<uint8_t> StormExplode(const std::vector<uint8_t> &packed, std::size_t size)
{
	std::vector<uint8_t> out(size);
	int n = static_cast<int>(size);
	if (!SCompExplode(out.data(), &n, const_cast<uint8_t *>(packed.data()), static_cast<int>(packed.size())))
		return {};
	out.resize(static_cast<std::size_t>(n));
	return out;
}

std::vector<uint8_t> StormImplode(const std::vector<uint8_t> &in)
{
	std::vector<uint8_t> out(in.size() * 2 + 64);
	int n = static_cast<int>(out.size());
	EXPECT_TRUE(SCompImplode(out.data(), &n, const_cast<uint8_t *>(in.data()), static_cast<int>(in.size())));
	out.resize(static_cast<std::size_t>(n));
	return out;
}

struct AsciiSink {
	const std::vector<uint8_t> *in;
	std::size_t pos = 0;
	std::vector<uint8_t> out;
};

std::vector<uint8_t> StormImplodeAscii(const std::vector<uint8_t> &in, unsigned dictSize)
{
	AsciiSink sink { &in, 0, {} };
	std::vector<char> work(1 << 20);
	unsigned type = 1;
	auto read = [](char *buf, unsigned int *size, void *param) -> unsigned int {
		auto *s = static_cast<AsciiSink *>(param);
		const std::size_t n = std::min<std::size_t>(*size, s->in->size() - s->pos);
		std::memcpy(buf, s->in->data() + s->pos, n);
		s->pos += n;
		return static_cast<unsigned int>(n);
	};
	auto write = [](char *buf, unsigned int *size, void *param) {
		auto *s = static_cast<AsciiSink *>(param);
		s->out.insert(s->out.end(), buf, buf + *size);
	};
	implode(read, write, work.data(), &sink, &type, &dictSize);
	return sink.out;
}

std::vector<uint8_t> Explode(const std::vector<uint8_t> &packed, std::size_t capacity, PkCodecError expected = PkSuccess)
{
	std::vector<uint8_t> out(capacity);
	std::size_t n = capacity;
	EXPECT_EQ(PkExplode(packed.data(), packed.size(), out.data(), &n), expected);
	out.resize(n);
	return out;
}

TEST(PkCodec, OurImplodeExplodesInStormLibAndBack)
{
	// clang-format off
	const std::vector<std::vector<uint8_t>> inputs {
		{}, { 'x' }, TextBytes(4096, 1), TextBytes(50000, 2), NoiseBytes(4096, 3), std::vector<uint8_t>(4096, 0), TextBytes(777, 4),
	};
	// clang-format on
	for (unsigned bits = 4; bits <= 6; ++bits) {
		for (const auto &in : inputs) {
			const std::vector<uint8_t> packed = Implode(in, bits);
			// StormLib only explodes streams shorter than their output, as sectors always are.
			if (packed.size() < in.size()) {
				EXPECT_EQ(StormExplode(packed, in.size()), in) << "bits " << bits << " size " << in.size();
			}
			EXPECT_EQ(Explode(packed, in.size()), in);
		}
	}
}

TEST(PkCodec, StormLibImplodeExplodesInOurs)
{
	// StormLib picks dictionary sizes of 1024, 2048 and 4096 bytes by input length and uses the full reach.
	for (std::size_t size : { 1U, 100U, 1000U, 2000U, 4096U, 20000U, 100000U }) {
		for (uint32_t seed = 0; seed < 3; ++seed) {
			std::vector<uint8_t> in = TextBytes(size, seed);
			// A phrase repeated far back exercises long distances.
			if (size > 3000)
				std::memcpy(in.data() + size - 10, in.data() + 5, 10);
			EXPECT_EQ(Explode(StormImplode(in), in.size()), in) << size;
		}
	}
	const std::vector<uint8_t> noise = NoiseBytes(10000, 9);
	EXPECT_EQ(Explode(StormImplode(noise), noise.size()), noise);
}

TEST(PkCodec, AsciiLiteralModeDecodes)
{
	std::vector<uint8_t> all(256);
	for (unsigned i = 0; i < 256; ++i)
		all[i] = static_cast<uint8_t>(i);
	for (const auto &in : { all, TextBytes(9000, 5), NoiseBytes(3000, 6) }) {
		for (unsigned dict : { 1024U, 2048U, 4096U }) {
			const std::vector<uint8_t> packed = StormImplodeAscii(in, dict);
			ASSERT_GE(packed.size(), 2U);
			ASSERT_EQ(packed[0], 1);
			EXPECT_EQ(Explode(packed, in.size()), in);
		}
	}
}

TEST(PkCodec, ExplodeEdgeCases)
{
	const std::vector<uint8_t> text = TextBytes(300, 7);
	std::vector<uint8_t> packed = Implode(text, 6);
	EXPECT_TRUE(Explode({ 0, 6 }, 10).empty());
	// Header checks.
	Explode({ 0 }, 10, PkBadInput);
	Explode({ 2, 6, 0 }, 10, PkBadLiteralMode);
	Explode({ 0, 3, 0 }, 10, PkBadDictionarySize);
	Explode({ 0, 7, 0 }, 10, PkBadDictionarySize);
	// Cut inside the first literal (header and one byte of a 9-bit literal).
	const std::vector<uint8_t> twoLiterals = Implode({ 'A', 'B' }, 6);
	Explode(std::vector<uint8_t>(twoLiterals.begin(), twoLiterals.begin() + 3), 10, PkBadInput);
	// Cut inside a literal.
	Explode({ 0, 6, 0x00 }, 10, PkBadInput);
	// A first match (flag 1, length code 0x03 = index 1 -> length 3, distance index 0 = 0x03, low bits 0)
	// reaching before the start.
	Explode({ 0, 6, 0b00111111, 0, 0 }, 10, PkBadInput);
	// Output filled exactly at a token boundary stops there successfully.
	const std::vector<uint8_t> literals = Implode({ 'A', 'B', 'C', 'D', 'E', 'F' }, 6);
	EXPECT_EQ(Explode(literals, 3), (std::vector<uint8_t> { 'A', 'B', 'C' }));
	EXPECT_EQ(Explode(packed, text.size()), text);
	// A match that would overrun the capacity.
	const std::vector<uint8_t> zeros(600, 0);
	Explode(Implode(zeros, 6), 100, PkOutputTooSmall);
}

TEST(PkCodec, ImplodeShapes)
{
	// 4096 equal bytes: one literal, a 518-byte match at distance value 0, then 518-byte matches at 63.
	const std::vector<uint8_t> zeros(4096, 0);
	const std::vector<uint8_t> packed = Implode(zeros, 6);
	EXPECT_EQ(Explode(packed, 4096), zeros);
	EXPECT_LT(packed.size(), 40U);
	// A phrase repeated 100 bytes later lies outside the 64-byte window and costs literals.
	std::vector<uint8_t> phrase(110);
	for (unsigned i = 0; i < 100; ++i)
		phrase[i] = static_cast<uint8_t>(i);
	std::memcpy(phrase.data() + 100, phrase.data(), 10);
	const std::vector<uint8_t> far = Implode(phrase, 6);
	EXPECT_EQ(far.size(), (2 * 8 + 110 * 9 + 16 + 7) / 8);
	// Incompressible input into exactly n + 2 bytes does not fit.
	const std::vector<uint8_t> noise = NoiseBytes(1000, 4);
	std::vector<uint8_t> out(noise.size() + 2);
	std::size_t n = out.size();
	EXPECT_EQ(PkImplode(noise.data(), noise.size(), out.data(), &n, 6), PkOutputTooSmall);
	std::vector<uint8_t> stored(4096);
	MpqCompressSector(noise.data(), noise.size(), stored.data(), &n, 6);
	EXPECT_EQ(n, noise.size());
	EXPECT_TRUE(std::equal(noise.begin(), noise.end(), stored.begin()));
	EXPECT_EQ(PkImplode(noise.data(), noise.size(), out.data(), &n, 7), PkBadDictionarySize);
	// A compressible sector comes out smaller and explodes back.
	const std::vector<uint8_t> text = TextBytes(4096, 8);
	MpqCompressSector(text.data(), text.size(), stored.data(), &n, 6);
	EXPECT_LT(n, text.size());
	EXPECT_EQ(Explode(std::vector<uint8_t>(stored.begin(), stored.begin() + n), 4096), text);
}

TEST(MpqNameHash, MatchesThePublishedValuesAndStormLib)
{
	// The keys of the two tables, as published with the algorithm.
	EXPECT_EQ(HashMpqString("(hash table)", MpqHashFileKey), 0xC3AF3770U);
	EXPECT_EQ(HashMpqString("(block table)", MpqHashFileKey), 0xEC83B3A3U);

	// Fixed names as StormLib's own hashing places them in a table of 4096 slots: both name hashes, and
	// the table-offset hash as the slot (each name alone in the archive, so no probing moves it).
	const auto dir = test::FreshTestDir("name_hash");
	for (const char *name : { "hero", "levels\\towndata\\town.sol", "Levels\\TownData\\Town.SOL",
	         "data\\global\\items\\armor.txt", "ui_art\\mainmenu.pcx", "\xc3\xa9t\xc3\xa9.wav" }) {
		SCOPED_TRACE(name);
		const auto path = dir / "one.mpq";
		test::StormArchiveOptions options;
		options.maxFileCount = 4096;
		ASSERT_TRUE(test::WriteStormArchive(path, { { name, { 1, 2, 3 } } }, options));
		const std::optional<test::StormNameHashes> storm = test::StormHashesOf(path, name);
		ASSERT_TRUE(storm.has_value());
		EXPECT_EQ(HashMpqString(name, MpqHashNameA), storm->nameA);
		EXPECT_EQ(HashMpqString(name, MpqHashNameB), storm->nameB);
		EXPECT_EQ(HashMpqString(name, MpqHashTableOffset) & 4095, storm->slot);
		// The one-pass hashing of lookups gives the same three values.
		const MpqNameHashes hashes = MpqHashName(name);
		EXPECT_EQ(hashes.nameA, storm->nameA);
		EXPECT_EQ(hashes.nameB, storm->nameB);
		EXPECT_EQ(hashes.offset, HashMpqString(name, MpqHashTableOffset));
	}
	// Letter case and the kind of slash do not matter.
	for (const uint32_t type : { MpqHashTableOffset, MpqHashNameA, MpqHashNameB, MpqHashFileKey })
		EXPECT_EQ(HashMpqString("Levels/TownData/Town.SOL", type), HashMpqString("levels\\towndata\\town.sol", type)) << type;
	const MpqNameHashes mixed = MpqHashName("Levels/TownData/Town.SOL");
	EXPECT_EQ(mixed.offset, HashMpqString("levels\\towndata\\town.sol", MpqHashTableOffset));
	EXPECT_EQ(mixed.nameA, HashMpqString("levels\\towndata\\town.sol", MpqHashNameA));
	EXPECT_EQ(mixed.nameB, HashMpqString("levels\\towndata\\town.sol", MpqHashNameB));
}

} // namespace

} // namespace morvellian
