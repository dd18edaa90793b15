// The talking quest monsters' dialogues as scripted sequences, the final boss's fall, the closing videos,
// the talking uniques and the monster information lines.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "engine/lifecycle.hpp"
#include "game/hover_info.hpp"
#include "towners/towners.hpp"
#include "levels/triggers.hpp"
#include "levels/level_services.hpp"
#include "floor/floor_items.hpp"
#include "items/item_services.hpp"
#include "item_generation/item_info.hpp"
#include "levels/level_grids.hpp"
#include "monster_ai_test_support.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_talk.hpp"
#include "monsters/vhorak_ending.hpp"
#include "network/loopback.hpp"
#include "network/network.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "sound/music.hpp"
#include "sound/sound_video_services.hpp"
#include "world/item_creation_services.hpp"
#include "world/text_data.hpp"

namespace morvellian {
namespace {

using test::MonsterAiTest;

class TalkerTest : public MonsterAiTest {
protected:
	void SetUp() override
	{
		// The base goes first because it builds the world the hero stands in. With the flags
		// zeroed no tile is visible, so each talker counts as unseen until a test says otherwise.
		MonsterAiTest::SetUp();
		MoveHero({ 30, 30 });
		std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
	}
	void TearDown() override
	{
		SetPieceArea = {};
		MonsterAiTest::TearDown();
	}
	static void SetSeen(const Monster &monster, bool seen)
	{
		uint8_t &flags = DungeonFlagMap[monster.position.tile.x][monster.position.tile.y];
		// Changes the visible bit alone and keeps the tile's other flags.
		flags = seen ? static_cast<uint8_t>(flags | TileVisible) : static_cast<uint8_t>(flags & ~TileVisible);
	}
	/// One think from the standing pose.
	static void Think(Monster &monster, void (*routine)(Monster &))
	{
		// A routine may leave the monster in its talk pose or walking, and that would decide the
		// next think, so each one starts from standing.
		monster.mode = MonsterMode::Stand;
		routine(monster);
	}
	// Spawns a talker that is waiting to be spoken to and not yet alert. The alert value starts at
	// 0 so that a later 255 can only come from the end of the dialogue.
	Monster &Talker(Point tile, MonsterAiId ai, int16_t text)
	{
		Monster &monster = Spawn(tile, ai);
		monster.talkText = text;
		monster.goal = MonsterGoal::Inquiring;
		monster.alertTicks = 0;
		return monster;
	}
	static int QuestCommands() { return static_cast<int>(Sent(CmdQuest).size()); }
};

TEST_F(TalkerTest, VodirevsTextsAdvanceOnlyWhileUnseenAndTheLastEndsWhenItsSoundHasPlayed)
{
	Monster &vodirev = Talker({ 50, 50 }, MonsterAiId::Vodirev, 144);
	// Each unseen think moves the text on by one and leaves him talking. The quest progress jumps
	// from 1 to 3 because 2 belongs to the reward he drops when the hero talks to him.
	const struct {
		bool seen;
		int16_t text;
		uint8_t progress;
		MonsterGoal goal;
	} steps[] = {
		{ true, 144, 0, MonsterGoal::Inquiring }, // seen: the first text waits
		{ false, 145, 1, MonsterGoal::Talking },
		{ false, 146, 3, MonsterGoal::Talking },
		{ false, 147, 4, MonsterGoal::Talking },
	};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.text);
		SetSeen(vodirev, step.seen);
		// Advancing leaves the goal at talking, so it is set back to inquiring or the next think
		// would not advance the text.
		vodirev.goal = MonsterGoal::Inquiring;
		Think(vodirev, VodirevAi);
		EXPECT_EQ(vodirev.talkText, step.text);
		EXPECT_EQ(Quests[Q_GARBUD].progress1, step.progress);
		EXPECT_EQ(vodirev.goal, step.goal);
	}
	// One quest command for each of the three advances; the seen step changes nothing and sends
	// nothing.
	EXPECT_EQ(QuestCommands(), 3);

