// The authority's admission of cooperative hunters over their storage: joins, draft requests, broadcasts,
// gear and ground items in the ledger, and the storage failures of an admission and a ledger write with
// their texts (the lock taken by the shell's flock, a conflicting checkpoint, the storage's fault hook).
#include "survivors_hunt/coop_protocol.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "coop/coop_checkpoint.hpp"
#include "coop/coop_ledger.hpp"
#include "coop/coop_storage.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "players/player_services.hpp"
#include "survivors/survivors_services.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/game_data.hpp"
#include "floor/floor_items.hpp"
#include "floor/remote_items.hpp"
#include "stash/buyback.hpp"
#include "utils/durable_file.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "coop_sample_join.hpp"

namespace morvellian {
namespace {

using test::SampleJoin;

/// Another process holding the storage lock: the shell's flock (it waits for the lock, so that the probe
/// below cannot make it fail), until `Release` answers on its pipe.
class LockHolder {
public:
	// The shell command ends when it reads a line, and flock keeps the lock for as long as the
	// command runs. The pipe opened here is therefore the switch that lets the lock go.
	explicit LockHolder(const std::string &lockFile)
	    : holder_(popen(("flock " + lockFile + " sh -c 'read line'").c_str(), "w"))
	{
		// Waits on the lock's state: flock -n fails once the holder has it.
		const std::string probe = "flock -n " + lockFile + " true 2>/dev/null";
		// The probe succeeds as long as the lock is free, so success means "not held yet". At most
		// 1,000 pauses of 10 milliseconds, about 10 seconds, are spent waiting.
		for (int i = 0; i < 1000 && holder_ != nullptr && std::system(probe.c_str()) == 0; ++i)
			usleep(10000);
		// Probes again because the loop also ends when its tries run out; only a probe that fails
		// now counts as held.
		held_ = holder_ != nullptr && std::system(probe.c_str()) != 0;
	}
	~LockHolder() { Release(); }
	// Two copies would close the same pipe twice.
	LockHolder(const LockHolder &) = delete;
	LockHolder &operator=(const LockHolder &) = delete;
	[[nodiscard]] bool Held() const { return held_; }
	// The line ends the shell's read, and pclose waits for the command to exit, so the lock is
	// free by the time this returns. The cleared pointer makes a second call, such as the
	// destructor's after an explicit release, do nothing.
	void Release()
	{
		if (holder_ == nullptr)
			return;
		std::fputs("go\n", holder_);
		pclose(holder_);
		holder_ = nullptr;
	}

private:
	FILE *holder_;
	// Records what the constructor found and is not changed by Release, so a test asks for it
	// right after making the holder.
	bool held_ = false;
};

// Sets up one named hunter in slot 1 and clears what outlives a test in the process: the shared
// folder variable, the storage lock and the fault hook. Each is cleared before as well as after,
// so a test does not depend on how the one before it ended.
class CoopStorageFailureTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		unsetenv(CoopSharedFolderVariable);
		ReleaseCoopAuthorityLock();
		SetCheckpointFaultHook(nullptr);
		CreatePlayer(hero, 0);
		std::snprintf(hero._pName, sizeof(hero._pName), "Joiner");
		SurvivorsModeActive = true;
		MultiplayerFlag = true;
	}
	void TearDown() override
	{
		SetCheckpointFaultHook(nullptr);
		ReleaseCoopAuthorityLock();
		unsetenv(CoopSharedFolderVariable);
		SurvivorsModeActive = false;
		MultiplayerFlag = false;
	}
	// Gives the bytes seed, seed + 1 and so on, so Secret(3) begins 3, 4, 5. Different seeds give
	// different identities, and the same seed gives the same one each time.
	static CoopSecret Secret(uint8_t seed)
	{
		CoopSecret secret;
		for (std::size_t i = 0; i < secret.size(); ++i)
			secret[i] = static_cast<uint8_t>(seed + i);
		return secret;
	}

	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
	// A reference into the player table, so the storage functions and the tests work on the same
	// hunter and no copy has to be written back.
	Player &hero = PlayerTable[1];
};

TEST_F(CoopStorageFailureTest, AHeldLockPausesTheHuntAndDropsTheJoiner)
{
	const std::filesystem::path shared = prefPath.Folder() / "shared";
	std::filesystem::create_directories(shared);
	// The variable moves the storage to the shared folder and with it chooses the error text: the
	// same call gives another message once it is unset at the end.
	setenv(CoopSharedFolderVariable, shared.c_str(), 1);
	EXPECT_EQ(CoopStorageErrorText(), "Shared cooperative storage is unavailable or in use. Check the shared folder and host lease.");
	LockHolder holder((shared / CoopLockFileName).string());
	ASSERT_TRUE(holder.Held());
	// The storage as a whole is out of reach here, so the outcome asks for both: the joiner is
	// dropped and the hunt pauses. A bad checkpoint from one joiner, in the next test, drops only
	// the joiner.
	const CoopStorageOutcome outcome = AdmitCoopJoinerStorage(hero, Secret(3), {});
	EXPECT_FALSE(outcome.ok);
	EXPECT_TRUE(outcome.pauseHunt);
	EXPECT_TRUE(outcome.dropPlayer);
	EXPECT_EQ(outcome.text, "The shared cooperative save is unavailable or in use. The hunt is paused.");
	holder.Release();
	EXPECT_TRUE(AdmitCoopJoinerStorage(hero, Secret(3), {}).ok) << "released: the authority takes it";
	unsetenv(CoopSharedFolderVariable);
	EXPECT_EQ(CoopStorageErrorText(), "Cooperative gear could not be loaded or saved. Check the save folder and restart.");
}

