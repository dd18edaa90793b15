/*
 * Decides what a talk does from the shared quest records, the levels the player has visited and
 * the items carried. A handler tries its rules from the top; the one that matches changes the
 * record, moves items, shows its text through Say, sends the record through Sync where others need
 * it, and returns. At most one rule therefore runs per talk, and reordering rules changes which
 * one wins. Handlers of towners with a store end in GreetAndOpen, while the farmers, the girl and
 * the wounded townsman step through quest states instead. The cow keeps its own click counters,
 * which a greeting resets.
 */
#include "towners/towner_dialogue.hpp"

#include <array>
#include <string_view>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "items/item_vocabularies.hpp"
#include "levels/level_services.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_modes.hpp"
#include "sound/effects.hpp"
#include "sound/effect_ids.hpp"
#include "towners/towner_table_services.hpp"
#include "world/engine_services.hpp"
#include "world/item_creation_services.hpp"
#include "world/quest_data.hpp"
#include "world/text_ids.hpp"
#include "world/towner_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

TownerServices LeastServices;
// Not owned; while it is null, GetTownerServices hands out LeastServices, so callers need no null
// test.
TownerServices *InstalledServices = nullptr;

constexpr int16_t IdiRock = 9;
constexpr int16_t IdiBanner = 12;
constexpr int16_t IdiAnvil = 16;
constexpr int16_t IdiMushroom = 17;
constexpr int16_t IdiBrain = 18;
constexpr int16_t IdiFungalTome = 19;
constexpr int16_t IdiStaffOfBetrayal = 33;
constexpr int16_t IdiRuneBomb = 39;
constexpr int16_t IdiTheodore = 40;
constexpr int16_t IdiBrownSuit = 46;

constexpr auto YourDeathWillBeAvenged = static_cast<HeroSpeech>(7);
constexpr std::array<HeroSpeech, 3> CowSpeeches { static_cast<HeroSpeech>(51), static_cast<HeroSpeech>(48), static_cast<HeroSpeech>(49) };

/// A built-in text by its name.
int16_t Text(std::string_view name)
{
	return ParseTextId(name).value_or(TextNone);
}

void Say(std::string_view text)
{
	// A talk the authority performs for another player says nothing on the authority's screen.
	if (!GetTownerServices().IsApplyingAuthorityCommand())
		StartQuestTextBox(Text(text));
}

Quest &QuestOf(QuestId id)
{
	return Quests[static_cast<std::size_t>(id)];
}

// The handlers call this after their last change to the record, so that the command goes out with
// the new stage already in place.
void Sync(QuestId id)
{
	GetLevelServices().SendQuestCommand(true, id);
}

void SyncInMultiplayer(QuestId id)
{
	if (MultiplayerFlag)
		Sync(id);
}

// The range test comes first because the level indexes an array; a level outside the table counts
// as not visited.
bool Visited(const Player &player, int level)
{
	return level >= 0 && level < NumLevels && player._pVisitedLevels[level];
}

// Only looks for the item and leaves it with the player, unlike TakeInventoryItemWithId, which the
// hand-over rules use.
bool Has(const Player &player, int16_t item)
{
	return FindInventoryItemWithId(player, item) >= 0;
}

Point Below(const Towner &towner)
{
	return { towner.position.x, towner.position.y + 1 };
}

Point RightOf(const Towner &towner)
{
	return { towner.position.x + 1, towner.position.y };
}

// The reward is created for the level stored in the quest record, not for the player's level, on
// the tile one step along y from the towner.
void RewardUnique(const Towner &towner, int unique, QuestId quest)
{
	GetItemCreationServices().SpawnUniqueItemAt(unique, Below(towner), QuestOf(quest).level, true, false);
}

/// Starts the quest: the log entry, and active when it was not started.
void Start(Quest &quest)
{
	quest.logged = true;
	if (quest.state == QuestInit)
		quest.state = QuestActive;
}

