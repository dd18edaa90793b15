/*
 * Runs the quests' life from setup to completion. InitQuests fills the quest table at the start of
 * a game, level entry and the regular check activate quests and open the ways to their levels, and
 * kills finish some of them. Progress made here is sent out as quest commands, and incoming
 * messages are merged into the same table. SyncQuestLevelState then brings the map, monsters and
 * towners in line with the stored progress, so it must run after the fields are set. The two
 * progress counters act as guards that keep items, portals and objects from being made twice.
 */
#include "quests/quests.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/town.hpp"
#include "levels/transparency.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile.hpp"
#include "monsters/level_layout_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "objects/map_changes.hpp"
#include "objects/object.hpp"
#include "objects/object_state.hpp"
#include "options/options.hpp"
#include "palette/palette.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "quests/engine_services.hpp"
#include "quests/level_services.hpp"
#include "sound/effects.hpp"
#include "towners/towner_table_services.hpp"
#include "towners/towners.hpp"
#include "world/item_creation_services.hpp"
#include "world/towner_data.hpp"

namespace morvellian {

namespace {

constexpr int16_t TextMush3 = 123;
constexpr int16_t TextMush9 = 129;
constexpr int16_t TextGarbud2 = 145;
constexpr int16_t TextGarbud3 = 146;
constexpr int16_t TextGarbud4 = 147;
constexpr int16_t TextDuve2 = 149;
constexpr int16_t TextVeil10 = 82;
constexpr int16_t TextVeil11 = 83;
constexpr int16_t TextBanner11 = 21;
constexpr int16_t TextBanner12 = 22;
constexpr int ItemGoldenElixir = 15;
constexpr int ItemFungalTome = 19;
constexpr int QuestItemArea = 5;
constexpr int16_t SfxQuestDone = 6;
constexpr Point BetrayerPortalTile { 35, 32 };
constexpr uint16_t BetrayerStairsPiece = 369;

Quest &QuestOf(QuestId id)
{
	return Quests[static_cast<std::size_t>(id)];
}

void SendQuest(QuestId id)
{
	GetLevelServices().SendQuestCommand(true, id);
}

bool Available(QuestId id)
{
	return QuestAvailableHere(id);
}

/// The altar boy's tile of the betrayer's set piece.
Point AltarBoyTile()
{
	// The rectangle is in mega-tiles of two tiles a side, hence the doubling: x = 10 gives tile
	// 40.
	return { 2 * SetPieceRect.x + 20, 2 * SetPieceRect.y + 22 };
}

void SpawnRedPortal(Point tile)
{
	SpawnMissile(tile, tile, 0, MissileID::RedPortal, TargetKind::Monsters, MyPlayerId, 0, 0);
}

/// Marks the mega-tile rectangle as transparency region 9, keeping the level's region counter.
void MarkRegionNine(int x, int y, int width, int height)
{
	// The region number reaches the call below through this global, so it is borrowed for one call
	// and then put back; otherwise later regions would be numbered on from 9.
	const uint8_t counter = NextTransparencyId;
	NextTransparencyId = 9;
	AssignRegionRectFromMegaTiles({ static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(width), static_cast<uint8_t>(height) });
	NextTransparencyId = counter;
}

void SpeakLater(HeroSpeech speech)
{
	if (Player *local = LocalPlayer(); local != nullptr)
		QueuePlayerSpeech(*local, speech, 30);
}

/// Removes the quest of the pool the draw names; a draw outside the pool (the generator's one negative
/// value) removes the first.
template <std::size_t N>
void RemoveFromPool(const std::array<QuestId, N> &pool)
{
	const int32_t draw = GameRandomBelow(static_cast<int32_t>(N));
	const std::size_t index = draw >= 0 && static_cast<std::size_t>(draw) < N ? static_cast<std::size_t>(draw) : 0;
	QuestOf(pool[index]).state = QuestNotAvailable;
}

void SyncBanner()
{
	if (!Available(Q_LTBANNER))
		return;
	const int x = SetPieceRect.x;
	const int y = SetPieceRect.y;
	const int w = SetPieceRect.w;
	const int h = SetPieceRect.h;
	const Quest &banner = QuestOf(Q_LTBANNER);
	Monster *snotspill = FindUniqueMonster(3);
	// The counter says how far the set piece has opened: 1 changes the lower right corner, 2 adds
	// the upper left part, and 3 changes the whole area. The map changes run even if the monster
	// is missing; only its talk depends on it.
	switch (banner.progress1) {
	case 1: ChangeMapRegionQuietly(x + w - 2, y + h - 2, x + w + 1, y + h + 1); break;
	case 2:
		ChangeMapRegionQuietly(x + w - 2, y + h - 2, x + w + 1, y + h + 1);
		ChangeMapRegionQuietly(x, y, x + w / 2 + 2, y + h / 2 - 2);
		ReapplyAllObjectStates();
		MarkRegionNine(x, y, w / 2 + 4, h / 2);
		// Once the monster has its last text it is left alone, so a repeated sync does not set it
		// talking again.
		if (MultiplayerFlag && snotspill != nullptr && snotspill->talkText != TextBanner12) {
			snotspill->goal = MonsterGoal::Talking;
			snotspill->flags |= MFLAG_QUEST_COMPLETE;
			snotspill->talkText = banner.state == QuestDone ? TextBanner12 : TextBanner11;
		}
		break;
	case 3:
		ChangeMapRegionQuietly(x, y, x + w + 1, y + h + 1);
		ReapplyAllObjectStates();
		MarkRegionNine(x, y, w / 2 + 4, h / 2);
		if (MultiplayerFlag && snotspill != nullptr) {
			snotspill->flags |= MFLAG_QUEST_COMPLETE;
			snotspill->goal = MonsterGoal::Normal;
			snotspill->talkText = -1;
			snotspill->alertTicks = 255;
			RefreshPlayerVisions();
		}
		break;
	default: break;
	}
}

void SyncMushroomAndVeil()
{
	Quest &mushroom = QuestOf(Q_MUSHROOM);
	if (mushroom.level == CurrentLevel && !OnSetLevel) {
		// The tome appears while progress is 0, and progress then becomes 1, so coming back or
		// syncing again makes no second one.
		if (mushroom.state == QuestInit && mushroom.progress1 == 0) {
			GetItemCreationServices().SpawnQuestItemAt(ItemFungalTome, {}, QuestItemArea, true);
			mushroom.progress1 = 1;
			SendQuest(Q_MUSHROOM);
		} else if (mushroom.state == QuestActive && mushroom.progress1 > 4) {
			// Past progress 4 the witch has nothing more to say on this quest, and the healer
			// takes over the talk.
			SetTownerQuestDialog(static_cast<uint8_t>(TownerType::Witch), Q_MUSHROOM, -1);
			SetTownerQuestDialog(static_cast<uint8_t>(TownerType::Healer), Q_MUSHROOM, TextMush3);
		}
	}
	Quest &veil = QuestOf(Q_VEIL);
	// The elixir lies one level below the quest's own level, in single player only. Progress is
	// raised with the spawn so that it happens once.
	if (CurrentLevel == veil.level + 1 && veil.state == QuestActive && veil.progress1 == 0 && !MultiplayerFlag) {
		veil.progress1 = 1;
		GetItemCreationServices().SpawnQuestItemAt(ItemGoldenElixir, {}, QuestItemArea, true);
		SendQuest(Q_VEIL);
	}
}

void SyncBetrayer()
{
	Quest &betrayer = QuestOf(Q_BETRAYER);
	if (OnSetLevel && SetLevelId == SL_VILEBETRAYER) {
		// The steps add up: progress 4 changes the first region, 6 changes both, and 7 also sets
		// the return trigger. A level loaded late in the quest thus gets every earlier change
		// again.
		const uint8_t progress = betrayer.progress1;
		if (progress > 3)
			ChangeMapRegionQuietly(1, 11, 20, 18);
		if (progress > 5) {
			ChangeMapRegionQuietly(1, 18, 20, 24);
			if (MultiplayerFlag) {
				if (Monster *vadavaz = FindUniqueMonster(4); vadavaz != nullptr) {
					vadavaz->goal = MonsterGoal::Normal;
					vadavaz->talkText = -1;
				}
			}
		}
		if (progress > 6)
			SetBetrayerReturnTrigger();
		ReapplyAllObjectStates();
	}
	// Being back on the quest's own level resets the second counter to 2. CheckQuests opens the
	// red portal only at 0 or 2 and then sets 1, so this is what makes the portal appear again
	// after a return.
	if (!OnSetLevel && betrayer.level == CurrentLevel && betrayer.progress2 != 0 && betrayer.progress2 != 2
	    && (betrayer.state == QuestActive || betrayer.state == QuestDone)) {
		betrayer.progress2 = 2;
		SendQuest(Q_BETRAYER);
	}
}

void SyncVhorakAndTown()
{
	const Quest &vhorak = QuestOf(Q_VHORAK);
	if (!OnSetLevel && vhorak.level == CurrentLevel && vhorak.state == QuestActive && MultiplayerFlag) {
		ChangeMapRegionQuietly(vhorak.tile.x, vhorak.tile.y, vhorak.tile.x + 5, vhorak.tile.y + 5);
		// The triggers are found from the stair pieces, so they are rebuilt after the map change
		// that puts those pieces there.
		RebuildHellTriggers();
	}
	if (CurrentLevelType == DTYPE_TOWN && MultiplayerFlag && QuestOf(Q_PWATER).state == QuestDone)
		RestoreCleanTownWater();
}

/// The multiplayer talks of the quest uniques.
void SyncQuestUniques()
{
	if (!MultiplayerFlag)
		return;
	// Runs the given step only when the quest is available here and its monster is on the level,
	// so the steps below need no null check.
	const auto forUnique = [](QuestId quest, uint8_t unique, auto &&apply) {
		if (!Available(quest))
			return;
		if (Monster *monster = FindUniqueMonster(unique); monster != nullptr)
			apply(*monster, QuestOf(quest));
	};
	forUnique(Q_GARBUD, 0, [](Monster &monster, const Quest &quest) {
		switch (quest.progress1) {
		case 1: monster.goal = MonsterGoal::Talking; break;
		case 2:
			monster.flags |= MFLAG_QUEST_COMPLETE;
			monster.talkText = TextGarbud2;
			monster.goal = MonsterGoal::Inquiring;
			break;
		case 3:
		case 4:
			monster.talkText = quest.progress1 == 3 ? TextGarbud3 : TextGarbud4;
			monster.flags |= MFLAG_QUEST_COMPLETE;
			monster.goal = MonsterGoal::Talking;
			break;
		case 5:
			// The last step ends the talk: no text, normal behaviour and the monster alerted. The
			// other uniques below end in the same way.
			monster.flags |= MFLAG_QUEST_COMPLETE;
			monster.talkText = -1;
			monster.goal = MonsterGoal::Normal;
			monster.alertTicks = 255;
			break;
		default: break;
		}
	});
	forUnique(Q_DUVE, 2, [](Monster &monster, const Quest &quest) {
		// At progress 0 nothing has been said yet, so the completion flag below must not be set.
		if (quest.progress1 == 0)
			return;
		monster.flags |= MFLAG_QUEST_COMPLETE;
		switch (quest.progress1) {
		case 1: monster.goal = MonsterGoal::Inquiring; break;
		case 2:
			monster.talkText = TextDuve2;
			monster.goal = MonsterGoal::Talking;
			break;
		case 3:
			monster.talkText = -1;
			monster.goal = MonsterGoal::Normal;
			monster.alertTicks = 255;
			break;
		default: break;
		}
	});
	forUnique(Q_WARLORD, 8, [](Monster &monster, const Quest &quest) {
		if (quest.progress1 != 3)
			return;
		monster.alertTicks = 255;
		monster.talkText = -1;
		monster.goal = MonsterGoal::Normal;
	});
	forUnique(Q_VEIL, 7, [](Monster &monster, const Quest &quest) {
		if (quest.progress2 == 1) {
			monster.talkText = TextVeil10;
			// The first text is set again on each sync, while the second is set only if it is not
			// there yet.
			monster.goal = MonsterGoal::Talking;
		} else if (quest.progress2 == 2 && monster.talkText != TextVeil11) {
			monster.flags |= MFLAG_QUEST_COMPLETE;
			monster.talkText = TextVeil11;
			monster.goal = MonsterGoal::Talking;
		}
	});
}

/// Every tile holding the betrayer's stairs piece becomes a way down (as far as the trigger list has room).
void AddBetrayerStairsTriggers()
{
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			// The count is checked before each append, so a full list drops the remaining stairs
			// and is never written past its end.
			if (PieceMap[x][y] != BetrayerStairsPiece || TriggerCount >= MaxTriggers)
				continue;
			TriggerList[TriggerCount++] = { static_cast<uint8_t>(x), static_cast<uint8_t>(y), TriggerNextLevel, 0 };
		}
	}
}

