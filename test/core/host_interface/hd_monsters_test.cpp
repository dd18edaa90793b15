// The HD sprites of monsters and corpses: the look a monster type or unique takes from the pack's look
// folders and the tint for a colour variant the pack lacks; the clip and frame of the classic animation
// shown; corpses; the stone pose for the host; and the level's pinned monster clips.
#include "host_interface/hd_monsters.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "palette/palette.hpp"
#include "players/player.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "world_view/corpses.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {
namespace {

uint32_t Hd2DMode()
{
	return 2;
}

/// Clip lines of a look's pose in every direction, `frames` frames each.
std::string LookPose(const std::string &look, const std::string &pose, int frames = 8, int loop = 1)
{
	// The position in this array is the direction number used by facings and sprite lists: 0 is s,
	// 2 is w, 3 is nw, 4 is n and 5 is ne. The expected clip names below depend on this order.
	static const char *directions[] = { "s", "sw", "w", "nw", "n", "ne", "e", "se" };
	std::string text;
	for (const char *d : directions) {
		// All eight directions name the same image, for example hd/monsters/zombie_stand.png; only
		// the clip names differ.
		text += "clip monster/" + look + "/" + pose + "/" + d + " hd/monsters/" + look + "_" + pose + ".png " + std::to_string(frames) + " 8 64 64 32 60 "
		    + std::to_string(loop) + "\n";
	}
	return text;
}

/// A sheet of eight one-frame lists of 2 x 2 pixels of one colour.
std::vector<uint8_t> Sheet(uint8_t colour, unsigned frames = 1)
{
	std::vector<std::vector<uint8_t>> lists;
	for (int d = 0; d < 8; d++) {
		std::vector<std::vector<uint8_t>> encoded;
		// Every list gets the same number of identical frames, and the 4 bytes of each are its 2 x
		// 2 pixels.
		for (unsigned i = 0; i < frames; i++)
			encoded.push_back(clx_fixture::EncodeFrame({ 2, 2, std::vector<uint8_t>(4, colour) }, std::nullopt));
		lists.push_back(clx_fixture::MakeList(encoded));
	}
	// The caller must keep the returned bytes alive, because sprite lists and animation slots only
	// point into them.
	return clx_fixture::MakeSheet(lists);
}

// Replaces the global monster tables, sprite names and palette with small known ones, so that
// looks and tints can be worked out by hand. Nothing here opens a display; the derived overlay
// fixture adds that.
class HdMonstersTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		savedTypes = MonsterTypeTable;
		savedUniques = UniqueMonsterTable;
		savedSprites = MonsterSpriteNames;
		savedOverrides = OverrideFolders;
		savedPalette = SystemPalette;
		folder = std::filesystem::temp_directory_path() / ("hd_monsters_" + std::to_string(::getpid()));
		std::filesystem::create_directories(folder / "monsters");
		OverrideFolders = { folder.string() + "/" };
		for (size_t i = 0; i < SystemPalette.size(); i++) {
			// Index i becomes the grey i + 10, capped at 255, so index 10 is grey 20 and index 30
			// is grey 40. Greys give the same tint factor in each colour channel.
			const auto v = static_cast<uint8_t>(std::min<size_t>(i + 10, 255));
			SystemPalette[i] = { v, v, v, 255 };
		}
		// The third name has nothing before its backslash, which makes the sprite folder empty.
		MonsterSpriteNames = { "Zombie\\Zombie", "Bar\\Bar", "\\Nameless" };
		MonsterTypeTable.assign(8, MonsterTypeRecord {});
		UniqueMonsterTable.assign(4, UniqueMonsterRecord {});
		ResetHdSpriteIndex();
		ResetHdMonsterLooks();
		// The merged pins are expected to be empty in town, so player clips left by another test
		// must go as well as the monster pins.
		SetHdPlayerResidency({}, {});
		SetHdMonsterPinnedClips({});
		CurrentLevel = 1;
		CurrentLevelType = DTYPE_CATHEDRAL;
		OnSetLevel = false;
		SetLevelId = 0;
		ActiveMonsterCount = 0;
		LevelMonsterTypeCount = 0;
	}
	void TearDown() override
	{
		ResetHdSpriteIndex();
		ResetHdMonsterLooks();
		SetHdMonsterPinnedClips({});
		ActiveMonsterCount = 0;
		LevelMonsterTypeCount = 0;
		// The slots point into the sheets of this fixture, so they are cleared before those bytes
		// are freed.
		for (LevelMonsterType &slot : LevelMonsterTypes)
			slot = {};
		CurrentLevelType = DTYPE_TOWN;
		CurrentLevel = 0;
		MonsterTypeTable = savedTypes;
		UniqueMonsterTable = savedUniques;
		MonsterSpriteNames = savedSprites;
		OverrideFolders = savedOverrides;
		SystemPalette = savedPalette;
		std::filesystem::remove_all(folder);
	}

	/// A translation file of the identity with the given changes.
	void WriteTranslation(const std::string &name, std::initializer_list<std::pair<int, int>> changes)
	{
		// A translation file is 256 bytes, one target index for each source index, and starts as
		// the identity. Binary mode keeps the bytes that look like line ends unchanged.
		std::string bytes(256, '\0');
		for (int i = 0; i < 256; i++)
			bytes[static_cast<size_t>(i)] = static_cast<char>(i);
		for (const auto &[from, to] : changes)
			bytes[static_cast<size_t>(from)] = static_cast<char>(to);
		std::ofstream(folder / "monsters" / (name + ".trn"), std::ios::binary) << bytes;
	}

	/// Level slot `slot` of type row `type`, its sprite folder `sprite` and translation `trn`; its stand
	/// animation is a sheet in `colour`.
	void UseSlot(size_t slot, int16_t type, uint16_t sprite, const std::string &trn, uint8_t colour = 10)
	{
		MonsterTypeTable[static_cast<size_t>(type)].spriteIndex = sprite;
		MonsterTypeTable[static_cast<size_t>(type)].trnFile = trn;
		// The sheet is kept in the fixture because the slot stores only its address. There is room
		// for 4 slots, and the type row must be below the 8 rows that SetUp makes.
		sheets[slot] = Sheet(colour);
		LevelMonsterTypes[slot] = {};
		LevelMonsterTypes[slot].typeId = type;
		// Animation 0 is the stand: 8 direction lists, 2 pixels wide, with 1 frame each.
		LevelMonsterTypes[slot].anims[0] = { sheets[slot].data(), 8, 2, 1, 1 };
		// The count covers the highest slot used, so slots may be filled in any order.
		LevelMonsterTypeCount = std::max(LevelMonsterTypeCount, slot + 1);
	}

	/// A unique of slot 0 with the unique row's translation name and a translation table.
	Monster &Unique(size_t index, uint8_t unique, const std::string &trnName, std::vector<uint8_t> trn)
	{
		UniqueMonsterTable[unique].trnName = trnName;
		// The monster lives in the global array, so the returned reference stays valid for the
		// test; the unique row must be below 4.
		Monster &m = Monsters[index];
		m = Monster {};
		m.typeSlot = 0;
		m.uniqueId = unique;
		m.uniqueTrn = std::move(trn);
		return m;
	}

	static std::vector<uint8_t> IdentityWith(int from, int to)
	{
		std::vector<uint8_t> t(256);
		for (int i = 0; i < 256; i++)
			t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
		// One entry departs from the identity, so only pixels of that index change colour.
		t[static_cast<size_t>(from)] = static_cast<uint8_t>(to);
		return t;
	}

	std::vector<MonsterTypeRecord> savedTypes;
	std::vector<UniqueMonsterRecord> savedUniques;
	std::vector<std::string> savedSprites;
	std::vector<std::string> savedOverrides;
	std::array<SDL_Color, 256> savedPalette;
	std::filesystem::path folder;
	// Owns the pixels that the level's animation slots point to.
	std::array<std::vector<uint8_t>, 4> sheets;
};

