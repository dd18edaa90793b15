// The HD sprites of floor items and dungeon objects: the item clip of the drop animation's name, its size
// for gold and its phase, the frame of a falling and of a resting item; the object index's records and
// errors, the choice of binding, and the transitions that play when an object's frame changes.
#include "host_interface/hd_items.hpp"
#include "host_interface/hd_objects.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/host_interface/log_capture.hpp"

#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "core/host_interface/log_capture.hpp"
#include "fixtures/hdpack/hd_pack.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/hd_monsters.hpp"
#include "host_interface/hd_sprites.hpp"
#include "host_interface/host_interface.hpp"
#include "items/item.hpp"
#include "levels/level_grids.hpp"
#include "objects/object.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "view/animation.hpp"
#include "world/object_data.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {
namespace {

// The fixture hands this function to SetHostRenderModeSource as the host's render mode, and
// TearDown withdraws it again with a null source.
uint32_t Hd2DMode()
{
	return 2;
}

/// A game clock the test sets.
class ClockServices : public GameplayServices {
public:
	uint32_t GetGameTicks() override { return now; }
	// The time is in milliseconds. It stands still until a test moves it, so each clip frame
	// expected below follows from exact arithmetic and not from how fast the test runs.
	uint32_t now = 1000;
};

std::string Clip(const std::string &name, int frames, int loop = 0)
{
	// The image path is built from the clip name, so Clip("item/axe/rest", 1) gives "clip
	// item/axe/rest hd/item/axe/rest.png 1 4 64 64 32 60 0". The 60 is the frame rate the timing
	// tests count with, and the closing newline lets records be joined by plain concatenation.
	return "clip " + name + " hd/" + name + ".png " + std::to_string(frames) + " 4 64 64 32 60 " + std::to_string(loop) + "\n";
}

/// The HD 2D mode over a pack folder with an items and an objects index; the game clock is the test's.
class HdItemsObjectsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The globals are saved before anything is changed, because TearDown puts back exactly
		// these copies for the tests that follow in the same process.
		previousServices = SetGameplayServices(&clock);
		savedOverrides = OverrideFolders;
		savedObjectData = ObjectDataTable;
		savedGraphics = ObjectGraphicNames;
		// The process id keeps test processes that run at the same time out of each other's
		// folders.
		folder = std::filesystem::temp_directory_path() / ("hd_items_objects_" + std::to_string(::getpid()));
		pack = folder / "pack";
		std::filesystem::create_directories(pack);
		// The temporary stream is closed at the end of the statement, so the file is complete on
		// disk before SelectHdPack is given the folder.
		std::ofstream(pack / "sprites.txt") << Clip("towner/vazo/idle", 1); // a pack of 2D art
		SetHostRequestedSize(64, 48);
		InitEmbeddedDisplay();
		SelectHdPack(pack.string(), false);
		SetHostRenderModeSource(Hd2DMode);
		EmbeddedFlag = true;
		// The resets clear what an earlier test loaded. The items and objects indexes are read
		// only on use, which is why a test body can still write its own items.txt or objects.txt
		// after this.
		ResetHdSpriteIndex();
		ResetHdItems();
		ResetHdObjects();
		CurrentLevel = 1;
		CurrentLevelType = DTYPE_CATHEDRAL;
		OnSetLevel = false;
		TickFraction = 0;
		ObjectGraphicNames = { "lever", "door" };
		ObjectDataTable.assign(3, ObjectData {});
		// Object type 2 gets graphic 1, hence the key "door" in the index. Types 0 and 1 keep the
		// default record.
		ObjectDataTable[2].graphicId = 1;
	}
	void TearDown() override
	{
		ResetHdFrameState();
		ResetHdItems();
		ResetHdObjects();
		ResetHdSpriteIndex();
		EmbeddedFlag = false;
		SelectHdPack("", true);
		SetHostRenderModeSource(nullptr);
		ShutdownDisplay();
		// The clock is a member of the fixture and dies with it, so the global services pointer
		// must go back to the earlier object here.
		SetGameplayServices(previousServices);
		OverrideFolders = savedOverrides;
		ObjectDataTable = savedObjectData;
		ObjectGraphicNames = savedGraphics;
		CurrentLevelType = DTYPE_TOWN;
		CurrentLevel = 0;
		std::filesystem::remove_all(folder);
	}

	/// Starts a world frame; the HD sprite records of the frame are then the ones queued after it.
	Surface BeginFrame()
	{
		// The world covers the upper 40 rows of the 64 x 48 display and shares its pixels.
		const Surface world(GetBackBufferSdlSurface(), SDL_Rect { 0, 0, 64, 40 });
		GetHdViewServices().HdSpritesBeginFrame(world, true);
		return world;
	}

	/// The clip name and frame the item was queued with; empty when it stays classic.
	std::string DrawnItem(const Item &item)
	{
		// The count from before the call shows that a drawn item adds exactly one record, and that
		// the last record is therefore the item's own.
		const size_t before = GetHdSpriteRecords().size();
		// The item is drawn at x 4 with a classic width of 28 and light 3; the position check in
		// the first test relies on these numbers.
		if (!GetHdViewServices().DrawHdItem(item, { 4, 30 }, 28, 3))
			return "";
		EXPECT_EQ(GetHdSpriteRecords().size(), before + 1);
		const HdSpriteDrawRecord &r = GetHdSpriteRecords().back();
		return GetHdClip(r.clip)->name + " " + std::to_string(r.frame);
	}

	static Item FloorItem(uint8_t curs, ItemType type, bool falling)
	{
		Item item;
		item.curs = curs;
		item.type = type;
		// Falling or resting is told by this flag alone. A resting item still carries classic
		// frame 5 of 10, so a rest clip that followed the classic animation would show up as a
		// wrong frame.
		item.animFlag = falling;
		item.animInfo.frameCount = 10;
		item.animInfo.frame = 5;
		item.animInfo.ticksPerFrame = 1;
		return item;
	}

	ClockServices clock;
	GameplayServices *previousServices = nullptr;
	std::vector<std::string> savedOverrides;
	std::vector<ObjectData> savedObjectData;
	std::vector<std::string> savedGraphics;
	std::filesystem::path folder;
	std::filesystem::path pack;
};