void SetPaletteColourOfStep(int steps)
{
	// The steps count down while the index counts up: 32 steps left gives colour 0, and 1 step
	// left gives colour 31. Callers must pass 1 to 32.
	const int index = 32 - steps;
	SDL_Color colour = CleanWaterColours[static_cast<std::size_t>(index)];
	colour.a = 255;
	SetPaletteColour(index, colour);
}

} // namespace

void InitQuests()
{
	SetTownerQuestDialog(static_cast<uint8_t>(TownerType::Healer), Q_MUSHROOM, -1);
	SetTownerQuestDialog(static_cast<uint8_t>(TownerType::Witch), Q_MUSHROOM, TextMush9);
	WaterCleansingSteps = 0;
	const bool full = FullQuestsEnabled();
	for (int k = 0; k < QuestIdCount; ++k) {
		Quest &quest = Quests[static_cast<std::size_t>(k)];
		quest = {};
		quest.id = static_cast<uint8_t>(k);
		const QuestData *data = FindQuestData(k);
		// An id without a table row keeps the cleared entry with just its id set.
		if (data == nullptr)
			continue;
		quest.setLevelType = data->qlvlt;
		quest.setLevel = static_cast<int8_t>(data->qslvl);
		quest.message = data->qdmsg;
		if (full) {
			quest.state = QuestInit;
			quest.level = data->qdlvl;
		} else if (!data->isSinglePlayerOnly) {
			quest.state = QuestInit;
			quest.level = static_cast<uint8_t>(data->qdmultlvl);
		}
	}
	// The draw comes after the loop, which would otherwise set the removed quests back to
	// QuestInit, and before the checks below, which look for quests that were removed.
	if (full && *OptionsInstance().Gameplay.randomizeQuests)
		InitQuestPools(LevelSeeds.seeds[15]);
	if (QuestOf(Q_SKELKING).state == QuestNotAvailable)
		QuestOf(Q_SKELKING).progress2 = 2;
	if (QuestOf(Q_ROCK).state == QuestNotAvailable)
		QuestOf(Q_ROCK).progress2 = 2;
	QuestOf(Q_LTBANNER).progress1 = 1;
	// This starting value is what CheckQuests waits for to place the altar boy when the full quest
	// set is off.
	if (!full)
		QuestOf(Q_BETRAYER).progress1 = 2;
	// Starting at 1 skips the tome, which SyncMushroomAndVeil spawns only at progress 0.
	if (MultiplayerFlag && QuestOf(Q_MUSHROOM).state == QuestInit)
		QuestOf(Q_MUSHROOM).progress1 = 1;
}

