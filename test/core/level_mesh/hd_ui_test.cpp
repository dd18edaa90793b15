// The HD interface watching the classic interface through the render hooks: the sprite identity table
// (keys, sheets of lists, changed bytes, freed memory), the lossless-image test and the indexed-sheet
// check, the layers the draws, copies, cuts and halvings leave on the surfaces and the tracker, and the
// character panel's attribute button shown by its held frame while the input holds it.
#include "level_mesh/hd_ui.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/clx/clx_writer.hpp"
#include "core/display_suite.hpp"
#include "core/host_interface/log_capture.hpp"
#include "engine/host_render_hooks.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/hdpack/hd_pack.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/hd_tile_services.hpp"
#include "hud/character_panel.hpp"
#include "hud/panel_controls.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_encoding.hpp"
#include "render/clx_loading.hpp"
#include "render/clx_sprite.hpp"
#include "level_mesh/hd_pack.hpp"

namespace morvellian {
namespace {

// A sheet line gives number, path and size, with an optional mark for indexed sheets; a frame line
// gives key, frame number, sheet, then x, y, width and height. So "ui_art/title 1 0 8 16 8 8" is
// frame 1 of the title on sheet 0 at (8, 16), 8 by 8. Keys absent here, such as ui_art/glyphs, are
// used below as art with no HD frame.
constexpr std::string_view UiIndex = "sheet 0 ui/panel.png 64 64\n"
                                     "sheet 1 ui/font.webp 32 32 indexed\n"
                                     "frame ctrlpan/panel 0 0 0 0 32 16\n"
                                     "frame ui_art/title 0 0 0 16 8 8\n"
                                     "frame ui_art/title 1 0 8 16 8 8\n"
                                     "frame data/inv/objcurs#2 0 0 16 16 4 4\n"
                                     "frame fonts/12 0 1 0 0 8 8\n"
                                     "frame data/charbut 1 0 32 0 8 8\n"
                                     "frame data/charbut 2 0 40 0 8 8\n";

uint32_t HdRenderMode()
{
	return 2;
}

// The pack, the installed hooks and the interned keys are global and stay for the whole suite;
// SetUp renews only the setting and the per-frame state. Sprite buffers are local to each test, so
// each test registers its own art before drawing it.
class HdUiTest : public test::DisplaySuiteTest {
protected:
	static void SetUpTestSuite()
	{
		test::DisplaySuiteTest::SetUpTestSuite();
		// The index and its sheets are written before SelectHdPack and InitHdUi, which are pointed
		// at the finished folder.
		Pack().WriteFile("p/ui.txt", UiIndex);
		Pack().WriteFile("p/ui/panel.png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest");
		// The length is passed because the bytes hold zeros that would end a plain literal early:
		// 12 bytes of RIFF header, 8 of chunk header and 2 of payload make 22. The RIFF size 0x0E
		// counts what follows it, 4 + 8 + 2. The chunk is "VP8 ", the lossy kind, which the text
		// sheet test relies on.
		Pack().WriteFile("p/ui/font.webp", std::string("RIFF\x0E\0\0\0WEBPVP8 \x02\0\0\0xx", 22));
		EmbeddedFlag = true;
		SetHostRenderModeSource(HdRenderMode);
		SelectHdPack(Pack().Dir("p").string(), false);
		InitHdUi();
	}
	static void TearDownTestSuite()
	{
		// The hooks go first, so nothing torn down after this point is reported through them.
		InstalledHostRenderHooks = nullptr;
		SelectHdPack("", true);
		SetHostRenderModeSource(nullptr);
		EmbeddedFlag = false;
		test::DisplaySuiteTest::TearDownTestSuite();
	}
	void SetUp() override
	{
		// One test below ends with the setting off, so each test turns it on again before the
		// refresh.
		OptionsInstance().Graphics.hdGraphics.SetValue(true);
		RefreshHdUi();
	}

