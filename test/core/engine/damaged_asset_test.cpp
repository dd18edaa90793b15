// Damaged game data archives: a member that declares a size its archive cannot hold, or more than any
// member is read as, is refused with the archive and the size before a buffer of that size is allocated,
// by every reader that takes the whole member (checked with the allocation counter, in a program of its
// own so that the counter's operator new replaces no other suite's). The archives are written with the
// project's writer and then given a lying block entry.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/assets.hpp"
#include "fixtures/allocations/allocation_counter.hpp"
#include "fixtures/mpq/raw_archive.hpp"
#include "archives/writer.hpp"
#include "render/clx_loading.hpp"
#include "utils/file_util.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SK_SANITIZED 1
#endif
#endif

namespace morvellian {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MiB = 1024 * 1024;

class DamagedAssetTest : public ::testing::Test {
protected:
	void SetUp() override
	{
#ifndef SK_SANITIZED
		// A reader that still allocated a declared size would take gigabytes of a shared machine: this
		// process holds at most 1 GiB of data, so that such an allocation fails at once.
		rlimit limit {};
		getrlimit(RLIMIT_DATA, &limit);
		limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t { 1 } << 30);
		setrlimit(RLIMIT_DATA, &limit);
#endif
		fs::remove_all(root_);
		fs::create_directories(root_);
		MpqWriterHandle *writer = nullptr;
		ASSERT_EQ(MpqWriterOpen(Archive().c_str(), 64, &writer), MpqSuccess);
		for (const char *name : { "intact.bin", "monsters\\m0.cl2", "monsters\\m1.cl2" })
			ASSERT_EQ(MpqWriterAddFile(writer, name, Content.data(), Content.size()), MpqSuccess);
		ASSERT_EQ(MpqWriterClose(writer), MpqSuccess);
	}
	void TearDown() override
	{
		LoadedMpqArchives.clear();
		fs::remove_all(root_);
	}
	[[nodiscard]] fs::path Archive() const { return root_ / "data.mpq"; }
	void Install()
	{
		LoadedMpqArchives.clear();
		auto archive = MpqArchiveOpen(Archive().c_str());
		ASSERT_TRUE(archive.has_value()) << archive.error();
		LoadedMpqArchives.emplace(0, std::move(*archive));
	}

	static inline const std::string Content = std::string(3000, 'm') + "end";
	const fs::path root_ = fs::temp_directory_path() / ("sk_damaged_assets_" + std::to_string(::getpid()));
};

TEST_F(DamagedAssetTest, ADeclaredSizeTheArchiveCannotHoldOrAboveTheCapIsRefusedUnallocated)
{
	struct Case {
		const char *what;
		uint32_t declared;
		bool singleUnit; // a packed member stored as one unit, which the archive's size does not bound
		std::string reason;
	};
	const std::string cannotHold = ": corrupt archive data";
	const std::string aboveCap = ", more than the 536870912 bytes an archive member is read as: corrupt archive data";
	for (const Case &c : {
	         Case { "4 GB in sectors", 0xFFFFFFF0, false, cannotHold },
	         Case { "2.3 GB in sectors", 0x89000000, false, cannotHold },
	         Case { "3.7 GB as one unit", 0xF0000000, true, aboveCap },
	         Case { "one byte over the cap as one unit", MaxArchiveMemberSize + 1, true, aboveCap },
	     }) {
		SCOPED_TRACE(c.what);
		SetUp();
		test::DeclareFileSize(Archive(), "monsters\\m1.cl2", c.declared);
		if (c.singleUnit) {
			ASSERT_TRUE(test::ChangeBlockTable(Archive(), [&](std::vector<MpqBlockEntry> &blocks) {
				for (MpqBlockEntry &block : blocks) {
					if (block.fileSize == c.declared)
						block.flags |= MpqFileSingleUnit;
				}
			}));
		}
		Install();
		const std::string refusal = PlatformPath(Archive().string()) + " declares " + std::to_string(c.declared) + " bytes for it" + c.reason;

		fixtures::reset_largest_allocation();
		const auto data = ReadAssetData("monsters\\m1.cl2");
		const auto whole = ReadAssetToBuffer("monsters\\m1.cl2");
		const auto sheet = ReadNumberedSpriteFiles(NumberedFileNames("monsters\\m", 0, ".cl2"), 2);
		EXPECT_LT(fixtures::largest_allocation(), 64 * MiB);

		ASSERT_FALSE(data.has_value());
		EXPECT_EQ(data.error(), "Read failed: monsters\\m1.cl2\n" + refusal);
		ASSERT_FALSE(whole.has_value());
		EXPECT_EQ(whole.error(), FormatFailedToOpenFileMessage("monsters\\m1.cl2", refusal));
		ASSERT_FALSE(sheet.has_value());
		EXPECT_EQ(sheet.error(), FormatFailedToOpenFileMessage("monsters\\m1.cl2", refusal));

		// The archive's other members read as before.
		const auto intact = ReadAssetData("intact.bin");
		ASSERT_TRUE(intact.has_value()) << intact.error();
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(intact->data.get()), intact->size), Content);
		const auto first = ReadAssetToBuffer("monsters\\m0.cl2");
		EXPECT_TRUE(first.has_value());
		TearDown();
	}
}

} // namespace
} // namespace morvellian