TEST_F(HdMonstersTest, LooksOfTypesVariantsAndUniques)
{
	// The palette gives index i the grey i + 10. FooT swaps 10 and 20, so the base colour of the type's
	// index 10 is that of 20; BarT maps 30 to 255 (read as 0) and 0 to 5, so index 0 comes from 30.
	WriteTranslation("FooT", { { 10, 20 }, { 20, 10 } });
	WriteTranslation("BarT", { { 0, 5 }, { 30, 255 } });
	struct Case {
		const char *label;
		std::string looks;
		uint16_t sprite;
		std::string trn;
		uint8_t colour;
		int unique; ///< -1: none; else the unique row, its translation maps 10 to 30
		std::string uniqueTrn;
		std::string prefix;
		float tint;
	};
	// A tint is the grey shown divided by the grey of the base art. For FooT the sheet's index 10
	// shows grey 20 and comes from index 20 with grey 30, giving 20 / 30. For the unique, index 10
	// is shown as index 30, giving 40 / 20. For BarT, index 0 shows grey 10 and comes from index
	// 30 with grey 40, giving 10 / 40.
	const std::vector<Case> cases {
		{ "exact colour variant", "zombie zombie+zombiei", 0, "Zombie\\ZombieI", 10, -1, "", "monster/zombie+zombiei/", 1 },
		{ "variant missing: the family look tinted", "zombie zombie+zombiei", 0, "FooT", 10, -1, "", "monster/zombie/", 20.0F / 30.0F },
		{ "no translation: the first variant look, untinted", "zombie+b zombie+a", 0, "", 10, -1, "", "monster/zombie+a/", 1 },
		{ "a unique's own look", "zombie zombie+u_gharbad", 0, "", 10, 1, "Monsters\\Zombie\\Gharbad.TRN", "monster/zombie+u_gharbad/", 1 },
		{ "a unique on the family look", "zombie", 0, "", 10, 1, "Monsters\\Zombie\\Gharbad.trn", "monster/zombie/", 40.0F / 20.0F },
		{ "an empty sprite folder", "zombie nameless", 2, "", 10, -1, "", "", 1 },
		{ "translation byte 255 counts as 0", "bar", 1, "BarT", 0, -1, "", "monster/bar/", 10.0F / 40.0F },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		std::string index;
		size_t start = 0;
		while (start < c.looks.size()) {
			// After the last name find returns npos, which min turns into the length; start then
			// passes the end and the loop stops.
			const size_t end = std::min(c.looks.find(' ', start), c.looks.size());
			index += LookPose(c.looks.substr(start, end - start), "stand");
			start = end + 1;
		}
		InstallHdSpriteIndex(index, "test");
		// The slot and level number stay the same from case to case, so without this reset the
		// look of the previous case would come back from the cache.
		ResetHdMonsterLooks();
		UseSlot(0, 3, c.sprite, c.trn, c.colour);
		// A null monster asks for the look of the type alone, without a unique's name or
		// translation.
		const Monster *monster = nullptr;
		// The unique's table maps index 10, the colour of its stand sheet, to index 30.
		if (c.unique >= 0)
			monster = &Unique(5, static_cast<uint8_t>(c.unique), c.uniqueTrn, IdentityWith(10, 30));
		const HdMonsterLook &look = GetHdMonsterLook(0, monster);
		EXPECT_EQ(look.prefix, c.prefix);
		EXPECT_NEAR(look.tint[0], c.tint, 1e-4);
		EXPECT_NEAR(look.tint[2], c.tint, 1e-4);
		EXPECT_FLOAT_EQ(look.tint[3], 1);
	}
}

