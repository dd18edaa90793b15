// The spell book's tabs and icon tints, the party portraits, the pad's button labels and the chat history
// the message list feeds.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "chat/chat_log.hpp"
#include "engine/assets.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "hud/controller_hints.hpp"
#include "hud/party_panel.hpp"
#include "hud/player_messages.hpp"
#include "hud/spell_book.hpp"
#include "hud/spell_icons.hpp"
#include "levels/level_grids.hpp"
#include "options/controller_buttons.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "hud/experience_bar.hpp"
#include "players/player.hpp"
#include "players/player_experience.hpp"
#include "render/ui_canvas.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"
#include "render/ui_canvas.hpp"
#include "world/spell_data.hpp"

namespace morvellian {
namespace {

// Fills a screen before drawing; a pixel that still has this colour was not drawn on.
constexpr uint8_t Backdrop = 3;

// Fills row by row, because the pitch can be larger than the width; the padding bytes are left
// alone.
SdlSurfaceUniquePtr Filled(int width, int height, uint8_t colour)
{
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(width, height);
	for (int y = 0; y < height; ++y)
		std::memset(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch, colour, static_cast<size_t>(width));
	return surface;
}

// Has no bounds check, so the point must lie on the surface.
uint8_t PixelAt(const SdlSurfaceUniquePtr &surface, int x, int y)
{
	return static_cast<const uint8_t *>(surface->pixels)[y * surface->pitch + x];
}

// Counts from `from` up to but not including `to`: 8 to 56 covers the 48 columns of a portrait
// bar.
int CountInRow(const SdlSurfaceUniquePtr &surface, int y, int from, int to, uint8_t colour)
{
	int count = 0;
	for (int x = from; x < to; ++x)
		count += PixelAt(surface, x, y) == colour ? 1 : 0;
	return count;
}

// Starts each test with four players, player 0 as the local one, no panel open and a dungeon
// level. The tests drive the interface through globals such as MousePosition, OpenPanels and
// SpellBookPage, so TearDown resets the shared state they change.
class SpellPanelsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetScreenSize(640, 480);
		ResetPlayerTable(4);
		MyPlayerId = 0;
		// Keeps a pointer into the player table, so it follows the reset of that table.
		SetLocalPlayer(&PlayerTable[0]);
		SetInspectedPlayer(nullptr);
		OpenPanels = {};
		SpellBookPage = 0;
		// A level outside town, where spells not allowed in town can still be shown as usable; the
		// icon test switches to town itself.
		CurrentLevelType = DTYPE_CATHEDRAL;
	}
	void TearDown() override
	{
		AshmournActive = false;
		MultiplayerFlag = false;
		PartyPortraitFrame.reset();
		ClickedPortrait = -1;
		PortraitClickTaken = false;
		SetInspectedPlayer(nullptr);
		ClearPlayerMessages();
		ClearChatLog();
		OpenPanels = {};
		SpellBookPage = 0;
		CurrentLevelType = DTYPE_TOWN;
	}
};

TEST_F(SpellPanelsTest, TabClicksTurnToThePageOfTheirColumn)
{
	struct Case {
		bool expansion;
		int column;
		int page;
	};
	// The first and last column of each tab. The five expansion tabs are 61 columns wide, so
	// column 183 is the first of page 3. The classic tabs are 76 wide except the third, which has
	// 77, so page 3 starts at 229 and not at 228.
	const Case cases[] = {
		{ false, 0, 0 },
		{ false, 75, 0 },
		{ false, 76, 1 },
		{ false, 151, 1 },
		{ false, 152, 2 },
		// The classic row's gutter pixel after tab 2 belongs to it.
		{ false, 153, 2 },
		{ false, 228, 2 },
		{ false, 229, 3 },
		{ false, 304, 3 },
		{ true, 0, 0 },
		{ true, 60, 0 },
		{ true, 61, 1 },
		{ true, 121, 1 },
		{ true, 122, 2 },
		{ true, 182, 2 },
		{ true, 183, 3 },
		{ true, 243, 3 },
		{ true, 244, 4 },
		{ true, 304, 4 },
	};
	const Rectangle panel = RightPanelRect();
	for (const Case &c : cases) {
		AshmournActive = c.expansion;
		// No valid page, so the cases that expect page 0 fail if the click is not taken.
		SpellBookPage = -1;
		MousePosition = { panel.x + 7 + c.column, panel.y + 330 };
		HandleSpellBookClick();
		EXPECT_EQ(SpellBookPage, c.page) << (c.expansion ? "expansion" : "classic") << " column " << c.column;
	}
	// Below the tab row nothing turns.
	SpellBookPage = 1;
	// Column 200 belongs to the tab of page 2, so the page staying at 1 is due to the row alone.
	MousePosition = { panel.x + 7 + 200, panel.y + 350 };
	HandleSpellBookClick();
	EXPECT_EQ(SpellBookPage, 1);
}

