// The host's small queries and setters: render mode, HD pack answers, asset reads, held item names, the
// pending message, the XR switch, the error box, the stair profiles and the view-projection matrix.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "first_person/first_person.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fresh_process.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_queries.hpp"
#include "items/item_data.hpp"
#include "objects/object.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/level_mesh.hpp"
#include "scripted_game.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

// A null pointer becomes "(null)", so a query that wrongly returns null fails a comparison with ""
// instead of building a std::string from null, which is undefined behaviour.
std::string Text(const char *text)
{
	return text != nullptr ? text : "(null)";
}

// A refused mode leaves the current one alone: after 3 the getter still answers 0. The getter
// returns the mode and also stores it when given a pointer; a null pointer to the setter changes
// nothing, since the option still takes 2 afterwards. The steps before the start need a process in
// which the core has not yet run.
TEST(HostQueries, TheRenderModeSetBeforeTheStartIsTheCoresFromTheStart)
{
	IN_FRESH_PROCESS({
		uint32_t mode = 3;
		HostSetRenderMode(&mode);
		EXPECT_EQ(HostGetRenderMode(nullptr), 0u) << "3 is no render mode";
		mode = 2;
		HostSetRenderMode(&mode);
		uint32_t stored = 0;
		EXPECT_EQ(HostGetRenderMode(&stored), 2u) << "kept before the core starts, current at once";
		EXPECT_EQ(stored, 2u);
		HostSetRenderMode(nullptr);

		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		EXPECT_EQ(static_cast<uint32_t>(*OptionsInstance().Graphics.hostRenderMode), 2u) << "the option took the pending mode";
		EXPECT_EQ(HostGetRenderMode(nullptr), 2u);

		// The host's own change is not reported back to it; the option's change from the core's side is.
		mode = 1;
		HostSetRenderMode(&mode);
		EXPECT_EQ(HostGetRenderMode(nullptr), 1u);
		EXPECT_EQ(host.Tick().renderModeChanged, 0);
		OptionsInstance().Graphics.hostRenderMode.SetValue(HostRenderModeOption::World3D);
		EXPECT_EQ(HostGetRenderMode(nullptr), 0u);
		EXPECT_EQ(host.Tick().renderModeChanged, 1);
		EXPECT_EQ(host.Tick().renderModeChanged, 0) << "reported once";
	});
}

// Without a game the answer is an empty string, not null. The name is overwritten after the start,
// so the query has to read the local player's record at the time of the call.
TEST(HostQueries, TheHerosNameWhileAGameRuns)
{
	IN_FRESH_PROCESS({
		EXPECT_EQ(Text(HostGetHeroName()), "") << "no game runs";
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		std::strcpy(LocalPlayer()->_pName, "Aria");
		EXPECT_EQ(Text(HostGetHeroName()), "Aria");
	});
}

// -1 asks for a closed door, any other number here for an object of that type. The answer is
// 0x03000000 with the object's index plus one in the low bits, so object 8 gives 0x03000009, and 0
// is left to mean that nothing was found.
TEST(HostQueries, TheNearestReachableClosedDoorOrObjectOfAType)
{
	IN_FRESH_PROCESS({
		EXPECT_EQ(HostFindNearestObject(-1), 0u) << "no game runs";
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		const Point hero { LocalPlayer()->position.tile.x, LocalPlayer()->position.tile.y };
		const auto place = [](int index, int8_t type, Point tile, int32_t doorState) {
			// The whole record is replaced first, so that nothing a generated level left in this
			// index, such as a break state, can sway the search.
			DungeonObject &o = Objects[static_cast<size_t>(index)];
			o = DungeonObject {};
			o.type = type;
			o.position = tile;
			o.selectionRegion = 3;
			// For the door types the search reads this as the door's state: 0 is closed, 1 is
			// open.
			o.param4 = doorState;
			// The order of the calls becomes the order of the list, and the tie rests on it:
			// objects 8 and 9 are both two steps from the hero, and 8 wins because it was placed
			// first.
			ActiveObjects[static_cast<size_t>(ActiveObjectCount++)] = index;
		};
		ActiveObjectCount = 0;
		place(7, 1, { hero.x + 1, hero.y }, 1);       // an open door, nearest
		place(8, 2, { hero.x + 2, hero.y }, 0);       // closed, two steps
		place(9, 42, { hero.x - 2, hero.y }, 0);      // closed, as far
		place(10, 57, { hero.x + 1, hero.y + 1 }, 0); // a barrel
		place(11, 1, { hero.x + 120, hero.y }, 0);    // closed, far beyond 100 steps
		EXPECT_EQ(HostFindNearestObject(-1), 0x03000000u | 9u) << "the first listed of two doors as near; the open one ignored";
		EXPECT_EQ(HostFindNearestObject(57), 0x03000000u | 11u);
		Objects[10].breakState = -1;
		EXPECT_EQ(HostFindNearestObject(57), 0u) << "a broken barrel";
		ActiveObjectCount = 1;
		ActiveObjects[0] = 11;
		EXPECT_EQ(HostFindNearestObject(-1), 0u) << "more than 100 steps away";
		EXPECT_EQ(HostFindNearestObject(1), 0u);
		ActiveObjectCount = 0;
	});
}