// A greeting shown on this screen also restarts the cow's click sequence. OpenStore is called
// outside the test, so the installed service must itself decide to do nothing while a remote talk
// is being applied.
void GreetAndOpen(std::string_view text, int store)
{
	if (!GetTownerServices().IsApplyingAuthorityCommand()) {
		CowClickCount = 0;
		CowSpeechIndex = 0;
		Say(text);
		// The greeting is said, but the store's screen is its box: a text box left open over the store would
		// hide the store and take the player's first key or click.
		OpenPanels.questText = false;
	}
	GetTownerServices().OpenStore(store);
}

} // namespace

TownerServices &GetTownerServices()
{
	return InstalledServices != nullptr ? *InstalledServices : LeastServices;
}

// Returning the previous pointer lets a caller put it back later; null returns to the least
// services.
TownerServices *SetTownerServices(TownerServices *services)
{
	TownerServices *previous = InstalledServices;
	InstalledServices = services;
	return previous;
}

void TavernTalk(Player &player, Towner &towner)
{
	(void)towner;
	// Until level 0 is marked as visited the talk stops at the introduction, before any quest rule
	// or the store.
	if (!Visited(player, 0)) {
		Say("TEXT_INTRO");
		return;
	}
	Quest &king = QuestOf(Q_SKELKING);
	if (king.state != QuestNotAvailable && (Visited(player, 2) || Visited(player, 4))) {
		// progress2 counts the talks held about this quest. If the quest is already done at the
		// first talk, that talk still gives TEXT_KING2 and moves it from 0 to 1, the next gives
		// TEXT_KING4 and moves it to 2, and after that neither rule matches.
		if (king.progress2 == 0) {
			king.progress2 = 1;
			king.logged = true;
			if (king.state == QuestInit) {
				king.state = QuestActive;
				king.progress1 = 1;
			}
			Say("TEXT_KING2");
			Sync(Q_SKELKING);
			return;
		}
		if (king.state == QuestDone && king.progress2 == 1) {
			king.progress1 = king.progress2 = 2;
			Say("TEXT_KING4");
			Sync(Q_SKELKING);
			return;
		}
	}
	Quest &banner = QuestOf(Q_LTBANNER);
	if (banner.state != QuestNotAvailable && banner.state != QuestDone && (Visited(player, 3) || Visited(player, 4))) {
		if (banner.progress2 == 0) {
			banner.progress2 = 1;
			if (banner.state == QuestInit) {
				banner.progress1 = 1;
				banner.state = QuestActive;
			}
			banner.logged = true;
			Sync(Q_LTBANNER);
			Say("TEXT_BANNER2");
			return;
		}
		// Taking the item changes the inventory, so it stands last in the condition and runs only
		// once the progress test has passed. The same order is kept in the other hand-over rules.
		if (banner.progress2 == 1 && TakeInventoryItemWithId(player, IdiBanner)) {
			banner.state = QuestDone;
			banner.progress1 = 3;
			Sync(Q_LTBANNER);
			RewardUnique(towner, 5, Q_LTBANNER);
			Say("TEXT_BANNER3");
			return;
		}
	}
	GreetAndOpen("TEXT_REDEZ1", StoreTavern);
}

