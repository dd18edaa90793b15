/*
 * Runs the talking uniques' behaviour between and after their speeches, and the final boss's fall
 * with the ending videos. The talkers' routines act only when the monster is idle, and most follow
 * one pattern: a delivered text (goal Inquiring, set by `MonsterTalk`) is replaced once the
 * monster is out of sight, and after the last speech has sounded the monster turns hostile. From
 * then on the routine hands over to an ordinary fighting AI. The quest records hold the progress,
 * which is usually sent on right after a change.
 */
#include "monsters/monster_ai.hpp"

#include <cmath>
#include <string_view>

#include "engine/lifecycle.hpp"
#include "levels/level_services.hpp"
#include "monsters/level_layout_services.hpp"
#include "monsters/monster_ai_support.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/vhorak_ending.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "players/player.hpp"
#include "sound/music.hpp"
#include "sound/sound_video_services.hpp"
#include "menus/engine_services.hpp"
#include "view/view_geometry.hpp"
#include "world/quest_data.hpp"
#include "world/world_services.hpp"

namespace morvellian {

using namespace monster_ai;

namespace {

// The texts of the talkers' dialogues.
constexpr int16_t TextVodirev1 = 144;
constexpr int16_t TextVodirev2 = 145;
constexpr int16_t TextVodirev3 = 146;
constexpr int16_t TextVodirev4 = 147;
constexpr int16_t TextBanner10 = 20;
constexpr int16_t TextBanner11 = 21;
constexpr int16_t TextBanner12 = 22;
constexpr int16_t TextDuve1 = 148;
constexpr int16_t TextDuve2 = 149;
constexpr int16_t TextVeil9 = 81;
constexpr int16_t TextVeil10 = 82;
constexpr int16_t TextVeil11 = 83;
constexpr int16_t TextVile13 = 35;
constexpr int16_t TextWarlord9 = 110;

// The sounds the talkers wait for.
constexpr int16_t SoundVodirev4 = 791;
constexpr int16_t SoundZivuravar3 = 794;
constexpr int16_t SoundVadavazGreeting = 795;
constexpr int16_t SoundDezozidov3 = 799;
constexpr int16_t SoundWarlord = 800;
constexpr int16_t SoundDuve2 = 802;
constexpr int16_t SoundVhorakDeath = 803;

/// Where the betrayer's video plays when the hero steps on it.
constexpr Point BetrayerVideoTile { 35, 46 };

bool IsPlaying(int16_t effect)
{
	return GetMonsterServices().IsEffectPlaying(effect);
}

void SendQuest(int quest)
{
	GetLevelServices().SendQuestCommand(false, quest);
}

bool HasFullQuests()
{
	return !GetLevelServices().LacksFullQuests();
}

/// The talk is over: the monster fights.
void TurnHostile(Monster &monster)
{
	monster.goal = MonsterGoal::Normal;
	monster.alertTicks = 255;
	// No text has the number -1, so none of the tests on `talkText` for a speech can match again.
	monster.talkText = -1;
}

// The visions are placed after the change because they have to fit the new map.
void ChangeRegion(int x1, int y1, int x2, int y2, bool quietly)
{
	MonsterServices &services = GetMonsterServices();
	services.ChangeMapRegion(x1, y1, x2, y2, quietly);
	services.RefreshPlayerVisions();
}

/// The boss's death animation for every other live monster, in the tick he dies.
void KillEveryoneElse(const Monster &vhorak)
{
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const std::size_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (&monster == &vhorak || monster.type().typeId == MT_VHORAK)
			continue;
		NewMonsterAnimation(monster, MonsterGraphic::Death, monster.facing);
		// A monster caught in the middle of a step falls on the tile it came from, with its
		// walking offsets cleared below.
		monster.position.tile = monster.position.old;
		monster.position.future = monster.position.old;
		monster.mode = MonsterMode::Death;
		monster.modeData1 = 0;
		ActorPositionClearOffsets(monster.position);
		// Removal comes before the new entry, which it could otherwise wipe out. The map holds the
		// index plus one, so monster 0 is written as 1.
		RemoveMonsterFromMap(monster);
		const Point tile = monster.tile();
		if (InMonsterMap(tile))
			MonsterMap[tile.x][tile.y] = static_cast<int16_t>(index + 1);
	}
}

/// The camera's slide toward the fallen boss starts from this value: the boss's x over the distance to the
/// view position (at most 20), in single precision as the game computes it.
uint8_t SlideStart(Point tile)
{
	// The longer of the two axis distances counts, capped at 20; a distance of 0 returns early
	// because it is the divisor. For example, x = 10 at distance 3 gives -655360 / 3, cut to
	// -218453, whose low byte is 171.
	const int k = std::min(std::max(std::abs(tile.x - ViewPosition.x), std::abs(tile.y - ViewPosition.y)), 20);
	if (k == 0)
		return 0;
	const float value = -(static_cast<float>(tile.x) * 65536.0F) / static_cast<float>(k);
	return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF);
}

} // namespace