/// A first-person clock that stands where the test puts it.
struct StoppedClock : FirstPersonServices {
	// Set by hand before each reading, so the exact limits of 400 and 401 ms can be tested without
	// waiting.
	uint32_t now = 0;
	uint32_t GetTicksMs() override { return now; }
};

// The time since the start is an unsigned difference, the remaining time is how far the end of the
// hit window lies ahead, or 0 once it has passed. Flag 1 stands for an active swing at most 400 ms
// old, flag 2 for the toggle. Across the wrap, 20 - 0xFFFFFFF0 gives 36, and 100 - 20 leaves 80.
TEST(HostQueries, TheMeleeSwingTimingReadsTheSwingTimersOnTheirOwnClock)
{
	IN_FRESH_PROCESS({
		ActionTiming timing { 1, 2, 3 };
		HostGetActionTiming(&timing);
		EXPECT_EQ(timing.sinceStart + timing.remaining + timing.flags, 0u) << "no game runs";
		HostGetActionTiming(nullptr);

		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		StoppedClock clock;
		FirstPersonServices *previous = SetFirstPersonServices(&clock);
		FirstPersonTimers &timers = FirstPersonControl.timers;
		const struct {
			const char *what;
			uint32_t now, start;
			bool active, toggle;
			// A point in time on the same clock, not a duration: 10250 read at 10100 leaves 150
			// ms.
			uint32_t hitUntil;
			ActionTiming expected;
		} cases[] = {
			{ "before the first swing", 5000, 0, false, false, 0, { 5000, 0, 0 } },
			{ "a swing 100 ms ago with a hit window 150 ms more", 10100, 10000, true, true, 10250, { 100, 150, 3 } },
			{ "400 ms after the swing it is still new", 10400, 10000, true, false, 10250, { 400, 0, 1 } },
			{ "401 ms after it is not", 10401, 10000, true, true, 10250, { 401, 0, 2 } },
			{ "across the clock's wrap", 20, 0xFFFFFFF0u, true, true, 100, { 36, 80, 3 } },
		};
		for (const auto &c : cases) {
			SCOPED_TRACE(c.what);
			// The clock has to stand at the case's time before the query, which measures both
			// times against it.
			clock.now = c.now;
			timers.swingStartMs = c.start;
			timers.swingActive = c.active;
			timers.swingToggle = c.toggle;
			timers.hitFeedbackUntilMs = c.hitUntil;
			HostGetActionTiming(&timing);
			EXPECT_EQ(timing.sinceStart, c.expected.sinceStart);
			EXPECT_EQ(timing.remaining, c.expected.remaining);
			EXPECT_EQ(timing.flags, c.expected.flags);
		}
		SetFirstPersonServices(previous);
	});
}

// A hero's id is its index in the player table plus one, so id 2 is PlayerTable[1]. Hand 0 is the
// left one and hand 1 the right. Whatever cannot be answered gives an empty string, not null.
TEST(HostQueries, HeldItemNames)
{
	// Two records with only the second active give both refusals below something to act on: id 1
	// is an inactive hero and id 3 lies past the table.
	ResetPlayerTable(2);
	Player &hero = PlayerTable[1];
	hero._pActive = true;
	ItemTable.assign(3, ItemData {});
	ItemTable[0].name = "Quarter Staff";
	ItemTable[1].name = "Kite Shield";
	ItemTable[2].name = "Two-Handed Sword";
	// Clears the slot before filling it, so each step depends on the type and base index given
	// here and not on the item that was there before.
	const auto equip = [&](BodySlot slot, int16_t index, ItemType type) {
		Item &item = hero._pEquipment[static_cast<int>(slot)];
		item = Item {};
		item.type = type;
		item.IDidx = index;
	};
	const uint32_t heroId = 2;
	equip(BodySlot::LeftHand, 0, ItemType::Staff);
	EXPECT_EQ(Text(HostGetEquippedItemName(heroId, 0)), "Short_Staff");
	EXPECT_EQ(Text(HostGetEquippedItemName(heroId, 1)), "") << "no shield";
	equip(BodySlot::RightHand, 1, ItemType::Shield);
	EXPECT_EQ(Text(HostGetEquippedItemName(heroId, 1)), "Kite_Shield");
	equip(BodySlot::LeftHand, 2, ItemType::Sword);
	// Both the hyphen and the space turn into underscores.
	EXPECT_EQ(Text(HostGetEquippedItemName(heroId, 0)), "Two_Handed_Sword");
	EXPECT_EQ(Text(HostGetEquippedItemName(heroId, 2)), "") << "no third hand";
	// The top byte of an id tells its kind, so the same low bits that name an active hero must not
	// be enough.
	EXPECT_EQ(Text(HostGetEquippedItemName(0x01000000u | heroId, 0)), "") << "a monster id";
	EXPECT_EQ(Text(HostGetEquippedItemName(1, 0)), "") << "an inactive hero record";
	EXPECT_EQ(Text(HostGetEquippedItemName(3, 0)), "") << "past the hero table";
	// The table has three entries, so index 7 must be caught before the name is looked up.
	equip(BodySlot::LeftHand, 7, ItemType::Sword);
	equip(BodySlot::RightHand, -1, ItemType::None);
	EXPECT_EQ(Text(HostGetEquippedItemName(heroId, 0)), "") << "a base index past the item table";
	// This test has no process of its own; the tables are global and are emptied for the tests
	// that run after it.
	ResetPlayerTable(0);
	ItemTable.clear();
}