TEST_F(HdMonstersTest, ChoosingALookName)
{
	// The family look, two other variants and the wanted one are all present, so each case shows
	// which of them wins.
	const std::vector<std::string> names { "zombie", "zombie+a", "zombie+b", "zombie+zombiei" };
	struct Case {
		const char *type;
		std::vector<std::string> variants;
		const char *name;
		bool exact;
	};
	for (const Case &c : std::vector<Case> {
	         { "zombie", { "zombiei" }, "zombie+zombiei", true },
	         { "zombie", { "u_x", "zombiei" }, "zombie+zombiei", false },
	         { "zombie", { "" }, "zombie", true },
	         { "zombie", {}, "zombie", true },
	         { "zombie", { "foot" }, "zombie", false },
	         { "", { "a" }, "", false },
	         { "zomb", {}, "", false },
	     }) {
		// The variants are tried in order, and the choice is exact only when the first one is met.
		// With u_x missing, zombiei is still found but not exact. An empty variant or none asks
		// for the plain family look, and "zomb" does not match as a mere beginning of a name.
		const HdLookChoice choice = ChooseHdLookName(names, c.type, c.variants);
		EXPECT_EQ(choice.name, c.name) << c.type;
		EXPECT_EQ(choice.exact, c.exact) << c.type;
	}
	// Without a plain family look the first variant stands in.
	EXPECT_EQ(ChooseHdLookName({ "zombie+a", "zombie+b" }, "zombie", {}).name, "zombie+a");
	// The type key is the part before the backslash in lower case, or the whole name when there is
	// none.
	EXPECT_EQ(HdMonsterTypeKey("Zombie\\Zombie"), "zombie");
	EXPECT_EQ(HdMonsterTypeKey("Fallen"), "fallen");
	// The translation key drops folders and extension and is lower case; forward slashes count as
	// separators too.
	EXPECT_EQ(HdTranslationKey("Monsters/Zombie/Bluered.TRN"), "bluered");
	// The names come back sorted and without repeats, though b is listed first and has eight
	// clips. An empty look name and a name with no pose after it are left out.
	EXPECT_EQ(HdMonsterLookNames(ParseHdClipRecords(LookPose("b", "stand", 1) + "clip monster/a/x hd/a.png 1 1 1 1 0 0 0\n"
	                                                                            "clip monster//x hd/a.png 1 1 1 1 0 0 0\nclip monster/c hd/a.png 1 1 1 1 0 0 0\n")),
	    (std::vector<std::string> { "a", "b" }));
}