// `progress1` runs 1, 2, 3, 4, 5 over the errand: this routine sets 1, 3 and 4 as the texts change
// and 5 when the fight starts, while `TalkToMonster` sets 2 when it drops the reward.
void VodirevAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	Quest &quest = Quests[Q_GARBUD];
	const bool seen = IsMonsterSeen(monster);
	const int16_t text = monster.talkText;
	if ((text == TextVodirev1 || text == TextVodirev2 || text == TextVodirev3) && !seen && monster.goal == MonsterGoal::Inquiring) {
		// Talking keeps this block from running again next tick; the next text has to be delivered
		// before the goal is Inquiring once more. Without that, he would skip through his texts
		// while out of sight.
		monster.goal = MonsterGoal::Talking;
		if (text == TextVodirev1) {
			monster.talkText = TextVodirev2;
			quest.progress1 = 1;
		} else if (text == TextVodirev2) {
			monster.talkText = TextVodirev3;
			quest.progress1 = 3;
		} else {
			monster.talkText = TextVodirev4;
			quest.progress1 = 4;
		}
		SendQuest(Q_GARBUD);
	}
	if (seen && monster.talkText == TextVodirev4 && !IsPlaying(SoundVodirev4) && monster.goal == MonsterGoal::Inquiring) {
		TurnHostile(monster);
		quest.progress1 = 5;
		SendQuest(Q_GARBUD);
	}
	if (monster.goal == MonsterGoal::Normal || monster.goal == MonsterGoal::Move)
		GoatMeleeAi(monster);
	Refresh(monster, md);
}

void DezozidovAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	Quest &quest = Quests[Q_LTBANNER];
	const bool seen = IsMonsterSeen(monster);
	// This step changes no quest record, so nothing is sent. The following text, TextBanner12, is
	// not set here but by `TalkToMonster` when the banner is handed in.
	if (monster.talkText == TextBanner10 && !seen && monster.goal == MonsterGoal::Inquiring) {
		monster.goal = MonsterGoal::Talking;
		monster.talkText = TextBanner11;
	}
	// Stage 3 means the talk is over, so a keeper still waiting with the second text drops it and
	// goes over to fighting.
	if (monster.talkText == TextBanner11 && quest.progress1 == 3) {
		monster.talkText = -1;
		monster.goal = MonsterGoal::Normal;
	}
	if (seen) {
		if (monster.talkText == TextBanner12 && !IsPlaying(SoundDezozidov3) && monster.goal == MonsterGoal::Inquiring) {
			const MegaRect area = SetPieceRect;
			// Covers the whole set piece and one mega-tile more on the far sides: an area at (10,
			// 20) of 8 by 8 reaches (19, 29), where the first speech opened only a part.
			ChangeRegion(area.x, area.y, area.x + area.w + 1, area.y + area.h + 1, false);
			quest.progress1 = 3;
			SendQuest(Q_LTBANNER);
			TurnHostile(monster);
		}
		// Unlike the other talkers he attacks only while seen, as this test lies inside the sight
		// check.
		if (quest.progress1 == 3 && (monster.goal == MonsterGoal::Normal || monster.goal == MonsterGoal::Attack))
			FallenAi(monster);
	}
	Refresh(monster, md);
}

void DuveAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	Quest &quest = Quests[Q_DUVE];
	const bool seen = IsMonsterSeen(monster);
	if (monster.talkText == TextDuve1 && !seen && monster.goal == MonsterGoal::Inquiring) {
		monster.talkText = TextDuve2;
		monster.goal = MonsterGoal::Talking;
		quest.progress1 = 2;
		SendQuest(Q_DUVE);
	}
	if (seen && monster.talkText == TextDuve2 && !IsPlaying(SoundDuve2) && monster.goal == MonsterGoal::Inquiring) {
		TurnHostile(monster);
		quest.progress1 = 3;
		SendQuest(Q_DUVE);
	}
	// Retreat and Move count as fighting too; a monster with one of these goals would otherwise
	// get no fighting routine.
	if (monster.goal == MonsterGoal::Normal || monster.goal == MonsterGoal::Retreat || monster.goal == MonsterGoal::Move)
		CounselorAi(monster);
	Refresh(monster, md);
}

void ZivuravarAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	Quest &quest = Quests[Q_VEIL];
	const bool seen = IsMonsterSeen(monster);
	// This step is not needed for the hand-in: `TalkToMonster` accepts the elixir from TextVeil9
	// onwards, so also before she has changed to TextVeil10.
	if (monster.talkText == TextVeil9 && !seen && monster.goal == MonsterGoal::Inquiring) {
		monster.talkText = TextVeil10;
		monster.goal = MonsterGoal::Talking;
		quest.progress2 = 1;
		SendQuest(Q_VEIL);
	}
	if (seen && monster.talkText == TextVeil11 && !IsPlaying(SoundZivuravar3) && monster.goal == MonsterGoal::Inquiring) {
		// Cleared first so that the death and the quest's end cannot be started a second time by
		// the same text.
		monster.talkText = -1;
		quest.state = QuestDone;
		SendQuest(Q_VEIL);
		// She dies in peace: no fight, and the others learn of it as of any death.
		KillMonster(monster, monster.facing, true);
		MultiplayerServices &net = GetMultiplayerServices();
		net.RecordMonsterDeathInDelta(MonsterIndexOf(monster), monster.position.tile.x, monster.position.tile.y);
		net.SendLocationParam1Command(false, CmdMonsterDeath, monster.position.tile.x, monster.position.tile.y, static_cast<int32_t>(MonsterIndexOf(monster)));
	}
	Refresh(monster, md);
}

void WarlordAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	if (IsMonsterSeen(monster) && monster.talkText == TextWarlord9) {
		// The warlord needs no player to address him: being seen puts him in Talk mode, and
		// `MonsterTalk` then sets Inquiring and stage 2. A later call ends the speech below.
		if (monster.goal == MonsterGoal::Talking)
			monster.mode = MonsterMode::Talk;
		if (!IsPlaying(SoundWarlord) && monster.goal == MonsterGoal::Inquiring) {
			TurnHostile(monster);
			Quests[Q_WARLORD].progress1 = 3;
			SendQuest(Q_WARLORD);
		}
	}
	// The goal is read again here, so the call that turned him hostile can already start the
	// fight.
	if (monster.goal == MonsterGoal::Normal && Idle(monster) && Awake(monster))
		SkeletonMeleeAi(monster);
	Refresh(monster, md);
}

void VadavazAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	Quest &quest = Quests[Q_BETRAYER];
	const bool fullQuests = HasFullQuests();
	const bool seen = IsMonsterSeen(monster);
	if (seen && fullQuests && monster.talkText == TextVile13) {
		const Player *local = LocalPlayer();
		// With the full quests, sight alone is not enough: the local player has to stand on tile
		// (35, 46). The video is left out in multiplayer, but the speech and stage 5 follow either
		// way.
		if (monster.goal == MonsterGoal::Talking && local != nullptr && ToPoint(local->position.tile) == BetrayerVideoTile) {
			if (!MultiplayerFlag)
				GetSoundVideoServices().PlayInGameMovie("gendata\\fprst3.smk");
			monster.mode = MonsterMode::Talk;
			quest.progress1 = 5;
			SendQuest(Q_BETRAYER);
		}
		if (!IsPlaying(SoundVadavazGreeting) && monster.goal == MonsterGoal::Inquiring) {
			// Opens the room once the greeting has ended. Stage 6, set next, is also what releases
			// the succubi in `VadavazSuccubusAi`.
			ChangeRegion(1, 18, 20, 24, false);
			quest.progress1 = 6;
			SendQuest(Q_BETRAYER);
			TurnHostile(monster);
		}
	}
	// Without the full quests no special tile is needed, and `MonsterTalk` itself sets stage 6 and
	// turns him hostile.
	if (!fullQuests && seen && monster.talkText == TextVile13 && monster.goal == MonsterGoal::Talking && quest.progress1 <= 3)
		monster.mode = MonsterMode::Talk;
	if (monster.goal == MonsterGoal::Normal || monster.goal == MonsterGoal::Retreat || monster.goal == MonsterGoal::Move) {
		// Covers a betrayer who is already fighting at stage 4 with no text left: the room is
		// opened without new door objects, and the stage moves to 6 so that this happens once.
		if (fullQuests && quest.progress1 == 4 && monster.talkText == -1) {
			ChangeRegion(1, 18, 20, 24, true);
			quest.progress1 = 6;
		}
		monster.talkText = -1;
		if (Idle(monster))
			CounselorAi(monster);
	}
	Refresh(monster, md);
}

void VadavazSuccubusAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	// The goal changes only while she is seen; out of sight she keeps the last one. At stage 5 the
	// betrayer is still speaking and she waits, and from 6 on she fights.
	if (IsMonsterSeen(monster)) {
		if (!HasFullQuests()) {
			monster.goal = MonsterGoal::Normal;
		} else if (Quests[Q_BETRAYER].progress1 > 5) {
			monster.talkText = -1;
			monster.goal = MonsterGoal::Normal;
		} else {
			monster.goal = MonsterGoal::Talking;
		}
	}
	if (monster.goal == MonsterGoal::Normal)
		RangedAi(monster);
	Refresh(monster, md);
}

void OnVhorakDefeated(Monster &vhorak, bool send)
{
	GetEngineServices().PlaySfx(SoundVhorakDeath);
	Quests[Q_VHORAK].state = QuestDone;
	if (send)
		SendQuest(Q_VHORAK);
	SavedSoundOn = SoundOn;
	GetMonsterServices().StopPlayerProcessing();
	// With no alert ticks left on the boss, the other monsters are spared.
	if (vhorak.alertTicks != 0)
		KillEveryoneElse(vhorak);
	const Point tile = vhorak.tile();
	AddLight(tile, 8);
	ApplyVision(tile, 8, 0, true);
	vhorak.modeData3 = 0;
	vhorak.position.temp.x = 0;
	// `temp` serves as storage for the camera's slide here, not as a position.
	vhorak.position.temp.y = SlideStart(tile);
	if (!MultiplayerFlag) {
		// The maximum keeps an earlier win at a higher difficulty. Difficulty 0 records 1 and
		// difficulty 2 records 3, so 0 stays free for no win.
		if (Player *local = LocalPlayer(); local != nullptr)
			local->_pBossKillLevel = static_cast<uint8_t>(std::max<int>(local->_pBossKillLevel, GameDifficulty + 1));
	}
}

void PlayEndingVideos()
{
	EngineServices &engine = GetEngineServices();
	SoundVideoServices &video = GetSoundVideoServices();
	// The network game is left before the videos, which would otherwise hold it up while they
	// play.
	if (MultiplayerFlag)
		LeaveNetworkGame(LeaveReasonVhorakDefeated);
	engine.StopMusic();
	if (MultiplayerFlag)
		engine.SleepMilliseconds(1000);
	// Stays in place for the other classes and when there is no local player.
	std::string_view victory = "gendata\\vhorvic3.smk";
	if (const Player *local = LocalPlayer(); local != nullptr) {
		switch (local->_pClass) {
		case 0:
		case 5: victory = "gendata\\vhorvic2.smk"; break;
		case 2:
		case 3: victory = "gendata\\vhorvic1.smk"; break;
		default: break;
		}
	}
	video.PlayMovieFile(victory, false);
	video.PlayMovieFile("gendata\\vhorend.smk", false);
	// Music is switched on for the closing loop even if the player had turned it off, so the
	// setting is kept here and put back at the end.
	const bool musicWasOn = MusicOn;
	MusicOn = true;
	// The volume has to be read before the next call changes it; this value is restored below.
	const int32_t volume = GetOrSetMusicVolume(1);
	GetOrSetMusicVolume(0);
	engine.StartMusicStream(2);
	video.SetVideoLooping(true);
	video.PlayMovieFile("gendata\\loopdend.smk", true);
	// Looping is meant for the last video alone; left on, it would carry over to later ones.
	video.SetVideoLooping(false);
	engine.StopMusic();
	// Restored after the stream has stopped, so the closing music does not change loudness while
	// it can be heard.
	GetOrSetMusicVolume(volume);
	MusicOn = musicWasOn;
}

} // namespace morvellian