TEST_F(CoopStorageFailureTest, AConflictingCheckpointDropsTheJoinerAndAFailedLedgerWritePauses)
{
	const CoopSecret secret = Secret(7);
	hero._pGold = 10;
	ASSERT_TRUE(WriteCoopHunterLedger(hero, secret, 5).ok);
	// Two ledgers with the same revision 5 but different gold, 10 and 11. The second is the one
	// that stays on the disk, and the first is kept in memory to be offered as a conflict.
	const std::vector<uint8_t> stored = *ReadCoopLedgerFile(secret);
	hero._pGold = 11;
	ASSERT_TRUE(CommitCoopLedger(hero, secret, 5));
	const std::vector<uint8_t> other = *ReadCoopLedgerFile(secret);
	ASSERT_NE(other, stored);
	// Writing the same gear at the same revision again has to succeed, so a repeated commit is no
	// conflict.
	ASSERT_TRUE(CommitCoopLedger(hero, secret, 5));

	// The joiner offers revision 5 with 10 gold while the storage holds revision 5 with 11.
	// Nothing tells which of the two is newer, so the joiner is refused and neither is chosen.
	const CoopStorageOutcome conflict = AdmitCoopJoinerStorage(hero, secret, stored);
	EXPECT_FALSE(conflict.ok);
	EXPECT_FALSE(conflict.pauseHunt);
	EXPECT_TRUE(conflict.dropPlayer);
	EXPECT_EQ(conflict.text, "A teammate's cooperative checkpoint conflicts or is invalid.");
	// Bytes that are no checkpoint at all get the same answer as a conflict.
	const std::vector<uint8_t> junk(600, 0x5A);
	EXPECT_EQ(AdmitCoopJoinerStorage(hero, secret, junk).text, "A teammate's cooperative checkpoint conflicts or is invalid.");
	EXPECT_TRUE(AdmitCoopJoinerStorage(hero, secret, other).ok) << "the same checkpoint is already there";

	// A hook that answers true fails the write. The joiner is not to blame for that, so the hunt
	// pauses and nobody is dropped, the reverse of the conflict above.
	SetCheckpointFaultHook([](CheckpointStage) { return true; });
	const CoopStorageOutcome failed = WriteCoopHunterLedger(hero, secret, 6);
	EXPECT_FALSE(failed.ok);
	EXPECT_TRUE(failed.pauseHunt);
	EXPECT_FALSE(failed.dropPlayer);
	EXPECT_EQ(failed.text, "Cooperative gear save failed. The hunt is paused; restart after checking the save folder.");
	SetCheckpointFaultHook(nullptr);
	// A failed write of revision 6 must leave revision 5 whole, so a restart finds the last good
	// gear.
	EXPECT_EQ(*ReadCoopLedgerFile(secret), other) << "the stored ledger is unchanged";
}

/// The authority of a host-authoritative co-op hunt with a second player joining in slot 1.
class CoopAdmissionTest : public CoopStorageFailureTest {
protected:
	// The order matters: the network mode has to be set before the two checks that this process is
	// the authority, and the run's values are filled in after the mode is switched on, because
	// switching it on begins a fresh run record.
	void SetUp() override
	{
		CoopStorageFailureTest::SetUp();
		ClearPlayerMessages();
		for (int i = 0; i < 2; ++i) {
			PlayerTable[i]._pActive = true;
			// Life is counted in 64ths of a point, so both players start with 40 points, at full
			// life.
			PlayerTable[i]._pMaxHPBase = PlayerTable[i]._pMaxHP = PlayerTable[i]._pHPBase = PlayerTable[i]._pHitPoints = 64 * 40;
			PlayerTable[i].plrlevel = CurrentLevel;
			PlayerTable[i]._pOnSetLevel = OnSetLevel;
		}
		AsyncMode.enabled = true;
		CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		ASSERT_TRUE(IsAsyncNetActive());
		ASSERT_TRUE(IsWorldAuthority());
		InstallSurvivorsRun();
		SetSurvivorsMode(true);
		SurvivorsRun &run = GetSurvivorsRun();
		run.started = true;
		run.act = 2;
		run.actsCleared = 2;
		run.bossesDefeated = 2;
		run.kills = 120;
		run.runTick = 20 * 500;
		run.hunters[0].inRun = true;
		run.hunters[0].level = 12;
		// The sample join announces a checkpoint of size 0, so there is nothing more to receive
		// and the first message already leads to admission.
		ASSERT_TRUE(TakeCoopJoin(join, EncodeCoopJoin(SampleJoin(0))) == CoopJoinStep::Admit);
	}
	// Goes back in the reverse order of SetUp: the run ends while its services are still
	// installed, then they are removed, and the storage part is cleaned up last.
	void TearDown() override
	{
		SetSurvivorsMode(false);
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
		AsyncMode.enabled = false;
		CurrentGameData = GameData {};
		CoopStorageFailureTest::TearDown();
	}
	// Looks through the whole message list for an exact text, so an older message counts too; a
	// test that asks about a new one clears the list first.
	static bool Shown(const std::string &text)
	{
		return std::any_of(PlayerMessages.begin(), PlayerMessages.end(), [&](const PlayerMessageEntry &entry) { return entry.text == text; });
	}
	/// The host at (40, 40) on a cathedral level with an empty floor and hunter 1 admitted, then 127 floor
	/// items; a copy of one of hunter 1's worn items, to make items of other seeds from.
	Item AdmitOnFullFloor()
	{
		std::snprintf(PlayerTable[0]._pName, sizeof(PlayerTable[0]._pName), "Host");
		CurrentLevelType = DTYPE_CATHEDRAL;
		ClearFloorItems();
		PlayerTable[0].position.tile = { 40, 40 };
		// A function that returns a value cannot use the ASSERT macros, so failures here are only
		// recorded. The callers check HasFailure before they rely on the result.
		EXPECT_TRUE(AdmitCoopHunter(1, join).ok);
		// The gate runs once on the empty floor, so that the recovery of stored ground for this
		// level is over before the items below are placed.
		NoteCoopLevelEntered();
		EXPECT_TRUE(CoopAuthorityGate());
		const auto equipped = std::find_if(std::begin(PlayerTable[1]._pEquipment), std::end(PlayerTable[1]._pEquipment), [](const Item &item) { return !item.isEmpty(); });
		EXPECT_NE(equipped, std::end(PlayerTable[1]._pEquipment));
		// Falls back to an empty item when nothing is worn, so the end of the array is never read.
		Item filler = equipped != std::end(PlayerTable[1]._pEquipment) ? *equipped : Item {};
		// Twenty items to a row: item 0 lies at (10, 60) and item 126 at (16, 66). The tiles
		// around the host stay free, so what a later item lacks is a slot in the item table and
		// not a tile. The seeds 1000 to 1126 keep clear of those the tests use.
		for (int i = 0; i < MaxFloorItems; ++i) {
			filler.seed = 1000 + i;
			(void)PlaceItemOnGround(filler, { 10 + i % 20, 60 + i / 20 });
		}
		return filler;
	}

	CoopJoinState join;
};