TEST_F(SpellPanelsTest, IconTintsMoveTheRampsToTheSourcesColours)
{
	struct Case {
		SpellSource source;
		int index;
		int mapped;
	};
	// Colours of the 0x90 ramp move two entries per step: for Spell, 0x90 goes to 0xB1 and 0x92 to
	// 0xB5. The longer ramps keep their low digit, as in 0xA3 to 0xB3 or 0xC4 to 0xA4. A source's
	// own ramp stays as it is, and for Unavailable the last entry of a ramp, such as 0xAF, becomes
	// 0.
	const Case cases[] = {
		{ SpellSource::Skill, 5, 5 },
		{ SpellSource::Skill, 0x90, 0x90 },
		{ SpellSource::Skill, 255, 0 },
		{ SpellSource::Spell, 0x90, 0xB1 },
		{ SpellSource::Spell, 0x92, 0xB5 },
		{ SpellSource::Spell, 0xA3, 0xB3 },
		{ SpellSource::Spell, 0xDF, 0xBF },
		{ SpellSource::Scroll, 0x91, 0xA3 },
		{ SpellSource::Scroll, 0xC4, 0xA4 },
		{ SpellSource::Scroll, 0xA4, 0xA4 },
		{ SpellSource::Staff, 0x92, 0xD5 },
		{ SpellSource::Staff, 0xA0, 0xD0 },
		{ SpellSource::Staff, 0xB7, 0xB7 },
		{ SpellSource::Unavailable, 0x91, 0xF3 },
		{ SpellSource::Unavailable, 0xAE, 0xFE },
		{ SpellSource::Unavailable, 0xAF, 0 },
		{ SpellSource::Unavailable, 0xCF, 0 },
		{ SpellSource::Unavailable, 0xD0, 0xF0 },
		// Entries below 128 keep the identity the skill tint gave them.
		{ SpellSource::Unavailable, 0x40, 0x40 },
	};
	// Gives the shared table a known start. The other tints leave the entries below 128 alone, so
	// the last case relies on this call.
	SetSpellIconTrn(SpellSource::Skill);
	for (const Case &c : cases) {
		SetSpellIconTrn(c.source);
		EXPECT_EQ(SpellIconTrn[static_cast<size_t>(c.index)], c.mapped) << "source " << static_cast<int>(c.source) << " index " << c.index;
	}
	// A tint does not keep the moves of the one before it.
	SetSpellIconTrn(SpellSource::Spell);
	SetSpellIconTrn(SpellSource::Scroll);
	// The spell tint moves this ramp to 0xB0 (0xA3 goes to 0xB3 above), so an entry that maps to
	// itself again shows that the scroll tint started afresh.
	EXPECT_EQ(SpellIconTrn[0xA5], 0xA5);
	EXPECT_EQ(SpellIconTrn[0xB5], 0xB5);
}