void InitQuestPools(uint32_t seed)
{
	// The same seed must remove the same quests, so the order and sizes of the pools are part of
	// the result. Each pool loses one quest: of the 13 named here, 8 remain.
	SetGameRandomSeed(seed);
	RemoveFromPool(std::array { Q_SKELKING, Q_PWATER });
	RemoveFromPool(std::array { Q_BUTCHER, Q_LTBANNER, Q_GARBUD });
	RemoveFromPool(std::array { Q_BLIND, Q_ROCK, Q_BLOOD });
	RemoveFromPool(std::array { Q_MUSHROOM, Q_DUVE, Q_ANVIL });
	RemoveFromPool(std::array { Q_VEIL, Q_WARLORD });
}

void CheckQuestLevelEntry()
{
	for (const QuestId id : { Q_SKELKING, Q_BUTCHER }) {
		Quest &quest = QuestOf(id);
		// These two start from one level above to one level below their own: a quest on level 3
		// starts on level 2, 3 or 4.
		if (quest.state == QuestInit && CurrentLevel + 1 >= quest.level && CurrentLevel <= quest.level + 1) {
			quest.state = QuestActive;
			SendQuest(id);
		}
	}
	for (const QuestId id : { Q_BETRAYER, Q_GRAVE, Q_DEFILER, Q_DARAZO }) {
		Quest &quest = QuestOf(id);
		// These start only on the level just above their own: a quest on level 9 starts on level
		// 8.
		if (quest.state == QuestInit && quest.level == CurrentLevel + 1) {
			quest.state = QuestActive;
			SendQuest(id);
		}
	}
	if (Available(Q_BETRAYER))
		SpawnObject(OBJ_ALTBOY, AltarBoyTile());
}