TEST_F(CoopAdmissionTest, AHeldLockPausesTheHuntAndAJoinerStartsAtTheHostsLevel)
{
	const std::filesystem::path shared = prefPath.Folder() / "shared";
	std::filesystem::create_directories(shared);
	setenv(CoopSharedFolderVariable, shared.c_str(), 1);
	LockHolder holder((shared / CoopLockFileName).string());
	ASSERT_TRUE(holder.Held());
	const CoopStorageOutcome refused = AdmitCoopHunter(1, join);
	// Releases the lock before the checks, since the rest of the test needs the storage again.
	holder.Release();
	EXPECT_TRUE(refused.dropPlayer);
	EXPECT_TRUE(GetSurvivorsRun().coopPaused);
	EXPECT_TRUE(Shown("The shared cooperative save is unavailable or in use. The hunt is paused."));
	EXPECT_FALSE(GetSurvivorsRun().hunters[1].inRun);
	EXPECT_FALSE(GetSurvivorsServices().SurvivorsAuthorityGate()) << "the hunt is paused";

	// A new run with the lock free: the joiner is admitted at the host's level.
	SetSurvivorsMode(false);
	// Turning the mode off and on gives a new run record, which also ends the pause; within one
	// run the pause would stay. The values set by the fixture are gone with the old record and
	// have to be set again.
	SetSurvivorsMode(true);
	SurvivorsRun &run = GetSurvivorsRun();
	run.started = true;
	run.actsCleared = 2;
	run.kills = 120;
	run.runTick = 20 * 500;
	run.hunters[0].inRun = true;
	run.hunters[0].level = 12;
	const int32_t lifeBefore = PlayerTable[1]._pMaxHP;
	EXPECT_TRUE(AdmitCoopHunter(1, join).ok);
	const SurvivorsHunter &joiner = run.hunters[1];
	EXPECT_TRUE(joiner.inRun);
	// The joiner notes the run's totals at the moment of joining, 2 acts and 120 kills, so what
	// happened before can be told apart from its own share.
	EXPECT_EQ(joiner.baseActs, 2u);
	EXPECT_EQ(joiner.baseKills, 120u);
	EXPECT_EQ(joiner.soulExperience, CoopJoinerSoulExperience(12, 0));
	EXPECT_TRUE(joiner.draftOpen) << "its experience covers the next level";
	EXPECT_EQ(joiner.campBonuses.damageBonus, 20);
	// Life is in 64ths, so 50 points are 3,200 units. The test asks for at least that much, not
	// for an exact sum.
	EXPECT_GE(PlayerTable[1]._pMaxHP - lifeBefore, 50 * 64) << "20 + 2 x 15 more maximum life";
	EXPECT_TRUE(GetSurvivorsServices().SurvivorsAuthorityGate());
	// A second admission of the same hunter succeeds without starting over, so a repeated call
	// does not count as an error.
	EXPECT_TRUE(AdmitCoopHunter(1, join).ok) << "already in the run";

	// The failure comes after the admission, so it concerns a run in progress: the write fails,
	// the players are told and the gate closes.
	SetCheckpointFaultHook([](CheckpointStage) { return true; });
	EXPECT_FALSE(WriteCoopHunterLedger(PlayerTable[1], join.join.identity, 2).ok);
	SetCheckpointFaultHook(nullptr);
	EXPECT_TRUE(Shown("Cooperative gear save failed. The hunt is paused; restart after checking the save folder."));
	EXPECT_FALSE(GetSurvivorsServices().SurvivorsAuthorityGate());
}

TEST_F(CoopAdmissionTest, TheAuthorityTakesOneJoinAndCountsEachDraftRequestOnce)
{
	const std::vector<uint8_t> joinMessage = EncodeCoopJoin(SampleJoin(0));
	// The host's own message comes back to it as well. It must neither be applied as a join nor
	// cause a drop.
	EXPECT_FALSE(HandleCoopAuthorityMessage(0, joinMessage).dropPlayer) << "the local player's own message";
	EXPECT_FALSE(GetSurvivorsRun().hunters[0].campBonuses.damageBonus == 20);
	// Slot 5 lies outside the hunter slots 0 to 3, so the message is ignored before a hunter
	// record is touched.
	HandleCoopAuthorityMessage(5, joinMessage);
	EXPECT_FALSE(GetSurvivorsRun().hunters[1].inRun);
	std::vector<uint8_t> badBonus = joinMessage;
	// Changes one byte of an otherwise valid message, so the refusal can only come from the bound
	// on the life bonus.
	badBonus[3] = 51;
	HandleCoopAuthorityMessage(1, badBonus);
	EXPECT_FALSE(GetSurvivorsRun().hunters[1].inRun) << "a join whose life bonus is out of bounds";

	EXPECT_TRUE(HandleCoopAuthorityMessage(1, joinMessage).ok);
	SurvivorsHunter &joiner = GetSurvivorsRun().hunters[1];
	ASSERT_TRUE(joiner.inRun) << "a checkpoint size of 0 admits on the join alone";
	ASSERT_TRUE(joiner.draftOpen);
	// A draft request names the draft it answers by this count. It is read before the request,
	// because taking an offer moves it on.
	const uint32_t serial = joiner.draftCount;
	const uint32_t level = joiner.level;
	// The second join carries a bonus of 3 where the first had 20. The admitted values stand, so a
	// hunter cannot change its bonuses during the run.
	CoopJoin second = SampleJoin(0);
	second.bonuses[0] = 3;
	HandleCoopAuthorityMessage(1, EncodeCoopJoin(second));
	EXPECT_EQ(joiner.campBonuses.damageBonus, 20) << "a second join is ignored";

	// The fields are the request's sequence, the draft's serial, the action and the choice. The
	// sequence is what makes a resent message harmless: sequence 1 is applied once and ignored the
	// second time.
	const std::vector<uint8_t> take = EncodeCoopDraftRequest({ 1, serial, 0, 0 });
	HandleCoopAuthorityMessage(1, take);
	EXPECT_EQ(joiner.level, level + 1) << "the offer is taken and the level-up completed";
	EXPECT_EQ(joiner.lastRequest, 1u);
	const uint32_t after = joiner.level;
	const uint32_t draftsAfter = joiner.draftCount;
	HandleCoopAuthorityMessage(1, take);
	EXPECT_EQ(joiner.level, after) << "the repeated request applies once";
	EXPECT_EQ(joiner.draftCount, draftsAfter);
	// The last request is 1, so sequence 1026 is 1,025 ahead. It is dropped without being counted;
	// if it were counted, the real requests from 2 on would look old.
	HandleCoopAuthorityMessage(1, EncodeCoopDraftRequest({ 1026, joiner.draftCount, 0, 0 }));
	EXPECT_EQ(joiner.lastRequest, 1u) << "1025 ahead is not counted";
	EXPECT_EQ(joiner.level, after);
	// An invalid action leaves sequence 2 unused, so the next message may still carry it.
	std::vector<uint8_t> badAction = EncodeCoopDraftRequest({ 2, joiner.draftCount, 0, 0 });
	badAction[10] = 4;
	HandleCoopAuthorityMessage(1, badAction);
	EXPECT_EQ(joiner.lastRequest, 1u) << "an action above 3 is dropped";
	// The request is well formed but names another draft: its sequence is used up while level and
	// draft stay as they are. An answer to an offer that is already gone thus cannot choose from
	// the one that followed.
	HandleCoopAuthorityMessage(1, EncodeCoopDraftRequest({ 2, joiner.draftCount + 5, 0, 0 }));
	EXPECT_EQ(joiner.lastRequest, 2u) << "another draft serial takes only the sequence";
	EXPECT_EQ(joiner.level, after);
}