TEST_F(SpellPanelsTest, TheExperienceBarsHoverIsWhiteBelowTheMaximumLevelAndGoldAtIt)
{
	const bool shown = *OptionsInstance().Gameplay.experienceBar;
	OptionsInstance().Gameplay.experienceBar.SetValue(true);
	const Rectangle &panel = MainPanelRect();
	// The middle of the panel's width and 5 pixels above its bottom edge, a point on the bar.
	MousePosition = { panel.x + panel.width / 2, panel.y + panel.height - 5 };
	// A table of three levels: 3 is the maximum.
	test::InMemoryDataFiles files;
	// The files must be in place before LoadClassData reads them. The same minimal set serves all
	// six classes, and the experience table has one row per level.
	files.SetAll(test::ClassTableMembers(std::vector<test::ClassFiles>(6, test::MinimalClassFiles()), "Level\tExperience\n1\t0\n2\t100\n3\t300\n"));
	LoadClassData();
	Player &hero = *LocalPlayer();
	const uint8_t previousLevel = hero._pLevel;
	const int maximum = GetMaximumCharacterLevel();
	ASSERT_EQ(maximum, 3);
	for (const int level : { 1, maximum }) {
		hero._pLevel = static_cast<uint8_t>(level);
		HoverInfoText = {};
		// Neither of the two expected colours, so the check fails if the call leaves the colour as
		// it was.
		HoverInfoText.colour = UiFlags::ColorRed;
		ASSERT_TRUE(ShowExperienceBarInfo()) << "the pointer is over the bar";
		EXPECT_EQ(HoverInfoText.colour, level < maximum ? UiFlags::ColorWhite : UiFlags::ColorWhitegold) << "level " << level;
	}
	HoverInfoText = {};
	hero._pLevel = previousLevel;
	OptionsInstance().Gameplay.experienceBar.SetValue(shown);
}

TEST_F(SpellPanelsTest, BookIconsShowUnusableAndTownOnlySpellsAsUnavailable)
{
	test::InMemoryDataFiles files;
	files.SetAll(test::ClassTableMembers(std::vector<test::ClassFiles>(6, test::MinimalClassFiles()), "Level\tExperience\n1\t0\n"));
	LoadClassData();
	// The spell table is global, so a copy is kept and put back at the end.
	const std::vector<SpellData> saved = SpellDataTable;
	SpellDataTable.assign(40, SpellData {});
	// The two spells differ in the town flag alone, which is what separates them once the level
	// becomes town.
	SpellDataTable[static_cast<size_t>(SpellID::Firebolt)].flags = 0;
	SpellDataTable[static_cast<size_t>(SpellID::Healing)].flags = SpellFlagAllowedInTown;
	Player &player = PlayerTable[0];
	player._pClass = 0;
	player._pMana = player._pMaxMana = 64 * 100;
	// Spells 1 to 3 are learnt, but 3 has level 0; spell 4 comes from an item and not from the
	// book. Each takes a different way through the choice of icon.
	player._pBookSpells = SpellBit(1) | SpellBit(2) | SpellBit(3);
	player._pSpellLevels[1] = 1;
	player._pSpellLevels[2] = 1;
	player._pSpellLevels[3] = 0;
	player._pItemSpells = SpellBit(4);

	// The second argument asks whether the spell's usability counts. With false, spell 1 keeps its
	// source in town; with true it turns to Unavailable.
	EXPECT_EQ(GetSpellBookIconType(1, true), SpellSource::Spell);
	EXPECT_EQ(GetSpellBookIconType(3, true), SpellSource::Unavailable) << "a learnt spell of level 0";
	EXPECT_EQ(GetSpellBookIconType(4, false), SpellSource::Staff);
	CurrentLevelType = DTYPE_TOWN;
	EXPECT_EQ(GetSpellBookIconType(1, true), SpellSource::Unavailable) << "not allowed in town";
	EXPECT_EQ(GetSpellBookIconType(1, false), SpellSource::Spell) << "its level and mana lines still show";
	EXPECT_EQ(GetSpellBookIconType(2, true), SpellSource::Spell);
	SpellDataTable = saved;
}

/// A plain portrait frame: bar backgrounds in 250 above and below a 48 x 48 square of 190.
void UsePlainPortraitFrame()
{
	// 62 rows are 7 of bar background, 48 of portrait and 7 of bar background again, so the lower
	// bar starts at row 55.
	SdlSurfaceUniquePtr art = Filled(48, 62, 190);
	for (int y : { 0, 1, 2, 3, 4, 5, 6, 55, 56, 57, 58, 59, 60, 61 })
		std::memset(static_cast<uint8_t *>(art->pixels) + y * art->pitch, 250, 48);
	PartyPortraitFrame = EncodeSurfaceAsClx(Surface(art.get()), 1, std::nullopt);
}