TEST_F(HdItemsObjectsTest, FloorItemsFindTheirClipBySizeAndPhase)
{
	// The gaps in this index matter: gold has a large rest clip but no medium one and no sized
	// drop, while the axe has a sized drop but no plain one. Each lookup below lands on one of
	// these gaps or on an exact match.
	std::ofstream(pack / "items.txt") << Clip("item/goldflip/rest", 1) << Clip("item/goldflip/rest_large", 4, 1) << Clip("item/goldflip/drop", 10)
	                                  << Clip("item/axe/rest", 1) << Clip("item/axe/drop_large", 8) << Clip("item/rock/rest", 1)
	                                  << Clip("item/fbttle/drop", 4);
	BeginFrame();
	constexpr uint8_t SmallGold = 4, MediumGold = 5, LargeGold = 6, Axe = 101, Rock = 76;
	clock.now = 1050; // 63 frames at 60 per second
	// 1050 ms at 60 frames per second is frame 63, and 63 modulo the 4 frames of the looping clip
	// leaves 3.
	EXPECT_EQ(DrawnItem(FloorItem(LargeGold, ItemType::Gold, false)), "item/goldflip/rest_large 3") << "the sized clip loops on the game clock";
	EXPECT_EQ(DrawnItem(FloorItem(MediumGold, ItemType::Gold, false)), "item/goldflip/rest 0") << "no medium pile: the plain clip";
	// There is no small drop clip, so the plain one is taken. Classic frame 5 of 10 maps to frame
	// 5 of its 10 frames.
	EXPECT_EQ(DrawnItem(FloorItem(SmallGold, ItemType::Gold, true)), "item/goldflip/drop 5") << "the drop follows the classic animation";
	// The index does hold item/axe/drop_large, so an empty result shows that the size suffix is
	// not tried for the axe.
	EXPECT_EQ(DrawnItem(FloorItem(Axe, ItemType::Axe, true)), "") << "a non-gold item never looks for a size; no drop clip: classic";
	EXPECT_EQ(DrawnItem(FloorItem(Axe, ItemType::Axe, false)), "item/axe/rest 0") << "once at rest the HD rest clip";
	// The index has a rest clip for the rock, so it is left out on purpose and not for want of
	// art.
	EXPECT_EQ(DrawnItem(FloorItem(Rock, ItemType::Misc, false)), "") << "the magic rock stays classic";

	Item still = FloorItem(LargeGold, ItemType::Gold, true);
	// With no frames and no ticks per frame, working out how far the drop has come would divide by
	// zero unless the counts are raised to one.
	still.animInfo.frameCount = 0;
	still.animInfo.ticksPerFrame = 0;
	still.animInfo.frame = 0;
	EXPECT_EQ(DrawnItem(still), "item/goldflip/drop 0") << "zero classic frames count as one";

	// The first record belongs to the large gold pile, the first item drawn in this test.
	const HdSpriteDrawRecord &r = GetHdSpriteRecords().front();
	// The left edge is 4 plus half of the width 28, less 32 / 4, which gives 10.
	EXPECT_FLOAT_EQ(r.left, 4 + 14 - 32.0F / 4) << "centred on the classic frame";
	EXPECT_EQ(r.light, 3);
	EXPECT_EQ(ItemClipName("fbttle", "", false), "item/fbttle/drop");
	EXPECT_EQ(ItemSizeClass(true, true), "large");
	// An empty animation name finds no clip, and -1 stands for none.
	EXPECT_EQ(FindItemClip("", "", true), -1);
}

