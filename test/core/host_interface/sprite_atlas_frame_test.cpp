// The sprite atlas page (packing, decoding, wipes and the changed rectangle) and the records of the sprite
// atlas frame: the quads and the heroes' poses with their clip-name candidates; the HD frame entries.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "fixtures/clx/clx_writer.hpp"
#include "host_interface/sprite_atlas_frame.hpp"
#include "palette/palette.hpp"
#include "players/player.hpp"
#include "level_mesh/sprite_atlas.hpp"

namespace morvellian {
namespace {

// The source image and its encoded frame are kept side by side, so a test can hand the frame to
// the atlas and compare the decoded page with the pixels it started from.
struct Sprite {
	clx_fixture::Image image;
	std::vector<uint8_t> frame;
	// The atlas takes this length apart from the frame pointer: the frame's size less 6 bytes. The
	// frame must have at least 6 bytes, or the subtraction wraps.
	uint32_t pixelBytes() const { return static_cast<uint32_t>(frame.size() - 6); }
};

// A frame of w x h whose pixel (x, y) has index (x + y) % 7 (0 transparent).
Sprite MakeSprite(unsigned w, unsigned h)
{
	Sprite s;
	s.image = { w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h) };
	for (unsigned y = 0; y < h; ++y)
		for (unsigned x = 0; x < w; ++x)
			s.image.pixels[y * w + x] = static_cast<uint8_t>((x + y) % 7);
	s.frame = clx_fixture::EncodeFrame(s.image, 0);
	return s;
}

class SpriteAtlasTest : public ::testing::Test {
protected:
	// The palette and the atlas page are global, so each test starts by setting both. The palette
	// is filled before PrepareSpriteAtlas looks at it, and the last call takes the change that the
	// reset may have left, so that a test sees only its own rectangles.
	void SetUp() override
	{
		for (int i = 0; i < 256; ++i)
			SystemPalette[static_cast<size_t>(i)] = { static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), 255 };
		PrepareSpriteAtlas(true);
		ResetSpriteAtlas();
		TakeSpriteAtlasChanges();
	}
	// Four bytes per pixel, row after row. With a side of 2048, pixel (11, 2) starts at byte (2 *
	// 2048 + 11) * 4 = 16428.
	static const uint8_t *Pixel(int x, int y) { return SpriteAtlasPixels().data() + (static_cast<size_t>(y) * SpriteAtlasSide + x) * 4; }
};

TEST_F(SpriteAtlasTest, ACellDecodesToTheFramesColoursWithItsBorderClear)
{
	const Sprite s = MakeSprite(9, 5);
	uint8_t translation[256];
	// Index 0 maps to 1 here, so a decoder that translated transparent pixels would paint them and
	// fail the comparison below. Index 255 wraps to 0, but the sprite's indices only go up to 6.
	for (int i = 0; i < 256; ++i)
		translation[i] = static_cast<uint8_t>(i == 3 ? 0 : i + 1); // 3 becomes transparent
	AtlasRect plain, translated;
	ASSERT_TRUE(PlaceSpriteInAtlas(s.frame.data(), s.pixelBytes(), nullptr, plain));
	ASSERT_TRUE(PlaceSpriteInAtlas(s.frame.data(), s.pixelBytes(), translation, translated));
	EXPECT_EQ(plain, (AtlasRect { 0, 0, 11, 7 }));
	EXPECT_EQ(translated, (AtlasRect { 11, 0, 11, 7 })) << "a second translation is a second cell";
	AtlasRect again;
	ASSERT_TRUE(PlaceSpriteInAtlas(s.frame.data(), s.pixelBytes(), nullptr, again));
	EXPECT_EQ(again, plain) << "found again, not decoded again";

	for (const auto &[cell, trn] : { std::pair { plain, static_cast<const uint8_t *>(nullptr) }, std::pair { translated, static_cast<const uint8_t *>(translation) } }) {
		for (int y = 0; y < cell.h; ++y) {
			for (int x = 0; x < cell.w; ++x) {
				const uint8_t *p = Pixel(cell.x + x, cell.y + y);
				const bool border = x == 0 || y == 0 || x == cell.w - 1 || y == cell.h - 1;
				// Cell coordinates are one ahead of image coordinates because of the border.
				// Border pixels must not reach at(), since x - 1 would wrap for x = 0.
				uint8_t index = border ? 0 : s.image.at(static_cast<unsigned>(x - 1), static_cast<unsigned>(y - 1));
				// Transparent pixels are skipped, never translated.
				if (index != 0 && trn != nullptr)
					index = trn[index];
				if (index == 0) {
					EXPECT_EQ(p[3], 0) << x << "," << y << " transparent";
					continue;
				}
				const SDL_Color &c = SystemPalette[index];
				EXPECT_EQ((std::array<uint8_t, 4> { p[0], p[1], p[2], p[3] }), (std::array<uint8_t, 4> { c.r, c.g, c.b, 255 })) << x << "," << y;
			}
		}
	}
}