	// The last text: while its sound plays he waits, then he turns on the hero.
	SetSeen(vodirev, true);
	vodirev.goal = MonsterGoal::Inquiring;
	// Sound 791 belongs to text 147. As long as it plays the text and the quest stay as they are,
	// and the first think after it ends clears the text, alerts him fully and sets progress 5.
	services.playing.insert(791);
	Think(vodirev, VodirevAi);
	EXPECT_EQ(vodirev.talkText, 147);
	services.playing.clear();
	Think(vodirev, VodirevAi);
	EXPECT_EQ(vodirev.talkText, -1);
	EXPECT_EQ(vodirev.alertTicks, 255);
	EXPECT_EQ(Quests[Q_GARBUD].progress1, 5);
}

TEST_F(TalkerTest, DezozidovChangesTheBannerRoomOnceHisLastWordHasSounded)
{
	SetPieceArea = { 10, 12, 6, 4 };
	Monster &dezozidov = Talker({ 50, 50 }, MonsterAiId::Dezozidov, 20);
	SetSeen(dezozidov, false);
	Think(dezozidov, DezozidovAi);
	EXPECT_EQ(dezozidov.talkText, 21);
	EXPECT_EQ(dezozidov.goal, MonsterGoal::Talking);
	// Progress 3 means the banner matter is already closed, so his text ends but the room must not
	// be changed a second time.
	Quests[Q_LTBANNER].progress1 = 3;
	Think(dezozidov, DezozidovAi);
	EXPECT_EQ(dezozidov.talkText, -1) << "the banner was handed in elsewhere";
	EXPECT_TRUE(services.mapChanges.empty());

	Quests[Q_LTBANNER].progress1 = 2;
	// A second monster takes over because the first has lost its text for good. It starts directly
	// at the last text, 22, with its sound still playing.
	Monster &speaking = Talker({ 54, 50 }, MonsterAiId::Dezozidov, 22);
	SetSeen(speaking, true);
	services.playing.insert(799);
	Think(speaking, DezozidovAi);
	EXPECT_TRUE(services.mapChanges.empty());
	services.playing.clear();
	Think(speaking, DezozidovAi);
	// The changed area runs from the set piece's corner to one past its size: 10 + 6 + 1 = 17 and
	// 12 + 4 + 1 = 17. Vision is refreshed once afterwards, as the walls in it have changed.
	const std::vector<test::RecordingMonsterServices::MapChange> expected { { 10, 12, 17, 17, false } };
	EXPECT_EQ(services.mapChanges, expected);
	EXPECT_EQ(services.visionRefreshes, 1);
	EXPECT_EQ(Quests[Q_LTBANNER].progress1, 3);
	EXPECT_EQ(speaking.alertTicks, 255);
	EXPECT_EQ(speaking.goal, MonsterGoal::Normal);
}

TEST_F(TalkerTest, DuveAndZivuravarWalkTheirDialogueAndZivuravarDiesInPeace)
{
	// Nobody is seen yet, so the first think moves the text from 148 to 149. Once he is visible
	// the next think ends the talk.
	Monster &duve = Talker({ 50, 50 }, MonsterAiId::Duve, 148);
	Think(duve, DuveAi);
	EXPECT_EQ(duve.talkText, 149);
	EXPECT_EQ(Quests[Q_DUVE].progress1, 2);
	SetSeen(duve, true);
	duve.goal = MonsterGoal::Inquiring;
	Think(duve, DuveAi);
	EXPECT_EQ(duve.talkText, -1);
	EXPECT_EQ(Quests[Q_DUVE].progress1, 3);
	EXPECT_EQ(duve.goal, MonsterGoal::Normal);

	Monster &zivuravar = Talker({ 60, 60 }, MonsterAiId::Zivuravar, 81);
	Think(zivuravar, ZivuravarAi);
	EXPECT_EQ(zivuravar.talkText, 82);
	EXPECT_EQ(Quests[Q_VEIL].progress2, 1);
	// Jumps to the text the hero's talk sets when the elixir is handed over, without going through
	// that exchange.
	zivuravar.talkText = 83;
	zivuravar.goal = MonsterGoal::Inquiring;
	SetSeen(zivuravar, true);
	// Drops the commands of the earlier steps, so the death command found below was sent by this
	// think.
	GetMultiplayerServices().queuedCommands.clear();
	Think(zivuravar, ZivuravarAi);
	EXPECT_EQ(Quests[Q_VEIL].state, QuestDone);
	EXPECT_EQ(zivuravar.mode, MonsterMode::Death);
	EXPECT_EQ(zivuravar.life, 0);
	// The death has to be announced with the monster's index and tile, or the other players would
	// go on seeing him alive.
	const std::vector<NetCommand> deaths = Sent(CmdMonsterDeath);
	ASSERT_FALSE(deaths.empty());
	EXPECT_EQ(deaths.back().params[0], static_cast<int32_t>(MonsterIndexOf(zivuravar)));
	EXPECT_EQ(deaths.back().x, 60);
}