TEST_F(HdItemsObjectsTest, AnItemWhoseClipImageIsNoImageStaysClassic)
{
	// The axe's sheet is a text named like a PNG; the gold's is missing, which its reader finds out.
	std::ofstream(pack / "items.txt") << Clip("item/axe/rest", 1) << Clip("item/goldflip/rest", 1);
	// The index says hd/item/axe/rest.png while the file lies in item/axe of the pack: the leading
	// hd/ stands for the pack folder itself.
	std::filesystem::create_directories(pack / "item" / "axe");
	std::ofstream(pack / "item" / "axe" / "rest.png") << "not an image\n";
	// The capture must begin before the first draw, since the index is loaded and its bad clip
	// reported from there on.
	LogCapture log;
	BeginFrame();
	constexpr uint8_t MediumGold = 5, Axe = 101;
	EXPECT_EQ(DrawnItem(FloorItem(Axe, ItemType::Axe, false)), "") << "the classic axe shows";
	// A missing image does not drop the clip at this stage, so the gold is still queued as an HD
	// record.
	EXPECT_EQ(DrawnItem(FloorItem(MediumGold, ItemType::Gold, false)), "item/goldflip/rest 0");
	EXPECT_EQ(log.Count("HD items (assets): clip 'item/axe/rest' names hd/item/axe/rest.png, which is no PNG or whole WebP image; the "
	                    "clip is dropped"),
	    1U);
}

TEST_F(HdItemsObjectsTest, TheItemsIndexAmongTheGamesAssetsIsRead)
{
	// The asset lookup of "hd\\" names searches the pack folder too; a copy in a mod folder is found when
	// the pack has none.
	std::filesystem::create_directories(folder / "mods" / "hd");
	// The clip rest_assets occurs in this copy alone, so finding it proves which file was read.
	// Clip numbers follow the order of the lines, which makes it 0 and the plain rest clip 1.
	std::ofstream(folder / "mods" / "hd" / "items.txt") << Clip("item/axe/rest_assets", 1) << Clip("item/axe/rest", 2);
	OverrideFolders = { (folder / "mods").string() + "/" };
	BeginFrame();
	ASSERT_TRUE(EnsureHdItemsLoaded());
	EXPECT_EQ(FindItemClip("axe", "assets", true), 0) << "the assets copy was read";
	EXPECT_EQ(FindItemClip("axe", "", true), 1);
}

TEST_F(HdItemsObjectsTest, APackWithoutItemsOrObjectsLogsNoError)
{
	// The pack holds sprites alone: the items and objects indexes are optional, their absence is no error,
	// but one that is there and cannot be read is.
	const auto loadFailed = [](LogCapture &log) {
		const std::vector<std::string> lines = log.Lines();
		return std::any_of(lines.begin(), lines.end(), [](const std::string &line) { return line.starts_with("HD text load failed"); });
	};
	{
		// This capture ends with its block, so the later one starts with no lines from the load
		// that found nothing.
		LogCapture log;
		BeginFrame();
		EXPECT_FALSE(EnsureHdItemsLoaded());
		EXPECT_FALSE(EnsureHdObjectsLoaded());
		EXPECT_FALSE(loadFailed(log));
		EXPECT_TRUE(log.Contains("HD items: hd/items.txt is unavailable; items stay classic"));
	}
	// The items state is cleared so that the next EnsureHdItemsLoaded call looks for the file
	// again instead of keeping the earlier result.
	ResetHdItems();
	// A directory named items.txt exists but cannot be read as text, which gives a read failure
	// without relying on file permissions.
	std::filesystem::create_directory(pack / "items.txt");
	LogCapture log;
	EXPECT_FALSE(EnsureHdItemsLoaded());
	EXPECT_TRUE(loadFailed(log));
}

