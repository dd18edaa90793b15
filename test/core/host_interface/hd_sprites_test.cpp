// The HD sprites of heroes and town people: the art set of class, armour and weapon, the pose of the
// classic animation, the town person's idle clip and the host-rendered hero clip; and the overlay that
// queues them: the sprite's area from its clip and anchor, the shadow and outline margins, the captures
// under them, the zoom and the frame end.
#include "host_interface/hd_sprites.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sprite_atlas_frame.hpp"
#include "levels/level_grids.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "towners/towners.hpp"
#include "world/towner_data.hpp"

namespace morvellian {
namespace {

/// A clip line of every direction of a set's pose.
std::string PoseLines(const std::string &folder, const std::string &pose, int frames = 8)
{
	// The position in this list is the facing number the tests use: 0 is s, 1 is sw, 2 is w, 4 is
	// n and 5 is ne. Reordering it would give the clips other names than the facings expect.
	static const char *directions[] = { "s", "sw", "w", "nw", "n", "ne", "e", "se" };
	std::string text;
	for (const char *d : directions)
		text += "clip " + folder + pose + "/" + d + " hd/" + folder + pose + ".png " + std::to_string(frames) + " 4 128 192 64 176 1\n";
	return text;
}

// The sprite index, the level type and the towner table are globals, so they are reset around each
// test. Without that, clips or cows from one test could be found by the next.
class HdSpritesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetHdSpriteIndex();
		// A dungeon level is the default here because town changes the chosen set: a cast there
		// drops the weapon from the folder name.
		CurrentLevelType = DTYPE_CATHEDRAL;
	}
	void TearDown() override
	{
		ResetHdSpriteIndex();
		CurrentLevelType = DTYPE_TOWN;
		TownerDataTable.clear();
	}

	// Turns the picked clip index into its name, so an expectation does not depend on the order in
	// which clips were installed. An empty string means that no pose was found.
	static std::string PickedName(const Player &player)
	{
		HdSpritePose pose;
		if (!HdSpritesPlayerPose(player, pose))
			return "";
		return GetHdClip(pose.clip)->name;
	}
};

TEST_F(HdSpritesTest, AHeroFindsTheClipOfItsClassArmourWeaponPoseAndFacing)
{
	// The death clips exist only under unarmed, and the sorcerer's mace set has a stand clip
	// beside its cast clip. A wrong weapon or pose therefore gives another name or none.
	InstallHdSpriteIndex(PoseLines("warrior/heavy/sword_shield/", "stand") + PoseLines("warrior/heavy/unarmed/", "death")
	        + PoseLines("sorcerer/light/unarmed/", "cast") + PoseLines("sorcerer/light/mace/", "cast") + PoseLines("sorcerer/light/mace/", "stand"),
	    "test");
	Player warrior;
	warrior._pClass = 0;
	// The high hex digit is the armour and the low one the weapon: 0x23 is heavy (2) with sword
	// and shield (3), 0x06 is light (0) with a mace (6).
	warrior._pGfxNum = 0x23;
	warrior._pDir = 5;
	EXPECT_EQ(HdArmourWeaponFolder("warrior", 0x23, "stand", false), "warrior/heavy/sword_shield/");
	EXPECT_EQ(PickedName(warrior), "warrior/heavy/sword_shield/stand/ne");

	warrior._pMode = static_cast<int8_t>(PlayerMode::Death);
	warrior._pDir = 2;
	EXPECT_EQ(PickedName(warrior), "warrior/heavy/unarmed/death/w") << "death is unarmed whatever the weapon";

	Player sorcerer;
	sorcerer._pClass = 2;
	sorcerer._pGfxNum = 0x06;
	// While the overlay is active, its graphic and direction replace the player's own: graphic 4
	// selects cast and direction 1 selects sw. _pMode and _pDir are not set for this player.
	sorcerer._pOverlayActive = true;
	sorcerer._pOverlayGraphic = 4;
	sorcerer._pOverlayDir = 1;
	EXPECT_EQ(PickedName(sorcerer), "sorcerer/light/mace/cast/sw") << "the action override's graphic and direction";
	// The player is unchanged; the level type alone moves the result from the mace folder to the
	// unarmed one.
	CurrentLevelType = DTYPE_TOWN;
	EXPECT_EQ(PickedName(sorcerer), "sorcerer/light/unarmed/cast/sw") << "a cast in town puts the mace away";
	// Only the weapon is put away: 0x13 is medium armour with sword and shield, and the shield
	// stays in the folder name. No rogue clip is installed, so the folder is worked out without
	// looking at the index.
	EXPECT_EQ(HdArmourWeaponFolder("rogue", 0x13, "cast", true), "rogue/medium/unarmed_shield/");

	struct NoSet {
		const char *label;
		uint8_t playerClass, code;
	};
	// 0x09 keeps the light armour digit and spoils just the weapon, while 0x23 is a good code, so
	// the last case fails on its class.
	for (const NoSet c : { NoSet { "code 0x39", 0, 0x39 }, NoSet { "weapon 9", 0, 0x09 }, NoSet { "class 3", 3, 0x23 } }) {
		Player player;
		player._pClass = c.playerClass;
		player._pGfxNum = c.code;
		HdSpritePose pose;
		// 77 is a marker: if it survives the failed call, the function wrote no frame into the
		// caller's pose before giving up.
		pose.frame = 77;
		EXPECT_FALSE(HdSpritesPlayerPose(player, pose)) << c.label;
		EXPECT_EQ(pose.frame, 77) << c.label << ": the pose is left untouched";
	}
}

