/*
 * Moves a talking unique's conversation and quest forward, and fills the info box for monsters.
 * `TalkToMonster` handles a player addressing the monster: it takes quest items, gives rewards
 * and, for the local player, puts the monster in Talk mode. `MonsterTalk` runs in that mode, sets
 * the goal to Inquiring, opens the text box and applies what the text starts. Both work on the
 * monster's `talkText`, `goal` and MFLAG_QUEST_COMPLETE, and the talkers' AI routines read the
 * first two to pick the next text or start the fight.
 */
#include "monsters/monster_talk.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_info.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/transparency.hpp"
#include "monsters/level_layout_services.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_services.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "text/translate.hpp"
#include "world/item_creation_services.hpp"
#include "world/quest_data.hpp"
#include "world/text_data.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

// The unique monsters that talk, by their row of the unique table.
constexpr uint8_t UniqueErrand = 0;
constexpr uint8_t UniqueCursedBook = 2;
constexpr uint8_t UniqueBanner = 3;
constexpr uint8_t UniqueBetrayer = 4;
constexpr uint8_t UniqueVeil = 7;
constexpr uint8_t UniqueWarlord = 8;

// The quest items handed in.
constexpr int16_t ItemBanner = 12;
constexpr int16_t ItemVeilElixir = 15;
/// The unique item the veil's keeper gives.
constexpr int UniqueItemVeil = 6;

constexpr int16_t TextBanner10 = 20;
constexpr int16_t TextBanner12 = 22;
constexpr int16_t TextVeil9 = 81;
constexpr int16_t TextVeil11 = 83;
constexpr int16_t TextErrand1 = 144;
constexpr int16_t TextErrand2 = 145;
constexpr int16_t TextCursedBook1 = 148;

/// Item type and kind of the cursed book's reward: a book.
constexpr int ItemTypeMisc = 0;
constexpr int MiscBook = 24;

/// The regions of the banner's room after its map change.
constexpr uint8_t BannerRoomRegion = 9;

// The low three bits are resistances to magic, fire and lightning; the next three are immunities
// in the same order, so a shift by 3 turns one set into the other.
constexpr uint8_t ResistAny = 0x07;
constexpr uint8_t ImmuneAny = 0x38;

// Only the quest's id is passed on, so callers change the record in `Quests` first.
void SendQuest(int quest)
{
	GetLevelServices().SendQuestCommand(false, quest);
}

bool IsLocal(const Player &player)
{
	return &player == LocalPlayer();
}

Point SouthEastOf(const Monster &monster)
{
	return { monster.position.tile.x + 1, monster.position.tile.y + 1 };
}

/// The quest reward comes from the monster's own seed, so every machine creates the same item.
void SeedFromMonster(const Monster &monster)
{
	SetGameRandomSeed(monster.dropSeed);
	// The number of discarded draws is part of the result: a machine that skipped a different
	// number would roll another item from the same seed.
	DiscardGameRandom(10);
}

void Line(std::string_view text)
{
	AddInfoLine(text, false);
}

std::string Translated(std::string_view text)
{
	return std::string(TranslateText(text));
}

// Resistances and immunities get a line each, and an empty set gets none. For example, 0x0A has
// bit 0x02 and bit 0x08, which gives "Resists: Fire" and "Immune: Magic".
void AddResistanceLines(uint8_t resistances)
{
	if ((resistances & (ResistAny | ImmuneAny)) == 0) {
		Line(TranslateText("No magic resistance"));
		return;
	}
	// Takes a mask already moved to bits 0..2. Each word brings its own leading space, so the
	// result can be joined straight to the heading.
	const auto kinds = [](uint8_t bits) {
		std::string text;
		if ((bits & 1) != 0)
			text += Translated(" Magic");
		if ((bits & 2) != 0)
			text += Translated(" Fire");
		if ((bits & 4) != 0)
			text += Translated(" Lightning");
		return text;
	};
	if ((resistances & ResistAny) != 0)
		Line(Translated("Resists:") + kinds(resistances & ResistAny));
	if ((resistances & ImmuneAny) != 0)
		Line(Translated("Immune:") + kinds(static_cast<uint8_t>((resistances & ImmuneAny) >> 3)));
}

/// The life range the info box shows: the table's values, halved alone, at least 1, raised by difficulty.
int ShownLife(int value)
{
	if (!MultiplayerFlag)
		value /= 2;
	// Must follow the halving, which turns a table value of 1 into 0. For example, 41 alone
	// becomes 20, and at difficulty 1 with the expansion 3 * 20 + 50 = 110; in multiplayer it
	// stays 41 and gives 3 * 41 + 100 = 223.
	value = std::max(value, 1);
	const bool soloExpansion = AshmournActive && !MultiplayerFlag;
	if (GameDifficulty == 1)
		return 3 * value + (soloExpansion ? 50 : 100);
	if (GameDifficulty == 2)
		return 4 * value + (soloExpansion ? 100 : 200);
	return value;
}

} // namespace

