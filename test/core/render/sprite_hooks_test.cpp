// Reports to the host render hooks: draws (also of sprites off the surface) and the release of every
// owned sprite buffer before it is freed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/host_render_hooks.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_sprite.hpp"
#include "render/sprite_data_release.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "render_test_support.hpp"

namespace morvellian {
namespace {

using namespace render_test;

// One hook report, in the order the hooks fired. The hooks fill it by position, so reordering
// these fields would silently change what each report stores.
struct Recorded {
	std::string kind;
	const uint8_t *data;
	uint64_t size;
	int x = 0;
	int y = 0;
	const uint8_t *trn = nullptr;
	uint8_t blended = 0;
	/// The first byte of a freed buffer, read while the report runs: the buffer must still be alive.
	uint8_t firstByte = 0;
};

// Shared by the hooks and the tests: the hooks are plain function pointers made from lambdas that
// capture nothing, so they need a variable at namespace scope.
std::vector<Recorded> records;

// clang-format off
const HostRenderHooks RecordingHooks {
	[](const char *, const uint8_t *data, uint64_t size, uint16_t count) {
		// The frame count has no field of its own and lands in x, so a load with count 8 is
		// checked as x == 8.
		records.push_back({ "loaded", data, size, count });
	},
	[](const uint8_t *data, uint64_t size) { records.push_back({ "freed", data, size, 0, 0, nullptr, 0, data[0] }); },
	[](const Surface &, int32_t x, int32_t y, const uint8_t *frame, uint32_t size, const uint8_t *trn, uint8_t blended) {
		records.push_back({ "drawn", frame, size, x, y, trn, blended });
	},
	nullptr, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on

class HooksTest : public testing::Test {
protected:
	void SetUp() override
	{
		records.clear();
		InstalledHostRenderHooks = &RecordingHooks;
	}
	// The hook table is global, so it is taken out again before another test can report into
	// records.
	void TearDown() override { InstalledHostRenderHooks = nullptr; }
};

// Gives each owner a heap buffer of its own, so the buffer's address tells which owner's data a
// report is about.
std::unique_ptr<uint8_t[]> Copy(const std::vector<uint8_t> &bytes)
{
	auto buffer = std::make_unique<uint8_t[]>(bytes.size());
	std::memcpy(buffer.get(), bytes.data(), bytes.size());
	return buffer;
}

// The colour is the last of the frame's eight bytes and is read back as pixelData()[1], which lets
// a test recognise a list by its colour.
std::vector<uint8_t> OneFrameList(uint8_t colour)
{
	const std::vector<std::vector<uint8_t>> frames { { 6, 0, 1, 0, 1, 0, 0xFF, colour } };
	return clx_fixture::MakeList(frames);
}

TEST_F(HooksTest, OwnersReportReleaseBeforeFreeing)
{
	const std::vector<uint8_t> bytes = OneFrameList(3);
	{
		OwnedClxSpriteList owner(Copy(bytes));
		const uint8_t *address = owner.data();
		OwnedClxSpriteList moved(std::move(owner));
		EXPECT_TRUE(records.empty()) << "a move announces nothing";
		EXPECT_EQ(moved.data(), address);
		// The owner must still hold its buffer afterwards: the next move-assignment expects to
		// release that same address.
		moved = std::move(moved);
		EXPECT_TRUE(records.empty()) << "self move-assignment announces nothing";
		OwnedClxSpriteList other(Copy(bytes));
		const uint8_t *otherAddress = other.data();
		// Assigning over an owner that holds a buffer releases the old one, so the report carries
		// address and not otherAddress.
		moved = std::move(other);
		ASSERT_EQ(records.size(), 1U);
		EXPECT_EQ(records[0].data, address);
		EXPECT_EQ(records[0].size, bytes.size());
		EXPECT_EQ(records[0].firstByte, 1);
		EXPECT_EQ(moved.data(), otherAddress);
	}
	// Leaving the scope destroys three owners, but owner and other were moved from, so just the
	// buffer held by moved adds a report.
	ASSERT_EQ(records.size(), 2U);
	EXPECT_EQ(records[1].kind, "freed");
	{
		OwnedClxSpriteList empty;
		empty.reset();
	}
	EXPECT_EQ(records.size(), 2U) << "an empty owner announces nothing";
}

TEST_F(HooksTest, SetOwnerReportsSheetSize)
{
	const std::vector<std::vector<uint8_t>> lists { OneFrameList(1), OneFrameList(2), OneFrameList(3) };
	const std::vector<uint8_t> sheet = clx_fixture::MakeSheet(lists);
	OwnedClxSpriteSet set(Copy(sheet), 3);
	const uint8_t *address = set.data();
	EXPECT_EQ(set.listFor(2).ClxSpriteAt(0).pixelData()[1], 3);
	// With a list count of 0 the buffer is a single list, and any index, here 5, yields that list.
	OwnedClxSpriteSet single(Copy(OneFrameList(9)), 0);
	EXPECT_EQ(single.listFor(5).ClxSpriteAt(0).pixelData()[1], 9);
	// Only set is reset while single still holds its buffer, so exactly one report is due, with
	// the size of the whole sheet rather than of one list.
	set.reset();
	ASSERT_EQ(records.size(), 1U);
	EXPECT_EQ(records[0].data, address);
	EXPECT_EQ(records[0].size, sheet.size());
	EXPECT_TRUE(set.empty());
	EXPECT_EQ(set.numLists(), 0);
}

TEST_F(HooksTest, DrawsAreReportedWhetherVisibleOrNot)
{
	SurfacePtr sdl = MakeSurface(16, 16);
	const Surface out(sdl.get());
	const std::vector<uint8_t> frame { 6, 0, 1, 0, 1, 0, 0xFF, 4 };
	const ClxSprite sprite(frame.data(), 2);
	const uint8_t trn[256] {};
	// The surface is 16 x 16, so row -1 here and column 100 below show nothing, yet both must be
	// reported with their unclipped positions.
	RenderClxSprite(out, { 3, -1 }, sprite);
	RenderClxSpriteWithTrn(out, { 3, 4 }, sprite, trn);
	RenderClxSpriteBlended(out, { 100, 4 }, sprite);
	RenderClxSpriteBlendedWithTrn(out, { 3, 4 }, sprite, trn);
	ASSERT_EQ(records.size(), 4U);
	EXPECT_EQ(records[0].y, -1);
	EXPECT_EQ(records[0].data, frame.data());
	EXPECT_EQ(records[0].size, frame.size());
	EXPECT_EQ(records[0].trn, nullptr);
	EXPECT_EQ(records[0].blended, 0);
	EXPECT_EQ(records[1].trn, trn);
	EXPECT_EQ(records[2].x, 100);
	EXPECT_EQ(records[2].blended, 1);
	EXPECT_EQ(records[3].trn, trn);
	EXPECT_EQ(records[3].blended, 1);
	// The second draw wrote trn[4], which is 0, at (3, 4); the fourth then blends trn[4] with that
	// 0.
	EXPECT_EQ(*out.at(3, 4), BlendTable[trn[4]][0]);
}

TEST_F(HooksTest, LoadReportAndNoTableInstalled)
{
	const uint8_t data[4] {};
	NotifySpriteDataLoaded("a.clx", data, 4, 8);
	ASSERT_EQ(records.size(), 1U);
	EXPECT_EQ(records[0].x, 8);
	// Without a table both the direct notices and an owner's release must pass quietly, so the
	// count stays at the one load report.
	InstalledHostRenderHooks = nullptr;
	NotifySpriteDataFreed(data, 4);
	NotifySpriteDataFreed(nullptr, 0);
	OwnedClxSpriteList owner(Copy(OneFrameList(1)));
	owner.reset();
	EXPECT_EQ(records.size(), 1U);
}

} // namespace
} // namespace morvellian