TEST_F(SpellPanelsTest, APortraitShowsThePlayersCurrentPose)
{
	MultiplayerFlag = true;
	UsePlainPortraitFrame();
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player._pFriendlyMode = true;
		player._pMaxHP = player._pHitPoints = 64 * 40;
	}
	// Leaves player 1 as the one other friendly player, so its portrait is the first and stands at
	// the panel's top.
	for (size_t i = 2; i < PlayerTable.size(); ++i)
		PlayerTable[i]._pFriendlyMode = false;
	// Four poses of 200 x 200 pixels, pose k in colour 60 + k, each covering the whole window.
	SdlSurfaceUniquePtr poses = Filled(200, 800, 0);
	// The division gives the pose of a row: row 450 is in pose 2 and gets colour 62.
	for (int y = 0; y < 800; ++y)
		std::memset(static_cast<uint8_t *>(poses->pixels) + y * poses->pitch, 60 + y / 200, 200);
	const OwnedClxSpriteList sheet = EncodeSurfaceAsClx(Surface(poses.get()), 4, std::nullopt);
	Player &other = PlayerTable[1];
	other._pAnimInfo.sprites = sheet.list();
	other._pAnimInfo.frameCount = 4;
	other._pAnimInfo.frame = 2;
	other._pAnimInfo.spreadFrames = 0;
	// The portrait's picture starts at (11, 18); 21 pixels further on each axis is well inside it.
	const Point centre { 11 + 21, 18 + 21 };
	SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
	DrawPartyPanel(Surface(screen.get()));
	EXPECT_EQ(PixelAt(screen, centre.x, centre.y), 62) << "the animation's current frame, not its first";

	// A preview frame set for the player is what the world shows of it, and so does the portrait.
	SdlSurfaceUniquePtr preview = Filled(200, 200, 77);
	const OwnedClxSpriteList previewList = EncodeSurfaceAsClx(Surface(preview.get()), 1, std::nullopt);
	other._pPreviewFrame = previewList[0];
	DrawPartyPanel(Surface(screen.get()));
	EXPECT_EQ(PixelAt(screen, centre.x, centre.y), 77);
	// The player table outlives this test, while the sprites belong to its local lists, so both
	// the preview and the animation are cleared before those lists go.
	other._pPreviewFrame.reset();
	other._pAnimInfo = {};
}

TEST_F(SpellPanelsTest, PartyPortraitsShowTheOtherFriendlyPlayersBars)
{
	MultiplayerFlag = true;
	UsePlainPortraitFrame();
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player._pFriendlyMode = true;
		player._pMaxHP = 64 * 40;
		player._pMaxMana = 64 * 10;
	}
	// The bars are 48 pixels wide and filled in proportion: 20 of 40 life gives 48 * 20 / 40 = 24
	// pixels, and so does 5 of 10 mana.
	PlayerTable[1]._pHitPoints = 64 * 40;
	PlayerTable[1]._pMana = 64 * 5;
	PlayerTable[2]._pHitPoints = 64 * 20;
	PlayerTable[2]._pMana = 0;
	PlayerTable[3]._pFriendlyMode = false;
	// Away from all portraits, so that the pointer is over none of them.
	MousePosition = { 0, 0 };

	SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
	DrawPartyPanel(Surface(screen.get()));
	// Player 1 first at (8, 8): full life 48, half mana 24.
	EXPECT_EQ(CountInRow(screen, 8, 8, 56, 140), 48);
	// The mana bar starts 55 rows below the portrait's top, as in the plain frame.
	EXPECT_EQ(CountInRow(screen, 8 + 55, 8, 56, 131), 24);
	// Player 2 below it: half life, no mana.
	EXPECT_EQ(CountInRow(screen, 8 + 82, 8, 56, 140), 24);
	EXPECT_EQ(CountInRow(screen, 8 + 82 + 55, 8, 56, 131), 0);
	// Neither the local player nor the unfriendly player 3 has a portrait.
	EXPECT_EQ(PixelAt(screen, 8, 8 + 2 * 82), Backdrop);
	// Indexed by player and not by place in the panel. The rectangle starts 3 pixels right of and
	// 10 below the frame's corner at (8, 8), and the next one lies 82 lower.
	EXPECT_EQ(PortraitHitRects[1].x, 11);
	EXPECT_EQ(PortraitHitRects[1].y, 18);
	EXPECT_EQ(PortraitHitRects[2].y, 18 + 82);

	// The automap lowers the panel by 60.
	OpenPanels.automap = true;
	SdlSurfaceUniquePtr lowered = Filled(640, 480, Backdrop);
	DrawPartyPanel(Surface(lowered.get()));
	EXPECT_EQ(PixelAt(lowered, 8, 8), Backdrop);
	// 8 + 60 = 68, with the bar still at its full width.
	EXPECT_EQ(CountInRow(lowered, 68, 8, 56, 140), 48);
	OpenPanels.automap = false;

	// The character panel hides it.
	OpenPanels.CharacterPanelOpen = true;
	SdlSurfaceUniquePtr hidden = Filled(640, 480, Backdrop);
	DrawPartyPanel(Surface(hidden.get()));
	EXPECT_EQ(PixelAt(hidden, 8, 8), Backdrop);
	OpenPanels.CharacterPanelOpen = false;

	// A mana shield turns the life bar's colour.
	PlayerTable[1]._pManaShield = true;
	SdlSurfaceUniquePtr shielded = Filled(640, 480, Backdrop);
	DrawPartyPanel(Surface(shielded.get()));
	// The bar keeps its length of 48 and changes from colour 140 to 149.
	EXPECT_EQ(CountInRow(shielded, 8, 8, 56, 149), 48);
}