// The player need not be the local one. Steps guarded by `local` run just on the machine of the
// player who spoke, so a reward is not created again on the others.
void TalkToMonster(Player &player, Monster &monster)
{
	const bool local = IsLocal(player);
	if (local)
		monster.mode = MonsterMode::Talk;
	switch (monster.uniqueId) {
	case UniqueBanner: {
		Quest &quest = Quests[Q_LTBANNER];
		// Taking the banner comes last because it changes the inventory: the earlier tests must
		// have passed, or the item would be lost at the wrong stage of the quest.
		if (QuestAvailableHere(Q_LTBANNER) && quest.progress1 == 2 && TakeInventoryItemWithId(player, ItemBanner)) {
			quest.state = QuestDone;
			monster.talkText = TextBanner12;
			monster.goal = MonsterGoal::Talking;
			SendQuest(Q_LTBANNER);
		}
		break;
	}
	case UniqueVeil:
		// The elixir is taken only while the keeper has not given her reward yet.
		if (QuestAvailableHere(Q_VEIL) && monster.talkText >= TextVeil9 && !monster.hasFlag(MFLAG_QUEST_COMPLETE)
		    && TakeInventoryItemWithId(player, ItemVeilElixir)) {
			// Set for a remote player as well, so that a second elixir is refused here whoever
			// brings it.
			monster.flags |= MFLAG_QUEST_COMPLETE;
			monster.talkText = TextVeil11;
			monster.goal = MonsterGoal::Talking;
			if (local) {
				GetItemCreationServices().SpawnUniqueItemAt(UniqueItemVeil, SouthEastOf(monster), std::nullopt, true, false);
				Quests[Q_VEIL].progress2 = 2;
				SendQuest(Q_VEIL);
			}
		}
		break;
	case UniqueCursedBook:
		// The text and the flag together make this a single reward: the flag is set below, after
		// the book has been created.
		if (monster.talkText == TextCursedBook1 && !monster.hasFlag(MFLAG_QUEST_COMPLETE) && local) {
			Quest &quest = Quests[Q_DUVE];
			quest.state = QuestActive;
			quest.logged = true;
			quest.progress1 = 1;
			// Seeding has to come directly before the creation, since a draw in between would
			// change the item.
			SeedFromMonster(monster);
			GetItemCreationServices().SpawnRandomItemOfType(SouthEastOf(monster), false, ItemTypeMisc, MiscBook, true);
			monster.flags |= MFLAG_QUEST_COMPLETE;
			SendQuest(Q_DUVE);
		}
		break;
	case UniqueErrand:
		if (!local)
			break;
		// The first text merely starts the quest. The reward waits for the second text, which the
		// AI sets once the monster has been out of sight.
		if (monster.talkText == TextErrand1) {
			Quest &quest = Quests[Q_GARBUD];
			quest.state = QuestActive;
			quest.logged = true;
			SendQuest(Q_GARBUD);
		} else if (monster.talkText == TextErrand2 && !monster.hasFlag(MFLAG_QUEST_COMPLETE)) {
			SeedFromMonster(monster);
			GetMonsterServices().SpawnMonsterDrop(monster, SouthEastOf(monster), true);
			monster.flags |= MFLAG_QUEST_COMPLETE;
			Quests[Q_GARBUD].progress1 = 2;
			SendQuest(Q_GARBUD);
		}
		break;
	default: break;
	}
}