TEST_F(CoopAdmissionTest, AClientAppliesOnlyNewerBroadcastsOfTheAuthority)
{
	ASSERT_TRUE(HandleCoopAuthorityMessage(1, EncodeCoopJoin(SampleJoin(0))).ok);
	// The reference stays in use after the mode is switched off and on below: the record is reset
	// in place, so the same name first means the authority's run and later the client's.
	SurvivorsRun &run = GetSurvivorsRun();
	// Each fill takes the next sequence number, so this broadcast is number 1 and the one below is
	// number 2.
	const std::vector<uint8_t> first = EncodeCoopState(FillCoopState());
	run.kills = 130;
	run.hunters[1].level = 7;
	const std::vector<uint8_t> second = EncodeCoopState(FillCoopState());
	ASSERT_TRUE(ParseCoopState(second)) << "the authority's own broadcast is valid";
	EXPECT_EQ(ParseCoopState(second)->sequence, 2u);
	const uint64_t joinerToken = run.hunters[1].gearToken;
	EXPECT_NE(joinerToken, 0u);

	// The same game seen from the joiner's process: player 1, a fresh run record.
	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	// One process plays both sides. With the local player and the local slot moved to 1, the same
	// code no longer counts as the authority and takes the client's path.
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	ASSERT_FALSE(IsWorldAuthority());
	HandleCoopClientMessage(1, second);
	EXPECT_EQ(GetSurvivorsRun().kills, 0u) << "only the authority's broadcasts count";
	// Bytes 30 and 31 hold the tick rate, and both are cleared to make it 0. The whole broadcast
	// is refused, not just the one field.
	std::vector<uint8_t> broken = second;
	broken[2 + 4 * 5 + 8] = 0; // a tick rate of 0
	broken[2 + 4 * 5 + 9] = 0;
	HandleCoopClientMessage(0, broken);
	EXPECT_EQ(GetSurvivorsRun().kills, 0u) << "a broadcast out of bounds changes nothing";

	HandleCoopClientMessage(0, second);
	EXPECT_EQ(run.kills, 130u);
	EXPECT_EQ(run.act, 2u);
	EXPECT_EQ(run.actsCleared, 2u);
	EXPECT_TRUE(run.hunters[1].inRun);
	EXPECT_EQ(run.hunters[1].level, 7u);
	EXPECT_EQ(run.hunters[1].gearToken, joinerToken);
	EXPECT_TRUE(run.started) << "the local hunter is in the run";
	EXPECT_EQ(run.lastAppliedBroadcast, 2u);

	HandleCoopClientMessage(0, first);
	EXPECT_EQ(run.kills, 130u) << "an older broadcast changes nothing";
	EXPECT_EQ(run.hunters[1].level, 7u);
	// Says that the client has entered the level with sequence 1. The next broadcast has the newer
	// sequence 3 but still describes the level before, so its 140 kills are not taken: a broadcast
	// must pass both tests.
	run.confirmedSequence = 1;
	CoopState beforeTheLevel = *ParseCoopState(second);
	beforeTheLevel.sequence = 3;
	beforeTheLevel.kills = 140;
	HandleCoopClientMessage(0, EncodeCoopState(beforeTheLevel));
	EXPECT_EQ(run.kills, 130u) << "a broadcast from before the level in place";
	// The fixture's TearDown does not restore the local slot and the player number, so each test
	// that plays the client puts them back itself.
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
}