TEST_F(HdSpritesTest, TheFlatWarriorSetAndTheFrameOfTheAnimation)
{
	// The flat folder names no armour or weapon, and w is its single clip. The hero below faces s,
	// two steps away, so the search must go beyond the direct neighbour sw.
	InstallHdSpriteIndex("clip warrior/stand/w hd/flat_stand_w.png 4 4 128 192 64 176 1\n", "test");
	Player warrior;
	warrior._pClass = 0;
	warrior._pGfxNum = 0x03;
	warrior._pDir = 0;
	EXPECT_EQ(ResolveHdPlayerSet(GetHdClipTable(), "warrior", 0x03, "stand", false), "warrior/");
	EXPECT_EQ(PickedName(warrior), "warrior/stand/w") << "the flat set tries the neighbour directions";
	EXPECT_EQ(ResolveHdPlayerSet(GetHdClipTable(), "warrior", 0x03, "attack", false), "") << "the flat set only for the requested pose";
	EXPECT_EQ(ResolveHdPlayerSet(GetHdClipTable(), "warrior", 0x13, "stand", false), "") << "only the light sword-and-shield warrior";

	// The classic frame is scaled to the length of the clip: 6 * 4 / 8 = 3, the last frame of the
	// four.
	warrior._pAnimInfo.frameCount = 8;
	warrior._pAnimInfo.frame = 6;
	warrior._pAnimInfo.ticksPerFrame = 1;
	warrior._pAnimInfo.frozen = true;
	HdSpritePose pose;
	ASSERT_TRUE(HdSpritesPlayerPose(warrior, pose));
	EXPECT_EQ(pose.frame, 3) << "classic frame 6 of 8 on a 4-frame clip";
}

TEST_F(HdSpritesTest, TownPeopleShowTheirIdleClipAndTheCowItsFacing)
{
	InstallHdSpriteIndex("clip towner/cow_n/idle hd/cow_n.png 4 4 64 64 32 60 1\nclip towner/rurozeva/idle hd/smith.png 16 4 64 64 32 60 1\n", "test");
	TownerDataTable.resize(2);
	// The two cows differ in tile and facing: (10, 12) faces 0 and (11, 12) faces 4. The Towner
	// below carries no facing, so its position has to lead to the right table row.
	for (size_t i = 0; i < 2; i++) {
		TownerDataTable[i].type = TownerType::Cow;
		TownerDataTable[i].positionX = 10 + static_cast<int32_t>(i);
		TownerDataTable[i].positionY = 12;
		TownerDataTable[i].direction = i == 0 ? 0 : 4;
	}
	Towner cow;
	cow.type = TownerType::Cow;
	cow.position = { 10, 12 };
	HdSpritePose pose;
	EXPECT_EQ(HdTownerIdleClip(cow), "");
	EXPECT_FALSE(HdSpritesTownerPose(cow, pose));
	// Moving the same cow one tile matches the second row, whose direction 4 is n, and that clip
	// is installed.
	cow.position = { 11, 12 };
	EXPECT_EQ(HdTownerIdleClip(cow), "towner/cow_n/idle");
	EXPECT_TRUE(HdSpritesTownerPose(cow, pose));
	EXPECT_EQ(pose.clip, 0);

	Towner smith;
	smith.type = TownerType::Smith;
	// The classic animation and the clip both have 16 frames, so frame 5 stays 5. Clip 1 is the
	// second line of the installed text, named rurozeva rather than smith.
	smith.animFrames = 16;
	smith.animFrame = 5;
	smith.animDelay = 3;
	ASSERT_TRUE(HdSpritesTownerPose(smith, pose));
	EXPECT_EQ(pose.clip, 1);
	EXPECT_EQ(pose.frame, 5);
	Towner dead;
	dead.type = TownerType::DeadGuy;
	EXPECT_FALSE(HdSpritesTownerPose(dead, pose));

	// The first call adds one clip to the table and the second returns the same index, so asking
	// again does not make the table grow. The number passed in ends the clip's name.
	const size_t before = GetHdClipTable().clips.size();
	const int32_t hero = EnsureHdHeroClip(3);
	EXPECT_EQ(EnsureHdHeroClip(3), hero);
	EXPECT_EQ(GetHdClipTable().clips.size(), before + 1);
	EXPECT_EQ(GetHdClip(hero)->name, "render3d/warrior/p3");
	EXPECT_EQ(GetHdClip(hero)->anchorY, 424);
}