TEST_F(TalkerTest, TheWarlordTalksThenFights)
{
	Monster &warlord = Talker({ 50, 50 }, MonsterAiId::Warlord, 110);
	SetSeen(warlord, true);
	// While the goal is talking he holds the talk pose and the text stays. Only the inquiring goal
	// lets the end of sound 800 finish the dialogue.
	warlord.goal = MonsterGoal::Talking;
	Think(warlord, WarlordAi);
	EXPECT_EQ(warlord.mode, MonsterMode::Talk);
	warlord.goal = MonsterGoal::Inquiring;
	services.playing.insert(800);
	Think(warlord, WarlordAi);
	EXPECT_EQ(warlord.talkText, 110);
	services.playing.clear();
	Think(warlord, WarlordAi);
	EXPECT_EQ(warlord.talkText, -1);
	EXPECT_EQ(Quests[Q_WARLORD].progress1, 3);
	EXPECT_NE(warlord.mode, MonsterMode::Talk) << "he fights at once (walks or waits)";
}

// Writes down the calls in order, with a suffix for the variant used, so one list comparison
// covers the films, their order, the skip setting and the looping.
struct RecordingVideo : SoundVideoServices {
	void PlayMovieFile(std::string_view path, bool skippable) override { played.push_back(std::string(path) + (skippable ? " skippable" : "")); }
	void PlayInGameMovie(std::string_view path) override { played.push_back(std::string(path) + " in game"); }
	void SetVideoLooping(bool looping) override { played.push_back(looping ? "loop on" : "loop off"); }
	std::vector<std::string> played;
};

TEST_F(TalkerTest, VadavazPlaysHisVideoAndOpensTheWayOnlyWithFullQuests)
{
	RecordingVideo video;
	SoundVideoServices *previous = SetSoundVideoServices(&video);
	Monster &vadavaz = Talker({ 40, 46 }, MonsterAiId::Vadavaz, 35);
	SetSeen(vadavaz, true);
	vadavaz.goal = MonsterGoal::Talking;
	// Puts the hero on the talker's row, 5 tiles away, before the first think.
	MoveHero({ 35, 46 });
	Think(vadavaz, VadavazAi);
	EXPECT_EQ(video.played, std::vector<std::string> { "gendata\\fprst3.smk in game" });
	EXPECT_EQ(vadavaz.mode, MonsterMode::Talk);
	EXPECT_EQ(Quests[Q_BETRAYER].progress1, 5);
	// The map opens in this second step and not with the video: progress goes to 5 when the film
	// has played and to 6 when the way is open.
	vadavaz.goal = MonsterGoal::Inquiring;
	Think(vadavaz, VadavazAi);
	const std::vector<test::RecordingMonsterServices::MapChange> opened { { 1, 18, 20, 24, false } };
	EXPECT_EQ(services.mapChanges, opened);
	EXPECT_EQ(Quests[Q_BETRAYER].progress1, 6);
	EXPECT_EQ(vadavaz.talkText, -1);

	// Without full quests (a multiplayer game without the option) he only stays in his talk.
	services.mapChanges.clear();
	video.played.clear();
	// Quest progress left from the first half would end the talk by itself, so it is reset before
	// the limited game is tried.
	Quests = {};
	MultiplayerFlag = true;
	const bool fullQuestsOption = *OptionsInstance().Gameplay.multiplayerFullQuests;
	OptionsInstance().Gameplay.multiplayerFullQuests.SetValue(false);
	Monster &plain = Talker({ 44, 46 }, MonsterAiId::Vadavaz, 35);
	SetSeen(plain, true);
	// Thinks as talking, inquiring and talking again, so neither goal can start the video or open
	// the map here.
	for (int think = 0; think < 3; ++think) {
		plain.goal = think == 1 ? MonsterGoal::Inquiring : MonsterGoal::Talking;
		Think(plain, VadavazAi);
	}
	EXPECT_TRUE(video.played.empty());
	EXPECT_TRUE(services.mapChanges.empty());
	EXPECT_EQ(plain.mode, MonsterMode::Talk);
	Quests[Q_BETRAYER].progress1 = 4;
	plain.goal = MonsterGoal::Talking;
	Think(plain, VadavazAi);
	EXPECT_EQ(plain.mode, MonsterMode::Stand) << "past progress 3 the talk is over";
	OptionsInstance().Gameplay.multiplayerFullQuests.SetValue(fullQuestsOption);
	// The recorder is a local object, so the earlier services go back in before it is destroyed.
	SetSoundVideoServices(previous);
}

