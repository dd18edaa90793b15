// Damaged save archives: a file inside that declares a size its archive cannot hold, or more than a file of
// its kind ever has, is refused before a buffer of that size is allocated, and the rest of the save reads as
// before. The damaged saves are written with the saves' own writers and then given a lying block entry.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/allocations/allocation_counter.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/mpq/raw_archive.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "archives/writer.hpp"
#include "saves/hero_slots.hpp"
#include "saves/save_archives.hpp"
#include "utils/file_util.hpp"

namespace morvellian {
namespace {

constexpr std::size_t MiB = 1024 * 1024;

class DamagedSaveTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		CurrentSaveNumber = 0;
		MultiplayerFlag = false;
		VanillaFlag = false;
	}
	static std::string SlotFile(uint32_t slot) { return PlatformPath(GetSaveFilePrefix(slot, "")); }
	static std::vector<HeroInfo> Listed()
	{
		std::vector<HeroInfo> heroes;
		ListHeroes([&](const HeroInfo &hero) { heroes.push_back(hero); });
		return heroes;
	}
	/// Bytes that the archive writer cannot shrink.
	static std::vector<uint8_t> Noise(std::size_t size)
	{
		std::vector<uint8_t> bytes(size);
		uint32_t state = 0x9E3779B9;
		for (uint8_t &byte : bytes) {
			state = state * 1664525 + 1013904223;
			byte = static_cast<uint8_t>(state >> 24);
		}
		return bytes;
	}

	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
};

// The sizes of the reports: 2.3 to 4 GB declared by saves of a few kilobytes.
TEST_F(DamagedSaveTest, ASizeTheArchiveCannotHoldIsRefusedWithoutAllocatingIt)
{
	struct Case {
		const char *member;
		uint32_t declared;
	};
	for (const Case &c : { Case { "hero", 0xFFFFFFF0 }, Case { "hero", 0x89000000 }, Case { "game", 0xC0000000 }, Case { "game", 0x90000001 } }) {
		SCOPED_TRACE(std::string(c.member) + " declares " + std::to_string(c.declared));
		test::WriteSavedHero(0, "Damaged", 0, true);
		test::WriteSavedHero(1, "Intact", 0, true);
		test::DeclareFileSize(SlotFile(0), c.member, c.declared);

		fixtures::reset_largest_allocation();
		const std::vector<HeroInfo> heroes = Listed();
		const bool slotHasGame = SlotHasSavedGame(0);
		const std::optional<MpqArchive> archive = OpenSaveArchive(0);
		ASSERT_TRUE(archive);
		const bool read = ReadArchiveFile(*archive, c.member).has_value();
		// Loading the slot refuses the damaged hero with the load's own message.
		const std::string loaded = test::FatalMessageOf([&] { LoadHeroFromSlot(0, items.player()); });
		EXPECT_LT(fixtures::largest_allocation(), 64 * MiB);
		if (std::strcmp(c.member, "hero") == 0) {
			EXPECT_NE(loaded.find("Unable to load character"), std::string::npos) << loaded;
		} else {
			EXPECT_EQ(loaded, "<no fatal error>");
		}

		EXPECT_FALSE(read);
		EXPECT_FALSE(slotHasGame);
		ASSERT_FALSE(heroes.empty());
		EXPECT_STREQ(heroes.back().name, "Intact");
		EXPECT_TRUE(heroes.back().hasSaved);
		if (std::strcmp(c.member, "hero") == 0) {
			EXPECT_EQ(heroes.size(), 1u) << "a hero that does not read is not listed";
		} else {
			ASSERT_EQ(heroes.size(), 2u);
			EXPECT_STREQ(heroes.front().name, "Damaged");
			EXPECT_FALSE(heroes.front().hasSaved) << "a game file that does not read is no saved game";
		}
	}
}

// A file followed by enough other bytes that the archive could hold the declared size: the size its kind
// can have refuses it. A file of each kind at its full size still reads.
TEST_F(DamagedSaveTest, ASizeAboveWhatItsKindHasIsRefusedAndFullSizedFilesStillRead)
{
	const std::vector<uint8_t> game = Noise(327680);
	const std::vector<uint8_t> level = Noise(262144);
	const std::vector<uint8_t> padding = Noise(4 * MiB);
	struct Case {
		const char *member;
		uint32_t declared;
	};
	for (const Case &c : { Case { nullptr, 0 }, Case { "hero", 128 * 1024 }, Case { "game", 1 * MiB }, Case { "perml03", 1 * MiB },
	         Case { "temps01", 1 * MiB } }) {
		SCOPED_TRACE(c.member == nullptr ? std::string("intact") : std::string(c.member) + " declares " + std::to_string(c.declared));
		{
			MpqArchiveWriter writer(SlotFile(0).c_str(), false);
			WriteHeroPack(writer, test::MakeHeroPack("Padded", 0));
			WriteEncodedFile(writer, "game", game.data(), game.size());
			WriteEncodedFile(writer, "perml03", level.data(), level.size());
			WriteEncodedFile(writer, "temps01", level.data(), level.size());
			WriteEncodedFile(writer, "heroitems", padding.data(), 3 * MiB);
			writer.writeEntry("padding", padding.data(), padding.size());
			ASSERT_TRUE(writer.CloseMpqWriter());
		}
		if (c.member != nullptr)
			test::DeclareFileSize(SlotFile(0), c.member, c.declared);
		const std::optional<MpqArchive> archive = OpenSaveArchive(0);
		ASSERT_TRUE(archive);
		for (const char *member : { "hero", "game", "perml03", "temps01", "heroitems" }) {
			const bool damaged = c.member != nullptr && std::strcmp(member, c.member) == 0;
			fixtures::reset_largest_allocation();
			const std::optional<DecodedSaveFile> file = ReadArchiveFile(*archive, member);
			EXPECT_EQ(file.has_value(), !damaged) << member;
			if (damaged) {
				EXPECT_LT(fixtures::largest_allocation(), c.declared) << member;
			}
		}
	}
}

} // namespace
} // namespace morvellian