TEST_F(HdMonstersTest, ANewLevelNumberEmptiesTheLookCache)
{
	InstallHdSpriteIndex(LookPose("zombie", "stand") + LookPose("zombie+zombiei", "stand"), "test");
	UseSlot(0, 3, 0, "Zombie\\ZombieI");
	EXPECT_EQ(GetHdMonsterLook(0, nullptr).prefix, "monster/zombie+zombiei/");
	// Changing the table under a cached look has no effect until the level number changes; a test
	// that edits a slot on the same level must reset the looks itself.
	MonsterTypeTable[3].trnFile = "";
	EXPECT_EQ(GetHdMonsterLook(0, nullptr).prefix, "monster/zombie+zombiei/") << "cached while the level stands";
	CurrentLevel = 2;
	EXPECT_EQ(GetHdMonsterLook(0, nullptr).prefix, "monster/zombie/");
}

TEST_F(HdMonstersTest, PosesOfTheClassicAnimation)
{
	// Only stand and walk exist, so the special animation set up below has to fall back to the
	// stand.
	InstallHdSpriteIndex(LookPose("zombie", "stand", 8) + LookPose("zombie", "walk", 8), "test");
	UseSlot(0, 3, 0, "");
	std::vector<uint8_t> special = Sheet(10, 4);
	LevelMonsterTypes[0].anims[5] = { special.data(), 8, 2, 4, 1 };
	// This sheet has the same pixels as the stand but belongs to no slot, so it can't be matched
	// to an animation.
	std::vector<uint8_t> stray = Sheet(10);
	Monster &m = Monsters[3];
	m = Monster {};
	m.typeSlot = 0;
	// Facing 2 is w. The list shown is number 6, so the expected clip proves that the facing
	// decides when the sheet is unknown.
	m.facing = 2;
	m.anim.frame = 3;
	m.anim.frameCount = 4;
	m.anim.ticksPerFrame = 1;
	m.anim.sprites = ClxSpriteSheet(stray.data(), 8).list(6);

	HdSpritePose pose;
	ASSERT_TRUE(HdSpritesMonsterPose(m, pose));
	EXPECT_EQ(GetHdClip(pose.clip)->name, "monster/zombie/stand/w") << "an unknown sprite list stands, facing its way";
	EXPECT_EQ(pose.frame, 0);

	// The sheet is now known as animation 5, so its list number 5, ne, takes precedence over the
	// facing, which is still 2.
	m.anim.sprites = ClxSpriteSheet(special.data(), 8).list(5);
	ASSERT_TRUE(HdSpritesMonsterPose(m, pose));
	EXPECT_EQ(GetHdClip(pose.clip)->name, "monster/zombie/stand/ne") << "no special clip: the stand of the sheet's direction";
	EXPECT_EQ(pose.frame, 0) << "a stand-in does not animate";

	m.anim.sprites = ClxSpriteSheet(sheets[0].data(), 8).list(4);
	m.anim.frame = 0;
	m.anim.frameCount = 2;
	m.anim.tickInFrame = 0;
	m.mode = MonsterMode::Stand;
	// The animation is recognised by the sprite list itself, and the list's place in the sheet
	// gives the direction.
	EXPECT_EQ(FindMonsterAnimation(LevelMonsterTypes[0], m.anim.sprites, 0).direction, 4);
	m.anim.frame = 1;
	m.flags = MFLAG_ALLOW_SPECIAL; // held: no tick fraction
	ASSERT_TRUE(HdSpritesMonsterPose(m, pose));
	EXPECT_EQ(GetHdClip(pose.clip)->name, "monster/zombie/stand/n");
	// Frame 1 of 2 is halfway through, and half of 8 frames is 4. A tick fraction would move this
	// on, which is why the monster is held.
	EXPECT_EQ(pose.frame, 4) << "classic frame 1 of 2 on an 8-frame clip";
	EXPECT_FALSE(pose.flag);

	// Stone keeps the clip but sets the pose flag and a fixed tint whose fourth value is 0, where
	// ordinary looks have 1.
	m.mode = MonsterMode::Petrified;
	ASSERT_TRUE(HdSpritesMonsterPose(m, pose));
	EXPECT_TRUE(pose.flag);
	EXPECT_FLOAT_EQ(pose.tint[0], 0.9F);
	EXPECT_FLOAT_EQ(pose.tint[2], 0.92F);
	EXPECT_FLOAT_EQ(pose.tint[3], 0);

	m.anim.sprites = std::nullopt;
	EXPECT_FALSE(HdSpritesMonsterPose(m, pose)) << "nothing shown";
	EXPECT_EQ(MonsterPoseName(5), "special");
	EXPECT_EQ(MonsterPoseName(6), "");
}