TEST_F(TalkerTest, TheSuccubusAtVadavazSideWaitsForHisTalk)
{
	Monster &succubus = Talker({ 50, 50 }, MonsterAiId::VadavazSuccubus, 35);
	SetSeen(succubus, true);
	// Progress 5 is the time between his video and the opening of the way. She keeps waiting
	// through it and turns hostile at 6, the value his own last step sets.
	Quests[Q_BETRAYER].progress1 = 5;
	Think(succubus, VadavazSuccubusAi);
	EXPECT_EQ(succubus.goal, MonsterGoal::Talking);
	Quests[Q_BETRAYER].progress1 = 6;
	Think(succubus, VadavazSuccubusAi);
	EXPECT_EQ(succubus.goal, MonsterGoal::Normal);
	EXPECT_EQ(succubus.talkText, -1);
}

TEST_F(TalkerTest, TheBossFallsAndEveryoneElseDiesInTheSameTick)
{
	const size_t bossSlot = *AddMonsterType(MT_VHORAK, PlacementUnique);
	Monster &vhorak = Spawn({ 50, 50 }, bossSlot, MonsterAiId::Vhorak);
	std::vector<Monster *> others;
	// Lays 39 zombies out in 3 rows of 13 with 3 tiles between them, x from 20 to 56 and y at 60,
	// 63 and 66, so none shares a tile with another or with the boss.
	for (int i = 0; i < 39; ++i)
		others.push_back(&Spawn({ 20 + (i % 13) * 3, 60 + (i / 13) * 3 }, MonsterAiId::Zombie));
	ASSERT_EQ(ActiveMonsterCount, 4u + 40u) << "the four golem records and the 40 monsters";
	Hero()._pBossKillLevel = 0;
	// The hero's kill level becomes the difficulty plus one, hence 2 for nightmare; the zero set
	// above makes the change visible.
	GameDifficulty = 1;
	KillMonster(vhorak, vhorak.facing, true);
	for (const Monster *other : others) {
		EXPECT_EQ(other->mode, MonsterMode::Death);
		// A dying monster keeps its map cell, as it still lies on the tile while its death plays.
		EXPECT_EQ(MonsterMap[other->position.tile.x][other->position.tile.y], static_cast<int16_t>(MonsterIndexOf(*other) + 1));
	}
	EXPECT_EQ(Quests[Q_VHORAK].state, QuestDone);
	// One quest command goes out however many monsters fall with him.
	EXPECT_EQ(Sent(CmdQuest).size(), 1u);
	EXPECT_EQ(services.playerProcessingStops, 1);
	EXPECT_EQ(Hero()._pBossKillLevel, 2);

	// Asleep, he dies alone.
	for (Monster *other : others)
		other->mode = MonsterMode::Stand;
	// An alert value of 0 marks him as asleep. The others were stood up again first, so a death
	// that spread would show.
	vhorak.alertTicks = 0;
	OnVhorakDefeated(vhorak, false);
	EXPECT_EQ(others.front()->mode, MonsterMode::Stand);
}

