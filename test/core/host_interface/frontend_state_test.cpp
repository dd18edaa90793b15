/*
 * Checks the fixed-size records through which a host reads and steers the front end and a
 * Survivors run. A front-end test publishes a screen view, copies the record back and submits
 * commands under the record's serial, which ApplyFrontendCommand then turns into callbacks. A
 * Survivors test sets up scripted services or the real run, starts a scripted game and compares
 * the copied record; the offer token in it must accompany a posted choice. Tests that start the
 * core do so in a child process, while the rest change globals in this one, so the fixture puts
 * the embedded flag and the screen back.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/survivors/run_stand_in.hpp"
#include "fresh_process.hpp"
#include "host_interface/frontend_state.hpp"
#include "host_interface/host_api.hpp"
#include "menus/frontend_screen.hpp"
#include "scripted_game.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace morvellian {
namespace {

/// The core is embedded with no game running: the front end's state.
class FrontendStateTest : public ::testing::Test {
protected:
	// CopyFrontendState refuses to copy while this flag is off, as the end of the first test
	// shows.
	void SetUp() override { EmbeddedFlag = true; }
	void TearDown() override
	{
		// Changing the screen also drops a command still waiting, so none reaches the next test.
		SetFrontendScreen(FrontendScreenKind::None);
		EmbeddedFlag = false;
	}

	// A failed copy is reported with EXPECT because gtest's ASSERT macros work only in functions
	// returning void.
	static FrontendState Copy()
	{
		FrontendState state;
		EXPECT_TRUE(CopyFrontendState(&state, sizeof(state)));
		return state;
	}
};

// Builds a view shaped like the hero selection, with the given names as its list. Selection and
// text entry keep their defaults, which the tests change where they need to.
FrontendScreenView HeroList(std::vector<std::string> names)
{
	FrontendScreenView view;
	view.panelTop = 100;
	// An item is its text, its vertical position, whether it is hidden and whether it is text. The
	// first three must each be skipped for a different reason; the item at 150 becomes the title,
	// the one at 320 the body, and "ok" is too short for the body.
	view.items = {
		{ "hidden", 110, true, true },
		{ "", 120, false, true },
		{ "art", 130, false, false },
		{ "Choose a hero", 150, false, true },
		{ "Level 7", 320, false, true },
		{ "ok", 330, false, true },
	};
	view.hasList = true;
	view.hasSelectAction = true;
	view.hasDeleteAction = true;
	// The braces are evaluated before push_back grows the list, so the value of each entry is its
	// own index: 0, 1, 2 and so on.
	for (std::string &name : names)
		view.list.push_back({ std::move(name), static_cast<int32_t>(view.list.size()), true });
	return view;
}

TEST_F(FrontendStateTest, TheRecordShowsThePublishedScreen)
{
	SetFrontendHero(2, 7, "Ysolde");
	const uint32_t before = Copy().serial;
	SetFrontendScreen(FrontendScreenKind::HeroSelection);
	FrontendState state = Copy();
	// A screen change raises the serial by one even before anything is published, which makes
	// commands meant for the old screen stale at once.
	EXPECT_EQ(state.serial, before + 1);
	EXPECT_EQ(state.screenKind, FrontendScreenNone) << "until the screen's first frame";

	FrontendScreenView view = HeroList({ "Ysolde", "Brannoc" });
	// A disabled entry stays in the record, and can even be the selected one; only its enabled
	// field turns 0.
	view.list[1].enabled = false;
	view.selected = 1;
	PublishFrontendState(view);
	state = Copy();
	EXPECT_EQ(state.version, 1u);
	EXPECT_EQ(state.screenKind, FrontendScreenHeroSelection);
	EXPECT_STREQ(state.title, "Choose a hero") << "hidden, empty and non-text items are skipped";
	EXPECT_STREQ(state.body, "Level 7") << "texts below the title band of 4 bytes or more";
	EXPECT_EQ(state.selected, 1);
	EXPECT_EQ(state.heroClass, 2);
	EXPECT_EQ(state.heroLevel, 7);
	EXPECT_STREQ(state.heroName, "Ysolde");
	ASSERT_EQ(state.entryCount, 2u);
	EXPECT_STREQ(state.entries[1].text, "Brannoc");
	EXPECT_EQ(state.entries[1].value, 1);
	EXPECT_EQ(state.entries[1].enabled, 0);

	// The class list of a new hero.
	PublishFrontendState(HeroList({ "Warrior", "Rogue", "Sorcerer" }));
	// The screen set is still the hero selection; the list's content makes it the class selection.
	// Length alone does not decide: the three hero names in the command test below still allow a
	// delete, which needs the hero selection.
	EXPECT_EQ(Copy().screenKind, FrontendScreenClassSelection);
	PublishFrontendState(HeroList({ "Warrior", "Rogue" }));
	EXPECT_EQ(Copy().screenKind, FrontendScreenHeroSelection);

	// Screens the host cannot drive; a text entry still shows its field, its one entry.
	view = HeroList({ "Bob_" });
	view.textEntryActive = true;
	PublishFrontendState(view);
	state = Copy();
	EXPECT_EQ(state.screenKind, FrontendScreenNotDrivable);
	ASSERT_EQ(state.entryCount, 1u);
	EXPECT_STREQ(state.entries[0].text, "Bob_");
	EXPECT_FALSE(SubmitFrontendCommand(state.serial, FrontendCommandChoose, 0)) << "the core takes the field's keys";
	// A list of 65 is not cut to fit: the record reports a screen that cannot be driven and holds
	// no entries, so the host never sees part of a list as if it were whole.
	view = HeroList(std::vector<std::string>(65, "x"));
	PublishFrontendState(view);
	state = Copy();
	EXPECT_EQ(state.screenKind, FrontendScreenNotDrivable);
	EXPECT_EQ(state.entryCount, 0u);
	EXPECT_FALSE(SubmitFrontendCommand(state.serial, FrontendCommandBack, 0)) << "every command is refused";

	FrontendState small;
	// The size must match the record exactly, so one byte less is refused, as are a null target
	// and a core that is not embedded.
	EXPECT_FALSE(CopyFrontendState(&small, sizeof(small) - 1));
	EXPECT_FALSE(CopyFrontendState(nullptr, sizeof(small)));
	EmbeddedFlag = false;
	EXPECT_FALSE(CopyFrontendState(&small, sizeof(small)));
}

TEST_F(FrontendStateTest, LongTextsAreCutOnCharacterBoundaries)
{
	SetFrontendScreen(FrontendScreenKind::MainMenu);
	// The text is 158 + 2 + 1 = 161 bytes. The two-byte character would fill bytes 159 and 160, so
	// a limit of 159 must cut before it, not through it.
	FrontendScreenView view = HeroList({ std::string(158, 'a') + "\xC3\xA9" + "b" });
	view.items = { { "Title", 100, false, true } };
	// Each text is 100 copies of its own digit, so the last byte of the body tells which text came
	// last.
	for (int i = 0; i < 6; ++i)
		view.items.push_back({ std::string(100, static_cast<char>('0' + i)), 400, false, true });
	PublishFrontendState(view);
	const FrontendState state = Copy();
	EXPECT_EQ(std::strlen(state.entries[0].text), 158u) << "the two-byte character does not fit in 159 bytes";
	// Joined while shorter than 460 bytes: five items and four line feeds.
	EXPECT_EQ(std::strlen(state.body), 504u);
	// Four texts and three line feeds make 403 bytes, still under 460, so the fifth is joined and
	// gives 504. That is over the limit, so the sixth, made of '5', is left out. Index 503 is the
	// last byte.
	EXPECT_EQ(state.body[503], '4');
}

TEST_F(FrontendStateTest, CommandsAreCheckedAndAppliedOnce)
{
	SetFrontendScreen(FrontendScreenKind::HeroSelection);
	const FrontendScreenView view = HeroList({ "Ysolde", "Brannoc", "Tamsin" });
	PublishFrontendState(view);
	// Applying a command does not change the serial, so this one stays good until the screen
	// changes below.
	const uint32_t serial = Copy().serial;

	EXPECT_FALSE(SubmitFrontendCommand(serial - 1, FrontendCommandFocus, 1)) << "the previous screen's serial";
	EXPECT_FALSE(SubmitFrontendCommand(serial, 5, 0));
	// Three entries have the indexes 0 to 2, so 3 is the first one past the end.
	EXPECT_FALSE(SubmitFrontendCommand(serial, FrontendCommandChoose, 3)) << "no such entry";
	EXPECT_TRUE(SubmitFrontendCommand(serial, FrontendCommandFocus, 2));
	EXPECT_FALSE(SubmitFrontendCommand(serial, FrontendCommandBack, 0)) << "one at a time";

	// The callbacks only write down their names, so the comparisons below check both which steps
	// run and in what order.
	std::vector<std::string> calls;
	FrontendScreenActions actions;
	actions.scrollTo = [&](size_t i) { calls.push_back("scroll " + std::to_string(i)); };
	actions.setSelection = [&](size_t i) { calls.push_back("select " + std::to_string(i)); };
	actions.playMoveSound = [&] { calls.push_back("move sound"); };
	actions.focus = [&](size_t i) { calls.push_back("focus " + std::to_string(i)); };
	actions.select = [&](size_t i) { calls.push_back("activate " + std::to_string(i)); };
	actions.playBackSound = [&] { calls.push_back("back sound"); };
	actions.endTextEntry = [&] { calls.push_back("end text"); };
	actions.escape = [&] { calls.push_back("escape"); };
	actions.deleteHero = [&] {
		calls.push_back("delete");
		return true;
	};
	ApplyFrontendCommand(view, actions);
	EXPECT_EQ(calls, (std::vector<std::string> { "scroll 2", "select 2", "move sound", "focus 2" }));
	calls.clear();
	// Applying takes the waiting command away; with none waiting no callback runs, and the next
	// submit is accepted again.
	ApplyFrontendCommand(view, actions);
	EXPECT_TRUE(calls.empty()) << "applied once";

	EXPECT_TRUE(SubmitFrontendCommand(serial, FrontendCommandChoose, 0));
	ApplyFrontendCommand(view, actions);
	// The view is const and the callbacks change nothing, so entry 0 is still selected despite the
	// earlier focus on 2. Choosing it therefore skips scrolling, selecting and the move sound.
	EXPECT_EQ(calls, (std::vector<std::string> { "activate 0" })) << "the entry is already selected";
	calls.clear();
	EXPECT_TRUE(SubmitFrontendCommand(serial, FrontendCommandBack, 0));
	ApplyFrontendCommand(view, actions);
	// Going back ends text entry even on this view, where none is active, and does so before the
	// escape.
	EXPECT_EQ(calls, (std::vector<std::string> { "back sound", "end text", "escape" }));
	calls.clear();
	EXPECT_TRUE(SubmitFrontendCommand(serial, FrontendCommandDelete, 0));
	ApplyFrontendCommand(view, actions);
	// The callback returned true, and the back sound follows the deletion.
	EXPECT_EQ(calls, (std::vector<std::string> { "delete", "back sound" }));
	calls.clear();

	// A command posted just before a screen change is dropped by it.
	EXPECT_TRUE(SubmitFrontendCommand(serial, FrontendCommandBack, 0));
	SetFrontendScreen(FrontendScreenKind::MainMenu);
	EXPECT_FALSE(HasPendingFrontendCommand());
	PublishFrontendState(view);
	// The serial is fresh and the view still offers a delete action, so it is the main menu itself
	// that gets the command refused.
	EXPECT_FALSE(SubmitFrontendCommand(Copy().serial, FrontendCommandDelete, 0)) << "deleting needs the hero selection";
}

TEST(SurvivorsUiState, OutsideARunOnlyTheVersionIsSet)
{
	// The 0xAB fill shows whether a call wrote: it survives a refused size and is replaced by a
	// real copy.
	std::vector<uint8_t> buffer(SurvivorsUiStateSize, 0xAB);
	EXPECT_FALSE(HostGetSurvivorsUiState(nullptr, SurvivorsUiStateSize));
	EXPECT_FALSE(HostGetSurvivorsUiState(buffer.data(), 3390));
	EXPECT_EQ(buffer[0], 0xAB) << "a wrong size copies nothing";
	// False does not mean untouched here: with the right size the record is written, its version
	// set and all else zero, so a host reading it finds no stale run.
	EXPECT_FALSE(HostGetSurvivorsUiState(buffer.data(), SurvivorsUiStateSize)) << "copied, but not embedded";
	SurvivorsUiState state;
	std::memcpy(&state, buffer.data(), sizeof(state));
	EXPECT_EQ(state.version, 6u);
	SurvivorsUiState zero {};
	zero.version = 6;
	EXPECT_EQ(std::memcmp(&state, &zero, sizeof(state)), 0);
}

// Stands in for both service interfaces, so the test must install it twice and take it out twice.
// Its answers are fixed apart from the public fields, which the test changes to alter the draft.
class ScriptedSurvivors : public SurvivorsServices, public test::RunStandIn {
public:
	bool IsSurvivorsMode() override { return true; }
	bool IsSurvivorsDraftPending() override { return draftPending; }
	// The numbers differ so that swapped fields show: 75 act seconds, 600 run seconds, hunter
	// level 9, 312 kills.
	SurvivorsHudInfo FillSurvivorsHud() override { return { 2, 1, 75, 600, 9, 312, 1, 0, true }; }
	SurvivorsDraft LocalDraft() override { return draft; }
	SurvivorsSectorMap SectorMap() override { return { -4, 7, 1234 }; }
	std::string GiftName(int32_t id) override { return "gift " + std::to_string(id); }
	int32_t CoopSyncState() override { return 2; }
	bool SurvivorsDraftPick(int offer) override
	{
		// The list shows both which offer was taken and how often, so a choice applied twice would
		// be seen.
		picks.push_back(offer);
		return true;
	}

	// Stays true after a pick, so the draft remains open with the same token and the test can post
	// a second choice.
	bool draftPending = true;
	SurvivorsDraft draft;
	std::vector<int> picks;
};

// Computes the expected offer token apart from the core. It is 32-bit FNV-1a stepped by whole
// words, not bytes: xor first, then multiply, with unsigned overflow wrapping. The order of the
// values matters, and no values give the start value.
uint32_t Fnv1a(const std::vector<uint32_t> &values)
{
	uint32_t hash = 0x811C9DC5U;
	for (uint32_t v : values) {
		hash ^= v;
		hash *= 16777619U;
	}
	return hash;
}

// The token covers hunter level, rerolls, skips, banishes, flags, ranks, offer ids and banished
// marks, in that order. A posted choice is checked against it twice, when posted and at the next
// poll: once rerolls drop from 2 to 1 in between, the token differs and the pick count stays at 1.
// The pending flag is kept out, or posting a choice would make its own token stale.
TEST(SurvivorsUiState, TheDraftAndTheHostsChoice)
{
	// The body runs only in the child, so the services and mode flags it sets never reach other
	// tests. The stat points of -3 set after the start must come out as 0, not as a negative
	// number.
	IN_FRESH_PROCESS({
		ScriptedSurvivors survivors;
		survivors.draft.rerolls = 2;
		survivors.draft.skips = 0;
		survivors.draft.banishes = 1;
		survivors.draft.ranks[3] = 5;  // a weapon ready to evolve
		survivors.draft.ranks[9] = 6;  // an evolved weapon
		survivors.draft.ranks[12] = 2; // a passive gift
		survivors.draft.banished[4] = true;
		survivors.draft.offers[0] = { 3, true, "Thorn Whip", "Lashes", "" };
		survivors.draft.offers[1] = { 12, true, "Iron Skin", "Armor", "Evolves the whip" };
		survivors.draft.offers[2] = { 17, false, "Rite of Ash", "Burn", "Repeatable rite. No weapon slot required." };
		SetSurvivorsServices(&survivors);
		SetSurvivorsRunServices(&survivors);
		SurvivorsModeActive = true;
		SurvivorsSectorMapActive = true;
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		LocalPlayer()->_pStatPts = -3;

		SurvivorsUiState state;
		ASSERT_TRUE(HostGetSurvivorsUiState(&state, sizeof(state)));
		EXPECT_EQ(state.version, 6u);
		EXPECT_EQ(state.flags, SurvivorsUiFlagRun | SurvivorsUiFlagDraft | SurvivorsUiFlagSectorMap);
		EXPECT_EQ(state.act, 2);
		EXPECT_EQ(state.difficulty, 1);
		EXPECT_EQ(state.actSeconds, 75);
		EXPECT_EQ(state.runSeconds, 600);
		EXPECT_EQ(state.hunterLevel, 9);
		EXPECT_EQ(state.kills, 312);
		EXPECT_EQ(state.bossPhase, 1u);
		EXPECT_EQ(state.statPoints, 0);
		EXPECT_EQ(state.coopSyncState, 2);
		EXPECT_EQ(state.sectorMapX, -4);
		EXPECT_EQ(state.sectorSeed, 1234);

		std::vector<uint32_t> tokenInputs { 9, 2, 0, 1, SurvivorsUiFlagRun | SurvivorsUiFlagDraft | SurvivorsUiFlagSectorMap };
		for (int32_t rank : survivors.draft.ranks)
			tokenInputs.push_back(static_cast<uint32_t>(rank));
		for (uint32_t id : { 3u, 12u, 17u })
			tokenInputs.push_back(id);
		for (bool banished : survivors.draft.banished)
			tokenInputs.push_back(banished ? 1 : 0);
		EXPECT_EQ(state.offerToken, Fnv1a(tokenInputs));

		const struct {
			// The rank when taken is the current rank plus one: gift 3 goes from 5 to 6 of 6, gift
			// 12 from 2 to 3 of 5. The repeatable rite reads 1 of 1.
			int32_t rankWhenTaken, maxRank;
			// Class 0 is a weapon, 1 a passive gift and 2 a rite.
			uint32_t giftClass, present, evolve;
		} offers[] = { { 6, 6, 0, 1, 1 }, { 3, 5, 1, 1, 0 }, { 1, 1, 2, 0, 0 } };
		for (int i = 0; i < 3; ++i) {
			EXPECT_EQ(state.offers[i].rankWhenTaken, offers[i].rankWhenTaken) << i;
			EXPECT_EQ(state.offers[i].maxRank, offers[i].maxRank) << i;
			EXPECT_EQ(state.offers[i].giftClass, offers[i].giftClass) << i;
			// Copied from the offer's own flag: the third offer is false, and choosing it is
			// refused further down.
			EXPECT_EQ(state.offers[i].present, offers[i].present) << i;
			// Only the weapon at rank 5, one step below its last rank, is ready. The second
			// offer's note speaks of evolving, but its own rank does not make it so.
			EXPECT_EQ(state.offers[i].readyToEvolve, offers[i].evolve) << i;
		}
		EXPECT_STREQ(state.offers[2].note, "Repeatable rite. No weapon slot required.");
		ASSERT_EQ(state.giftCount, 3u);
		EXPECT_EQ(state.gifts[0].rank, 5);
		EXPECT_EQ(state.gifts[1].evolved, 1u);
		EXPECT_EQ(state.gifts[2].passive, 1u);
		EXPECT_EQ(state.gifts[2].maxRank, 5);
		EXPECT_STREQ(state.gifts[2].name, "gift 12");

		// The contract-5 copy ends before the sector seed.
		std::vector<uint8_t> old(SurvivorsUiStateSize, 0xAB);
		ASSERT_TRUE(HostGetSurvivorsUiState(old.data(), SurvivorsUiStateV5Size));
		uint32_t version = 0;
		std::memcpy(&version, old.data(), 4);
		EXPECT_EQ(version, 5u);
		EXPECT_EQ(old[SurvivorsUiStateV5Size], 0xAB);

		// The host's choice: checked against the current draft, applied once at the next poll.
		const auto token = static_cast<int32_t>(state.offerToken);
		EXPECT_FALSE(HostPostSurvivorsChoice(token + 1, 1, 0)) << "a token from another draft";
		EXPECT_FALSE(HostPostSurvivorsChoice(token, 1, 2)) << "an offer that cannot be taken";
		EXPECT_FALSE(HostPostSurvivorsChoice(token, 1, 3));
		EXPECT_FALSE(HostPostSurvivorsChoice(token, 3, 0)) << "no skips left";
		EXPECT_FALSE(HostPostSurvivorsChoice(token, 5, 0));
		scripted_game::Game().menuOpen = true;
		EXPECT_FALSE(HostPostSurvivorsChoice(token, 1, 0)) << "the in-game menu is open";
		scripted_game::Game().menuOpen = false;
		EXPECT_TRUE(HostPostSurvivorsChoice(token, 1, 1));
		HostGetSurvivorsUiState(&state, sizeof(state));
		EXPECT_EQ(state.flags & SurvivorsUiFlagChoicePending, SurvivorsUiFlagChoicePending);
		EXPECT_EQ(static_cast<int32_t>(state.offerToken), token) << "the pending flag is not part of the token";
		EXPECT_FALSE(HostPostSurvivorsChoice(token, 1, 0)) << "a choice is already on its way";
		host.Tick();
		EXPECT_EQ(survivors.picks, std::vector<int> { 1 });
		host.Tick();
		EXPECT_EQ(survivors.picks.size(), 1u);

		// A draft that changed before the poll refuses the stale choice.
		EXPECT_TRUE(HostPostSurvivorsChoice(token, 1, 0));
		survivors.draft.rerolls = 1;
		host.Tick();
		EXPECT_EQ(survivors.picks.size(), 1u);
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
	});
}

// Uses the real run instead of scripted services. Acts count from 0 inside and from 1 in the
// record, so 3 is shown as 4. Twenty ticks make a second: 20 * 95 ticks read as 95 act seconds.
TEST(SurvivorsUiState, TheRunsActSecondsKillsLevelAndSharedNumbers)
{
	// The local hunter must not sit in slot 1, since slot 1 gets level 3 while the local one is
	// expected to keep 12. Switching the mode off makes the hunt call return false yet still
	// overwrite the record, so wave falls from 4 to 0 and only the version is certain to be of
	// use.
	IN_FRESH_PROCESS({
		InstallSurvivorsRun();
		SetSurvivorsMode(true);
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		SurvivorsRun &run = GetSurvivorsRun();
		run.act = 3;
		run.actTick = 20 * 95;
		run.runTick = 20 * 1000;
		run.kills = 77;
		run.hunters[LocalHunterSlot()].level = 12;
		SurvivorsUiState state;
		ASSERT_TRUE(HostGetSurvivorsUiState(&state, sizeof(state)));
		EXPECT_EQ(state.flags & SurvivorsUiFlagRun, SurvivorsUiFlagRun);
		EXPECT_EQ(state.act, 4);
		EXPECT_EQ(state.actSeconds, 95);
		EXPECT_EQ(state.runSeconds, 1000);
		EXPECT_EQ(state.kills, 77);
		EXPECT_EQ(state.hunterLevel, 12);
		EXPECT_EQ(state.rerolls, 3);

		// The numbers the peers of a co-op hunt compare: the wave, the broadcast and every hunter slot.
		run.wave = 4;
		run.broadcastSequence = 31;
		run.coopPaused = true;
		run.hunters[1].inRun = true;
		run.hunters[1].draftOpen = true;
		run.hunters[1].level = 3;
		run.hunters[1].soulExperience = 20;
		run.hunters[1].ledgerSequence = 7;
		SurvivorsHuntStatus hunt;
		EXPECT_FALSE(HostGetSurvivorsHunt(&hunt, sizeof(hunt) - 1));
		EXPECT_FALSE(HostGetSurvivorsHunt(nullptr, sizeof(hunt)));
		ASSERT_TRUE(HostGetSurvivorsHunt(&hunt, sizeof(hunt)));
		EXPECT_EQ(hunt.version, SurvivorsHuntStatusVersion);
		EXPECT_EQ(hunt.wave, 4);
		EXPECT_EQ(hunt.broadcast, 31u) << "the authority's last broadcast sent (a solo game counts as the authority)";
		EXPECT_EQ(hunt.flags, SurvivorsHuntFlagCoopPaused);
		EXPECT_EQ(hunt.localSlot, LocalHunterSlot());
		EXPECT_EQ(hunt.hunters[LocalHunterSlot()].level, 12);
		EXPECT_EQ(hunt.hunters[1].flags, SurvivorsHunterFlagInRun | SurvivorsHunterFlagDraftOpen);
		EXPECT_EQ(hunt.hunters[1].level, 3);
		EXPECT_EQ(hunt.hunters[1].soulExperience, 20u);
		EXPECT_EQ(hunt.hunters[1].ledgerSequence, 7u);
		EXPECT_EQ(hunt.hunters[3].flags, 0u);
		SetSurvivorsMode(false);
		EXPECT_FALSE(HostGetSurvivorsHunt(&hunt, sizeof(hunt))) << "no Survivors run";
		EXPECT_EQ(hunt.version, SurvivorsHuntStatusVersion);
		EXPECT_EQ(hunt.wave, 0);
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
	});
}

} // namespace
} // namespace morvellian