	static test::DataTree &Pack()
	{
		// Built on first use and kept until the program ends, so the pack folder is there for
		// every test of the suite.
		static test::DataTree tree;
		return tree;
	}
};

/// An offscreen 8-bit surface, reported as created as the surface factories do (it may reuse the
/// address of a surface an earlier test freed).
struct Offscreen {
	// A member initialiser, so the surface exists before the constructor body reports it to the
	// hook.
	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 8, SDL_PIXELFORMAT_INDEX8);
	Offscreen() { InstalledHostRenderHooks->onSurfaceReset(sdl); }
	~Offscreen() { SDL_FreeSurface(sdl); }
	[[nodiscard]] Surface surface() const { return Surface(sdl); }
	// The rectangle is the whole 64 by 64 surface and the offset is zero, so layer positions read
	// as surface coordinates.
	[[nodiscard]] std::vector<hd_ui::Layer> layers() const { return LayersInRect(sdl, { 0, 0, 64, 64 }, 0, 0); }
};

// A sprite list of equal frames in one colour with every pixel opaque, so the expected coverage is
// simply width times height.
std::vector<uint8_t> Block(unsigned width, unsigned height, unsigned frames, uint8_t colour)
{
	return clx_fixture::BlockList(width, height, frames, colour, std::nullopt);
}

/// Reports the list as loaded from the path, as the sprite loaders do.
void Load(const char *path, const std::vector<uint8_t> &data, uint16_t lists = 0)
{
	// The identity belongs to these bytes at this address, so the vector must stay alive and must
	// not be resized while its sprites are drawn. The path is turned into a key:
	// "ui_art\title.pcx" becomes "ui_art/title". With a list count above zero, each list gets its
	// own key ending in "#" and its number.
	InstalledHostRenderHooks->onSpriteDataLoaded(path, data.data(), data.size(), lists);
}

TEST_F(HdUiTest, TheIndexIsLoadedAndTheHooksInstalled)
{
	ASSERT_TRUE(IsHdUiActive());
	ASSERT_NE(InstalledHostRenderHooks, nullptr);
	EXPECT_EQ(GetHdUiDescription().sheets.size(), 2U);
	EXPECT_TRUE(GetHdUiDescription().errors.empty());
	const int32_t title = InternAssetKey("ui_art/title");
	ASSERT_NE(HdUiFrameFor(title, 1), nullptr);
	EXPECT_EQ(HdUiFrameFor(title, 1)->x, 8);
	EXPECT_EQ(HdUiFrameFor(title, 2), nullptr);
	EXPECT_EQ(HdUiFrameFor(title, -1), nullptr);
	EXPECT_EQ(AssetKeyById(title), "ui_art/title");
	// Ids run from 0 to the count minus one, so the count itself is the first id without a key and
	// yields an empty string.
	EXPECT_EQ(AssetKeyById(AssetKeyCount()), "");
}

TEST_F(HdUiTest, LoadedFramesAreKnownByTheirKeyUntilTheirBytesChangeOrTheirMemoryIsFreed)
{
	Offscreen off;
	std::vector<uint8_t> title = Block(4, 3, 2, 9);
	Load("ui_art\\title.pcx", title);
	// With the bottom row at 20 and a height of 3, the top row is 20 - 3 + 1 = 18.
	RenderClxSprite(off.surface(), { 10, 20 }, ClxSpriteList(title.data())[1]);
	std::vector<hd_ui::Layer> layers = off.layers();
	ASSERT_EQ(layers.size(), 1U);
	EXPECT_EQ(AssetKeyById(layers[0].asset), "ui_art/title");
	EXPECT_EQ(layers[0].frame, 1);
	EXPECT_EQ(layers[0].destination.x, 10);
	EXPECT_EQ(layers[0].destination.y, 18) << "the draw position names the bottom row";
	EXPECT_EQ(hd_ui::CountCovered(layers[0].coverage), 12U);

	Offscreen focus;
	std::vector<uint8_t> focusArt = Block(4, 3, 1, 9);
	Load("ui_art\\focus16.pcx", focusArt);
	RenderClxSprite(focus.surface(), { 10, 20 }, ClxSpriteList(focusArt.data())[0]);
	EXPECT_TRUE(focus.layers().empty()) << "focus art is not tracked";

	Offscreen sheet;
	const std::vector<std::vector<uint8_t>> lists { Block(2, 2, 1, 3), Block(2, 2, 1, 4), Block(2, 2, 2, 5) };
	std::vector<uint8_t> objcurs = clx_fixture::MakeSheet(lists);
	Load("data\\inv\\objcurs.clx", objcurs, 3);
	// The index has frame 0 of "#2" but neither frame 1 of it nor any frame of "#0". Both draws
	// still leave a layer, since an offscreen surface records what the sprite is, whether or not
	// HD art exists for it.
	RenderClxSprite(sheet.surface(), { 0, 40 }, ClxSpriteSheet(objcurs.data(), 3).list(2)[1]);
	RenderClxSprite(sheet.surface(), { 30, 40 }, ClxSpriteSheet(objcurs.data(), 3).list(0)[0]);
	layers = sheet.layers();
	ASSERT_EQ(layers.size(), 2U);
	EXPECT_EQ(AssetKeyById(layers[0].asset), "data/inv/objcurs#2");
	EXPECT_EQ(layers[0].frame, 1);
	EXPECT_EQ(AssetKeyById(layers[1].asset), "data/inv/objcurs#0");

	Offscreen changed;
	const ClxSprite frame0 = ClxSpriteList(title.data())[0];
	// The sprite points into the vector, so the subtraction gives the frame's offset; the header
	// is skipped, then one control byte. The colour goes from 9 to 8 while the run lengths stay as
	// they were, so the sprite still draws normally and only its identity is lost.
	title[frame0.data() - title.data() + frame0.headerSize() + 1] ^= 1; // the fill colour
	RenderClxSprite(changed.surface(), { 10, 20 }, frame0);
	EXPECT_TRUE(changed.layers().empty()) << "changed bytes are not matched";

	Offscreen freed;
	// The vector itself stays allocated; only the registration is dropped. The draw after it uses
	// frame 1, whose bytes were never changed, so the missing layer comes from the freeing and not
	// from the colour edit above.
	InstalledHostRenderHooks->onSpriteDataFreed(title.data(), title.size());
	RenderClxSprite(freed.surface(), { 10, 20 }, ClxSpriteList(title.data())[1]);
	EXPECT_TRUE(freed.layers().empty()) << "freed memory drops its identities";
	Load("ui_art\\title.pcx", title);
	RenderClxSprite(freed.surface(), { 10, 20 }, ClxSpriteList(title.data())[1]);
	EXPECT_EQ(freed.layers().size(), 1U) << "matched again after its own registration";
}

TEST(HdUiImages, LosslessImagesArePngAndVp8lWebp)
{
	// Each sample passes its length because of the zeros inside. The RIFF size field is 0 in all
	// the WebP samples, and two of them are accepted, so that field does not decide the answer.
	const std::string png("\x89PNG\r\n\x1A\n\0\0\0\0", 12);
	// A payload of 1 byte is followed by a padding byte, as RIFF chunks are padded to an even
	// length.
	const std::string vp8l("RIFF\0\0\0\0WEBPVP8L\x01\0\0\0x\0", 22);
	// The lossless chunk comes second here: the search has to step over the 10 payload bytes of
	// VP8X to reach it at offset 30.
	const std::string afterVp8x = std::string("RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0", 20) + std::string(10, '\0') + std::string("VP8L\x02\0\0\0xy", 10);
	const std::string emptyVp8l("RIFF\0\0\0\0WEBPVP8L\0\0\0\0", 20);
	const std::string lossy("RIFF\0\0\0\0WEBPVP8 \x02\0\0\0xx", 22);
	const std::string truncated("RIFF\0\0\0\0WEB", 11);
	// The chunk claims 255 bytes but only 1 follows, so the right chunk name alone is not enough.
	const std::string overlong("RIFF\0\0\0\0WEBPVP8L\xFF\0\0\0x", 21);
	const std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
	EXPECT_TRUE(IsLosslessImage(png));
	EXPECT_TRUE(IsLosslessImage(vp8l));
	EXPECT_TRUE(IsLosslessImage(afterVp8x));
	EXPECT_FALSE(IsLosslessImage(emptyVp8l));
	EXPECT_FALSE(IsLosslessImage(lossy));
	EXPECT_FALSE(IsLosslessImage(truncated));
	EXPECT_FALSE(IsLosslessImage(overlong));
	EXPECT_FALSE(IsLosslessImage(jpeg));
	EXPECT_FALSE(IsLosslessImage(""));
}

TEST(HdUiImages, TheSyntheticPackIndexParsesAndItsIndexedSheetsAreLosslessButOne)
{
	test::DataTree tree;
	const std::filesystem::path folder = tree.Dir("pack");
	test::hdpack::WriteHdPack(folder, 7, true);
	const SheetDescription description = ParseSheetDescription(test::hdpack::UiDescription(true));
	EXPECT_TRUE(description.errors.empty());
	ASSERT_EQ(description.sheets.size(), 5U);
	EXPECT_EQ(description.assets.at("ctrlpan/panel8").size(), 1U);
	EXPECT_EQ(description.assets.at("data/inv/objcurs#0").size(), 2U);
	EXPECT_EQ(description.assets.at("ctrlpan/spelicon").size(), 52U);
	EXPECT_EQ(description.assets.at("ctrlpan/panel8").front().sheet, 4) << "with faults the control panel's frame moves";
	EXPECT_EQ(ParseSheetDescription(test::hdpack::UiDescription()).sheets.size(), 4U) << "without faults no faulty sheet";
	// Opened as binary so that no line-end conversion alters the image bytes. A file that cannot
	// be opened reads as empty, which does not count as lossless.
	const auto read = [&](const char *name) {
		std::ifstream in(folder / name, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	};
	EXPECT_TRUE(IsLosslessImage(read("ui/interface.png")));
	EXPECT_TRUE(IsLosslessImage(read("ui/glyphs-lossless.webp")));
	EXPECT_FALSE(IsLosslessImage(read("ui/glyphs-lossy.webp")));
	EXPECT_TRUE(IsLosslessImage(read("ui/spell-icons.png")));
	EXPECT_TRUE(IsLosslessImage(read(test::hdpack::FaultyIndexedSheet))) << "a bad index is the host's to find";
}

TEST_F(HdUiTest, ALossyIndexedSheetWarnsOnceAndItsTextStaysClassic)
{
	// The verdict on a sheet is remembered, and a remembered one gives no new warning. Clearing it
	// makes the warning fall inside this test's log capture, whichever tests ran before.
	ClearHdTextSheetChecks();
	LogCapture log;
	EXPECT_TRUE(IsHdTextSheetUsable(0));
	EXPECT_FALSE(IsHdTextSheetUsable(1));
	EXPECT_FALSE(IsHdTextSheetUsable(1));
	// The index declares sheets 0 and 1 only, so 2 is out of range and is refused.
	EXPECT_FALSE(IsHdTextSheetUsable(2));
	int warnings = 0;
	for (const std::string &line : log.Lines())
		warnings += line.find("HD indexed sheet ui/font.webp is missing or uses lossy compression") != std::string::npos ? 1 : 0;
	EXPECT_EQ(warnings, 1);

	// A glyph of that sheet drawn on the presented surface is recorded but not usable.
	std::vector<uint8_t> font = Block(3, 3, 1, 12);
	// The index places frame 0 of fonts/12 on sheet 1, the one just refused.
	Load("fonts\\12.clx", font);
	RenderClxSprite(GetBackBufferSurface(), { 100, 100 }, ClxSpriteList(font.data())[0]);
	const SDL_Surface *back = GetBackBufferForReading();
	// The usable flags and the owner map are read only after this call, which takes the finished
	// pixels of the back buffer.
	HdUiFinishFrame(static_cast<const uint8_t *>(back->pixels), back->pitch, back->w, back->h);
	ASSERT_EQ(GetHdUiTracker().layers().size(), 1U);
	EXPECT_EQ(GetHdUiTracker().usable()[0], 0) << "the text keeps its classic look";
}

TEST_F(HdUiTest, APanelRedrawnInPlaceDoesNotGrowTheTrackerAndClassicGlyphsHideItOnlyUnderThem)
{
	std::vector<uint8_t> panel = Block(8, 4, 1, 20);
	Load("ctrlpan\\panel.pcx", panel);
	const SDL_Surface *back = GetBackBufferForReading();
	const auto *pixels = static_cast<const uint8_t *>(back->pixels);
	for (int frame = 0; frame < 3; ++frame) {
		// The bottom row at 303 and a height of 4 put the panel on rows 300 to 303, columns 200 to
		// 207. Two draws in each of three frames make six in the same place, and each replaces the
		// layer before it.
		RenderClxSprite(GetBackBufferSurface(), { 200, 303 }, ClxSpriteList(panel.data())[0]);
		RenderClxSprite(GetBackBufferSurface(), { 200, 303 }, ClxSpriteList(panel.data())[0]);
		EXPECT_EQ(GetHdUiTracker().layers().size(), 1U);
		HdUiFinishFrame(pixels, back->pitch, back->w, back->h);
		EXPECT_EQ(GetHdUiTracker().layers().size(), 1U);
	}
	// A classic glyph without an HD frame over the panel's top-left pixel.
	std::vector<uint8_t> glyph = Block(1, 1, 1, 99);
	Load("ui_art\\glyphs.pcx", glyph);
	RenderClxSprite(GetBackBufferSurface(), { 200, 300 }, ClxSpriteList(glyph.data())[0]);
	HdUiFinishFrame(pixels, back->pitch, back->w, back->h);
	ASSERT_EQ(GetHdUiTracker().layers().size(), 1U) << "the glyph adds no layer";
	EXPECT_EQ(GetHdUiTracker().usable()[0], 1);
	// One entry for each pixel, row by row, so pixel (x, y) is at y times the width plus x.
	const std::vector<uint16_t> &owners = GetHdUiTracker().ownerMap();
	EXPECT_EQ(owners[300 * back->w + 200], 1) << "hidden under the glyph";
	EXPECT_EQ(owners[300 * back->w + 201], 0) << "shown beside it";

	// "HD Graphics" off: nothing more is recorded on the presented surface; offscreen surfaces still are.
	RefreshHdUi();
	OptionsInstance().Graphics.hdGraphics.SetValue(false);
	RenderClxSprite(GetBackBufferSurface(), { 300, 303 }, ClxSpriteList(panel.data())[0]);
	EXPECT_TRUE(GetHdUiTracker().layers().empty());
	Offscreen off;
	RenderClxSprite(off.surface(), { 0, 10 }, ClxSpriteList(panel.data())[0]);
	EXPECT_EQ(off.layers().size(), 1U);
}

// Opacity multiplies along the way: a blended draw onto a surface gives 0.5, and a blended draw of
// the sprite cut from that surface gives 0.5 * 0.5 = 0.25.
TEST_F(HdUiTest, BlendedDrawsHalveTheOpacityAndSpritesCutFromASurfaceCarryItsLayers)
{
	std::vector<uint8_t> title = Block(4, 4, 1, 9);
	Load("ui_art\\title.pcx", title);
	Offscreen panel;
	SDL_FillRect(panel.sdl, nullptr, 0);
	// The bottom row at 3 and a height of 4 put the art on rows 0 to 3, exactly the first strip of
	// the cut below.
	RenderClxSpriteBlended(panel.surface(), { 2, 3 }, ClxSpriteList(title.data())[0]);
	ASSERT_EQ(panel.layers().size(), 1U);
	EXPECT_FLOAT_EQ(panel.layers()[0].opacity, 0.5F);

	// Cut the top 8 rows into two 4-row sprites; the layer lies in the first.
	const OwnedClxSpriteList cut = EncodeSurfaceAsClx(panel.surface().subregion(0, 0, 64, 8), 2, std::nullopt);
	Offscreen target;
	// The strip's top left lands at (20, 30), since 33 - 4 + 1 = 30. The layer sat at (2, 0)
	// within the strip, so it arrives at (22, 30).
	RenderClxSpriteBlended(target.surface(), { 20, 33 }, cut.list()[0]);
	const std::vector<hd_ui::Layer> carried = target.layers();
	ASSERT_EQ(carried.size(), 1U);
	EXPECT_FLOAT_EQ(carried[0].opacity, 0.25F);
	EXPECT_EQ(AssetKeyById(carried[0].asset), "ui_art/title");
	EXPECT_EQ(carried[0].destination.x, 22);
	EXPECT_EQ(carried[0].destination.y, 30);
	// This strip covers rows 47 to 50, clear of the carried layer on rows 30 to 33, so it can
	// neither hide that layer nor replace it.
	RenderClxSprite(target.surface(), { 20, 50 }, cut.list()[1]);
	EXPECT_EQ(target.layers().size(), 1U) << "the second strip carries nothing";
}

TEST_F(HdUiTest, CopiesHalvingsAndTheTranslationTableLimit)
{
	Offscreen src;
	Offscreen dst;
	hd_ui::Layer layer;
	layer.asset = InternAssetKey("ui_art/title");
	layer.destination = { 3, 2, 5, 2 };
	// Coverage is x, y, width, height and then one byte for each pixel, so the vector must hold
	// width times height entries, here 5 * 2 = 10.
	layer.coverage = { 3, 2, 5, 2, std::vector<uint8_t>(10, 1) };
	AddSurfaceLayer(src.sdl, layer, true);
	// The hook is called directly and no pixels are scaled. Halving rounds outward: columns 3 to 7
	// become 1 to 3, a width of 3, and rows 2 to 3 become row 1 alone.
	InstalledHostRenderHooks->onSurfaceDownscaled(src.surface(), dst.surface());
	std::vector<hd_ui::Layer> halved = dst.layers();
	ASSERT_EQ(halved.size(), 1U);
	EXPECT_EQ(halved[0].coverage.x, 1);
	EXPECT_EQ(halved[0].coverage.width, 3);
	EXPECT_EQ(halved[0].destination.x, 1);
	EXPECT_EQ(halved[0].destination.width, 3);
	EXPECT_EQ(halved[0].coverage.y, 1);
	EXPECT_EQ(halved[0].coverage.height, 1);

	// A masked copy of a surface whose left half is 0 carries the masks only over the right half.
	Offscreen masked;
	Offscreen copy;
	SDL_FillRect(masked.sdl, nullptr, 0);
	SDL_Rect right { 32, 0, 32, 64 };
	// The hook reads the source pixels to decide which mask bits pass, so the surface is filled
	// before the copy is reported. The layer spans columns 28 to 35: 28 to 31 lie over 0 and drop
	// out, 32 to 35 remain, which makes 4.
	SDL_FillRect(masked.sdl, &right, 7);
	hd_ui::Layer wide;
	wide.asset = layer.asset;
	wide.destination = { 28, 4, 8, 1 };
	wide.coverage = { 28, 4, 8, 1, std::vector<uint8_t>(8, 1) };
	AddSurfaceLayer(masked.sdl, wide, true);
	InstalledHostRenderHooks->onSurfaceRectCopied(copy.surface(), masked.surface(), 0, 0, 64, 64, 0, 0, 1);
	ASSERT_EQ(copy.layers().size(), 1U);
	EXPECT_EQ(hd_ui::CountCovered(copy.layers()[0].coverage), 4U);

	// Translation tables: 64 are kept, the 65th is not.
	std::vector<uint8_t> title = Block(2, 2, 1, 9);
	Load("ui_art\\title.pcx", title);
	Offscreen drawn;
	std::array<uint8_t, 256> trn {};
	// The tables are shared by the whole suite, so earlier tests may have left some. Starting the
	// loop at the present count makes each new table's index equal its first byte, and the check
	// below ensures that table 63 is added here.
	const size_t before = GetHdUiTranslationTables().size();
	ASSERT_LT(before, 64U);
	for (size_t i = before; i <= 64; ++i) {
		trn[0] = static_cast<uint8_t>(i);
		trn[1] = 0xEE;
		// The same buffer is refilled for each draw, so tables are told apart by their contents
		// and not by their address. The draws cover the same pixels, so one layer remains, and it
		// belongs to the last table, the refused one with first byte 64.
		RenderClxSpriteWithTrn(drawn.surface(), { 0, 10 }, ClxSpriteList(title.data())[0], trn.data());
	}
	EXPECT_EQ(GetHdUiTranslationTables().size(), 64U);
	ASSERT_EQ(drawn.layers().size(), 1U);
	EXPECT_EQ(drawn.layers()[0].translation, -1);
	// Restores the bytes of the last table that was kept; the lookup finds it although the list is
	// full.
	trn[0] = 63;
	RenderClxSpriteWithTrn(drawn.surface(), { 0, 10 }, ClxSpriteList(title.data())[0], trn.data());
	EXPECT_EQ(drawn.layers()[0].translation, 63) << "a known table keeps its index";
}

TEST_F(HdUiTest, ASurfaceEntryIsErasedByItsKeyAlone)
{
	Offscreen first;
	Offscreen second;
	hd_ui::Layer layer;
	layer.asset = InternAssetKey("ui_art/title");
	layer.destination = { 0, 0, 4, 4 };
	layer.coverage = { 0, 0, 4, 4, std::vector<uint8_t>(16, 1) };
	AddSurfaceLayer(first.sdl, layer, true);
	AddSurfaceLayer(second.sdl, layer, true);
	ASSERT_EQ(first.layers().size(), 1U);
	// The key is the surface's address widened to 64 bits.
	const auto key = [](SDL_Surface *surface) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(surface)); };