// Taking the message also clears it, so a second call finds nothing and answers with an empty
// string.
TEST(HostQueries, TheMessageIsTakenOnce)
{
	EXPECT_EQ(Text(HostTakeMessage()), "");
	PostHostMessage("skarvendel://join/abc");
	EXPECT_EQ(Text(HostTakeMessage()), "skarvendel://join/abc");
	EXPECT_EQ(Text(HostTakeMessage()), "");
}

// Null itself is the expected answer, so the pointer is compared directly and not through Text.
TEST(HostQueries, TheCoreListsNoMicrophones)
{
	EXPECT_EQ(HostListMicrophones(), nullptr);
}

TEST(HostQueries, TheXrSwitchDecidesWhetherTheVirtualRealitySettingsTakePart)
{
	Options &options = OptionsInstance();
	// Fetches the categories again on every call, because the switch changes what the list holds,
	// and finds the VR category by its address.
	const auto hasVr = [&options] {
		const std::vector<OptionCategoryBase *> categories = options.GetCategories();
		return std::find(categories.begin(), categories.end(), &options.Vr) != categories.end();
	};
	HostSetXrActive(1);
	EXPECT_TRUE(hasVr());
	HostSetXrActive(0);
	EXPECT_FALSE(hasVr());
}

TEST(HostQueries, TheErrorBoxWithoutADisplayLeavesItsTitleAndMessageInTheLog)
{
	// No display to show a box on: the call returns, and the text reaches the log.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The statement runs in a child process, so the two variables are removed there and stay set
	// for the other tests. Exit code 0 is reached only if the call returns, and the text is
	// matched against what the child wrote to stderr.
	EXPECT_EXIT(
	    {
		    unsetenv("DISPLAY");
		    unsetenv("WAYLAND_DISPLAY");
		    const std::string title = "Skarvendel";
		    const std::string message = "the archive could not be read";
		    HostShowErrorBox(title, message);
		    std::_Exit(0);
	    },
	    ::testing::ExitedWithCode(0), "Skarvendel: the archive could not be read");
}

// Sets up a game folder and a pack folder that both hold an x.txt. The two texts are 13 bytes
// long, so a size cannot tell which file was read; the contents do.
class HostAssetReads : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Kept before the path is replaced, since the assets path is global and TearDown has to
		// put it back.
		previousAssets = GetAssetsPath();
		game.WriteFile("assets/hd/x.txt", "from the game");
		game.WriteFile("assets/plain.bin", std::string(100, 'p'));
		pack.WriteFile("pack/x.txt", "from the pack");
		SetAssetsPath(game.Folder("assets"));
	}
	void TearDown() override
	{
		SetAssetsPath(previousAssets);
		// An empty folder deselects the pack, which would otherwise stay selected after its tree
		// is gone.
		SelectHdPack("", true);
	}
	// Reads in two steps, as a host would: a null buffer asks for the size, then a buffer of that
	// size takes the bytes. A size of 0 or less comes back in brackets, so "(0)" cannot be
	// mistaken for contents.
	static std::string Read(const char *path)
	{
		const int32_t size = HostReadAsset(path, nullptr, 0);
		if (size <= 0)
			return "(" + std::to_string(size) + ")";
		std::string bytes(static_cast<size_t>(size), '\0');
		EXPECT_EQ(HostReadAsset(path, bytes.data(), static_cast<uint32_t>(size)), size);
		return bytes;
	}

	test::DataTree game, pack;
	std::string previousAssets;
};