// The network object is handed over and destroyed by the network layer, so the reasons are written
// to a list the test owns. That list has to outlive the object.
struct RecordingNetwork : net::loopback {
	explicit RecordingNetwork(std::vector<uint32_t> &leaves)
	    : leaves_(leaves)
	{
	}
	bool LeaveGame(uint32_t reason) override
	{
		leaves_.push_back(reason);
		return true;
	}
	std::vector<uint32_t> &leaves_;
};

// Adds up the sleeping time without really waiting and keeps the music tracks that were started.
struct CountingEngine : test::HeadlessEngine {
	void SleepMilliseconds(uint32_t milliseconds) override { slept += milliseconds; }
	void StartMusicStream(uint32_t track) override { tracks.push_back(track); }
	uint32_t slept = 0;
	std::vector<uint32_t> tracks;
};

TEST_F(TalkerTest, TheEndingPlaysTheVictoryOfTheHerosClassThenTheClosingVideos)
{
	RecordingVideo video;
	SoundVideoServices *previousVideo = SetSoundVideoServices(&video);
	CountingEngine engine;
	EngineServices *previousEngine = SetEngineServices(&engine);
	// The argument 1 only reads the volume and gives it back unchanged, which is how it is saved
	// here and compared below. -700 is then set as a value the ending has to restore.
	const int32_t volume = GetOrSetMusicVolume(1);
	GetOrSetMusicVolume(-700);
	// Music is switched off by the player, yet the ending starts its track all the same and must
	// leave the switch off afterwards.
	MusicOn = false;
	const struct {
		uint8_t heroClass;
		const char *victory;
	} rows[] = { { 0, "gendata\\vhorvic2.smk" }, { 5, "gendata\\vhorvic2.smk" }, { 2, "gendata\\vhorvic1.smk" }, { 3, "gendata\\vhorvic1.smk" },
		{ 1, "gendata\\vhorvic3.smk" }, { 4, "gendata\\vhorvic3.smk" } };
	for (const auto &row : rows) {
		SCOPED_TRACE(static_cast<int>(row.heroClass));
		video.played.clear();
		Hero()._pClass = row.heroClass;
		PlayEndingVideos();
		// The victory film and the ending play once and cannot be skipped. Looping is on just for
		// the last film, which the player ends by skipping, and must be off again afterwards.
		const std::vector<std::string> expected { row.victory, "gendata\\vhorend.smk", "loop on", "gendata\\loopdend.smk skippable", "loop off" };
		EXPECT_EQ(video.played, expected);
	}
	// Six entries of track 2, one for each run of the loop above.
	EXPECT_EQ(engine.tracks, std::vector<uint32_t>(6, 2));
	EXPECT_EQ(GetOrSetMusicVolume(1), -700) << "the volume comes back";
	EXPECT_FALSE(MusicOn);
	// The wait belongs to leaving a multiplayer game, so the six single player runs must not sleep
	// at all.
	EXPECT_EQ(engine.slept, 0u);

	// In a multiplayer game the game is left once with its reason, and a second passes.
	std::vector<uint32_t> leaves;
	InstallNetworkBackEnd(std::make_unique<RecordingNetwork>(leaves));
	MultiplayerFlag = true;
	PlayEndingVideos();
	EXPECT_EQ(leaves, std::vector<uint32_t> { 0x40000004 });
	EXPECT_EQ(engine.slept, 1000u);
	// Destroys the recorder while the list it refers to is still alive.
	DestroyNetworkProvider();
	GetOrSetMusicVolume(volume);
	SetEngineServices(previousEngine);
	SetSoundVideoServices(previousVideo);
}

struct RecordingItems : ItemCreationServices {
	// Turns each item request into a line of text with its tile, so both the kind of reward and
	// the number of rewards can be compared.
	void SpawnUniqueItemAt(int uniqueIndex, Point tile, std::optional<int>, bool, bool) override
	{
		calls.push_back("unique " + std::to_string(uniqueIndex) + " at " + std::to_string(tile.x) + "," + std::to_string(tile.y));
	}
	void SpawnRandomItemOfType(Point tile, bool, int itemType, int miscId, bool) override
	{
		calls.push_back("type " + std::to_string(itemType) + "/" + std::to_string(miscId) + " at " + std::to_string(tile.x) + "," + std::to_string(tile.y));
	}
	std::vector<std::string> calls;
};