TEST_F(HdMonstersTest, TwoUniquesOfATypePinBothLooksAndTownDropsThePins)
{
	InstallHdSpriteIndex(LookPose("zombie", "stand") + LookPose("zombie+u_a", "stand") + LookPose("zombie+u_b", "stand"), "test");
	UseSlot(0, 3, 0, "");
	// Both uniques share slot 0, so a look kept for the slot alone would give the second one the
	// art of the first.
	Monster &a = Unique(4, 1, "A.trn", IdentityWith(10, 30));
	Monster &b = Unique(9, 2, "B.trn", IdentityWith(10, 40));
	a.position.tile = { 10, 10 };
	b.position.tile = { 12, 10 };
	// The active list holds indexes into Monsters and only its first ActiveMonsterCount entries
	// count.
	ActiveMonsters[0] = 4;
	ActiveMonsters[1] = 9;
	ActiveMonsterCount = 2;
	UpdateHdMonsterPins();
	std::vector<std::string> pinned;
	for (const int32_t clip : GetHdMergedPinnedClips())
		pinned.push_back(GetHdClip(clip)->name);
	// The plain family look is pinned too, although both active monsters are uniques with looks of
	// their own.
	for (const char *name : { "monster/zombie/stand/s", "monster/zombie+u_a/stand/s", "monster/zombie+u_b/stand/s" })
		EXPECT_NE(std::find(pinned.begin(), pinned.end(), name), pinned.end()) << name;

	CurrentLevelType = DTYPE_TOWN;
	UpdateHdMonsterPins();
	EXPECT_TRUE(GetHdMergedPinnedClips().empty()) << "town drops the pins";
}