TEST_F(HdItemsObjectsTest, TheObjectIndexRecordsAndTheirErrors)
{
	// Three records survive: the one-frame range "3 3", "static door 1" with its trailing comment
	// cut off, and "static door 5". The # also cuts inside a word, so "static d#1 2 d" is read as
	// "static d" and is malformed.
	const HdObjectTable table = ParseHdObjects(Clip("d", 6) + "anim door 3 3 d\n"
	                                                          "anim door 4 3 d\n"
	                                                          "static door 0 d\n"
	                                                          "trans door 2 2 d\n"
	                                                          "trans door 2 x d\n"
	                                                          "Static door 1 d\n"
	                                                          "static door 1 d # open\n"
	                                                          "static d#1 2 d\n"
	                                                          "static door 5 later\n"
	    + Clip("later", 1) + "static door 6 nothing\n"
	    + "clip broken\n");
	EXPECT_EQ(table.errors, (std::vector<std::string> {
	                            "line 3: frames are 1-based and anim ranges must not be empty",
	                            "line 4: frames are 1-based and anim ranges must not be empty",
	                            "line 5: a transition needs two different frames",
	                            "line 6: malformed trans record",
	                            "line 7: unknown record 'Static'",
	                            "line 9: malformed static record",
	                            ParseHdClipRecords("\n\n\n\n\n\n\n\n\n\n\n\nclip broken\n").errors.at(0),
	                            "line 12: unknown clip 'nothing'",
	                        }));
	ASSERT_EQ(table.bindings.size(), 3U);
	EXPECT_EQ(table.bindings[0].kind, HdObjectBindingKind::Anim);
	EXPECT_EQ(table.bindings[1].first, 1);
	EXPECT_EQ(table.bindings[2].clipName, "later") << "a clip declared later in the file";
	EXPECT_EQ(table.bindings[2].clip, 1);
	// The key lists binding numbers in file order; records with errors take no number.
	EXPECT_EQ(table.keys.at("door"), (std::vector<int32_t> { 0, 1, 2 }));

	// Neither x nor y is declared as a clip, so both records fail and the table is left without a
	// binding.
	LoadHdObjects("static door 1 x\nanim door 1 2 y\n", "test");
	EXPECT_EQ(GetHdObjectTable().errors.size(), 2U);
	EXPECT_FALSE(EnsureHdObjectsLoaded()) << "no binding: unavailable";
}

TEST_F(HdItemsObjectsTest, BindingsOfTheClassicFrame)
{
	// The bindings are numbered 0 for open, 1 for swing and 2 for spin. Swing covers classic
	// frames 2 to 5 with 4 clip frames, so frame 3 shows clip frame 1 and frame 5 shows 3. Spin
	// spreads 4 classic frames over 8, so frame 3, two steps in, shows 4.
	LoadHdObjects(Clip("open", 1) + Clip("swing", 4) + Clip("spin", 8, 1) + "static door 1 open\nanim door 2 5 swing\nanim lever 1 4 spin\n", "test");
	ASSERT_TRUE(EnsureHdObjectsLoaded());
	struct Case {
		const char *key;
		HdObjectState state;
		int32_t binding, frame;
	};
	for (const Case &c : std::vector<Case> {
	         { "door", { 1, false, 0, 1, 0 }, 0, 0 },
	         { "door", { 1, true, 0, 1, 0 }, 0, 0 },
	         { "door", { 3, false, 0, 1, 0 }, 1, 1 },
	         { "door", { 5, false, 0, 1, 0 }, 1, 3 },
	         { "door", { 4, true, 1, 2, 0 }, 1, 3 },
	         { "door", { 7, false, 0, 1, 0 }, -1, 0 },
	         { "lever", { 3, true, 0, 1, 0 }, 2, 4 },
	         { "chest", { 1, false, 0, 1, 0 }, -1, 0 },
	     }) {
		// A frame outside every range, such as door 7, and a key that is not in the index both
		// give binding -1.
		const HdObjectChoice choice = ChooseObjectBinding(c.key, c.state);
		EXPECT_EQ(choice.binding, c.binding) << c.key << " " << c.state.frame;
		EXPECT_EQ(choice.frame, c.frame) << c.key << " " << c.state.frame;
	}
}