class TalkingUniqueTest : public TalkerTest {
protected:
	void SetUp() override
	{
		TalkerTest::SetUp();
		previousItems = SetItemCreationServices(&items);
		// Nine empty rows are enough for the unique ids the tests use, up to 7. The text and kill
		// tables are emptied again in TearDown.
		UniqueMonsterTable.assign(9, UniqueMonsterRecord {});
	}
	void TearDown() override
	{
		SetItemCreationServices(previousItems);
		HoverInfoText = {};
		TextDataTable.clear();
		MonsterKillCounts = {};
		TalkerTest::TearDown();
	}
	// An ordinary zombie given a unique id and a text by hand; the id decides which quest the talk
	// belongs to.
	Monster &Unique(Point tile, uint8_t unique, int16_t text)
	{
		Monster &monster = Spawn(tile, MonsterAiId::Zombie);
		monster.uniqueId = unique;
		monster.talkText = text;
		return monster;
	}
	RecordingItems items;
	ItemCreationServices *previousItems = nullptr;
};

TEST_F(TalkingUniqueTest, TheErrandsGiverDropsHisRewardOnce)
{
	Monster &giver = Unique({ 50, 50 }, 0, 145);
	TalkToMonster(Hero(), giver);
	EXPECT_EQ(giver.mode, MonsterMode::Talk);
	TalkToMonster(Hero(), giver);
	// The first talk sets the quest-complete flag on the monster itself, and that flag holds back
	// a second reward. The item lands one tile down both axes from him.
	ASSERT_EQ(services.drops.size(), 1u) << "a second talk drops nothing more";
	EXPECT_EQ(services.drops[0], (Point { 51, 51 }));
	EXPECT_EQ(Quests[Q_GARBUD].progress1, 2);
	EXPECT_TRUE(giver.hasFlag(MFLAG_QUEST_COMPLETE));

	// The cursed book's keeper gives a book from his own seed, once.
	Monster &keeper = Unique({ 60, 50 }, 2, 148);
	TalkToMonster(Hero(), keeper);
	TalkToMonster(Hero(), keeper);
	EXPECT_EQ(items.calls, std::vector<std::string> { "type 0/24 at 61,51" });
	EXPECT_EQ(Quests[Q_DUVE].state, QuestActive);
}

TEST_F(TalkingUniqueTest, TheVeilsKeeperTakesTheElixirOnlyForHerReward)
{
	// The exchange needs the quest active and set on the current level, so both are filled in
	// before the talk.
	Quests[Q_VEIL].state = QuestActive;
	Quests[Q_VEIL].level = static_cast<uint8_t>(CurrentLevel);
	Monster &keeper = Unique({ 50, 50 }, 7, 81);
	Player &hero = Hero();
	hero._pNumInv = 2;
	hero._pInventory[0].IDidx = 15;
	hero._pInventory[0].type = ItemType::Misc;
	hero._pInventory[1].IDidx = 15;
	hero._pInventory[1].type = ItemType::Misc;
	// A grid cell holds the inventory position plus one, so 1 and 2 name the two elixirs and 0 is
	// free.
	hero._pInvGrid[0] = 1;
	hero._pInvGrid[1] = 2;
	TalkToMonster(hero, keeper);
	EXPECT_EQ(keeper.talkText, 83);
	EXPECT_EQ(items.calls, std::vector<std::string> { "unique 6 at 51,51" });
	// Just one elixir is taken for the reward. Afterwards the text is 83, and a second talk
	// neither takes the other nor spawns another item.
	EXPECT_EQ(hero._pNumInv, 1);
	TalkToMonster(hero, keeper);
	EXPECT_EQ(hero._pNumInv, 1) << "the second elixir stays with the hero";
	EXPECT_EQ(items.calls.size(), 1u);
}