/// The overlay in the HD 2D mode over a pack folder.
class HdMonsterOverlayTest : public HdMonstersTest {
protected:
	void SetUp() override
	{
		// The base must run first, since the pack is placed inside the folder it creates.
		HdMonstersTest::SetUp();
		SetHostRequestedSize(64, 48);
		InitEmbeddedDisplay();
		pack = folder / "pack";
		std::filesystem::create_directories(pack);
		std::ofstream(pack / "sprites.txt") << LookPose("zombie", "stand") << LookPose("zombie", "death", 6, 0);
		SelectHdPack(pack.string(), false);
		SetHostRenderModeSource(Hd2DMode);
		EmbeddedFlag = true;
		// The base reset came before the pack was chosen; this one makes the next lookup read the
		// pack's sprites.txt.
		ResetHdSpriteIndex();
	}
	void TearDown() override
	{
		ResetHdFrameState();
		EmbeddedFlag = false;
		SelectHdPack("", true);
		SetHostRenderModeSource(nullptr);
		ShutdownDisplay();
		// The base comes last because it deletes the folder that holds the pack.
		HdMonstersTest::TearDown();
	}
	std::filesystem::path pack;
};

TEST_F(HdMonsterOverlayTest, MonstersAndCorpsesAreQueuedInsteadOfDrawn)
{
	UseSlot(0, 3, 0, "");
	std::vector<uint8_t> death = Sheet(10, 3);
	// Animation 4 is the death, with 3 classic frames against 6 in the HD clip.
	LevelMonsterTypes[0].anims[4] = { death.data(), 8, 2, 3, 1 };
	SDL_Surface *buffer = GetBackBufferSdlSurface();
	const Surface world(buffer, SDL_Rect { 0, 0, 64, 40 });
	HdViewServices &hd = GetHdViewServices();
	// Records are queued for a frame, so the frame has to be started before any draw.
	hd.HdSpritesBeginFrame(world, true);

	Monster &m = Monsters[2];
	m = Monster {};
	m.typeSlot = 0;
	m.anim.sprites = ClxSpriteSheet(sheets[0].data(), 8).list(0);
	// The third argument asks for the infravision look: the light of 5 is then ignored, and the
	// record is fullbright with light 0 and a stronger red.
	ASSERT_TRUE(hd.DrawHdMonster(2, { 0, 30 }, true, 5));
	ASSERT_EQ(GetHdSpriteRecords().size(), 1U);
	const HdSpriteDrawRecord &monster = GetHdSpriteRecords()[0];
	EXPECT_EQ(GetHdClip(monster.clip)->name, "monster/zombie/stand/s");
	EXPECT_TRUE(monster.fullbright) << "infravision";
	EXPECT_FLOAT_EQ(monster.tint[0], 1.15F);
	EXPECT_EQ(monster.light, 0);

	CorpseRecord corpse;
	// A corpse carries no monster type. Its type is found by comparing this address with the
	// sheets of the level's animations.
	corpse.sprites = death.data();
	corpse.listCount = 8;
	// Direction 3 gives the nw clip.
	ASSERT_TRUE(hd.DrawHdCorpse(corpse, 3, { 0, 30 }, 2));
	ASSERT_EQ(GetHdSpriteRecords().size(), 2U);
	const HdSpriteDrawRecord &dead = GetHdSpriteRecords()[1];
	EXPECT_EQ(GetHdClip(dead.clip)->name, "monster/zombie/death/nw");
	EXPECT_EQ(dead.frame, 5) << "the last frame of the death clip";
	EXPECT_EQ(dead.light, 2);

	// The pixels equal those of the death sheet but lie at another address, so no type matches.
	std::vector<uint8_t> other = Sheet(10, 3);
	corpse.sprites = other.data();
	EXPECT_FALSE(hd.DrawHdCorpse(corpse, 3, { 0, 30 }, 2)) << "a corpse of no type of the level stays classic";
	m.anim.sprites = std::nullopt;
	EXPECT_FALSE(hd.DrawHdMonster(2, { 0, 30 }, false, 5));
	// MaxMonsters is one past the last valid index, so the call must refuse it before reading the
	// array.
	EXPECT_FALSE(hd.DrawHdMonster(MaxMonsters, { 0, 30 }, false, 5));
}

} // namespace
} // namespace morvellian