// Owns an 8-bit 640 x 480 surface. It must not be copied, since both copies would free the same
// surface, and it is declared before the Surface that wraps it so that it outlives it.
struct Buffer {
	SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
	~Buffer() { SDL_FreeSurface(surface); }
};

TEST_F(HdSpritesTest, QueueingPlacesTheClipAtItsAnchorAndCapturesTheAreaAround)
{
	// The clips differ in their anchor row: 176 leaves 16 rows of the image below the base, while
	// 192 puts the bottom edge exactly on it.
	InstallHdSpriteIndex("clip hero hd/hero.png 1 1 128 192 64 176 0\nclip grounded hd/hero.png 1 1 128 192 64 192 0\n", "test");
	Buffer buffer;
	const Surface out(buffer.surface);
	BeginHdSpriteFrame(out, false);
	// Images are drawn at a quarter of their size: 128 x 192 becomes 32 x 48, and the anchor (64,
	// 176) becomes (16, 44). The corner is then 100 - 16 = 84 and 50 - 44 = 6.
	ASSERT_TRUE(QueueHdSprite(out, 0, 0, 100, 50, 61, 3, false, false, nullptr));
	// The outline is a setting that applies to sprites queued after it. The earlier value is kept
	// and put back, or the shadow sprite below would get the outline's margin as well.
	const int32_t saved = SetHdSpriteOutline(12);
	ASSERT_TRUE(QueueHdSprite(out, 0, 0, 100, 50, 61, 3, false, false, nullptr));
	RestoreHdSpriteOutline(saved);
	ASSERT_TRUE(QueueHdSprite(out, 1, 0, 100, 100, 0, 0, true, false, nullptr));
	// The checked call refuses because the frame was begun with false; the plain call above does
	// not look at that.
	EXPECT_FALSE(QueueHdSpriteChecked(out, 1, 0, 100, 50, 61, 0, false, false)) << "not requested";
	EXPECT_FALSE(QueueHdSprite(out, 2, 0, 100, 50, 61, 0, false, false, nullptr)) << "a clip index equal to the count";
	EXPECT_FALSE(QueueHdSprite(out, 0, 0, 1000, 50, 61, 0, false, false, nullptr)) << "outside the surface";

	const auto records = GetHdSpriteRecords();
	// The three refused calls must leave no record behind, or the indices used below would not
	// match.
	ASSERT_EQ(records.size(), 3U);
	const HdSpriteDrawRecord &plain = records[0];
	EXPECT_FLOAT_EQ(plain.left, 84);
	EXPECT_FLOAT_EQ(plain.top, 6);
	EXPECT_FLOAT_EQ(plain.width, 32);
	EXPECT_FLOAT_EQ(plain.height, 48);
	EXPECT_FLOAT_EQ(plain.baseline, 50);
	EXPECT_FLOAT_EQ(plain.depthLine, 61);
	EXPECT_EQ(plain.capture, (Rectangle { 84, 6, 32, 48 }));
	EXPECT_EQ(plain.outline, -1);
	EXPECT_EQ(records[1].capture, (Rectangle { 82, 4, 36, 52 })) << "an outline grows the area by 2";
	EXPECT_EQ(records[1].outline, 12);

	// A frame whose bottom lies on the base and whose top 48 above it: the shadow reaches 0.42 x 48 + 1.25
	// further left, 1.25 further right and 1.25 below the base; the top stays.
	const HdSpriteDrawRecord &shadow = records[2];
	EXPECT_FLOAT_EQ(shadow.left, 84);
	EXPECT_FLOAT_EQ(shadow.top, 52);
	EXPECT_EQ(shadow.capture, (Rectangle { 62, 52, 118 - 62, 102 - 52 })) << "floor(84 - 21.41), ceil(116 + 1.25), ceil(100 + 1.25)";
	// The first two sprites show the same frame of the same clip, yet each record has its own page
	// entry.
	EXPECT_EQ(GetHdSpritePage().entries.size(), 3U);
}