	// Only the recorded layers go; the SDL surface itself stays valid and is still freed by its
	// owner.
	EraseHdUiCacheEntry(key(first.sdl));
	EXPECT_TRUE(first.layers().empty());
	EXPECT_EQ(second.layers().size(), 1U) << "another surface keeps its layers";
	EraseHdUiCacheEntry(key(first.sdl));
	EraseHdUiCacheEntry(0);
	EXPECT_EQ(second.layers().size(), 1U) << "an absent key changes nothing";
	// A surface made afresh at an address drops what was held there.
	InstalledHostRenderHooks->onSurfaceReset(second.sdl);
	EXPECT_TRUE(second.layers().empty());
}

TEST_F(HdUiTest, TheTrackerLayersAndOwnerMapReachTheHdFrameRecord)
{
	InstallHdTileServices();
	std::vector<uint8_t> panel = Block(8, 4, 1, 20);
	Load("ctrlpan\\panel.pcx", panel);
	// The bottom row at 403 and a height of 4 give the top row 400, expected as the destination
	// below.
	RenderClxSprite(GetBackBufferSurface(), { 40, 403 }, ClxSpriteList(panel.data())[0]);
	PrepareHdFrame(false);
	const HdFrameRecord *record = BuildHdFrame(false);
	ASSERT_NE(record, nullptr);
	const HdLayerRecord *found = nullptr;
	for (uint32_t i = 0; i < record->layerCount; ++i) {
		if (record->layers[i].kind == 2)
			found = &record->layers[i];
	}
	ASSERT_NE(found, nullptr);
	// The classic sprite is 8 by 4, but the source size comes from the index, 32 by 16. The
	// destination and the interface map's area keep the classic coordinates.
	EXPECT_FLOAT_EQ(found->source[2], 32) << "the sheet rectangle of ctrlpan/panel frame 0";
	EXPECT_FLOAT_EQ(found->source[3], 16);
	EXPECT_FLOAT_EQ(found->destination[0], 40);
	EXPECT_FLOAT_EQ(found->destination[1], 400);
	EXPECT_EQ(record->interfaceMap.width, 640);
	EXPECT_EQ(record->interfaceMap.area[0], 40);
	EXPECT_EQ(record->interfaceMap.area[2], 8);
	// Leaves the frame sources empty for the tests that follow.
	SetHdFrameSources({});
}