void SmithTalk(Player &player, Towner &towner)
{
	Quest &rock = QuestOf(Q_ROCK);
	// The level test covers both the start and the hand-over of this quest. When neither rule
	// matches, control goes on to the anvil, so both quests can be under way at once.
	if (rock.state != QuestNotAvailable && rock.state != QuestDone && (Visited(player, 4) || Visited(player, 5))) {
		if (rock.progress2 == 0) {
			rock.progress2 = 1;
			Start(rock);
			Sync(Q_ROCK);
			Say("TEXT_INFRA5");
			return;
		}
		if (rock.progress2 == 1 && TakeInventoryItemWithId(player, IdiRock)) {
			rock.state = QuestDone;
			Sync(Q_ROCK);
			RewardUnique(towner, 2, Q_ROCK);
			Say("TEXT_INFRA7");
			return;
		}
	}
	Quest &anvil = QuestOf(Q_ANVIL);
	if (anvil.state != QuestNotAvailable && anvil.state != QuestDone) {
		// Here the visited levels matter only for starting; the hand-over below depends on
		// progress2 alone.
		if ((Visited(player, 9) || Visited(player, 10)) && anvil.progress2 == 0) {
			anvil.progress2 = 1;
			Start(anvil);
			Sync(Q_ANVIL);
			Say("TEXT_ANVIL5");
			return;
		}
		if (anvil.progress2 == 1 && TakeInventoryItemWithId(player, IdiAnvil)) {
			anvil.state = QuestDone;
			Sync(Q_ANVIL);
			RewardUnique(towner, 8, Q_ANVIL);
			Say("TEXT_ANVIL7");
			return;
		}
	}
	GreetAndOpen("TEXT_RUROZEVA1", StoreSmith);
}

void HealerTalk(Player &player, Towner &towner)
{
	Quest &water = QuestOf(Q_PWATER);
	// Shared by the two rules below: a quest not yet started needs a visit to level 1 or 5, while
	// one that is active but missing from the log is entered without a level test.
	const auto startWater = [&] {
		water.state = QuestActive;
		water.message = Text("TEXT_POISON3");
		water.logged = true;
		Say("TEXT_POISON3");
		Sync(Q_PWATER);
	};
	if (water.state == QuestInit && (Visited(player, 1) || Visited(player, 5))) {
		startWater();
		return;
	}
	if (water.state == QuestActive && !water.logged) {
		startWater();
		return;
	}
	// Setting progress1 to 2 marks the reward as given, so a finished quest pays out once and
	// later talks move on to the mushroom or the greeting.
	if (water.state == QuestDone && water.progress1 != 2) {
		water.progress1 = 2;
		Say("TEXT_POISON5");
		RewardUnique(towner, 4, Q_PWATER);
		Sync(Q_PWATER);
		return;
	}
	Quest &mushroom = QuestOf(Q_MUSHROOM);
	// WitchTalk sets progress1 to 5 when it takes the mushroom. The brain is exchanged here for
	// the elixir, and 7 closes this rule so that a second brain is not taken.
	if (mushroom.state == QuestActive && (mushroom.progress1 == 5 || mushroom.progress1 == 6) && TakeInventoryItemWithId(player, IdiBrain)) {
		GetItemCreationServices().SpawnQuestItemAt(IDI_SPECELIX, Below(towner), 0, true);
		Say("TEXT_MUSH4");
		mushroom.progress1 = 7;
		// Clears the line that WitchTalk gave the healer for this quest.
		SetTownerQuestDialog(static_cast<uint8_t>(TownerType::Healer), Q_MUSHROOM, TextNone);
		Sync(Q_MUSHROOM);
		return;
	}
	GreetAndOpen("TEXT_VIRAZ1", StoreHealer);
}