TEST_F(CoopAdmissionTest, TheGateWritesChangedGearToTheLedgerBeforeTheAuthorityGoesOn)
{
	std::snprintf(PlayerTable[0]._pName, sizeof(PlayerTable[0]._pName), "Host");
	SurvivorsRun &run = GetSurvivorsRun();
	ASSERT_TRUE(AdmitCoopHunter(1, join).ok);
	SurvivorsHunter &joiner = run.hunters[1];
	EXPECT_TRUE(joiner.registered);
	EXPECT_TRUE(joiner.gearPersistent);
	EXPECT_EQ(joiner.ledgerSequence, 1u) << "an unknown identity is written at revision 1";
	EXPECT_NE(joiner.gearToken, 0u);
	// The status belongs to the local hunter. It is 1 while that hunter's gear has no confirmed
	// storage, whatever is already stored for the joiner.
	EXPECT_EQ(GetCoopGearStatus(), 1) << "the host's own gear is not registered yet";

	EXPECT_TRUE(GetSurvivorsServices().PlayerMayAct(1)) << "a registered hunter with stored gear picks things up";
	EXPECT_FALSE(GetSurvivorsServices().PlayerMayAct(0)) << "not before the host's gear is registered";
	EXPECT_FALSE(GetSurvivorsServices().PlayerMayAct(4));
	// The gate registers the host's own identity on its first pass. Before that the host may not
	// pick things up, although the admitted joiner already may.
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_TRUE(GetSurvivorsServices().PlayerMayAct(0));
	run.travelPending = true;
	EXPECT_FALSE(GetSurvivorsServices().PlayerMayAct(1)) << "not while a travel is pending";
	run.travelPending = false;
	EXPECT_TRUE(run.hunters[0].registered) << "the host's identity is registered by the gate";
	EXPECT_EQ(GetCoopGearStatus(), 4);
	const std::vector<uint8_t> before = *ReadCoopLedgerFile(join.join.identity);
	// Changed gear is found by its hash. The 25 gold alter it, so the gate writes revision 2
	// before it lets the authority go on; the next pass finds the stored hash equal and writes
	// nothing.
	PlayerTable[1]._pGold += 25;
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(joiner.ledgerSequence, 2u);
	EXPECT_NE(*ReadCoopLedgerFile(join.join.identity), before) << "the changed gear is stored";
	EXPECT_EQ(joiner.registeredGearHash, CoopGearHash(PlayerTable[1]));
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(joiner.ledgerSequence, 2u) << "unchanged gear is not written again";
	const auto equipped = std::find_if(std::begin(PlayerTable[1]._pEquipment), std::end(PlayerTable[1]._pEquipment), [](const Item &item) { return !item.isEmpty(); });
	ASSERT_NE(equipped, std::end(PlayerTable[1]._pEquipment));
	// The list of sold items is part of the gear hash, so putting an item on it gives revision 3
	// and emptying it gives revision 4, though the worn gear is the same throughout.
	AddItemToBuyback(1, *equipped, 30);
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(joiner.ledgerSequence, 3u) << "a sale to the camp shop is a gear change";
	ClearBuybackLists();
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(joiner.ledgerSequence, 4u);

	if (PlayerTable.size() > 2) {
		PlayerTable[2]._pActive = true;
		// An active player without a registered hunter holds the gate closed, since its gear could
		// change without being written. Making the player inactive again lets the rest of the test
		// go on.
		EXPECT_FALSE(CoopAuthorityGate()) << "an active player whose hunter is not registered";
		PlayerTable[2]._pActive = false;
	}

	// A failing ledger write pauses the hunt with its text; so does a full ledger.
	SetCheckpointFaultHook([](CheckpointStage) { return true; });
	PlayerTable[1]._pGold += 1;
	EXPECT_FALSE(CoopAuthorityGate());
	SetCheckpointFaultHook(nullptr);
	EXPECT_TRUE(run.coopPaused);
	EXPECT_TRUE(Shown("Cooperative gear save failed. The hunt is paused; restart after checking the save folder."));
	// The revision moves on only after a successful write, so it still names the ledger that is
	// really on the disk.
	EXPECT_EQ(joiner.ledgerSequence, 4u);
	EXPECT_FALSE(CoopAuthorityGate()) << "the pause holds for the rest of the run";
	// Lifts the pause by hand to reach the second failure. The one gold added above is still
	// unwritten, so a write is due.
	run.coopPaused = false;
	// There is no revision after the largest 64-bit number: adding 1 would wrap to 0 and make the
	// newest ledger look like the oldest. The gate pauses the hunt instead.
	joiner.ledgerSequence = UINT64_MAX;
	EXPECT_FALSE(CoopAuthorityGate());
	EXPECT_TRUE(run.coopPaused);
	EXPECT_TRUE(Shown("Cooperative gear ledger is full. The hunt is paused."));
}

TEST_F(CoopAdmissionTest, GearIdentitiesAreRegisteredOnceAndAKnownOneBringsItsStoredGear)
{
	std::snprintf(PlayerTable[0]._pName, sizeof(PlayerTable[0]._pName), "Host");
	// Registration succeeds for a session-only hunter too, but it writes no ledger: the revision
	// stays 0 and the hunter is kept from taking items off the ground.
	EXPECT_TRUE(RegisterCoopGearIdentity(1, CoopSecret {}));
	SurvivorsRun &run = GetSurvivorsRun();
	EXPECT_FALSE(run.hunters[1].gearPersistent);
	EXPECT_EQ(run.hunters[1].ledgerSequence, 0u);
	EXPECT_TRUE(Shown("A teammate's cooperative gear is session-only and will not persist."));
	EXPECT_FALSE(GetSurvivorsServices().PlayerMayAct(1)) << "session-only gear takes nothing from the ground";
	EXPECT_TRUE(RegisterCoopGearIdentity(1, CoopSecret {})) << "the same registration again";
	EXPECT_FALSE(RegisterCoopGearIdentity(1, Secret(9))) << "a registered slot keeps its identity";

	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	// Stores 77 gold at revision 4 and then empties the purse, so the 77 seen after the
	// registration can only have come from the ledger.
	PlayerTable[1]._pGold = 77;
	ASSERT_TRUE(CommitCoopLedger(PlayerTable[1], Secret(9), 4));
	PlayerTable[1]._pGold = 0;
	ASSERT_TRUE(RegisterCoopGearIdentity(1, Secret(9)));
	EXPECT_EQ(GetSurvivorsRun().hunters[1].ledgerSequence, 4u) << "the stored revision";
	EXPECT_EQ(PlayerTable[1]._pGold, 77) << "the stored gear is put on the hunter";
	// An identity belongs to one slot at a time; two hunters sharing one would overwrite each
	// other's ledger.
	EXPECT_FALSE(RegisterCoopGearIdentity(0, Secret(9))) << "another hunter's identity";
	// The whole condition is negated, so both parts must be false: the admission fails and the
	// hunter does not enter the run.
	EXPECT_FALSE(AdmitCoopHunter(1, join).ok || GetSurvivorsRun().hunters[1].inRun) << "a joiner whose identity is taken is dropped";
}

TEST_F(CoopAdmissionTest, TheWorldSyncMayTakeOnlyRegisteredHuntersWhileTheStorageHolds)
{
	SurvivorsServices &services = GetSurvivorsServices();
	EXPECT_FALSE(services.IsHunterSyncAllowed(1)) << "a joiner not yet registered";
	EXPECT_EQ(services.GetCoopCheckpointNumber(1), 0u);
	ASSERT_TRUE(AdmitCoopHunter(1, join).ok);
	const SurvivorsHunter &joiner = GetSurvivorsRun().hunters[1];
	EXPECT_TRUE(services.IsHunterSyncAllowed(1));
	EXPECT_EQ(services.GetCoopCheckpointNumber(1), joiner.ledgerSequence);
	EXPECT_NE(services.GetCoopIdentityValue(1), 0u);
	EXPECT_EQ(services.GetCoopIdentityValue(1), joiner.gearToken);
	// The first numbers below and above the slots 0 to 3. The queries answer false or 0 for them
	// and do not read past the hunters.
	for (const int outside : { -1, 4 }) {
		EXPECT_FALSE(services.IsHunterSyncAllowed(outside)) << outside;
		EXPECT_EQ(services.GetCoopIdentityValue(outside), 0u) << outside;
		EXPECT_EQ(services.GetCoopCheckpointNumber(outside), 0u) << outside;
	}
	GetSurvivorsRun().levelSequence = 3;
	EXPECT_EQ(services.GetSurvivorsLevelSequence(), 3u);
	GetSurvivorsRun().coopPaused = true;
	EXPECT_FALSE(services.IsHunterSyncAllowed(1)) << "the storage failed";
	// The pause set just above is still there, so this shows that the storage rule applies only in
	// a host-authoritative game.
	AsyncMode.enabled = false;
	EXPECT_TRUE(services.IsHunterSyncAllowed(1)) << "outside a host-authoritative game";
}