TEST_F(SpriteAtlasTest, ChangesAndWipes)
{
	const Sprite small = MakeSprite(4, 4);
	AtlasRect cell;
	ASSERT_TRUE(PlaceSpriteInAtlas(small.frame.data(), small.pixelBytes(), nullptr, cell));
	// Taking the changes empties the rectangle but leaves the revision alone, as the second call
	// shows.
	SpriteAtlasChanges c = TakeSpriteAtlasChanges();
	EXPECT_EQ((std::array { c.x, c.y, c.width, c.height }), (std::array { 0, 0, 6, 6 }));
	const uint32_t revision = c.revision;
	c = TakeSpriteAtlasChanges();
	EXPECT_EQ((std::array { c.x, c.y, c.width, c.height }), (std::array { 0, 0, 0, 0 })) << "nothing new";
	EXPECT_EQ(c.revision, revision);

	// Two tall strips fill the page; a third sprite does not fit below them.
	const Sprite tall = MakeSprite(2046, 1000);
	// With its border the strip is 2048 x 1002, the full page width, so it goes under the 6 rows
	// of the small sprite. The next one takes 1003 rows from y = 1008 and ends at 2011, leaving 37
	// rows for a sprite that needs 102.
	ASSERT_TRUE(PlaceSpriteInAtlas(tall.frame.data(), tall.pixelBytes(), nullptr, cell));
	const Sprite tall2 = MakeSprite(2046, 1001);
	ASSERT_TRUE(PlaceSpriteInAtlas(tall2.frame.data(), tall2.pixelBytes(), nullptr, cell));
	EXPECT_EQ(cell.y, 6 + 1002) << "below the first strip of the small sprite and the tall one";
	// Takes the strips' changes first, so the rectangle read after the wipe cannot simply be their
	// sum.
	TakeSpriteAtlasChanges();
	const Sprite more = MakeSprite(10, 100);
	ASSERT_TRUE(PlaceSpriteInAtlas(more.frame.data(), more.pixelBytes(), nullptr, cell));
	EXPECT_EQ(cell, (AtlasRect { 0, 0, 12, 102 })) << "the page was wiped and the sprite put at the top-left";
	c = TakeSpriteAtlasChanges();
	EXPECT_EQ((std::array { c.x, c.y, c.width, c.height }), (std::array { 0, 0, 2048, 2048 }));

	const Sprite wide = MakeSprite(2047, 1);
	EXPECT_FALSE(PlaceSpriteInAtlas(wide.frame.data(), wide.pixelBytes(), nullptr, cell)) << "2049 with its border";

	TakeSpriteAtlasChanges();
	PrepareSpriteAtlas(true);
	c = TakeSpriteAtlasChanges();
	EXPECT_EQ(c.width, 0) << "the same palette keeps the page";
	// Flipping the lowest bit changes one channel by 1, the smallest difference a palette
	// comparison must notice.
	SystemPalette[5].r ^= 1;
	PrepareSpriteAtlas(false);
	EXPECT_EQ(TakeSpriteAtlasChanges().width, 0) << "no game: the palette is not looked at";
	PrepareSpriteAtlas(true);
	c = TakeSpriteAtlasChanges();
	EXPECT_EQ((std::array { c.x, c.y, c.width, c.height }), (std::array { 0, 0, 2048, 2048 })) << "a new palette wipes the page";
	ASSERT_TRUE(PlaceSpriteInAtlas(more.frame.data(), more.pixelBytes(), nullptr, cell));
	EXPECT_EQ(cell.x, 0) << "packed again from the top-left";
}

TEST(SpriteAtlasQuad, TheSpriteInsideItsBorderAndItsAnchor)
{
	// The 42 x 12 cell at (100, 200) holds a 40 x 10 sprite, which starts one pixel in. The anchor
	// is half the width, 20, and the height less 16: 10 - 16 = -6, stored as 65536 - 6 = 65530.
	const HostAtlasSpriteQuad q = AtlasQuad(7, 100, 200, 42, 12, 40, 10);
	EXPECT_EQ(q.entityId, 7u);
	EXPECT_EQ((std::array { q.x, q.y, q.width, q.height }), (std::array { 101.0F, 201.0F, 40.0F, 10.0F }));
	EXPECT_EQ(q.anchorX, 20);
	EXPECT_EQ(q.anchorY, 65530) << "a sprite shorter than 16 wraps in 16 bits";
}

