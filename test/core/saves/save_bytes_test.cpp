// A save of a fixed game writes the same bytes from build to build: the archive, its imploded sectors and
// its encoded files are pinned by the SHA-256 of the whole file. The outside reader reads every file of it
// as the project's reader does.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/crypto.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "fixtures/saves/saved_world.hpp"
#include "loadsave/save_services.hpp"
#include "archives/mpq_archive.hpp"
#include "saves/save_archives.hpp"
#include "utils/file_util.hpp"

namespace morvellian {
namespace {

/// The archive of the current save slot: its bytes, and its files read by both readers.
struct WrittenSave {
	std::vector<uint8_t> bytes;
	std::vector<std::string> names;
};

WrittenSave ReadWrittenSave()
{
	WrittenSave save;
	const std::string path = PlatformPath(GetSaveFilePrefix(CurrentSaveNumber, ""));
	save.bytes = test::ReadBytes(path);
	save.names = test::SavedFileNames(CurrentSaveNumber);
	auto archive = MpqArchiveOpen(path.c_str());
	EXPECT_TRUE(archive.has_value());
	if (!archive)
		return save;
	for (const std::string &name : save.names) {
		std::size_t size = 0;
		int32_t error = 0;
		const auto ours = MpqArchiveReadFile(*archive, name, size, error);
		EXPECT_EQ(error, 0) << name;
		const auto *p = reinterpret_cast<const uint8_t *>(ours.get());
		EXPECT_EQ(test::ReadWithStorm(path, name), std::optional(std::vector<uint8_t>(p, p + size))) << name;
	}
	std::size_t live = 0;
	for (const MpqBlockEntry &block : archive->handle()->blockTable)
		live += (block.flags & MpqFileExists) != 0 ? 1 : 0;
	EXPECT_EQ(save.names.size(), live) << "every file of the save is among the names looked at";
	return save;
}

TEST(SaveBytes, AHeroSaveIsWrittenAsBefore)
{
	ASSERT_TRUE(CryptoReady());
	test::ScratchPrefPath prefPath;
	CurrentSaveNumber = 0;
	SetSaveFileOverride(std::nullopt);
	test::WriteSavedHero(0, test::MakeHeroPack("Ayla", 1, 5), true);
	const WrittenSave save = ReadWrittenSave();
	EXPECT_EQ(save.names, (std::vector<std::string> { "hero", "game" }));
	EXPECT_EQ(ToLowerHex(Sha256(save.bytes)), "387f4d5bedb59464f63ab528165c2584525b093683c0dc250a95927fc6cee03d");
}

TEST(SaveBytes, AGameWithLevelDataIsWrittenAsBefore)
{
	ASSERT_TRUE(CryptoReady());
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(17));
	GetSaveServices().SaveHeroToArchive(true);
	const WrittenSave save = ReadWrittenSave();
	EXPECT_GE(save.names.size(), 3U);
	EXPECT_EQ(ToLowerHex(Sha256(save.bytes)), "3cac42e8d09c8a7d22ea98fbc18998fd95fbc0831f55ef5f16c955edd8d308f1");
}

} // namespace
} // namespace morvellian