TEST_F(CoopAdmissionTest, AClientsDraftChoiceIsARequestThatTheAuthoritysBroadcastAnswers)
{
	ASSERT_TRUE(HandleCoopAuthorityMessage(1, EncodeCoopJoin(SampleJoin(0))).ok);
	SurvivorsRun &run = GetSurvivorsRun();
	ASSERT_TRUE(run.hunters[1].draftOpen);
	const uint32_t level = run.hunters[1].level;
	// Both broadcasts are recorded while this process is still the authority, one with the draft
	// open and one after the request was answered. The client half below replays them in that
	// order.
	const std::vector<uint8_t> open = EncodeCoopState(FillCoopState());
	HandleCoopAuthorityMessage(1, EncodeCoopDraftRequest({ 1, run.hunters[1].draftCount, 0, 0 }));
	ASSERT_EQ(run.hunters[1].level, level + 1);
	const std::vector<uint8_t> answered = EncodeCoopState(FillCoopState());

	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	ASSERT_FALSE(IsWorldAuthority());
	HandleCoopChannelMessage(0, open);
	ASSERT_TRUE(run.hunters[1].draftOpen);
	SurvivorsRunServices &services = *GetSurvivorsRunServices();
	// A pick on the client returns true once the request is on its way, not when a level is
	// gained. Until a broadcast answers it, local choices are held back and a second draft action
	// is refused.
	EXPECT_TRUE(services.SurvivorsDraftPick(0)) << "the pick goes to the authority as a request";
	EXPECT_TRUE(GetSurvivorsServices().AreLocalChoicesHeldBack());
	EXPECT_EQ(run.hunters[1].level, level) << "only the authority decides";
	EXPECT_FALSE(services.SurvivorsDraftAction1()) << "one request at a time";
	EXPECT_EQ(GetCoopGearStatus(), 1) << "no ledger copy is stored yet";

	HandleCoopChannelMessage(0, answered);
	EXPECT_FALSE(GetSurvivorsServices().AreLocalChoicesHeldBack()) << "the broadcast answered the request";
	EXPECT_EQ(run.hunters[1].level, level + 1);
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
}

/// Player services that load no graphics: the weapon animations run on their frame counts alone.
struct NoGraphicsPlayerServices : PlayerServices {
	// Only the graphic loading is replaced; the other player services keep their usual behaviour.
	void LoadPlayerGraphic(Player &, player_graphic) override { }
};

TEST_F(CoopAdmissionTest, AClientStartsTheWeaponAnimationsOfTheAuthoritysActionMessages)
{
	// A local object whose address is installed as the process's services, so the previous ones
	// must be back in place before the test returns.
	NoGraphicsPlayerServices noGraphics;
	PlayerServices *previousServices = SetPlayerServices(&noGraphics);
	// The joiner's process: player 1, with the host's hero on its level and a third player elsewhere.
	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	SetLocalPlayer(&PlayerTable[1]);
	ASSERT_FALSE(IsWorldAuthority());
	// Both players get the same idle state and frame counts, so the level they are on is the only
	// difference that can decide whose animation starts.
	for (const int id : { 0, 2 }) {
		PlayerTable[id]._pOverlayActive = false;
		PlayerTable[id]._pMode = PlayerModeStand;
		PlayerTable[id]._pAttackFrames = 10;
		PlayerTable[id]._pCastingFrames = 12;
	}
	PlayerTable[2]._pActive = true;
	// One level away from the local player, whatever level the fixture chose.
	PlayerTable[2].plrlevel = static_cast<uint8_t>(PlayerTable[1].plrlevel + 1);
	Player &host = PlayerTable[0];

	// The first number is the tick, and each entry gives a player, a graphic and a direction. The
	// entry for player 2 is skipped without spoiling the one for the host in the same message.
	HandleCoopChannelMessage(0, EncodeCoopPlayerActions({ 40, { { 0, 5, 3 }, { 2, 4, 1 } } }));
	ASSERT_TRUE(host._pOverlayActive) << "the host's fire cast";
	EXPECT_EQ(host._pOverlayGraphic, 5);
	EXPECT_EQ(host._pOverlayDir, 3);
	EXPECT_FALSE(PlayerTable[2]._pOverlayActive) << "a player on another level";
	const uint8_t started = host._pOverlayCount;

	HandleCoopChannelMessage(0, EncodeCoopPlayerActions({ 40, { { 0, 2, 6 } } }));
	HandleCoopChannelMessage(0, EncodeCoopPlayerActions({ 39, { { 0, 2, 6 } } }));
	HandleCoopChannelMessage(1, EncodeCoopPlayerActions({ 41, { { 0, 2, 6 } } }));
	// Names the host twice, which makes the whole message invalid. It must not use up tick 42
	// either: the valid message with that tick is accepted further down.
	std::vector<uint8_t> twice = EncodeCoopPlayerActions({ 42, { { 0, 2, 6 }, { 0, 2, 6 } } });
	HandleCoopChannelMessage(0, twice);
	EXPECT_EQ(host._pOverlayGraphic, 5) << "the same tick, an older one, another sender's or a bad message change nothing";
	EXPECT_EQ(host._pOverlayCount, started);

	HandleCoopChannelMessage(0, EncodeCoopPlayerActions({ 42, { { 0, 2, 6 } } }));
	EXPECT_EQ(host._pOverlayGraphic, 2) << "a newer message: the attack";
	EXPECT_EQ(host._pOverlayDir, 6);
	// The animation runs out on the client although the host's hero is not simulated there.
	for (int tick = 0; tick < 200 && host._pOverlayActive; ++tick)
		AdvanceRemoteHunterOverlays();
	EXPECT_FALSE(host._pOverlayActive);

	PlayerTable[2]._pActive = false;
	SetLocalPlayer(&PlayerTable[0]);
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
	SetPlayerServices(previousServices);
}