void WitchTalk(Player &player, Towner &towner)
{
	(void)towner;
	Quest &mushroom = QuestOf(Q_MUSHROOM);
	// The witch moves progress1 to 2 for the tome and to 5 for the mushroom, and HealerTalk moves
	// it to 7. Her later rules test ranges of this number, so a new stage has to fit that order.
	if (mushroom.state == QuestInit && TakeInventoryItemWithId(player, IdiFungalTome)) {
		mushroom.state = QuestActive;
		mushroom.logged = true;
		mushroom.progress1 = 2;
		Sync(Q_MUSHROOM);
		Say("TEXT_MUSH8");
		return;
	}
	if (mushroom.state == QuestActive && mushroom.progress1 >= 2 && mushroom.progress1 <= 4) {
		if (TakeInventoryItemWithId(player, IdiMushroom)) {
			mushroom.progress1 = 5;
			SetTownerQuestDialog(static_cast<uint8_t>(TownerType::Healer), Q_MUSHROOM, Text("TEXT_MUSH3"));
			SetTownerQuestDialog(static_cast<uint8_t>(TownerType::Witch), Q_MUSHROOM, TextNone);
			mushroom.message = Text("TEXT_MUSH10");
			Sync(Q_MUSHROOM);
			Say("TEXT_MUSH10");
			return;
		}
		// The stored message doubles as a mark that this text was already said: the first talk
		// without a mushroom gives the reminder, and the next one falls through to the store.
		if (mushroom.message != Text("TEXT_MUSH9")) {
			mushroom.message = Text("TEXT_MUSH9");
			Sync(Q_MUSHROOM);
			Say("TEXT_MUSH9");
			return;
		}
	}
	if (mushroom.state == QuestActive && mushroom.progress1 > 4) {
		const int16_t mush11 = Text("TEXT_MUSH11");
		if (Has(player, IdiBrain) && mushroom.progress2 != mush11) {
			mushroom.progress2 = static_cast<uint8_t>(mush11);
			mushroom.message = mush11;
			Sync(Q_MUSHROOM);
			Say("TEXT_MUSH11");
			return;
		}
		// The elixir is only looked for, in the inventory or on the belt, and stays with the
		// player when the quest is closed.
		if (HasInventoryOrBeltItem(player, IDI_SPECELIX)) {
			mushroom.state = QuestDone;
			Sync(Q_MUSHROOM);
			Say("TEXT_MUSH12");
			return;
		}
	}
	GreetAndOpen("TEXT_RIZIV1", StoreWitch);
}

void BarmaidTalk(Player &player, Towner &towner)
{
	(void)towner;
	Quest &grave = QuestOf(Q_GRAVE);
	const int16_t grave8 = Text("TEXT_GRAVE8");
	// The message id serves as the mark here too: once it is TEXT_GRAVE8 the rule no longer
	// matches, so carrying the map does not block the store on later talks.
	if (!Visited(player, 21) && Has(player, IDI_MAPOFDOOM) && grave.message != grave8) {
		grave.state = QuestActive;
		grave.logged = true;
		grave.message = grave8;
		Sync(Q_GRAVE);
		Say("TEXT_GRAVE8");
		return;
	}
	GreetAndOpen("TEXT_DERUDIV1", StoreBarmaid);
}

void DrunkTalk(Player &player, Towner &towner)
{
	(void)player, (void)towner;
	GreetAndOpen("TEXT_ZAZOZUD1", StoreDrunk);
}

void BoyTalk(Player &player, Towner &towner)
{
	(void)player, (void)towner;
	GreetAndOpen("TEXT_VAZO1", StoreBoy);
}

void StorytellerTalk(Player &player, Towner &towner)
{
	(void)towner;
	Quest &betrayer = QuestOf(Q_BETRAYER);
	bool asIfNotInGame = false;
	if (!FullQuestsEnabled()) {
		if (betrayer.state == QuestActive && !betrayer.logged) {
			Say("TEXT_VILE1");
			betrayer.logged = true;
			Sync(Q_BETRAYER);
			return;
		}
		asIfNotInGame = betrayer.logged;
	} else if (betrayer.state == QuestInit && TakeInventoryItemWithId(player, IdiStaffOfBetrayal)) {
		Say("TEXT_VILE1");
		betrayer.logged = true;
		betrayer.state = QuestActive;
		betrayer.progress1 = 2;
		Sync(Q_BETRAYER);
		return;
	}
	// Moving progress1 from 7 to 8 keeps this rule from matching again. It also puts Q_VHORAK in
	// the log, which is why two records are sent.
	if (!asIfNotInGame && betrayer.state == QuestDone && betrayer.progress1 == 7) {
		betrayer.progress1 = 8;
		Say("TEXT_VILE3");
		QuestOf(Q_VHORAK).logged = true;
		if (MultiplayerFlag) {
			Sync(Q_BETRAYER);
			Sync(Q_VHORAK);
		}
		return;
	}
	GreetAndOpen("TEXT_STORY1", StoreStoryteller);
}