void MonsterTalk(Monster &monster)
{
	StartMonsterStand(monster, monster.facing);
	// Inquiring marks the text as delivered; the AI routines wait for this goal before they change
	// the text or turn the monster hostile.
	monster.goal = MonsterGoal::Inquiring;
	const int16_t text = monster.talkText;
	// The range tests come first so that a text of -1 never indexes the table. While the text's
	// effect still plays, the call ends before the text box and the quest step.
	if (text >= 0 && static_cast<std::size_t>(text) < TextDataTable.size() && TextDataTable[text].sfxnr >= 0
	    && GetMonsterServices().IsEffectPlaying(TextDataTable[text].sfxnr))
		return;
	StartQuestTextBox(text);
	switch (monster.uniqueId) {
	case UniqueBanner: {
		Quest &quest = Quests[Q_LTBANNER];
		if (text == TextBanner10 && !monster.hasFlag(MFLAG_QUEST_COMPLETE)) {
			const MegaRect area = SetPieceRect;
			// Opens just part of the set piece. For an area at (10, 20) of 8 by 8 mega-tiles, the
			// change runs from (10, 20) to (16, 22).
			GetMonsterServices().ChangeMapRegion(area.x, area.y, area.x + area.w / 2 + 2, area.y + area.h / 2 - 2, false);
			// The region counter is lent to the banner's room for one call and then put back, so
			// that later regions go on from their own number.
			const uint8_t next = NextTransparencyId;
			NextTransparencyId = BannerRoomRegion;
			AssignRegionRectFromMegaTiles({ area.x, area.y, static_cast<uint8_t>(area.w / 2 + 4), static_cast<uint8_t>(area.h / 2) });
			NextTransparencyId = next;
			quest.progress1 = 2;
			// Only an untouched quest becomes active; a later state is not set back.
			if (quest.state == QuestInit)
				quest.state = QuestActive;
			monster.flags |= MFLAG_QUEST_COMPLETE;
			SendQuest(Q_LTBANNER);
		}
		// Tested after the block above, which raises the progress to 2, so the first speech
		// passes.
		if (quest.progress1 < 2)
			FatalError(fmt::format("SS Talk = {}, Flags = {}", text, monster.flags));
		break;
	}
	case UniqueVeil:
		if (text == TextVeil9) {
			Quest &quest = Quests[Q_VEIL];
			quest.state = QuestActive;
			quest.logged = true;
			SendQuest(Q_VEIL);
		}
		break;
	case UniqueWarlord:
		Quests[Q_WARLORD].progress1 = 2;
		SendQuest(Q_WARLORD);
		break;
	case UniqueBetrayer:
		// Without the full quests there is no second stage: this overrides the Inquiring goal set
		// above, and the betrayer is hostile as soon as his text has opened.
		if (GetLevelServices().LacksFullQuests()) {
			Quests[Q_BETRAYER].progress1 = 6;
			monster.goal = MonsterGoal::Normal;
			monster.alertTicks = 255;
			monster.talkText = -1;
		}
		break;
	default: break;
	}
}

std::string_view GetMonsterClassName(const MonsterTypeRecord &type)
{
	switch (type.monsterClass) {
	case MonsterClass::Undead: return TranslateText("Undead");
	case MonsterClass::Demon: return TranslateText("Demon");
	case MonsterClass::Animal: return TranslateText("Animal");
	}
	FatalError(fmt::format("Unknown monsterClass {}", static_cast<int>(type.monsterClass)));
}

void SetMonsterInfoColour(const Monster &monster)
{
	HoverInfoText.colour = monster.isUnique() ? UiFlags::ColorWhitegold : UiFlags::ColorWhite;
}

void AddMonsterTypeInfoLines(int typeId)
{
	if (typeId < 0 || static_cast<std::size_t>(typeId) >= MonsterTypeTable.size())
		return;
	const MonsterTypeRecord &type = MonsterTypeTable[static_cast<std::size_t>(typeId)];
	// A type beyond the end of the kill counts is treated as having no kills.
	const int kills = static_cast<std::size_t>(typeId) < MonsterKillCounts.size() ? MonsterKillCounts[static_cast<std::size_t>(typeId)] : 0;
	if (*OptionsInstance().Gameplay.showMonsterType)
		Line(fmt::format(fmt::runtime(TranslateText("Type: {:s}  Kills: {:d}")), GetMonsterClassName(type), kills));
	else
		Line(fmt::format(fmt::runtime(TranslateText("Total kills: {:d}")), kills));
	// The two limits are tested separately: 20 kills show the resistances alone, 30 show the life
	// range first and then the resistances.
	if (kills >= 30)
		Line(fmt::format(fmt::runtime(TranslateText("Hit Points: {:d}-{:d}")), ShownLife(type.hitPointsMinimum), ShownLife(type.hitPointsMaximum)));
	if (kills >= 15)
		AddResistanceLines(GameDifficulty == 2 ? type.resistanceHell : type.resistance);
}

void AddUniqueMonsterInfoLines(const Monster &monster)
{
	if (*OptionsInstance().Gameplay.showMonsterType)
		Line(fmt::format(fmt::runtime(TranslateText("Type: {:s}")), GetMonsterClassName(monster.data())));
	const uint16_t resistances = monster.resistances;
	// Two lines are written in either branch. For example, 0x08 gives "No resistances" and "Some
	// Magic Immunities".
	if ((resistances & (ResistAny | ImmuneAny)) != 0) {
		Line(TranslateText((resistances & ResistAny) != 0 ? "Some Magic Resistances" : "No resistances"));
		Line(TranslateText((resistances & ImmuneAny) != 0 ? "Some Magic Immunities" : "No Immunities"));
	} else {
		Line(TranslateText("No resistances"));
		Line(TranslateText("No Immunities"));
	}
}

} // namespace morvellian