TEST_F(CoopAdmissionTest, AnItemDroppedWhereNoTileTookItWaitsAndIsWrittenOnceItLies)
{
	const auto previousType = CurrentLevelType;
	const Item equipped = AdmitOnFullFloor();
	ASSERT_FALSE(HasFailure());
	Item stranded = equipped;
	stranded.seed = 4343;
	// No tile within 50 of this spot lies inside the map.
	QueuePendingPutItem(stranded, { 200, 200 });
	Item dropped = equipped;
	dropped.seed = 4242;
	QueuePendingPutItem(dropped, { 40, 40 });
	// The gate succeeds although neither item can lie down. Waiting is a normal state here, and it
	// does not pause the hunt.
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(PendingPutItemCount(), 2u) << "127 items lie on the floor";
	const auto holds = [](const std::vector<Item> &items, uint32_t seed) {
		return std::any_of(items.begin(), items.end(), [seed](const Item &item) { return item.seed == seed; });
	};
	std::vector<Item> stored;
	ASSERT_EQ(LoadCoopGround(stored), CoopLoadResult::Loaded);
	EXPECT_TRUE(holds(stored, 4242) && holds(stored, 4343)) << "the waiting items are written with the ground before they lie";

	// Frees one slot of the item table. The stranded item stands first in the queue and still
	// finds no tile, so this also shows that it does not block the item behind it.
	RemoveFloorItem(FloorItems.ActiveFloorItems[0]);
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(PendingPutItemCount(), 1u) << "the item with no tile near its spot waits; the one behind it is tried";
	const int slot = FloorItemSlotAt({ 40, 40 });
	ASSERT_GE(slot, 0) << "on the free tile nearest its spot";
	EXPECT_EQ(FloorItems.FloorItemSlots[slot].seed, 4242u);
	// Empties the list so that the check sees only what the second load brings.
	stored.clear();
	ASSERT_EQ(LoadCoopGround(stored), CoopLoadResult::Loaded);
	EXPECT_TRUE(holds(stored, 4242) && holds(stored, 4343)) << "written with the ground";

	// Leaves one more item waiting when the run ends; a queue that survived would lay it down in
	// the next run.
	QueuePendingPutItem(dropped, { 40, 40 });
	SetSurvivorsMode(false);
	EXPECT_EQ(PendingPutItemCount(), 0u) << "the run's end forgets the queue";
	ClearFloorItems();
	CurrentLevelType = previousType;
}

TEST_F(CoopAdmissionTest, AnItemWaitingForATileOnTheLevelLeftComesBackOnceOnTheNext)
{
	const auto previousType = CurrentLevelType;
	Item item = AdmitOnFullFloor();
	ASSERT_FALSE(HasFailure());
	item.seed = 4444;
	QueuePendingPutItem(item, { 40, 40 });
	ASSERT_TRUE(CoopAuthorityGate()) << "the floor is full: the item waits and is written with the ground";

	// The party travels: the next level starts empty and gets the stored ground back.
	ClearFloorItems();
	// Dropping the queue loses nothing, since the gate has already written the waiting item with
	// the ground. If it were kept, the item would be laid once from the queue and once from the
	// stored ground.
	NoteCoopLevelEntered();
	EXPECT_EQ(PendingPutItemCount(), 0u) << "the queue belonged to the level left";
	ASSERT_TRUE(CoopAuthorityGate());
	// The storage holds 128 items, the 127 from the floor and the waiting one, but the floor takes
	// 127, so one stored item is still to come.
	ASSERT_EQ(FloorItems.ActiveFloorItemCount, MaxFloorItems);
	const auto copies = [] {
		int count = 0;
		for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
			count += ActiveFloorItem(i).seed == 4444 ? 1 : 0;
		return count;
	};
	EXPECT_EQ(copies(), 1);
	// Room for one more: the last stored item, and no second copy of the waiting one.
	RemoveFloorItem(FloorItems.ActiveFloorItems[FloorItems.ActiveFloorItemCount - 1]);
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(copies(), 1) << "laid from the stored ground only";
	ClearFloorItems();
	CurrentLevelType = previousType;
}

TEST_F(CoopAdmissionTest, StoredGroundItemsComeBackNearTheHostAndTheirChangesAreWritten)
{
	std::snprintf(PlayerTable[0]._pName, sizeof(PlayerTable[0]._pName), "Host");
	const auto previousType = CurrentLevelType;
	CurrentLevelType = DTYPE_CATHEDRAL;
	ClearFloorItems();
	const auto equipped = std::find_if(std::begin(PlayerTable[1]._pEquipment), std::end(PlayerTable[1]._pEquipment), [](const Item &item) { return !item.isEmpty(); });
	ASSERT_NE(equipped, std::end(PlayerTable[1]._pEquipment));
	std::vector<Item> stored { *equipped, *equipped };
	stored[0].seed = 101;
	stored[1].seed = 102;
	// Commits the ground alone, with no hunter's ledger, as if an earlier session had left two
	// items behind.
	ASSERT_TRUE(CommitCoopCheckpoint({}, { stored, true }));
	PlayerTable[0].position.tile = { 40, 40 };
	ASSERT_TRUE(AdmitCoopHunter(1, join).ok);

	NoteCoopLevelEntered();
	ASSERT_TRUE(CoopAuthorityGate());
	ASSERT_EQ(FloorItems.ActiveFloorItemCount, 2);
	EXPECT_TRUE(Shown("Recovered ground items are appearing near the host."));
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		// The larger of the two axis distances is 1 for the eight tiles around (40, 40). Both
		// items must lie there, which leaves out the host's own tile.
		const Point tile = ActiveFloorItem(i).position;
		EXPECT_EQ(std::max(std::abs(tile.x - 40), std::abs(tile.y - 40)), 1) << "on the nearest free tiles";
	}
	ASSERT_TRUE(CoopAuthorityGate());
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 2) << "recovered once per level";

	// An item taken from the ground: the stored ground follows at the next decision.
	RemoveFloorItem(FloorItems.ActiveFloorItems[0]);
	ASSERT_TRUE(CoopAuthorityGate());
	std::vector<Item> loaded;
	ASSERT_EQ(LoadCoopGround(loaded), CoopLoadResult::Loaded);
	EXPECT_EQ(loaded.size(), 1u);

	// Unreadable stored ground pauses the hunt on the next level.
	const std::vector<uint8_t> junk(600, 0x5A);
	// Replaces the stored ground with bytes that cannot be read. The hunt pauses and nothing is
	// laid out; going on would let the next write replace the ground with the empty floor.
	ASSERT_TRUE(WriteFileWhole(CoopFilePathForKey({}), junk.data(), junk.size()));
	ClearFloorItems();
	NoteCoopLevelEntered();
	EXPECT_FALSE(CoopAuthorityGate());
	EXPECT_TRUE(GetSurvivorsRun().coopPaused);
	EXPECT_TRUE(Shown("Cooperative ground recovery failed. The hunt is paused; check the save folder."));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 0);
	ClearFloorItems();
	CurrentLevelType = previousType;
}