void WoundedTownsmanTalk(Player &player, Towner &towner)
{
	(void)towner;
	Quest &butcher = QuestOf(Q_BUTCHER);
	if (butcher.state == QuestDone)
		return;
	// progress1 becomes 1 in the first talk, so later ones only make the hero speak.
	// AnimateTowners reads the same value to stop this towner's animation and rename him.
	if (butcher.progress1 == 1) {
		PlayerSpeakIfSilent(player, YourDeathWillBeAvenged);
		return;
	}
	butcher.state = QuestActive;
	butcher.message = Text("TEXT_BUTCH9");
	butcher.logged = true;
	butcher.progress1 = 1;
	Say("TEXT_BUTCH9");
	Sync(Q_BUTCHER);
}

void FarmerTalk(Player &player, Towner &towner)
{
	Quest &farmer = QuestOf(Q_FARMER);
	switch (farmer.state) {
	case QuestNotAvailable:
	case QuestInit:
		// A player who already carries the bomb starts the quest without being given another.
		if (Has(player, IdiRuneBomb)) {
			Say("TEXT_FARMER2");
			farmer.message = Text("TEXT_FARMER1");
			farmer.state = QuestActive;
			farmer.progress1 = 1;
			farmer.logged = true;
			SyncInMultiplayer(Q_FARMER);
		} else if (!Visited(player, 9) && player._pLevel < 15) {
			// Tested from the deepest level up, so a player who has visited levels 2 and 5 but not
			// 7 hears TEXT_FARMER7.
			Say(Visited(player, 7) ? "TEXT_FARMER9" : Visited(player, 5) ? "TEXT_FARMER7"
			        : Visited(player, 2)                                 ? "TEXT_FARMER5"
			                                                             : "TEXT_FARMER8");
		} else {
			Say("TEXT_FARMER1");
			farmer.state = QuestActive;
			farmer.progress1 = 1;
			farmer.logged = true;
			farmer.message = Text("TEXT_FARMER1");
			GetItemCreationServices().SpawnRuneBombAt(RightOf(towner), true);
			SyncInMultiplayer(Q_FARMER);
		}
		break;
	case QuestActive:
		Say(Has(player, IdiRuneBomb) ? "TEXT_FARMER2" : "TEXT_FARMER3");
		break;
	case QuestDone:
		Say("TEXT_FARMER4");
		GetItemCreationServices().SpawnItemWithIdAt(IDI_AURIC, RightOf(towner), true);
		// State 10 lies past the reward: another talk meets the empty case below, and
		// TownerAppears leaves the farmer out the next time the towners are placed.
		farmer.state = 10;
		SyncInMultiplayer(Q_FARMER);
		break;
	case 10: break;
	default: Say("TEXT_FARMER4"); break;
	}
}