TEST_F(HdUiTest, AnAttributeButtonHeldFromTheInputShowsItsHeldHdFrame)
{
	test::Arena arena { 0, 5, 1 };
	Player &hero = arena.Hero();
	// Kept so that the end of the test can put it back: the hero lives in the arena, which is gone
	// once the test returns.
	Player *const local = LocalPlayer();
	SetLocalPlayer(&hero);
	SetInspectedPlayer(nullptr);
	// Strength has to be below its maximum and points have to be left, or there would be no button
	// to press.
	hero._pBaseStr = GetMaximumAttributeValue(hero, CharacterAttribute::Strength) - 5;
	hero._pStatPts = 2;
	OpenPanels.CharacterPanelOpen = true;
	// The panel's background (not in the index) and the buttons as the panel loads them.
	const std::vector<uint8_t> background = Block(320, 352, 1, 30);
	// The sprite list takes ownership of a heap array, so the vector's bytes are copied into one.
	auto backgroundBytes = std::make_unique<uint8_t[]>(background.size());
	std::copy(background.begin(), background.end(), backgroundBytes.get());
	CharacterPanelArt = OwnedClxSpriteList(std::move(backgroundBytes));
	const std::vector<uint8_t> buttons = Block(41, 22, 9, 40);
	auto buttonBytes = std::make_unique<uint8_t[]>(buttons.size());
	std::copy(buttons.begin(), buttons.end(), buttonBytes.get());
	// No separate report is needed here: the path is handed over with the bytes, and the draws
	// below are recorded under data/charbut.
	auto owned = OwnClxSpriteData("data\\charbut.clx", std::move(buttonBytes), buttons.size());
	ASSERT_TRUE(owned.has_value()) << owned.error();
	CharacterPanelButtonArt = std::move(*owned);

	const int32_t charbut = InternAssetKey("data/charbut");
	// Looks the layer up afresh on each call, because every redraw changes the tracker's list and
	// an earlier pointer into it must not be kept. Returns null if no charbut layer covers the
	// middle of the strength button.
	const auto strengthButton = [&]() -> const hd_ui::Layer * {
		const Rectangle rect = AttributeButtonRect(0);
		const Point centre { rect.x + rect.width / 2, rect.y + rect.height / 2 };
		for (const hd_ui::Layer &layer : GetHdUiTracker().layers()) {
			if (layer.asset == charbut && layer.destination.contains(centre))
				return &layer;
		}
		return nullptr;
	};
	const Rectangle rect = AttributeButtonRect(0);
	const Point centre { rect.x + rect.width / 2, rect.y + rect.height / 2 };
	DrawCharacterPanel(GetBackBufferSurface());
	ASSERT_NE(strengthButton(), nullptr);
	EXPECT_EQ(strengthButton()->frame, 1) << "up";
	ASSERT_TRUE(PressAttributeButtonAt(centre));
	// Pressing changes only the held state; the tracker shows the other frame once the panel is
	// drawn again.
	DrawCharacterPanel(GetBackBufferSurface());
	ASSERT_NE(strengthButton(), nullptr);
	EXPECT_EQ(strengthButton()->frame, 2) << "held: the held frame's HD art stands over the button";
	EXPECT_NE(HdUiFrameFor(charbut, 2), nullptr);
	// The point (-1, -1) lies outside every button, so the press ends without raising the
	// attribute.
	ReleaseAttributeButtonsAt({ -1, -1 }, false);
	DrawCharacterPanel(GetBackBufferSurface());
	ASSERT_NE(strengthButton(), nullptr);
	EXPECT_EQ(strengthButton()->frame, 1) << "released away from the button: up again, no point spent";
	EXPECT_EQ(hero._pStatPts, 2);

	CharacterPanelArt.reset();
	CharacterPanelButtonArt.reset();
	OpenPanels.CharacterPanelOpen = false;
	SetLocalPlayer(local);
}

} // namespace
} // namespace morvellian