TEST_F(SpellPanelsTest, AClickOnAPortraitInspectsThatPlayer)
{
	MultiplayerFlag = true;
	UsePlainPortraitFrame();
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player._pMaxHP = player._pHitPoints = 64;
	}
	SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
	// Drawing records the portraits' rectangles, which the click is then tested against, so it has
	// to come first.
	DrawPartyPanel(Surface(screen.get()));

	MousePosition = { 20, 30 };
	ASSERT_TRUE(HandlePartyPortraitClick());
	// The click just notes the player. The next draw inspects it, opens the character panel and
	// the inventory, and sets the note back to -1.
	EXPECT_EQ(ClickedPortrait, 1);
	EXPECT_TRUE(PortraitClickTaken);
	DrawPartyPanel(Surface(screen.get()));
	EXPECT_EQ(InspectedPlayer(), &PlayerTable[1]);
	EXPECT_TRUE(OpenPanels.CharacterPanelOpen);
	EXPECT_TRUE(OpenPanels.InventoryOpen);
	EXPECT_EQ(ClickedPortrait, -1);

	// The local player's rectangle is never drawn, so a click there does nothing.
	OpenPanels = {};
	SetInspectedPlayer(nullptr);
	// An empty rectangle, as for a player whose portrait was not drawn.
	PortraitHitRects[0] = {};
	MousePosition = { 600, 400 };
	EXPECT_FALSE(HandlePartyPortraitClick());
}

/// A list of solid frames of one size, colours first, first + 1, ...
std::vector<uint8_t> SolidFrames(unsigned width, unsigned height, int frames, uint8_t first)
{
	std::vector<std::vector<uint8_t>> encoded;
	for (int i = 0; i < frames; ++i) {
		// Frame i has the one colour first + i, so a pixel read from the screen tells which frame
		// was drawn: with first = 70, colour 73 is frame 3. The sum is cut to a byte, so first +
		// frames - 1 should not pass 255.
		clx_fixture::Image image { width, height, std::vector<uint8_t>(width * height, static_cast<uint8_t>(first + i)) };
		encoded.push_back(clx_fixture::EncodeFrame(image, std::nullopt));
	}
	return clx_fixture::MakeList(encoded);
}