TEST(PlayerAnimationRecord, NamesProgressAndActionPoint)
{
	// Each base lists its weapon forms from the most specific down to the bare name before the
	// next base begins. Weapon 3 has two forms, sword_shield and sword; an empty list of bases
	// gives an empty string.
	struct Case {
		std::vector<const char *> bases;
		uint8_t weapon;
		const char *names;
	};
	const Case cases[] = {
		{ { "stand" }, 0, "stand_unarmed;stand" },
		{ { "hit", "stand" }, 8, "hit_staff;hit;stand_staff;stand" },
		{ { "town_walk", "walk" }, 3, "town_walk_sword_shield;town_walk_sword;town_walk;walk_sword_shield;walk_sword;walk" },
		{ {}, 2, "" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(BuildAnimationNames(c.bases, c.weapon), c.names);

	Player player;
	HostEntity entity {};
	entity.id = 1;
	entity.animation = 2;
	player._pAnimInfo.frameCount = 1;
	player._pAttackActionFrame = 9;
	player._pGfxNum = 0x0C; // low bits 12: the staff
	std::vector<HostPlayerAnimation> animations;
	// The records point at strings stored here. A deque does not move its elements when one is
	// added at the end, whereas a growing vector would move short strings and leave the earlier
	// pointers dangling.
	std::deque<std::string> names;
	AppendHostPlayerAnimation(entity, player, animations, names);
	HostPlayerAnimation a = animations.back();
	EXPECT_FLOAT_EQ(a.actionPoint, 0.5F) << "one frame counts as two";
	EXPECT_EQ(a.looping, 0);
	EXPECT_STREQ(a.names, "attack_staff;attack");

	entity.animation = 12;
	AppendHostPlayerAnimation(entity, player, animations, names);
	a = animations.back();
	EXPECT_STREQ(a.names, "") << "a graphic outside 0..8";
	EXPECT_FLOAT_EQ(a.actionPoint, -1.0F);

	entity.animation = 1;
	player._pAnimInfo = {};
	// Frame 4 of 8 is a progress of exactly 0.5, with no part of a tick added while frozen.
	player._pAnimInfo.frameCount = 8;
	player._pAnimInfo.frame = 4;
	player._pAnimInfo.ticksPerFrame = 2;
	player._pAnimInfo.frozen = true;
	AppendHostPlayerAnimation(entity, player, animations, names);
	a = animations.back();
	EXPECT_EQ(a.looping, 1);
	EXPECT_FLOAT_EQ(a.progress, 0.5F);
	ASSERT_EQ(animations.size(), 3u);
	EXPECT_STREQ(animations[0].names, "attack_staff;attack") << "an appended record keeps the text of an earlier one";
}

TEST(HdSpriteFrameRecord, SheetPlacesFramesAndPaths)
{
	HdClip clip;
	clip.width = 10;
	clip.height = 20;
	clip.columns = 2;
	clip.frames = 3;
	clip.anchorX = 5;
	clip.anchorY = 30;
	clip.path = "hd\\monsters\\zombie\\stand.png";
	HdSpritePose pose;
	pose.clip = 7;
	pose.frame = 2;
	pose.tint[1] = 0.5F;
	pose.flag = true;
	// Frame 2 in 2 columns lies in column 2 % 2 = 0 and row 2 / 2 = 1, so its cell starts at (0,
	// 20).
	const HostHdSpriteFrame f = MakeHdSpriteFrame(0x1000003, clip, pose, "path");
	EXPECT_EQ(f.entityId, 0x1000003U);
	EXPECT_EQ(f.sheetId, 7U);
	EXPECT_EQ(f.sheetWidth, 20U) << "3 frames in 2 columns: 2 frames wide";
	EXPECT_EQ(f.sheetHeight, 40U) << "and 2 high";
	EXPECT_FLOAT_EQ(f.cellX, 0);
	EXPECT_FLOAT_EQ(f.cellY, 20) << "frame 2 starts the second row";
	EXPECT_FLOAT_EQ(f.cellWidth, 10);
	EXPECT_FLOAT_EQ(f.cellHeight, 20);
	EXPECT_FLOAT_EQ(f.anchorX, 5);
	EXPECT_FLOAT_EQ(f.anchorY, 10);
	EXPECT_FLOAT_EQ(f.scale, 4);
	EXPECT_FLOAT_EQ(f.tint[1], 0.5F);
	EXPECT_EQ(f.flags, 4) << "drawn as stone";
	EXPECT_STREQ(f.path, "path");

	clip.frames = 5;
	clip.columns = 5;
	pose.frame = 7;
	EXPECT_FLOAT_EQ(MakeHdSpriteFrame(1, clip, pose, "").cellX, 40) << "frame 7 of 5 is sent as 4";
	pose.frame = -3;
	pose.flag = false;
	const HostHdSpriteFrame first = MakeHdSpriteFrame(1, clip, pose, "");
	EXPECT_FLOAT_EQ(first.cellX, 0) << "a negative frame as 0";
	EXPECT_EQ(first.flags, 0);

	// Without a pack the path keeps its "hd/" form.
	EXPECT_EQ(HdClipPath("hd\\monsters\\zombie\\stand.png"), "hd/monsters/zombie/stand.png");
	EXPECT_EQ(HdClipPath("monsters/zombie/stand.png"), "hd/monsters/zombie/stand.png");
	// A bare hd is not the folder prefix, so it is treated as a name and gets the prefix itself.
	EXPECT_EQ(HdClipPath("hd"), "hd/hd");

	// No game, or no pack with 2D art: no frames.
	EXPECT_TRUE(BuildHdSpriteFrames(false).empty());
	EXPECT_TRUE(BuildHdSpriteFrames(true).empty());
}

} // namespace
} // namespace morvellian