TEST_F(TalkingUniqueTest, TheBannerKeepersSpeechChangesHisRoomAndAnEarlySpeechIsFatal)
{
	TextDataTable.assign(30, TextData {});
	// Ties his text to a sound, as MonsterTalk waits for that sound to end before it opens the
	// quest text.
	TextDataTable[20].sfxnr = 700;
	SetPieceArea = { 10, 12, 8, 6 };
	Quests[Q_LTBANNER].state = QuestInit;
	Monster &keeper = Unique({ 50, 50 }, 3, 20);
	services.playing.insert(700);
	MonsterTalk(keeper);
	EXPECT_EQ(keeper.goal, MonsterGoal::Inquiring);
	EXPECT_FALSE(QuestTextActive()) << "his speech still plays";
	services.playing.clear();
	MonsterTalk(keeper);
	EXPECT_TRUE(QuestTextActive());
	// The opened part covers columns 10 to 16 and rows 12 to 13, less than the whole set piece.
	// Nothing of it may change while the speech is still playing.
	const std::vector<test::RecordingMonsterServices::MapChange> changed { { 10, 12, 16, 13, false } };
	EXPECT_EQ(services.mapChanges, changed);
	EXPECT_EQ(Quests[Q_LTBANNER].progress1, 2);
	EXPECT_EQ(Quests[Q_LTBANNER].state, QuestActive);
	// The set piece's corner is tile (36, 40), so (37, 41) is the first tile inside it.
	EXPECT_EQ(TransparencyMap[2 * 10 + 17][2 * 12 + 17], 9) << "the room's region";
	// The quest text panel is global and would otherwise still count as open in the next step.
	OpenPanels.questText = false;

	// Text 22 while the progress is still 1 cannot happen in a proper game, so it ends in a fatal
	// message that names the text and the flags.
	Monster &early = Unique({ 60, 50 }, 3, 22);
	Quests[Q_LTBANNER].progress1 = 1;
	early.flags = MFLAG_QUEST_COMPLETE;
	const std::string message = test::FatalMessageOf([&] { MonsterTalk(early); });
	EXPECT_NE(message.find("SS Talk = 22, Flags = "), std::string::npos) << message;
	OpenPanels.questText = false;
}

TEST_F(TalkingUniqueTest, TheInfoLinesGrowWithTheKillsOfTheType)
{
	MonsterTypeRecord &type = MonsterTypeTable[test::SampleMonster::Walker];
	type.hitPointsMinimum = 1;
	type.hitPointsMaximum = 20;
	type.resistance = 0x04 | 0x10; // resists lightning, immune to fire
	type.monsterClass = MonsterClass::Demon;
	const bool showType = *OptionsInstance().Gameplay.showMonsterType;
	OptionsInstance().Gameplay.showMonsterType.SetValue(true);
	// Details appear in stages: the resistances from 15 kills and the hit points from 30. The
	// range 1 to 20 is halved for single player, and the lower end is kept at 1 instead of
	// dropping to 0.
	const struct {
		int kills;
		const char *lines;
	} rows[] = {
		{ 14, "Type: Demon  Kills: 14" },
		{ 15, "Type: Demon  Kills: 15\nResists: Lightning\nImmune: Fire" },
		{ 30, "Type: Demon  Kills: 30\nHit Points: 1-10\nResists: Lightning\nImmune: Fire" },
	};
	for (const auto &row : rows) {
		HoverInfoText = {};
		MonsterKillCounts[test::SampleMonster::Walker] = row.kills;
		AddMonsterTypeInfoLines(test::SampleMonster::Walker);
		EXPECT_EQ(HoverInfoText.text, row.lines);
	}
	// Without the type option only the total; no resistance at all says so; nightmare raises the range.
	OptionsInstance().Gameplay.showMonsterType.SetValue(false);
	type.resistance = 0;
	// Nightmare works on the halved range 1 to 10: 3 * 1 + 100 = 103 and 3 * 10 + 100 = 130. The
	// kill count is still 30 from the last row, so the range is shown.
	GameDifficulty = 1;
	HoverInfoText = {};
	AddMonsterTypeInfoLines(test::SampleMonster::Walker);
	EXPECT_EQ(HoverInfoText.text, "Total kills: 30\nHit Points: 103-130\nNo magic resistance");
	OptionsInstance().Gameplay.showMonsterType.SetValue(true);

	Monster &unique = Unique({ 50, 50 }, 1, -1);
	HoverInfoText = {};
	// An immunity bit with no resistance bit, so the two lines must be decided separately. A
	// unique's lines name no element and show no kills.
	unique.resistances = 0x20;
	AddUniqueMonsterInfoLines(unique);
	EXPECT_EQ(HoverInfoText.text, "Type: Demon\nNo resistances\nSome Magic Immunities");

	// A class outside the known ones is a data error, so asking for its name is fatal and the
	// message carries the number.
	type.monsterClass = static_cast<MonsterClass>(7);
	EXPECT_NE(test::FatalMessageOf([&] { (void)GetMonsterClassName(type); }).find("Unknown monsterClass 7"), std::string::npos);
	OptionsInstance().Gameplay.showMonsterType.SetValue(showType);
}