void CheckQuests()
{
	Quest &betrayer = QuestOf(Q_BETRAYER);
	const bool full = FullQuestsEnabled();
	if (Available(Q_BETRAYER) && !full && betrayer.progress1 == 2) {
		SpawnObject(OBJ_ALTBOY, AltarBoyTile());
		// Moving on from 2 keeps the altar boy from being placed again at the next check.
		betrayer.progress1 = 3;
		SendQuest(Q_BETRAYER);
	}
	if (!full)
		return;

	const bool betrayerActiveOrDone = betrayer.state == QuestActive || betrayer.state == QuestDone;
	// The second counter is 0 before the first portal and 2 after a return to this level. Setting
	// it to 1 below marks the portal as open, so repeated checks do not stack portals.
	if (!OnSetLevel && CurrentLevel == betrayer.level && betrayer.progress1 >= 2 && betrayerActiveOrDone
	    && (betrayer.progress2 == 0 || betrayer.progress2 == 2)) {
		SpawnRedPortal(betrayer.tile);
		betrayer.progress2 = 1;
		if (betrayer.state == QuestActive && betrayer.progress1 == 2)
			betrayer.progress1 = 3;
	} else if (betrayer.state == QuestDone && OnSetLevel && SetLevelId == SL_VILEBETRAYER && betrayer.progress2 == 4) {
		SpawnRedPortal(BetrayerPortalTile);
		betrayer.progress2 = 3;
	}

	if (OnSetLevel) {
		Quest &water = QuestOf(Q_PWATER);
		// A quest that is already done fails this test, so the message and the cleansing start
		// once, when the active monster count is 4.
		if (SetLevelId == static_cast<uint8_t>(water.setLevel) && water.state != QuestInit && water.state != QuestDone
		    && water.setLevelType == static_cast<uint8_t>(CurrentLevelType) && ActiveMonsterCount == 4) {
			water.state = QuestDone;
			water.logged = true;
			SendQuest(Q_PWATER);
			StartPoisonWaterCleansing();
		}
		// On a quest level the entrances below do not apply: their tiles belong to the dungeon
		// levels.
		return;
	}

	Player *local = LocalPlayer();
	// Only a standing player enters, so someone walking across the entrance is not taken until the
	// step ends on it.
	if (local == nullptr || local->_pMode != PlayerModeStand)
		return;
	const Point tile { local->position.tile.x, local->position.tile.y };
	for (Quest &quest : Quests) {
		if (quest.level != CurrentLevel || quest.setLevel == 0 || quest.state == QuestNotAvailable || quest.tile != tile)
			continue;
		// The betrayer's entrance stays shut until progress 3, which the portal branch above sets
		// when it finds 2 on an active quest.
		if (quest.id == Q_BETRAYER && quest.progress1 < 3)
			continue;
		// 255 means the quest names no level type, and the current setting is kept.
		if (quest.setLevelType != 255)
			SetLevelType = static_cast<int8_t>(quest.setLevelType);
		StartNewLvl(*local, LevelChangeEvent::SetLevel, quest.setLevel);
	}
}