TEST_F(HdSpritesTest, ZoomAndTheFrameEndFollowTheRecords)
{
	InstallHdSpriteIndex("clip hero hd/hero.png 1 1 128 128 20 0 0\n", "test");
	Buffer buffer;
	const Surface out(buffer.surface);
	BeginHdSpriteFrame(out, false);
	ASSERT_TRUE(QueueHdSprite(out, 0, 0, 10, 10, 0, 0, false, false, nullptr));
	ASSERT_FLOAT_EQ(GetHdSpriteRecords()[0].left, 5);
	AddHdOccluderRect(out, { 3, 4 }, 2, 2);
	// With scale 2 and offsets 10 and 20, left goes from 5 to 2 * 5 + 10 = 20, top from 10 to 2 *
	// 10 + 20 = 40, and the size from 32 to 64. Records already queued are changed in place.
	ApplyHdViewZoom({ 8, 10, 20, { 0, 0, 640, 480 } });
	EXPECT_FLOAT_EQ(GetHdSpriteScale(), 2);
	EXPECT_FLOAT_EQ(GetHdSpriteRecords()[0].left, 20);
	EXPECT_FLOAT_EQ(GetHdSpriteRecords()[0].width, 64);
	EXPECT_EQ(GetHdSpriteRecords()[0].capture, (Rectangle { 20, 40, 64, 64 }));

	std::vector<uint8_t> frame(640 * 480, 0);
	FinishHdSpriteFrame(frame.data(), 640, 640, 480);
	EXPECT_EQ(GetHdSpriteRecords().size(), 1U);
	EXPECT_EQ(GetHdSpriteDirtyRect(), (Rectangle { 20, 40, 64, 64 }));
	EXPECT_TRUE(GetHdSpritePage().entries[0].visible);
	// The records belong to a 640 x 480 frame, so ending one of 320 x 240 drops them and empties
	// the dirty area too.
	FinishHdSpriteFrame(frame.data(), 640, 320, 240);
	EXPECT_TRUE(GetHdSpriteRecords().empty()) << "a frame of another size leaves no records";
	EXPECT_EQ(GetHdSpriteDirtyRect(), Rectangle {});
}

uint32_t Hd2DMode()
{
	return 2; // HD 2D
}

TEST_F(HdSpritesTest, TheHostsHeroSwitchDrawsTheLocalHeroWithTheHostRenderedClip)
{
	// The process id in the name keeps test runs at the same time from sharing, or deleting, each
	// other's pack.
	const auto pack = std::filesystem::temp_directory_path() / ("hd_hero_switch_" + std::to_string(::getpid()));
	std::filesystem::create_directories(pack);
	// The stream is a temporary, closed at the end of this statement, so the text is on disk
	// before the pack is selected.
	std::ofstream(pack / "sprites.txt") << "clip towner/cow_n/idle hd/cow.png 1 1 64 64 32 60 0\n";
	SetHostRequestedSize(640, 480);
	InitEmbeddedDisplay();
	SelectHdPack(pack.string(), false);
	SetHostRenderModeSource(Hd2DMode);
	EmbeddedFlag = true;
	ResetPlayerTable(1);
	Player &hero = PlayerTable[0];
	hero._pClass = 7; // a class without HD sheets
	SetLocalPlayer(&hero);

	Buffer buffer;
	const Surface out(buffer.surface);
	// Each call begins a new frame, so sprites do not add up between calls. It gives a name only
	// if the draw reports success and left exactly one record.
	const auto drawn = [&] {
		BeginHdSpriteFrame(out, true);
		const bool queued = DrawHdPlayerSprite(out, hero, { 200, 200 }, 0);
		return queued && GetHdSpriteRecords().size() == 1 ? GetHdClip(GetHdSpriteRecords()[0].clip)->name : std::string();
	};
	EXPECT_EQ(drawn(), "") << "no sheets for the class";
	HostSetHdHeroSprites(true);
	// The host's clip does not depend on the class: class 7 gets the warrior rendering, and p0
	// matches the hero's place in the player table.
	EXPECT_EQ(drawn(), "render3d/warrior/p0");
	HostSetHdHeroSprites(false);
	EXPECT_EQ(drawn(), "");

	// The checks above do not stop the test when they fail, so this cleanup still runs and later
	// tests do not see the pack, the mode or the local player.
	SetLocalPlayer(nullptr);
	EmbeddedFlag = false;
	SelectHdPack("", true);
	SetHostRenderModeSource(nullptr);
	ShutdownDisplay();
	std::filesystem::remove_all(pack);
}

} // namespace
} // namespace morvellian