TEST_F(TalkingUniqueTest, TheHoveredMonsterFillsTheInfoBoxWithItsNameAndLines)
{
	MonsterTypeRecord &type = MonsterTypeTable[test::SampleMonster::Walker];
	type.monsterClass = MonsterClass::Demon;
	type.resistance = 0;
	const bool showType = *OptionsInstance().Gameplay.showMonsterType;
	OptionsInstance().Gameplay.showMonsterType.SetValue(true);
	MonsterKillCounts[test::SampleMonster::Walker] = 3;
	// Takes out the current updater so that the text can only come from the one InstallHoverInfo
	// puts in. The old one is set back at the end.
	const InfoBoxUpdater previous = SetInfoBoxUpdater(nullptr);
	InstallHoverInfo();
	CursorTargets &targets = GetItemServices().targets;

	Monster &plain = Spawn({ 50, 50 }, MonsterAiId::Zombie);
	targets.monster = static_cast<int32_t>(MonsterIndexOf(plain));
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, type.name + "\nType: Demon  Kills: 3");
	EXPECT_EQ(HoverInfoText.colour, UiFlags::ColorWhite);

	// A unique's name comes from its own row, not from its type, and the colour changes with it.
	UniqueMonsterTable[1].name = "Bonegrinder";
	Monster &unique = Unique({ 52, 50 }, 1, -1);
	unique.resistances = 0;
	targets.monster = static_cast<int32_t>(MonsterIndexOf(unique));
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, "Bonegrinder\nType: Demon\nNo resistances\nNo Immunities");
	EXPECT_EQ(HoverInfoText.colour, UiFlags::ColorWhitegold);

	// Nothing hovered: the box is empty; a portal's text set this frame stays.
	targets.monster = -1;
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, "");
	HoverInfoText.text = "Town Portal";
	// Without this mark the update would wipe the label, since no target is set to refill it.
	targets.portalLabelShown = true;
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, "Town Portal");
	targets.portalLabelShown = false;

	// In the town the target index names a towner, not a monster slot.
	const int8_t levelType = CurrentLevelType;
	CurrentLevelType = DTYPE_TOWN;
	Towners.clear();
	Towners.emplace_back().name = "Brann the Smith";
	// Index 0 is also a valid monster record, so the level type alone decides which table the name
	// is taken from.
	targets.monster = 0;
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, "Brann the Smith");
	EXPECT_EQ(HoverInfoText.colour, UiFlags::ColorWhite);
	Towners.clear();
	CurrentLevelType = levelType;
	targets.monster = -1;

	// A floor item: gold names its coins.
	Item &gold = FloorItems.FloorItemSlots[3];
	gold = {};
	gold.type = ItemType::Gold;
	// Above 999, so the thousands separator shows as well.
	gold.value = 1500;
	targets.floorItem = 3;
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, "1,500 gold pieces");
	targets.floorItem = -1;
	gold = {};

	// The way of the stairs under the pointer, as the triggers worked it out.
	TriggerHovered = true;
	GetLevelServices().hoverInfoText = "Down to dungeon";
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, "Down to dungeon");
	TriggerHovered = false;
	UpdateInfoBoxText();
	EXPECT_EQ(HoverInfoText.text, "");

	SetInfoBoxUpdater(previous);
	OptionsInstance().Gameplay.showMonsterType.SetValue(showType);
}

} // namespace
} // namespace morvellian