void CheckQuestKill(Monster &monster, bool send)
{
	// The slot is checked before type() is asked for, so a monster without a valid type still
	// reaches the unique cases below.
	const int type = monster.typeSlot < LevelMonsterTypeCount ? static_cast<int>(monster.type().typeId) : static_cast<int>(MT_INVALID);
	const auto finish = [&](QuestId id, HeroSpeech speech, bool sendCommand) {
		QuestOf(id).state = QuestDone;
		SpeakLater(speech);
		if (sendCommand)
			SendQuest(id);
	};
	// The two kinds known by monster type are handled first and return, so their unique id is not
	// looked at.
	if (type == MT_SKING) {
		finish(Q_SKELKING, HeroSpeech::RestWellVezuduIllFindYourSon, send);
		return;
	}
	if (type == MT_CLEAVER) {
		finish(Q_BUTCHER, HeroSpeech::TheSpiritsOfTheDeadAreNowAvenged, send);
		return;
	}
	switch (monster.uniqueId) {
	// These three pass true and are sent whatever the send argument says; the other kills follow
	// the argument.
	case 0: finish(Q_GARBUD, HeroSpeech::ImNotImpressed, true); break;
	case 2: finish(Q_DUVE, HeroSpeech::ImSorryDidIBreakYourConcentration, true); break;
	case 8: finish(Q_WARLORD, HeroSpeech::YourReignOfPainHasEnded, true); break;
	case 4: {
		Quest &betrayer = QuestOf(Q_BETRAYER);
		betrayer.state = QuestDone;
		betrayer.progress1 = 7;
		QuestOf(Q_VHORAK).state = QuestActive;
		SpeakLater(HeroSpeech::YourMadnessEndsHereBetrayer);
		// Without the full quest set the fight took place on a dungeon level, so its stairs become
		// the way down. Otherwise the hero needs a way back from the quest level: a return trigger
		// and a portal, with 4 left for CheckQuests.
		if (!FullQuestsEnabled()) {
			AddBetrayerStairsTriggers();
		} else {
			SetBetrayerReturnTrigger();
			betrayer.progress2 = 4;
			SpawnRedPortal(BetrayerPortalTile);
		}
		if (send) {
			SendQuest(Q_BETRAYER);
			SendQuest(Q_VHORAK);
		}
		break;
	}
	default: break;
	}
}