TEST_F(CoopAdmissionTest, AClientStoresTheLedgerCopyItIsSentAndRefusesOneWithoutAToken)
{
	// The joiner is admitted under the identity that belongs to the local player in slot 1, so the
	// ledger recorded here is one that the client can recognise as its own.
	const std::optional<CoopSecret> identity = ReadCoopIdentity(PlayerTable[1]);
	ASSERT_TRUE(identity);
	CoopJoin ownJoin = SampleJoin(0);
	ownJoin.identity = *identity;
	CoopJoinState own;
	ASSERT_EQ(TakeCoopJoin(own, EncodeCoopJoin(ownJoin)), CoopJoinStep::Admit);
	ASSERT_TRUE(AdmitCoopHunter(1, own).ok);
	const std::vector<uint8_t> ledger = *ReadCoopLedgerFile(*identity);
	// The ledger must need more than one chunk, otherwise the joining of chunks would go untested.
	ASSERT_GT(ledger.size(), CoopMaxChunkPayload);
	const std::vector<uint8_t> state = EncodeCoopState(FillCoopState());

	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	SetLocalPlayer(&PlayerTable[1]);
	ASSERT_FALSE(IsWorldAuthority());
	HandleCoopChannelMessage(0, state);
	ASSERT_TRUE(EnsureLocalGearIdentity());
	const auto send = [](uint8_t player, uint64_t token, std::span<const uint8_t> bytes) {
		for (const CoopChunk &chunk : SplitCoopCheckpoint(player, token, bytes))
			HandleCoopChannelMessage(0, EncodeCoopChunk(chunk));
	};
	// Token 0 means that no gear is registered, so a copy carrying it is refused and the player is
	// told not to change hosts.
	send(1, 0, ledger);
	EXPECT_TRUE(Shown("Cooperative checkpoint could not be saved; do not change hosts.")) << "a copy without a token";
	EXPECT_EQ(GetCoopGearStatus(), 1);
	ClearPlayerMessages();
	// A copy is taken only for the local hunter: the one for player 0 leaves the status at 1, and
	// the same bytes for player 1 with token 1 raise it to 2.
	send(0, 1, ledger);
	EXPECT_EQ(GetCoopGearStatus(), 1) << "another hunter's copy is not taken";
	send(1, 1, ledger);
	EXPECT_FALSE(Shown("Cooperative checkpoint could not be saved; do not change hosts."));
	EXPECT_EQ(GetCoopGearStatus(), 2) << "the stored copy is the one the authority confirmed";
	SetLocalPlayer(&PlayerTable[0]);
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
}

TEST_F(CoopAdmissionTest, AClientIsToldOnceThatItsGearIsSessionOnly)
{
	CoopJoinState sessionOnly;
	// Hides the fixture's join of the same name. A join state of its own is needed as well,
	// because the fixture's state has already taken a message.
	CoopJoin join = SampleJoin(0);
	join.identity = {};
	ASSERT_EQ(TakeCoopJoin(sessionOnly, EncodeCoopJoin(join)), CoopJoinStep::Admit);
	ASSERT_TRUE(AdmitCoopHunter(1, sessionOnly).ok);
	EXPECT_TRUE(Shown("A teammate's cooperative gear is session-only and will not persist."));
	const std::vector<uint8_t> first = EncodeCoopState(FillCoopState());
	const std::vector<uint8_t> second = EncodeCoopState(FillCoopState());

	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	// Clears the notice shown on the authority's side, so only what the client is told gets
	// counted.
	ClearPlayerMessages();
	HandleCoopChannelMessage(0, first);
	// A newer broadcast with the same session-only state, so it is applied and yet must not show
	// the message again.
	HandleCoopChannelMessage(0, second);
	EXPECT_EQ(std::count_if(PlayerMessages.begin(), PlayerMessages.end(), [](const PlayerMessageEntry &entry) {
		return entry.text == "Your cooperative gear is session-only; ground transfers may be restricted on this host.";
	}),
	    1);
	EXPECT_EQ(GetCoopGearStatus(), 3);
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
}

TEST_F(CoopAdmissionTest, AClientGoesToTheActsLevelWhenABroadcastAsksAndEndsTheTravelWithTheAuthority)
{
	ASSERT_TRUE(HandleCoopAuthorityMessage(1, EncodeCoopJoin(SampleJoin(0))).ok);
	SurvivorsRun &run = GetSurvivorsRun();
	// The first broadcast asks for the level with sequence 1 and the second says that the travel
	// is over. Both are recorded before the run is reset for the client half.
	run.levelSequence = 1;
	run.travelPending = true;
	const std::vector<uint8_t> travel = EncodeCoopState(FillCoopState());
	run.travelPending = false;
	const std::vector<uint8_t> arrived = EncodeCoopState(FillCoopState());

	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	SetLocalPlayer(&PlayerTable[1]);
	Player &hero = PlayerTable[1];
	hero.plrlevel = 5;
	// Marks the target level as visited, so that the client has a mark to clear: the act starts on
	// a level treated as new.
	hero._pVisitedLevels[9] = true;
	HandleCoopChannelMessage(0, travel);
	EXPECT_TRUE(run.travelPending);
	EXPECT_EQ(hero.plrlevel, 9) << "the third act's level";
	EXPECT_FALSE(hero._pVisitedLevels[9]);
	// The authority has arrived, but this client has not entered the level. Ending the travel now
	// would let it act on a level that is not there yet.
	HandleCoopChannelMessage(0, arrived);
	EXPECT_TRUE(run.travelPending) << "the level is not in place yet";

	// Entering the level confirms sequence 1, the one the travel asked for, and from then on the
	// client believes a broadcast that ends the travel.
	OnSurvivorsLevelEntered();
	EXPECT_EQ(run.confirmedSequence, 1u);
	CoopState later = *ParseCoopState(arrived);
	// Broadcast 2 has already been received, so the same content is sent again as number 3 to
	// count as newer.
	later.sequence = 3;
	HandleCoopChannelMessage(0, EncodeCoopState(later));
	EXPECT_FALSE(run.travelPending) << "the authority ended the travel";
	SetLocalPlayer(&PlayerTable[0]);
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
}

} // namespace
} // namespace morvellian
