/*
 * Checks the records that a host program reads from the core: game, hero and interface status,
 * audio levels, the info text and the screen rectangles of entities. A test writes the global game
 * state directly, asks for a record again and compares it. The tests that start a scripted game
 * run in a fresh process, since their state would otherwise reach the test that expects no game at
 * all. Some calls fill a record of the caller; others return a pointer, and the tests copy the
 * record behind it when they need its old values later.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "stash/stash.hpp"
#include "view/view_geometry.hpp"
#include "fresh_process.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sound_events.hpp"
#include "host_interface/status_records.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "loadsave/save_services.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "scripted_game.hpp"
#include "sound/music.hpp"

namespace morvellian {
namespace {

using scripted_game::Game;

// The percentage is linear from -1600 to 0, (value + 1600) / 16 without the fraction, and is
// limited at both ends: -400 gives 75. The gain is 10 to the power value / 2000, limited to 1
// above 0. At -1600 it drops straight to 0, although one step higher, at -1599, it is still about
// 0.16 while the percentage already reads 0.
TEST(StatusRecords, VolumePercentAndGain)
{
	const struct {
		int32_t value;
		int32_t percent;
		float gain;
	} cases[] = {
		{ -1600, 0, 0 },
		{ -2000, 0, 0 },
		{ -800, 50, std::pow(10.0F, -0.4F) },
		{ -400, 75, std::pow(10.0F, -0.2F) },
		{ 0, 100, 1 },
		{ 300, 100, 1 },
		{ -1599, 0, std::pow(10.0F, -1599.0F / 2000) },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(VolumePercent(c.value), c.percent) << c.value;
		EXPECT_FLOAT_EQ(DecibelToGain(c.value), c.gain) << c.value;
	}
}

TEST(StatusRecords, TownerKindsOfStores)
{
	// Several screens of one towner share a kind, and a number without a towner gives -1,
	// including 9 and 19 inside the range in use.
	const std::pair<uint8_t, int8_t> cases[] = { { 0, -1 }, { 1, 0 }, { 18, 0 }, { 14, 1 }, { 16, 1 }, { 21, 3 }, { 26, 3 }, { 15, 4 },
		{ 20, 4 }, { 22, 5 }, { 5, 6 }, { 8, 6 }, { 23, 7 }, { 12, 8 }, { 13, 8 }, { 9, -1 }, { 19, -1 }, { 255, -1 } };
	for (const auto &[store, towner] : cases)
		EXPECT_EQ(TownerKindOfStore(store), towner) << int { store };
}

TEST(StatusRecords, BeforeAnyGameTheAnswersAreEmpty)
{
	HostGameStatus status;
	// The fill pattern shows which fields a call writes: the wrong size must leave it in place,
	// while the right size sets the version and clears the flags even though the call returns
	// false.
	std::memset(&status, 0xAB, sizeof(status));
	EXPECT_FALSE(HostGetGameStatus(&status, 15));
	EXPECT_EQ(status.version, 0xABABABABu) << "a wrong size leaves the record untouched";
	EXPECT_FALSE(HostGetGameStatus(nullptr, 16));
	EXPECT_FALSE(HostGetGameStatus(&status, 16)) << "not embedded";
	EXPECT_EQ(status.version, 1u);
	EXPECT_EQ(status.flags, 0u);

	HeroStatus hero;
	std::memset(&hero, 0xAB, sizeof(hero));
	HostGetHeroStatus(&hero);
	EXPECT_EQ(hero.flags, 0u);
	EXPECT_EQ(hero.belt[7].present, 0);

	EXPECT_EQ(HostGetUiStatus()->flags, HostUiFlagFrontEnd);
	EXPECT_EQ(HostGetScreenRects()->inLevel, 0);
	EXPECT_EQ(HostGetScreenRects()->rects, nullptr);
	char text[8] = "xyz";
	EXPECT_EQ(HostGetInfoString(text, sizeof(text)), 0);
	EXPECT_EQ(text[0], '\0');
	EXPECT_EQ(HostGetInfoString(nullptr, 8), 0);
	EXPECT_FALSE(HostToggleRun());
}

Item BeltPotion(uint8_t graphic)
{
	Item item;
	item.type = ItemType::Misc;
	item.miscId = item_misc_id::None;
	item.curs = graphic;
	return item;
}

TEST(StatusRecords, HeroStatusReflectsTheHero)
{
	// Life and mana reach the record in the units the hero stores them in, while gold below 0 is
	// raised to 0. Belt slot 3 is cleared later to show that its old graphic and icon key do not
	// linger in a reused record. The last part clears runGame and lets the host tick once before
	// it expects an empty record.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		Player &hero = *LocalPlayer();
		hero._pHitPoints = 320;
		hero._pMaxHP = 640;
		hero._pMana = 128;
		hero._pMaxMana = 192;
		hero._pLevel = 1;
		hero._pExperience = 77;
		hero._pGold = -5;
		hero._pReadySpell = -1;
		hero._pReadySpellType = SpellTypeInvalid;
		hero._pRunStamina = 180;
		for (int i = 0; i < MaxBeltItems; ++i)
			hero._pBelt[i] = BeltPotion(static_cast<uint8_t>(20 + i));

		HeroStatus status;
		HostGetHeroStatus(&status);
		EXPECT_EQ(status.life, 320);
		EXPECT_EQ(status.maxLife, 640);
		EXPECT_EQ(status.mana, 128);
		EXPECT_EQ(status.maxMana, 192);
		EXPECT_EQ(status.level, 1u);
		EXPECT_EQ(status.experience, 77u);
		EXPECT_EQ(status.levelExperience, 0u);
		EXPECT_EQ(status.gold, 0) << "negative gold shows as 0";
		EXPECT_EQ(status.readySpell, -1);
		EXPECT_EQ(status.readySpellType, 4u);
		EXPECT_EQ(status.stamina, 100u);
		for (int i = 0; i < MaxBeltItems; ++i) {
			EXPECT_EQ(status.belt[i].present, 1) << i;
			EXPECT_EQ(status.belt[i].graphic, 20 + i);
			// The icon key is the graphic plus 12: slot 7 has graphic 27 and key 39.
			EXPECT_EQ(status.belt[i].iconKey, 32 + i);
		}

		const struct {
			bool running;
			uint8_t dungeonLevel;
			int32_t life;
			// Bit 1 is set in a game, 4 means running and 2 dead, so 5 is 1 + 4 and 3 is 1 + 2.
			// Dead needs both no life and a dungeon level other than 0.
			uint32_t flags;
		} flagCases[] = {
			{ false, 0, 320, 1 },
			{ true, 0, 320, 5 },
			{ false, 3, 0, 3 },
			{ false, 0, 0, 1 }, // no one dies in town
		};
		for (const auto &c : flagCases) {
			hero._pRunning = c.running;
			hero.plrlevel = c.dungeonLevel;
			hero._pHitPoints = c.life;
			HostGetHeroStatus(&status);
			EXPECT_EQ(status.flags, c.flags) << c.running << " " << int { c.dungeonLevel } << " " << c.life;
		}

		hero._pBelt[3].clear();
		HostGetHeroStatus(&status);
		EXPECT_EQ(status.belt[3].present, 0);
		EXPECT_EQ(status.belt[3].iconKey, 0) << "an empty slot is all zero";

		GameLoop.runGame = false;
		host.Tick();
		HostGetHeroStatus(&status);
		EXPECT_EQ(status.life, 0) << "outside a level";
		EXPECT_EQ(status.belt[0].present, 0);
	});
}

TEST(StatusRecords, UiStatusFlagsAndRevision)
{
	// NotEnoughGold has no towner of its own, so the kind comes from the return screen, where
	// TavernMenu gives 3. The hero is put on level 2 before the dead check, because no life in
	// town does not count as dead. During a level change or transition NotPlayable replaces the
	// other flags: the inventory is still open, yet its bit is gone.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		const HostUiStatus first = *HostGetUiStatus();
		EXPECT_EQ(first.flags, 0u);
		EXPECT_EQ(first.townerKind, -1);
		EXPECT_EQ(HostGetUiStatus()->revision, first.revision) << "nothing changed";

		OpenPanels.InventoryOpen = true;
		EXPECT_EQ(HostGetUiStatus()->flags, HostUiFlagInventory);
		EXPECT_EQ(HostGetUiStatus()->revision, first.revision + 1) << "opening the inventory counts once";

		const struct {
			bool *flag;
			uint32_t bit;
		} panels[] = {
			{ &OpenPanels.CharacterPanelOpen, HostUiFlagCharacter },
			{ &OpenPanels.SpellBookOpen, HostUiFlagSpellbook },
			{ &OpenPanels.questLog, HostUiFlagQuestLog },
			{ &OpenPanels.automap, HostUiFlagAutomap },
			{ &OpenPanels.questText, HostUiFlagQuestText },
			{ &OpenPanels.ChatHistoryOpen, HostUiFlagChatLog },
			{ &Game().menuOpen, HostUiFlagGameMenu },
			{ &Game().paused, HostUiFlagPaused },
		};
		for (const auto &panel : panels) {
			*panel.flag = true;
			// The inventory is still open from above, so its bit is expected beside that of the
			// panel.
			EXPECT_EQ(HostGetUiStatus()->flags, HostUiFlagInventory | panel.bit) << panel.bit;
			*panel.flag = false;
		}

		QueueGameMessageText("Saved", 60000);
		EXPECT_EQ(HostGetUiStatus()->flags & HostUiFlagMessage, HostUiFlagMessage);
		ClearGameMessages();

		// A store screen, its towner, and the towner of the screen that led to it.
		Store.activeScreen = StoreScreen::HealerMenu;
		const HostUiStatus store = *HostGetUiStatus();
		EXPECT_EQ(store.flags & HostUiFlagStore, HostUiFlagStore);
		EXPECT_EQ(store.storeId, 14);
		EXPECT_EQ(store.townerKind, 1);
		Store.activeScreen = StoreScreen::NotEnoughGold;
		Store.returnScreen = StoreScreen::TavernMenu;
		EXPECT_EQ(HostGetUiStatus()->townerKind, 3);
		Store = {};
		Stash.gold = 0;

		Player &hero = *LocalPlayer();
		hero.plrlevel = 2;
		hero._pHitPoints = 0;
		EXPECT_EQ(HostGetUiStatus()->flags & HostUiFlagDead, HostUiFlagDead);
		hero._pHitPoints = 640;

		hero._pChangingLevel = true;
		EXPECT_EQ(HostGetUiStatus()->flags, HostUiFlagNotPlayable);
		hero._pChangingLevel = false;
		// The level is in place, but its transition still shows the loading screen's palette and fade.
		Game().levelTransition = true;
		EXPECT_EQ(HostGetUiStatus()->flags, HostUiFlagNotPlayable);
		Game().levelTransition = false;
		GameLoop.runGame = false;
		EXPECT_EQ(HostGetUiStatus()->flags, HostUiFlagFrontEnd);
	});
}

TEST(StatusRecords, GameStatusAudioLevelsAndTheRunToggle)
{
	// The order of the steps matters. The redraw mark is cleared just before the run toggle, so a
	// pending redraw afterwards comes from the toggle. MusicOn is switched off for the revision
	// check and stays off, which is why the last flags hold SoundOn but not MusicOn. Moving the
	// cue volume from -400 to -401 barely alters the gain and still counts as a change. In
	// multiplayer the refused toggle must also leave the hero walking.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		Options &options = OptionsInstance();
		options.Audio.musicVolume.SetValue(-1600);
		options.Audio.soundVolume.SetValue(-800);
		GetItemServices().ChangeCursor(CursorHand);
		GetSaveServices().SavedGameAvailable = true;
		Game().menuOpen = true;

		HostGameStatus status;
		EXPECT_TRUE(HostGetGameStatus(&status, sizeof(status)));
		EXPECT_EQ(status.version, 1u);
		EXPECT_EQ(status.musicVolume, 0);
		EXPECT_EQ(status.soundVolume, 50);
		const uint32_t single = HostGameFlagLevel | HostGameFlagMenuOpen | HostGameFlagCanSave | HostGameFlagCanLoad | HostGameFlagRunEnabled
		    | HostGameFlagRunAllowed | HostGameFlagMusicOn | HostGameFlagSoundOn | HostGameFlagCathedralPortal;
		EXPECT_EQ(status.flags, single);

		GetItemServices().ChangeCursor(12 + 40);
		HostGetGameStatus(&status, sizeof(status));
		EXPECT_EQ(status.flags & HostGameFlagCanSave, 0u) << "an item on the cursor";
		GetItemServices().ChangeCursor(CursorHand);

		LocalPlayer()->_pMode = PlayerModeDeath;
		HostGetGameStatus(&status, sizeof(status));
		EXPECT_EQ(status.flags & HostGameFlagCanSave, 0u) << "in the death mode";
		LocalPlayer()->_pMode = PlayerModeStand;

		MultiplayerFlag = true;
		HostGetGameStatus(&status, sizeof(status));
		EXPECT_EQ(status.flags & (HostGameFlagCanSave | HostGameFlagCanLoad | HostGameFlagRunAllowed), 0u);
		EXPECT_EQ(status.flags & HostGameFlagMultiplayer, HostGameFlagMultiplayer);
		EXPECT_FALSE(HostToggleRun()) << "no run toggle in multiplayer";
		EXPECT_FALSE(LocalPlayer()->_pRunning);
		MultiplayerFlag = false;

		GetMenuServices().MarkRedrawComplete();
		EXPECT_TRUE(HostToggleRun());
		EXPECT_TRUE(LocalPlayer()->_pRunning);
		EXPECT_TRUE(GetMenuServices().IsFullRedrawPending());
		HostGetGameStatus(&status, sizeof(status));
		EXPECT_EQ(status.flags & HostGameFlagRunning, HostGameFlagRunning);
		options.Gameplay.enableRun.SetValue(false);
		EXPECT_FALSE(HostToggleRun());
		options.Gameplay.enableRun.SetValue(true);

		// Audio gains; the revision counts only changes.
		const AudioLevels audio = *HostGetAudioLevels();
		EXPECT_FLOAT_EQ(audio.musicGain, 0);
		EXPECT_FLOAT_EQ(audio.soundGain, std::pow(10.0F, -0.4F));
		EXPECT_FLOAT_EQ(audio.cueGain, std::pow(10.0F, -0.2F));
		EXPECT_EQ(audio.musicOn, 1);
		EXPECT_EQ(audio.soundOn, 1);
		EXPECT_EQ(HostGetAudioLevels()->revision, audio.revision);
		MusicOn = false;
		EXPECT_EQ(HostGetAudioLevels()->musicOn, 0);
		EXPECT_EQ(HostGetAudioLevels()->revision, audio.revision + 1);
		options.Audio.audioCuesVolume.SetValue(-401);
		EXPECT_EQ(HostGetAudioLevels()->revision, audio.revision + 2);

		// Outside a level only the option bits remain.
		GameLoop.runGame = false;
		host.Tick();
		EXPECT_TRUE(HostGetGameStatus(&status, sizeof(status)));
		EXPECT_EQ(status.flags, HostGameFlagRunEnabled | HostGameFlagSoundOn);
	});
}

TEST(StatusRecords, InfoTextAndTheClassicHud)
{
	// The accented letter takes two bytes. Capacity 5 leaves 4 for text, which would end after the
	// first byte of that letter, so the text stops after Caf. The colour is returned however short
	// the buffer is. For the HUD, the redraw mark is cleared before both hiding calls, so the flag
	// afterwards shows whether that call asked for a redraw; the second one does not.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		HoverInfoText.text = "Caf\xC3\xA9 door";
		HoverInfoText.colour = UiFlags::ColorBlue;
		char text[32];
		EXPECT_EQ(HostGetInfoString(text, 1), static_cast<int32_t>(UiFlags::ColorBlue));
		EXPECT_EQ(text[0], '\0') << "capacity 1: only the NUL";
		EXPECT_EQ(HostGetInfoString(text, 5), static_cast<int32_t>(UiFlags::ColorBlue));
		EXPECT_STREQ(text, "Caf") << "never half a character";
		HostGetInfoString(text, sizeof(text));
		EXPECT_STREQ(text, "Caf\xC3\xA9 door");

		GetMenuServices().MarkRedrawComplete();
		HostSetClassicHudVisible(0);
		EXPECT_TRUE(ClassicHudHidden);
		EXPECT_TRUE(GetMenuServices().IsFullRedrawPending());
		GetMenuServices().MarkRedrawComplete();
		HostSetClassicHudVisible(0);
		EXPECT_FALSE(GetMenuServices().IsFullRedrawPending()) << "no change, no redraw";
		HostSetClassicHudVisible(1);
		EXPECT_FALSE(ClassicHudHidden);
	});
}

// Ten bytes with a size and no pixel data, enough where a sprite's width and height are read but
// nothing is drawn.
std::vector<uint8_t> SpriteFrame(uint16_t width, uint16_t height)
{
	std::vector<uint8_t> frame(10, 0);
	frame[0] = 10;
	// Width and height are stored low byte first: 300 would become 44 and 1, as 1 * 256 + 44.
	frame[2] = static_cast<uint8_t>(width);
	frame[3] = static_cast<uint8_t>(width >> 8);
	frame[4] = static_cast<uint8_t>(height);
	frame[5] = static_cast<uint8_t>(height >> 8);
	return frame;
}

TEST(StatusRecords, ScreenRectanglesFollowTheClassicView)
{
	// The sprites are listed in another order than the entities, so a match has to go by id. From
	// the hero's tile centre (10.5, 20.5) to the monster at (12.5, 20.5) is 2 * 32 = 64 pixels
	// right and 2 * 16 = 32 down. The 64-wide sprite is centred on that point, starting 32 to its
	// left, and its lower edge lies 16 below it, so the top is at sy + 16 - 80. The count is
	// asserted before rects[0] is read, as that entry must exist.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		const HostScreenRects &empty = *HostGetScreenRects();
		EXPECT_EQ(empty.inLevel, 1);
		EXPECT_EQ(empty.rects, nullptr);

		// One tile step in x is 32 pixels right and 16 down, one in y 32 left and 16 down.
		const std::vector<uint8_t> frame = SpriteFrame(64, 80);
		HostEntity monster {};
		monster.id = (1U << 24) | 5;
		monster.kind = 1;
		monster.x = 12.5F;
		monster.z = 20.5F;
		HostEntity hidden = monster;
		hidden.id = (1U << 24) | 6;
		hidden.flags = HostEntityFlagHidden;
		HostEntity corpse = monster;
		corpse.id = (6U << 24) | 1;
		corpse.kind = 6;
		const HostEntity entities[] = { monster, hidden, corpse };
		const HostSpriteRef sprites[] = {
			{ hidden.id, 0, frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr },
			{ monster.id, 0, frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr },
			{ corpse.id, 0, frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr },
			{ 77, 0, frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr },
		};
		const HostScreenRects &rects = BuildScreenRectsFrom(entities, sprites);
		EXPECT_FLOAT_EQ(rects.viewScale, 1);
		EXPECT_FLOAT_EQ(rects.ax, 32);
		EXPECT_FLOAT_EQ(rects.bx, -32);
		EXPECT_FLOAT_EQ(rects.ay, 16);
		EXPECT_FLOAT_EQ(rects.by, 16);
		EXPECT_EQ(rects.width, 640u);
		EXPECT_EQ(rects.height, 480u);
		// The hero's tile centre lies where its tile's screen position puts it.
		const Point heroTile = GetScreenPositionOfTile({ 10, 20 });
		EXPECT_FLOAT_EQ(rects.ax * 10.5F + rects.bx * 20.5F + rects.cx, static_cast<float>(heroTile.x + 32));
		EXPECT_FLOAT_EQ(rects.ay * 10.5F + rects.by * 20.5F + rects.cy, static_cast<float>(heroTile.y - 16));

		ASSERT_EQ(rects.rectCount, 1u) << "hidden entities, corpses and sprites without an entity are left out";
		const ScreenRect &r = rects.rects[0];
		EXPECT_EQ(r.id, monster.id);
		const float sx = static_cast<float>(heroTile.x + 32 + 64); // two tiles further in x
		const float sy = static_cast<float>(heroTile.y - 16 + 32);
		EXPECT_FLOAT_EQ(r.screenX, sx);
		EXPECT_FLOAT_EQ(r.screenY, sy);
		EXPECT_EQ(r.x, static_cast<int32_t>(sx) - 32);
		EXPECT_EQ(r.y, static_cast<int32_t>(sy) + 16 - 80);
		EXPECT_EQ(r.width, 64);
		EXPECT_EQ(r.height, 80);
	});
}

} // namespace
} // namespace morvellian