void SyncQuestLevelState()
{
	// The earlier value is put back instead of false, so a call made during loading does not end
	// the loading state early.
	const bool loading = MapObjectLoadingFlag;
	MapObjectLoadingFlag = true;
	SyncBanner();
	SyncMushroomAndVeil();
	SyncBetrayer();
	SyncVhorakAndTown();
	SyncQuestUniques();
	MapObjectLoadingFlag = loading;
}

void ApplyQuestMessage(int id, uint8_t state, bool logged, uint8_t progress1, uint8_t progress2, int16_t message)
{
	Quest *quest = FindQuest(id);
	if (quest == nullptr)
		return;
	// Taken before any change, because the end of the function must tell a quest that has just
	// finished from one that was done already.
	const bool wasDone = quest->state == QuestDone;
	if (!wasDone) {
		const bool furtherState = quest->state == 7 || quest->state == 8 || quest->state == 9;
		// A state normally moves only to a larger number, so a late message cannot set a quest
		// back. States 7, 8 and 9 are the exception: from them QuestActive and QuestDone are
		// accepted whatever their numbers.
		if (quest->state < state || ((state == QuestActive || state == QuestDone) && furtherState))
			quest->state = state;
		if (logged)
			quest->logged = true;
	}
	// This counter only rises, while the second counter and the message take the incoming values,
	// even for a finished quest.
	quest->progress1 = std::max(quest->progress1, progress1);
	quest->progress2 = progress2;
	quest->message = message;
	if (!FullQuestsEnabled())
		return;
	// The sync reads the fields stored above, so it must come after them.
	SyncQuestLevelState();
	// What follows belongs to the moment of completion; a repeated message for a finished quest
	// stops here.
	if (wasDone || quest->state != QuestDone)
		return;
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	if (id == Q_PWATER && local->_pOnSetLevel && local->plrlevel == static_cast<uint8_t>(quest->setLevel))
		StartPoisonWaterCleansing();
	const bool inTown = !local->_pOnSetLevel && local->plrlevel == 0;
	if (inTown && id == Q_GIRL)
		ShowGirlDoneAnimation();
	if (inTown && id == Q_JERSEY)
		ShowCowFarmerDoneAnimation();
}