void CowFarmerTalk(Player &player, Towner &towner)
{
	Quest &jersey = QuestOf(Q_JERSEY);
	// The carried items are tested before the quest state, so a suit is accepted at any stage.
	// This one is taken without changing the record.
	if (TakeInventoryItemWithId(player, IDI_GREYSUIT)) {
		Say("TEXT_JERSEY7");
		return;
	}
	if (TakeInventoryItemWithId(player, IdiBrownSuit)) {
		GetItemCreationServices().SpawnUniqueItemAt(9, RightOf(towner), jersey.level, true, false);
		Say("TEXT_JERSEY8");
		jersey.state = QuestDone;
		ShowCowFarmerDoneAnimation();
		Sync(Q_JERSEY);
		return;
	}
	if (Has(player, IdiRuneBomb)) {
		Say("TEXT_JERSEY5");
		jersey.state = QuestActive;
		jersey.message = Text("TEXT_JERSEY4");
		jersey.progress1 = 1;
		jersey.logged = true;
		Sync(Q_JERSEY);
		return;
	}
	// Without a suit or a bomb each talk moves one step, from the start to 7, 8 and then 9. State
	// 9 holds, with a random hint per talk, until level 9 was visited or the character level is at
	// least 15; then the bomb is handed out.
	switch (jersey.state) {
	case QuestNotAvailable:
	case QuestInit:
		Say("TEXT_JERSEY1");
		jersey.state = 7;
		SyncInMultiplayer(Q_JERSEY);
		break;
	case QuestDone: Say("TEXT_JERSEY1"); break;
	case 7:
		Say("TEXT_JERSEY2");
		jersey.state = 8;
		SyncInMultiplayer(Q_JERSEY);
		break;
	case 8:
		Say("TEXT_JERSEY3");
		jersey.state = 9;
		SyncInMultiplayer(Q_JERSEY);
		break;
	case 9:
		if (Visited(player, 9) || player._pLevel > 14) {
			Say("TEXT_JERSEY4");
			jersey.state = QuestActive;
			jersey.progress1 = 1;
			jersey.message = Text("TEXT_JERSEY4");
			jersey.logged = true;
			GetItemCreationServices().SpawnRuneBombAt(RightOf(towner), true);
			SyncInMultiplayer(Q_JERSEY);
		} else {
			static constexpr std::array<std::string_view, 4> Hints { "TEXT_JERSEY9", "TEXT_JERSEY10", "TEXT_JERSEY11", "TEXT_JERSEY12" };
			Say(Hints[static_cast<std::size_t>(GameRandomBelow(4))]);
		}
		break;
	default: Say("TEXT_JERSEY5"); break;
	}
}

void GirlTalk(Player &player, Towner &towner)
{
	Quest &girl = QuestOf(Q_GIRL);
	// Anything but a finished quest accepts the item, so a player who brings it before the first
	// talk is rewarded at once.
	if (girl.state != QuestDone && TakeInventoryItemWithId(player, IdiTheodore)) {
		Say("TEXT_GIRL4");
		GetItemCreationServices().SpawnAmuletAt(towner.position, 13, true);
		girl.state = QuestDone;
		ShowGirlDoneAnimation();
		SyncInMultiplayer(Q_GIRL);
		return;
	}
	if (girl.state == QuestActive) {
		Say("TEXT_GIRL3");
		return;
	}
	if (girl.state != QuestNotAvailable && girl.state != QuestInit)
		return;
	Say("TEXT_GIRL2");
	girl.state = QuestActive;
	girl.progress1 = 1;
	girl.logged = true;
	girl.message = Text("TEXT_GIRL2");
	SyncInMultiplayer(Q_GIRL);
}

void CowTalk(Player &player, Towner &towner)
{
	// A click during the last cow sound is dropped before it is counted.
	if (CowSoundId != -1 && IsEffectPlaying(CowSoundId))
		return;
	const int clicks = CowClickCount;
	const int16_t cow1 = ParseSfxIdName("Cow1").value_or(-1);
	const int16_t cow2 = ParseSfxIdName("Cow2").value_or(-1);
	CowSoundId = cow1;
	CowClickCount = clicks + 1;
	// Counting from 0, the first three clicks play Cow1 and the fourth plays Cow2. The eighth
	// makes the hero speak and sets the count back to 4 rather than 0, so from then on every
	// fourth click speaks and Cow2 does not return until a greeting resets the count.
	if (clicks == 3) {
		CowSoundId = cow2;
	} else if (clicks + 1 > 7) {
		CowClickCount = 4;
		PlayerSpeakIfSilent(player, CowSpeeches[static_cast<std::size_t>(CowSpeechIndex % 3)]);
		CowSpeechIndex = (CowSpeechIndex + 1) % 3;
	}
	PlaySfxAtPosition(CowSoundId, towner.position, true);
}

} // namespace morvellian