// The part after "hd/" is looked up in the pack's own folder, with either kind of slash. Names
// without that prefix still come from the game while a pack is selected.
TEST_F(HostAssetReads, HdPathsComeFromThePackWhileOneIsSelected)
{
	SelectHdPack("", true);
	EXPECT_EQ(Read("hd/x.txt"), "from the game") << "without a pack the game's lookup serves the name";
	EXPECT_FALSE(HostHasHdPack());
	EXPECT_EQ(Text(HostGetHdPackDir()), "");

	SelectHdPack(pack.Dir("pack").string(), false);
	EXPECT_EQ(Read("hd/x.txt"), "from the pack");
	EXPECT_EQ(Read("hd\\x.txt"), "from the pack");
	EXPECT_EQ(Read("hd/missing.txt"), "(0)") << "a name missing from the pack is not looked for in the game";
	// This path would lead back to the real x.txt, so the 0 comes from refusing it and not from a
	// missing file.
	EXPECT_EQ(Read("hd/../pack/x.txt"), "(0)") << "never out of the pack folder";
	EXPECT_EQ(Read("hd/"), "(0)");
	EXPECT_EQ(Text(HostGetHdPackDir()), GetHdPackDir());
	EXPECT_FALSE(HostHdGraphicsEnabled()) << "the pack holds no HD art";

	std::string small(12, '#');
	EXPECT_EQ(HostReadAsset("hd/x.txt", small.data(), 4), 13) << "the whole size, whatever fits";
	// Only the 4 bytes allowed are written; the other 8 keep their filler. A caller notices the
	// cut by comparing the returned 13 with its 4.
	EXPECT_EQ(small, "from########");
	EXPECT_EQ(HostReadAsset("plain.bin", small.data(), 10), 100);
	EXPECT_EQ(small.substr(0, 11), "pppppppppp#");
	EXPECT_EQ(HostReadAsset("", small.data(), 10), 0);
	EXPECT_EQ(HostReadAsset(nullptr, nullptr, 0), 0);
}

TEST(HostQueries, StairProfilesAndTheModelMaskReachTheLevelMesh)
{
	HostSetLevelMeshOption(0xA5);
	EXPECT_EQ(doorModelMask, 0xA5u);
	// Sizes are passed in thousandths: 1070 becomes a width of 1.07 and 2012 a height of 2.012.
	HostSetStairProfile(1, 1070, 2012);
	EXPECT_FLOAT_EQ(doorProfiles[1].width, 1.07F);
	EXPECT_FLOAT_EQ(doorProfiles[1].height, 2.012F);
	HostSetStairProfile(1, 0, 0);
	EXPECT_EQ(doorProfiles[1], DoorProfile {}) << "0 is no profile";
	HostSetStairProfile(4, 1000, 2000);
	// The mask is global, so it goes back to 0 for the tests that follow.
	HostSetLevelMeshOption(0);
}

// The matrix is stored column by column: m[column * 4 + row]. So m[9] carries Z into screen y,
// m[7] carries Y into w, and m[12] and m[15] are the constants of x and w. Until a matrix is set
// nothing can be projected.
TEST(HostQueries, TheViewProjectionPlacesPointsInFrontOfTheCamera)
{
	EXPECT_FALSE(ProjectWorldToScreen({ 3, 4 }, 0));
	// Screen x = 10 X + 5, y = 20 Z, w = Y + 1 (the ground is at height 0 off any stair).
	float m[16] {};
	m[0] = 10, m[12] = 5;
	m[9] = 20;
	m[7] = 1, m[15] = 1;
	HostSetViewProjection(m);
	EXPECT_TRUE(HasViewProjection());
	const std::optional<Point> p = ProjectWorldToScreen({ 3, 4 }, 1);
	ASSERT_TRUE(p);
	EXPECT_EQ(*p, (Point { 20, 45 })) << "(35 / 2, 90 / 2) truncated";
	EXPECT_FALSE(ProjectWorldToScreen({ 3, 4 }, -1)) << "w = 0: behind the camera";
	// w = -0.99995 + 1 = 0.00005, positive but too small to divide by.
	EXPECT_FALSE(ProjectWorldToScreen({ 3, 4 }, -0.99995F)) << "w below 0.0001";
	// With w = 1 at height 0 the offset reaches the screen undivided, so x comes out above two
	// million.
	m[12] = 2e6F;
	HostSetViewProjection(m);
	EXPECT_FALSE(ProjectWorldToScreen({ 3, 4 }, 0)) << "a million pixels away";
	// Null takes the matrix away again, which also keeps it from later tests.
	HostSetViewProjection(nullptr);
	EXPECT_FALSE(HasViewProjection());
}

} // namespace
} // namespace morvellian