Point SetLevelReturnTile()
{
	// The hero returns next to the entrance, not onto it: CheckQuests would send a hero standing
	// on the quest's tile straight back to the quest level. An entrance at 20, 30 with offset 1, 0
	// gives 21, 30.
	const auto beside = [](QuestId id, int dx, int dy) {
		const Point tile = QuestOf(id).tile;
		return Point { tile.x + dx, tile.y + dy };
	};
	switch (SetLevelId) {
	case SL_SKELKING: return beside(Q_SKELKING, 1, 0);
	case SL_BONECHAMB: return beside(Q_SCHAMB, 1, 0);
	case SL_POISONWATER: return beside(Q_PWATER, 0, 1);
	case SL_VILEBETRAYER: return beside(Q_BETRAYER, 1, 1);
	default: break;
	}
	// Other quest levels return beside the drunk when he is among the towners, and to the fixed
	// tile when he is not.
	if (const Towner *drunk = FindTownerByType(TownerType::Drunk); drunk != nullptr)
		return { drunk->position.x + 1, drunk->position.y };
	return DefaultSetLevelReturnTile;
}

void LoadSetLevelWaterPalette()
{
	const Quest &water = QuestOf(Q_PWATER);
	// The palette is replaced only on the water quest's own level, once the quest has left
	// QuestInit and the level type matches.
	if (!OnSetLevel || SetLevelId != static_cast<uint8_t>(water.setLevel) || water.state == QuestInit
	    || water.setLevelType != static_cast<uint8_t>(CurrentLevelType))
		return;
	LoadPaletteWithBlending(water.state == QuestDone ? "levels\\l3data\\l3pwater.pal" : "levels\\l3data\\l3pfoul.pal");
}

void StartPoisonWaterCleansing()
{
	if (const Player *local = LocalPlayer(); local != nullptr)
		PlaySfxAtPosition(SfxQuestDone, { local->position.tile.x, local->position.tile.y }, true);
	constexpr std::string_view Path = "levels\\l3data\\l3pwater.pal";
	std::expected<AssetData, std::string> file = ReadAssetData(Path);
	if (!file)
		FatalError(FormatFailedToOpenFileMessage(Path, file.error()));
	// Each colour takes three bytes, red, green and blue. A shorter file is fatal here, before the
	// loop could read past its end.
	if (file->size < 3 * CleanWaterColours.size())
		FatalError(FormatFailedToReadFileMessage(Path, 3 * CleanWaterColours.size()));
	const auto *bytes = reinterpret_cast<const uint8_t *>(file->data.get());
	for (std::size_t i = 0; i < CleanWaterColours.size(); ++i)
		CleanWaterColours[i] = SDL_Color { bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 255 };
	if (WaterCleansingSteps < 1)
		CyclePaletteColors();
	else
		SetPaletteColourOfStep(std::min(WaterCleansingSteps, 32));
	// Set last, because the choice above needs the count from before the restart.
	WaterCleansingSteps = 32;
}

} // namespace morvellian