TEST_F(HdItemsObjectsTest, AFrameChangeOnScreenPlaysItsTransitionOnce)
{
	// The transition is declared from 1 to 2 only; going back from 2 to 1 has no clip.
	std::ofstream(pack / "objects.txt") << Clip("shut", 1) << Clip("open", 1) << Clip("c", 6) << "static door 1 shut\nstatic door 2 open\ntrans door 1 2 c\n";
	DungeonObject &door = Objects[5];
	door = DungeonObject {};
	door.type = 2;
	door.position = { 20, 30 };
	door.frame = 1;
	door.lit = true;
	const auto shown = [&] {
		const size_t before = GetHdSpriteRecords().size();
		// A refused draw and a draw that queues anything but one record both count as classic.
		if (!GetHdViewServices().DrawHdObject(5, { 0, 30 }, 64, 2) || GetHdSpriteRecords().size() != before + 1)
			return std::string("classic");
		const HdSpriteDrawRecord &r = GetHdSpriteRecords().back();
		return GetHdClip(r.clip)->name + " " + std::to_string(r.frame);
	};
	BeginFrame();
	clock.now = 1000;
	// This draw records frame 1 as the last one shown; a transition needs it as its starting
	// point.
	EXPECT_EQ(shown(), "shut 0");
	door.frame = 2;
	std::vector<std::string> played;
	// The transition starts with the first draw after the change, at 10 ms. At 27 ms, 17 ms have
	// passed, which is 1.02 frames and shows frame 1; at 110 ms the 100 ms of the clip are over
	// and the static clip returns.
	for (const uint32_t t : { 10, 27, 44, 60, 77, 94, 110 }) {
		clock.now = 1000 + t;
		played.push_back(shown());
	}
	EXPECT_EQ(played, (std::vector<std::string> { "c 0", "c 1", "c 2", "c 3", "c 4", "c 5", "open 0" })) << "6 frames over 100 ms";

	door.frame = 1;
	clock.now += 251;
	EXPECT_EQ(shown(), "shut 0") << "no transition back, and none after 250 ms off screen";
	door.frame = 2;
	clock.now += 251;
	EXPECT_EQ(shown(), "open 0") << "off screen for more than 250 ms: no transition";

	door.frame = 1;
	clock.now += 10;
	EXPECT_EQ(shown(), "shut 0");
	// Only 10 ms pass between these two draws, so the time limit cannot be what stops the
	// transition here; the level number is.
	CurrentLevel = 2;
	door.frame = 2;
	clock.now += 10;
	EXPECT_EQ(shown(), "open 0") << "a new level clears the slots";

	door.lit = false;
	EXPECT_EQ(shown(), "open 0");
	EXPECT_TRUE(GetHdSpriteRecords().back().fullbright) << "an unlit object is drawn fullbright";
	// The light of 2 passed to the draw is replaced by 0.
	EXPECT_EQ(GetHdSpriteRecords().back().light, 0);
	door.type = 1;
	EXPECT_EQ(shown(), "classic") << "a key without bindings";
	// A clip without frames and a negative second argument both give -1, for no transition frame.
	EXPECT_EQ(TransitionClipFrame(0, 0), -1);
	EXPECT_EQ(TransitionClipFrame(6, -0.1F), -1);
}

TEST(SyntheticHdPack, ItsItemObjectAndMonsterIndexesLoadWithoutErrors)
{
	// This test needs no display or pack folder: the fixture pack's index texts go straight to the
	// parsers.
	const HdClipTable items = ParseHdClipRecords(test::hdpack::ItemIndex());
	EXPECT_TRUE(items.errors.empty());
	for (const char *size : { "small", "medium", "large" })
		EXPECT_GE(FindHdClip(items, ItemClipName("goldflip", size, true)), 0) << size;
	const HdObjectTable objects = ParseHdObjects(test::hdpack::ObjectIndex());
	EXPECT_TRUE(objects.errors.empty());
	EXPECT_EQ(objects.keys.at("l1doors").size(), 8U);
	EXPECT_EQ(objects.keys.at("chest1").size(), 8U);
	const std::vector<std::string> looks = HdMonsterLookNames(ParseHdClipRecords(test::hdpack::SpriteIndex()));
	EXPECT_EQ(looks.size(), test::hdpack::MonsterLooks().size());
	// The binary search only works because HdMonsterLookNames returns its names sorted.
	EXPECT_TRUE(std::binary_search(looks.begin(), looks.end(), "shambler+gshambler"));
}

} // namespace
} // namespace morvellian