/// Art files in "data" of a folder searched before the archives, for the life of the object.
class LooseArt {
public:
	LooseArt()
	{
		// A writable array, because mkdtemp replaces the X characters in place with the name it
		// made.
		char pattern[] = "/tmp/panel_art_XXXXXX";
		if (mkdtemp(pattern) == nullptr)
			throw std::runtime_error("no temporary folder");
		folder_ = pattern;
		std::filesystem::create_directories(folder_ + "/data");
		// The earlier search folders are kept and replaced, not added to, so that during the
		// object's life the test folder is the one override.
		previous_ = OverrideFolders;
		OverrideFolders = { folder_ + "/" };
	}
	~LooseArt()
	{
		// The search path is put back before the folder is deleted, so it does not point to a
		// folder that is gone.
		OverrideFolders = previous_;
		std::filesystem::remove_all(folder_);
	}
	// A copy would delete the same folder and restore the search path a second time.
	LooseArt(const LooseArt &) = delete;
	LooseArt &operator=(const LooseArt &) = delete;
	void Write(const std::string &name, std::string_view bytes) const
	{
		// The stream is a temporary that closes at the end of the statement, so the file is
		// complete before a loader opens it.
		std::ofstream(folder_ + "/data/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	}
	void Write(const std::string &name, const std::vector<uint8_t> &bytes) const
	{
		Write(name, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
	}

private:
	std::string folder_;
	std::vector<std::string> previous_;
};

TEST_F(SpellPanelsTest, TheReadiedSpellIsFramedOnlyInTheLocalPlayersOwnBook)
{
	const LooseArt art;
	art.Write("spellbk.cel", test::gamedata::CelSprite(320, 352, 1, 20, false));
	art.Write("spellbkb.cel", test::gamedata::CelSprite(76, 29, 4, 30));
	art.Write("spelli2.cel", test::gamedata::CelSprite(37, 38, 52, 40));
	ASSERT_TRUE(LoadSpellBookArt());
	// The control panel's set-up loads the large icons first, which starts the tint table as for skills.
	SetSpellIconTrn(SpellSource::Skill);
	test::InMemoryDataFiles files;
	files.SetAll(test::ClassTableMembers(std::vector<test::ClassFiles>(6, test::MinimalClassFiles()), "Level\tExperience\n1\t0\n"));
	LoadClassData();
	const std::vector<SpellData> saved = SpellDataTable;
	SpellDataTable.assign(40, SpellData {});
	// Both players get the same book and the same readied spell, so whose book is open is the one
	// thing that can change the picture.
	for (Player *player : { &PlayerTable[0], &PlayerTable[1] }) {
		player->_pClass = 0;
		player->_pMana = player->_pMaxMana = 64 * 100;
		player->_pBookSpells = SpellBit(1);
		player->_pSpellLevels[1] = 1;
		player->_pReadySpell = 1;
		player->_pReadySpellType = static_cast<uint8_t>(SpellSource::Spell);
	}
	// Firebolt (1) is slot 1 of page 0: its icon's cell has its bottom-left at (11, 19 + 43 + 36).
	const Rectangle panel = RightPanelRect();
	// The icon cell is 38 rows high, so its top row lies 37 above the bottom one: 19 + 43 + 36 -
	// 37 = 61 below the panel's top.
	const Point iconTopLeft { panel.x + 11, panel.y + 19 + 43 + 36 - 37 };
	const uint8_t border = 0x92;

	SdlSurfaceUniquePtr own = Filled(640, 480, Backdrop);
	DrawSpellBookPage(Surface(own.get()));
	EXPECT_NE(PixelAt(own, panel.x + 100, panel.y + 200), Backdrop) << "the background";
	EXPECT_EQ(PixelAt(own, iconTopLeft.x, iconTopLeft.y), border);
	// The opposite corner of the 37 x 38 cell. Two opposite corners in the border colour show that
	// the frame goes round the whole icon.
	EXPECT_EQ(PixelAt(own, iconTopLeft.x + 36, iconTopLeft.y + 37), border);

	SetInspectedPlayer(&PlayerTable[1]);
	SdlSurfaceUniquePtr inspected = Filled(640, 480, Backdrop);
	DrawSpellBookPage(Surface(inspected.get()));
	EXPECT_NE(PixelAt(inspected, iconTopLeft.x, iconTopLeft.y), border);
	// The middle of the icon is the same in both books, so the missing border is not due to a
	// missing icon.
	EXPECT_EQ(PixelAt(inspected, iconTopLeft.x + 18, iconTopLeft.y + 18), PixelAt(own, iconTopLeft.x + 18, iconTopLeft.y + 18)) << "the same icon";

	SpellDataTable = saved;
	FreeSpellBookArt();
}

TEST_F(SpellPanelsTest, TheNavigatorsRightBoxShowsOnlyItsBottomAndLeftSlots)
{
	const LooseArt art;
	// Frame 60, background 61 and icons 70 to 75: each layer has its own colour, so a single pixel
	// names the layer, and for an icon also its number.
	art.Write("hintbox.clx", SolidFrames(3, 3, 1, 60));
	art.Write("hintboxbackground.clx", SolidFrames(2, 2, 1, 61));
	art.Write("hinticons.clx", SolidFrames(2, 2, 6, 70));
	ASSERT_TRUE(LoadHintBoxArt());

	SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
	DrawControllerHintBoxes(Surface(screen.get()), true, false);
	// The right box's anchor (640 - 143, 352 - 101): left slot icon 2, bottom slot icon 3, top and right
	// empty; each slot's frame at its corner, the background and the icon two pixels right of it.
	const Point right { 497, 251 };
	EXPECT_EQ(PixelAt(screen, right.x, right.y - 14), 60);
	// Three pixels right of the slot's corner is just past the frame, which covers offsets 0 to 2,
	// and on the icon, which covers 2 and 3. Colour 72 is icon 2.
	EXPECT_EQ(PixelAt(screen, right.x + 3, right.y - 14), 72);
	EXPECT_EQ(PixelAt(screen, right.x + 44, right.y + 30), 60);
	EXPECT_EQ(PixelAt(screen, right.x + 47, right.y + 30), 73);
	// An empty slot does not even get its frame, so the backdrop remains at its corner.
	EXPECT_EQ(PixelAt(screen, right.x + 44, right.y - 58), Backdrop);
	EXPECT_EQ(PixelAt(screen, right.x + 88, right.y - 14), Backdrop);
	// The left box has all four: top 5, right 1, bottom 4, left 0.
	const Point left { 16, 251 };
	EXPECT_EQ(PixelAt(screen, left.x + 3, left.y - 14), 70);
	// The slots' corners are 44 pixels apart in both directions, with the same 3 added to reach
	// the icon: 75 at the top is icon 5.
	EXPECT_EQ(PixelAt(screen, left.x + 47, left.y - 58), 75);
	EXPECT_EQ(PixelAt(screen, left.x + 47, left.y + 30), 74);
	EXPECT_EQ(PixelAt(screen, left.x + 91, left.y - 14), 71);

	// Neither modifier held: nothing.
	SdlSurfaceUniquePtr idle = Filled(640, 480, Backdrop);
	DrawControllerHintBoxes(Surface(idle.get()), false, false);
	EXPECT_EQ(PixelAt(idle, right.x, right.y - 14), Backdrop);

	FreeHintBoxArt();
}

TEST(ControllerButtonLabels, BrandedPadsGetTheirGlyphsAndOthersTheShortNames)
{
	struct Case {
		uint8_t layout;
		uint8_t button;
		const char *label;
	};
	// Button 12 gives the word Start on the generic pad and a glyph on the PlayStation one. Button
	// 0 is None even on a branded pad, and the last row, with 4 as its layout, gets the plain
	// short name.
	const Case cases[] = {
		{ GamepadLayoutGeneric, 1, "Ignored" },
		{ GamepadLayoutGeneric, 18, "Unknown" },
		{ GamepadLayoutGeneric, 12, "Start" },
		{ GamepadLayoutPlayStation, 12, "\xEE\x80\x84" },
		{ GamepadLayoutPlayStation, 7, "\xEE\x80\x80" },
		{ GamepadLayoutNintendo, 17, "\xEE\x80\xAE" },
		{ GamepadLayoutXbox, 9, "\xEE\x81\xA9" },
		{ GamepadLayoutXbox, 0, "None" },
		{ 4, 4, "A" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(GetControllerButtonLabel(c.layout, c.button), c.label) << int(c.layout) << " " << int(c.button);
}

TEST_F(SpellPanelsTest, EveryShownMessageGoesToTheChatHistory)
{
	std::strcpy(PlayerTable[1]._pName, "Ilse");
	PlayerTable[1]._pLevel = 7;
	// A message without a sender: its history line has an empty prefix and is white, although the
	// message itself is shown in gold.
	AddPlayerMessageTimed("The gate opens.", UiFlags::ColorGold);
	AddPlayerChatMessage(PlayerTable[1], "hello");
	const auto &lines = ChatLogLines();
	// Stops the test on a wrong count, since the lines below index the history directly.
	ASSERT_EQ(lines.size(), 2U);
	EXPECT_EQ(lines[0].text, "The gate opens.");
	EXPECT_EQ(lines[0].prefix, "");
	EXPECT_EQ(lines[0].colour, UiFlags::ColorWhite);
	EXPECT_EQ(lines[1].text, "hello");
	// The sender's name and level are kept apart from the text, so the text stays exactly as it
	// was typed.
	EXPECT_EQ(lines[1].prefix, "Ilse (lvl 7): ");
	// Not strictly less, because both messages can be added at the same clock reading.
	EXPECT_LE(lines[0].time, lines[1].time);
}

} // namespace
} // namespace morvellian
