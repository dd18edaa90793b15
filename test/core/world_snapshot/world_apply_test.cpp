/*
 * Tests how a client takes over a world snapshot from the authority. One set of globals plays both
 * roles: a test encodes the world, changes it as a drifting client would and passes the old bytes
 * to ApplyAuthoritativeWorld, which replaces the client's state or refuses and returns false.
 * Pending local inputs, passed as the second argument, can keep the local inventory or be run
 * again on top of the new world. Services replaced by local objects and the mode flags are global,
 * so tests put them back before they end.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_services.hpp"
#include "panels/panel_state.hpp"
#include "players/player_inventory.hpp"
#include "players/player_services.hpp"
#include "store_screen/store_screen.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/endian.hpp"
#include "world_snapshot/world_snapshot.hpp"
#include "world_snapshot/world_apply.hpp"
#include "world_snapshot/world_capture.hpp"

namespace morvellian {
namespace {

/// One process plays both sides: the world is captured as the authority has it, then changed as a
/// client's would drift, then the captured state is applied.
class WorldApplyTest : public ::testing::Test {
protected:
	/// No graphics are loaded in these tests: the sprite choice is only counted.
	struct SpriteCounter final : PlayerServices {
		// Counts the calls instead of choosing sprites, for which no graphics exist here.
		void SyncPlayerSprites(Player &) override { ++synced; }
		int synced = 0;
	};

	void SetUp() override
	{
		// The services replaced here are kept and put back in TearDown, before the counter, a
		// member of the fixture, is destroyed.
		previousPlayers_ = SetPlayerServices(&players_);
		PlayerTable[1]._pActive = true;
		PlayerTable[1]._pGold = 400;
		PlayerTable[1].position.tile = { 50, 51 };
		PlayerTable[0]._pGold = 600;
		PlayerTable[0].position.tile = { 40, 41 };
		for (Player &player : PlayerTable) {
			player._pAnimInfo.ticksPerFrame = 1;
			player._pAnimInfo.frameCount = 1;
		}
		// Starts with every slot free and each position of the active list holding its own number.
		for (uint32_t slot = 0; slot < MaxMonsters; ++slot) {
			Monsters[slot] = {};
			Monsters[slot].finished = true;
			ActiveMonsters[slot] = slot;
		}
		// Two monsters live, at tiles (18, 20) and (12, 20), with different slots so that a mix-up
		// of the two shows.
		for (uint32_t slot : { 8u, 2u }) {
			Monsters[slot].finished = false;
			Monsters[slot].position.tile = { static_cast<uint8_t>(10 + slot), 20 };
			Monsters[slot].life = 640;
		}
		// The first ActiveMonsterCount entries name the live slots, and the rest name the free
		// ones. Slots 0 and 1 move to positions 2 and 8, which 2 and 8 gave up, so every slot
		// still appears exactly once. The live slots are deliberately not in ascending order here,
		// which lets a test see whether their order survives.
		ActiveMonsters[0] = 8;
		ActiveMonsters[1] = 2;
		ActiveMonsters[2] = 0;
		ActiveMonsters[8] = 1;
		ActiveMonsterCount = 2;
		LevelMonsterTypeCount = 1;
		FloorItems.ActiveFloorItemCount = 0;
		CurrentLevel = 1;
		CurrentLevelType = DTYPE_CATHEDRAL;
		OnSetLevel = false;
		// The session remembers things between worlds, such as slides, so it starts empty for each
		// test.
		AsyncSession() = {};
	}

	void TearDown() override
	{
		ActiveMonsterCount = 0;
		LevelMonsterTypeCount = 0;
		FloorItems.ActiveFloorItemCount = 0;
		AsyncSession() = {};
		// Covers the flags a test sets in AsyncMode; the other mode globals a test changes have to
		// be reset by that test.
		AsyncMode = {};
		(void)SetPlayerServices(previousPlayers_);
	}

	// Wraps encoded bytes as a received state, with the tick as its sequence number. Tests that
	// apply several worlds where the order counts pass a rising tick.
	static async::State StateOf(std::vector<uint8_t> data, uint32_t tick = 1)
	{
		async::State state;
		state.sequence = tick;
		state.data = std::move(data);
		return state;
	}

	test::SampleItemWorld items;
	SpriteCounter players_;
	PlayerServices *previousPlayers_ = nullptr;
};

TEST_F(WorldApplyTest, AnAppliedWorldReplacesTheClientsPlayersAndMonsters)
{
	// Taken before the changes below, so it holds the values from SetUp.
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	ASSERT_FALSE(authority.empty());

	// The client's world drifted: other gold and tiles, a monster the authority does not have.
	PlayerTable[1]._pGold = 1;
	PlayerTable[1].position.tile = { 5, 5 };
	PlayerTable[0].position.tile = { 6, 6 };
	Monsters[2].life = 1;
	Monsters[5].finished = false;
	// Monster 5 trades places with slot 0 in the list, which keeps every slot listed once while
	// the count grows to 3.
	ActiveMonsters[2] = 5;
	ActiveMonsters[5] = 0;
	ActiveMonsterCount = 3;

	// The empty second argument means that no local input is waiting, so the local player is
	// replaced as well.
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), {}));
	EXPECT_FALSE(AsyncMode.applyingWorld);
	EXPECT_EQ(PlayerTable[1]._pGold, 400);
	EXPECT_EQ(PlayerTable[1].position.tile.x, 50);
	EXPECT_EQ(PlayerTable[0].position.tile.x, 40);
	EXPECT_EQ(Monsters[2].life, 640);
	ASSERT_EQ(ActiveMonsterCount, 2u);
	// The live monsters keep the authority's order, 8 before 2, and are not sorted.
	EXPECT_EQ(ActiveMonsters[0], 8u);
	EXPECT_EQ(ActiveMonsters[1], 2u);
	EXPECT_TRUE(Monsters[5].finished) << "a monster the authority lacks is removed";
	EXPECT_EQ(ActiveMonsters[2], 0u) << "the unused slots follow in ascending order";
	EXPECT_EQ(ActiveMonsters[3], 1u);
	EXPECT_EQ(ActiveMonsters[4], 3u);
	// The map stores the slot plus one, so 8 is written as 9 and 0 can stand for an empty tile.
	EXPECT_EQ(MonsterMap[18][20], 9) << "the occupancy maps are rebuilt";
	EXPECT_EQ(players_.synced, 2) << "every player's sprite follows its mode";
	// The client's world now encodes as the authority's did.
	const std::vector<uint8_t> sent = *DecompressWorldSnapshot(authority);
	const std::vector<uint8_t> mirrored = *DecompressWorldSnapshot(EncodeWorldSnapshot());
	// This must hold before the comparison, since std::mismatch with three iterators reads as many
	// bytes from the second range as the first one has.
	ASSERT_EQ(mirrored.size(), sent.size());
	const auto [at, unused] = std::mismatch(sent.begin(), sent.end(), mirrored.begin());
	EXPECT_EQ(at, sent.end()) << "first difference at byte " << (at - sent.begin());
}

TEST_F(WorldApplyTest, AClientFollowsTheAuthorityOntoItsLevelAndChangesNoLevelOfItsOwn)
{
	// The authority's world is on level 2; this client, slot 1 of a host-authoritative game, is on level 1.
	CurrentLevel = 2;
	// The level is part of the snapshot, so it is set to 2 just for the capture and goes back to 1
	// for the client.
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	CurrentLevel = 1;
	AsyncMode.enabled = true;
	MultiplayerFlag = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	// Together with the sync mode above, a local slot of 1 makes this process a client; the ASSERT
	// below checks that before the test relies on it.
	const LocalSlotQuery previousSlot = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	Player *const previousLocal = LocalPlayer();
	Player &client = PlayerTable[1];
	SetLocalPlayer(&client);
	client.plrlevel = 1;
	ASSERT_FALSE(IsWorldAuthority());

	// The call returns false, yet it has an effect: it starts the local player's change to level
	// 2, which the next checks see.
	EXPECT_FALSE(ApplyAuthoritativeWorld(StateOf(authority), {})) << "the world of another level is not applied";
	EXPECT_TRUE(client._pChangingLevel) << "the client is on its way to the authority's level";
	EXPECT_EQ(client.plrlevel, 2);
	EXPECT_FALSE(AsyncMode.applyingWorld);

	// Cleared by hand, so that a flag set again could come only from the StartNewLvl call.
	client._pChangingLevel = false;
	StartNewLvl(client, LevelChangeEvent::NextLevel, 3);
	EXPECT_FALSE(client._pChangingLevel) << "outside an authority's world the client takes no stairs itself";
	EXPECT_EQ(client.plrlevel, 2);

	SetLocalPlayer(previousLocal);
	(void)SetLocalSlotQuery(previousSlot);
	// TearDown resets AsyncMode but not these two globals, and a later test would otherwise run as
	// a multiplayer client.
	CurrentGameData.syncMode = 0;
	MultiplayerFlag = false;
}

TEST_F(WorldApplyTest, BrokenOrOtherLevelStatesChangeNothing)
{
	std::vector<uint8_t> authority = EncodeWorldSnapshot();
	// Differs from the 400 in the snapshot, so a world applied even in part would show in the
	// gold.
	PlayerTable[1]._pGold = 1;
	struct Row {
		const char *name;
		std::vector<uint8_t> data;
	};
	std::vector<uint8_t> zero(8, 0);
	std::vector<uint8_t> tooLong = authority;
	// The first four bytes hold the length in little-endian order. The value is one more than 1
	// MiB, 1,048,576.
	WriteLE32(tooLong.data(), 1048577);
	std::vector<uint8_t> flipped = authority;
	// XOR with a value other than 0 is certain to change the byte, whatever it held, and the
	// length field at the start stays intact.
	flipped[flipped.size() / 2] ^= 0x55;
	std::vector<uint8_t> cut(authority.begin(), authority.begin() + static_cast<std::ptrdiff_t>(authority.size() / 2));
	const Row rows[] {
		{ "shorter than its length field", { 1, 2 } },
		{ "a length of 0", zero },
		{ "a length of 1,048,577", tooLong },
		{ "flipped bytes", flipped },
		{ "cut short", cut },
	};
	// The whole client world is kept for comparison, so a change to any captured field is noticed
	// and not just one to the gold.
	const std::vector<uint8_t> client = *DecompressWorldSnapshot(EncodeWorldSnapshot());
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_FALSE(ApplyAuthoritativeWorld(StateOf(row.data), {}));
		EXPECT_EQ(PlayerTable[1]._pGold, 1);
		EXPECT_TRUE(*DecompressWorldSnapshot(EncodeWorldSnapshot()) == client) << "the client's world stays as it was";
		EXPECT_FALSE(AsyncMode.applyingWorld);
	}
}

TEST_F(WorldApplyTest, APendingInventoryInputKeepsTheLocalInventoryOnly)
{
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	PlayerTable[0]._pGold = 5;
	PlayerTable[1]._pGold = 6;
	async::Command exchange;
	exchange.sequence = 1;
	// The first byte gives the kind of input; the test below confirms that this kind counts as
	// touching the inventory.
	exchange.payload = { InputExchange, 0, 0, 0, 0 };
	ASSERT_TRUE(IsInventoryAffectingInput(exchange.payload));
	// Slot 0 is the local player here, so the waiting input protects that player's inventory while
	// the snapshot covers everyone else.
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), std::span(&exchange, 1)));
	EXPECT_EQ(PlayerTable[0]._pGold, 5) << "the local player keeps its gold";
	EXPECT_EQ(PlayerTable[1]._pGold, 400) << "another player's entry applies in full";
}

/// A co-op run's answers to the world sync, set by the test; the ledger confirmations noted are kept.
struct CoopRunAnswers final : SurvivorsServices {
	// A slot outside 0 to 3 gets 0, which keeps the array access within its four tokens.
	uint64_t GetCoopIdentityValue(int slot) override { return slot >= 0 && slot < 4 ? tokens[static_cast<std::size_t>(slot)] : 0; }
	uint64_t GetCoopCheckpointNumber(int slot) override { return slot == 0 ? ledger : 0; }
	uint32_t GetSurvivorsLevelSequence() override { return level; }
	uint32_t GetSurvivorsConfirmedSequence() override { return confirmed; }
	void NoteLedgerConfirmation(uint64_t sequence) override { noted = sequence; }
	int64_t GetSurvivorsSectorMapId() override { return mapId; }
	// Notes the request first, so refused calls are recorded too. When it accepts, it moves the
	// window origin and takes over the id; when it refuses, both stay as they were.
	bool ApplyAuthoritativeSector(int64_t x, int64_t y, int64_t id) override
	{
		applied.push_back({ x, y, id });
		if (!takesSector)
			return false;
		SurvivorsSectorOriginX = x;
		SurvivorsSectorOriginY = y;
		mapId = id;
		return true;
	}
	std::array<uint64_t, 4> tokens {};
	int64_t mapId = 0;
	bool takesSector = true;
	std::vector<std::array<int64_t, 3>> applied;
	uint64_t ledger = 0;
	uint32_t level = 0;
	uint32_t confirmed = 0;
	// Stays 0 until a ledger is confirmed, which is how a test sees that a refused world confirms
	// nothing.
	uint64_t noted = 0;
};

TEST_F(WorldApplyTest, ACoopWorldCarriesTheTravelAndLedgerAndIsStaleBeforeTheLevelInPlace)
{
	CoopRunAnswers run;
	SurvivorsServices *previous = SetSurvivorsServices(&run);
	// The travel sequence is sent as enteredEpoch and the ledger number as the checkpoint of slot
	// 0.
	run.level = 3;
	run.ledger = 7;
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	const std::optional<WorldSnapshot> sent = ReadWorldSnapshot(*DecompressWorldSnapshot(authority));
	ASSERT_TRUE(sent);
	EXPECT_EQ(sent->enteredEpoch, 3);
	EXPECT_EQ(sent->players[0].checkpoint, 7u) << "the hunter's ledger sequence";
	EXPECT_EQ(sent->players[1].checkpoint, 0u);

	// The client has the level of the next travel in place: the world is from before it.
	PlayerTable[0]._pGold = 5;
	// The client has confirmed travel 4 and the world was captured at 3, so it is refused as too
	// old. With 3 against 3 further down, the same bytes are applied.
	run.confirmed = 4;
	EXPECT_FALSE(ApplyAuthoritativeWorld(StateOf(authority), {}));
	EXPECT_EQ(PlayerTable[0]._pGold, 5);
	EXPECT_EQ(run.noted, 0u);
	run.confirmed = 3;
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), {}));
	EXPECT_EQ(PlayerTable[0]._pGold, 600);
	EXPECT_EQ(run.noted, 7u) << "the local hunter's ledger is confirmed";
	// The object is local to the test, so it must not stay registered after the test ends.
	SetSurvivorsServices(previous);
}

TEST_F(WorldApplyTest, AHunterRegisteredAnewTakesTheAuthoritysItemsOverItsPendingInputs)
{
	CoopRunAnswers run;
	SurvivorsServices *previous = SetSurvivorsServices(&run);
	// The same bytes serve the three steps, so the differing results come from the client's own
	// token and not from the world.
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	async::Command exchange;
	exchange.sequence = 1;
	exchange.payload = { InputExchange, 0, 0, 0, 0 };
	struct Step {
		const char *name;
		uint64_t token;
		int32_t gold;
	};
	// The order matters, because the token of the step before is remembered. Going from no token
	// to 99 takes the authority's 600 gold, 99 again lets the waiting input keep 5, and 1234
	// counts as a new registration and takes 600 once more.
	const Step steps[] = {
		{ "the hunter's first token", 99, 600 },
		{ "the same token: the pending input keeps the local items", 99, 5 },
		{ "a new token", 1234, 600 },
	};
	for (const Step &step : steps) {
		PlayerTable[0]._pGold = 5;
		run.tokens[0] = step.token;
		ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), std::span(&exchange, 1)));
		EXPECT_EQ(PlayerTable[0]._pGold, step.gold) << step.name;
	}
	SetSurvivorsServices(previous);
}

TEST_F(WorldApplyTest, ASurvivorsClientTakesTheAuthoritysWindowOriginAndIdOrRefusesTheWorld)
{
	CoopRunAnswers run;
	SurvivorsServices *previous = SetSurvivorsServices(&run);
	std::vector<std::string> shown;
	// The message callback captures nothing, so it reaches the local list through this static
	// pointer, which is set again on every run of the test.
	static std::vector<std::string> *messages = nullptr;
	messages = &shown;
	AsyncNetWorld world;
	world.showMessage = [](std::string_view text) { messages->emplace_back(text); };
	SetAsyncNetWorld(world);
	// Sets the window globals but not the map id, which lives in the run object and has to be set
	// next to it.
	const auto windowAt = [](bool built, int64_t x, int64_t y) {
		SurvivorsModeActive = true;
		SurvivorsSectorMapActive = built;
		SurvivorsSectorOriginX = x;
		SurvivorsSectorOriginY = y;
	};
	// The authority's window after three shifts.
	windowAt(true, 64, -32);
	run.mapId = 3;
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	const std::optional<WorldSnapshot> sent = ReadWorldSnapshot(*DecompressWorldSnapshot(authority));
	ASSERT_TRUE(sent);
	EXPECT_TRUE(sent->hasSectorMap);
	// The map id travels as sectorGeneration, the number by which a client tells whether its own
	// window is newer.
	EXPECT_EQ(sent->sectorGeneration, 3u);
	EXPECT_EQ(sent->sectorX, 64);
	EXPECT_EQ(sent->sectorY, -32);

	struct Row {
		const char *name;
		bool built;
		int64_t localX;
		int64_t localId;
		bool takes;
		bool applied;
	};
	// The authority's window has id 3 at x 64. A local id of 4 is newer and the world is refused;
	// ids 0 and 3 are accepted as long as the sector map takes the origin.
	const Row rows[] = {
		{ "a client without a sector map", false, 0, 0, true, false },
		{ "a client whose window is newer", true, 96, 4, true, false },
		{ "a client whose sector map refuses the origin", true, 0, 0, false, false },
		{ "a client at the window of its level's build", true, 0, 0, true, true },
		{ "a client at the same window", true, 64, 3, true, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		windowAt(row.built, row.localX, 0);
		run.mapId = row.localId;
		run.takesSector = row.takes;
		PlayerTable[0]._pGold = 5;
		EXPECT_EQ(ApplyAuthoritativeWorld(StateOf(authority), {}), row.applied);
		// 5 is the gold set before the call, and it must survive a refusal that comes as late as
		// the sector map's own.
		EXPECT_EQ(PlayerTable[0]._pGold, row.applied ? 600 : 5) << "a refused world changes nothing";
		EXPECT_EQ(SurvivorsSectorOffsetX(), row.applied ? 64 : row.built ? row.localX
		                                                                 : 0);
		EXPECT_EQ(run.mapId, row.applied ? 3 : row.localId);
	}
	EXPECT_EQ(shown, std::vector<std::string> { std::string(SectorMapMismatchText) }) << "the mismatch is told once";
	windowAt(false, 0, 0);
	// Refused once more for lack of a sector map, but the list of messages stays at one.
	EXPECT_FALSE(ApplyAuthoritativeWorld(StateOf(authority), {}));
	EXPECT_EQ(shown.size(), 1u);
	// A world without a sector map reaches a client without one untouched.
	SurvivorsModeActive = false;
	run.applied.clear();
	// Encoded with the mode switched off, so the snapshot has no sector map and
	// ApplyAuthoritativeSector is not called.
	EXPECT_TRUE(ApplyAuthoritativeWorld(StateOf(EncodeWorldSnapshot()), {}));
	EXPECT_TRUE(run.applied.empty());
	SurvivorsSectorOriginX = SurvivorsSectorOriginY = 0;
	// Has to be undone before the message list goes out of scope, as the callback writes to it
	// through the static pointer.
	SetAsyncNetWorld({});
	SetSurvivorsServices(previous);
}

/// The screen position of a standing actor on the tile.
AsyncPixels ScreenOf(int x, int y)
{
	// One step in x goes 32 pixels right and 16 down, one step in y 32 left and 16 down. Tile (18,
	// 20) gives (-2 * 32, 38 * 16) = (-64, 608).
	return { (x - y) * 32, (x + y) * 16 };
}

TEST_F(WorldApplyTest, EachAppliedWorldRecordsWhereItsPlayersAndMonstersSlideFrom)
{
	// Static, because the clock callback captures nothing; the test moves time by assigning to it.
	static uint32_t clock = 1000;
	AsyncNetWorld world;
	world.now = [] { return clock; };
	SetAsyncNetWorld(world);
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	AsyncNetSession &session = AsyncSession();
	// Builds the expected record: where the slide starts, where it ends and the time it was
	// recorded, marked as valid.
	const auto slide = [](AsyncPixels before, AsyncPixels after, uint32_t time) {
		return AsyncBlend { before.x, before.y, after.x, after.y, time, true };
	};

	// The client drew monster 8 two tiles west and player 1 two tiles north of where the world puts them;
	// monster 2 stands where it is, and monster 5 is one the world does not have.
	Monsters[8].position.tile = { 16, 20 };
	PlayerTable[1].position.tile = { 50, 49 };
	Monsters[5].finished = false;
	ActiveMonsters[2] = 5;
	ActiveMonsterCount = 3;
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), {}));
	// From (-128, 576) on the tile where the client had the monster to (-64, 608) on the tile the
	// world gives it.
	EXPECT_EQ(session.monsterBlend[8], slide(ScreenOf(16, 20), ScreenOf(18, 20), 1000));
	// An actor that did not move still gets a valid record, with the same start and end.
	EXPECT_EQ(session.monsterBlend[2], slide(ScreenOf(12, 20), ScreenOf(12, 20), 1000));
	EXPECT_EQ(session.playerBlend[1], slide(ScreenOf(50, 49), ScreenOf(50, 51), 1000));
	EXPECT_FALSE(session.monsterBlend[5].valid) << "a monster the world lacks has no slide";

	// The next world starts each slide where the last one ends, not where the actor was drawn meanwhile.
	clock = 1040;
	Monsters[8].position.tile = { 30, 30 };
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), {}));
	// Tile (30, 30) appears nowhere in the record. The last slide ended at (18, 20) and the world
	// puts the monster there again, so both ends are equal.
	EXPECT_EQ(session.monsterBlend[8], slide(ScreenOf(18, 20), ScreenOf(18, 20), 1040));

	// A monster that was not in the client's world before has not been drawn anywhere: it starts where it is.
	Monsters[8].finished = true;
	Monsters[8].position.tile = { 1, 1 };
	// Even a valid earlier record must not be used for a monster that was not alive before the
	// world arrived. If it were, the slide would start at tile (1, 1).
	session.monsterBlend[8] = slide(ScreenOf(1, 1), ScreenOf(1, 1), 0);
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), {}));
	EXPECT_EQ(session.monsterBlend[8], slide(ScreenOf(18, 20), ScreenOf(18, 20), 1040));
	SetAsyncNetWorld({});
}

TEST_F(WorldApplyTest, AfterASectorShiftTheSlidesStartFromTheNewPositions)
{
	CoopRunAnswers run;
	SurvivorsServices *previous = SetSurvivorsServices(&run);
	static uint32_t clock = 500;
	AsyncNetWorld world;
	world.now = [] { return clock; };
	SetAsyncNetWorld(world);
	SurvivorsModeActive = true;
	SurvivorsSectorMapActive = true;
	SurvivorsSectorOriginX = 64;
	run.mapId = 3;
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	AsyncNetSession &session = AsyncSession();
	// A recognisable record that ends at (3, 4), long enough before the clock's 500 to count as
	// finished.
	const AsyncBlend stale { 1, 2, 3, 4, 100, true };

	struct Row {
		const char *name;
		int64_t localX;
		int64_t localId;
		bool startsAtNewPosition;
	};
	// The authority is at x 64 with id 3. The first row has to shift its window to get there, and
	// the second is there already.
	const Row rows[] = {
		{ "the client's window is shifted to the authority's", 0, 2, true },
		{ "the client's window is the authority's", 64, 3, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		SurvivorsSectorOriginX = row.localX;
		run.mapId = row.localId;
		Monsters[8].position.tile = { 16, 20 };
		session.monsterBlend[8] = stale;
		// Slot 150 has no live monster, so applying the world gives it no new record and what
		// remains shows whether the old ones were cleared.
		session.monsterBlend[150] = stale;
		ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), {}));
		const AsyncPixels now = ScreenOf(18, 20);
		// After a shift the old pixels belong to another window and would make the monster jump,
		// so the slide starts where it ends. Without a shift it continues from the end of the old
		// one.
		const AsyncPixels from = row.startsAtNewPosition ? now : AsyncPixels { stale.afterX, stale.afterY };
		EXPECT_EQ(session.monsterBlend[8], (AsyncBlend { from.x, from.y, now.x, now.y, 500, true }));
		EXPECT_EQ(session.monsterBlend[150].valid, !row.startsAtNewPosition) << "every other slide is forgotten";
	}
	SurvivorsModeActive = false;
	SurvivorsSectorMapActive = false;
	// SetUp does not reset the origin, so it is put back to 0 here.
	SurvivorsSectorOriginX = SurvivorsSectorOriginY = 0;
	SetAsyncNetWorld({});
	SetSurvivorsServices(previous);
}

TEST_F(WorldApplyTest, APendingSurvivorsWalkIsReappliedRebasedToTheWindowInPlace)
{
	CoopRunAnswers run;
	SurvivorsServices *previous = SetSurvivorsServices(&run);
	static std::vector<std::array<int32_t, 2>> walks;
	// The list is static for the handler's sake and would keep its entries if the test ran again
	// in the same process.
	walks.clear();
	// Stands in for the game's handling of local commands and records just the walks, with the
	// tile as it arrives after rebasing.
	const LocalCommandHandler previousHandler = SetLocalCommandHandler([](const NetCommand &command) {
		if (command.id == CmdWalk)
			walks.push_back({ command.x, command.y });
	});
	SurvivorsModeActive = SurvivorsSectorMapActive = true;
	SurvivorsSectorOriginX = 32;
	run.mapId = 1;
	// The identity and travel number that a waiting walk must carry to be run again, here 22 and
	// 2.
	run.tokens[0] = 22;
	run.level = run.confirmed = 2;
	const std::vector<uint8_t> authority = EncodeWorldSnapshot();
	// Walks issued in the window before the shift, at origin (0, 0).
	const auto walkIn = [](uint64_t identity, uint32_t epoch, uint8_t x) {
		async::Command command;
		// The prefix records who issued the command, on which travel and in which window; the
		// empty frame is the window at origin (0, 0).
		command.payload = BuildSectorContextPrefix(std::vector<uint8_t> { CmdWalk, x, 30 }, { .enteredEpoch = epoch, .identity = identity, .frame = {}, .target = 0 });
		return command;
	};
	// The window has moved 32 tiles since. The first walk goes to 60 - 32 = 28 and is kept. The
	// second has another identity and the third an older travel. The fourth would land on 20 - 32
	// = -12, off the map.
	const std::vector<async::Command> pending { walkIn(22, 2, 60), walkIn(23, 2, 61), walkIn(22, 1, 62), walkIn(22, 2, 20) };
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(authority), pending));
	EXPECT_EQ(walks, (std::vector<std::array<int32_t, 2>> { { 28, 30 } }))
	    << "another identity, an earlier travel and a tile the shift puts off the map are not re-applied";
	SurvivorsModeActive = SurvivorsSectorMapActive = false;
	SurvivorsSectorOriginX = 0;
	(void)SetLocalCommandHandler(previousHandler);
	SetSurvivorsServices(previous);
}

TEST_F(WorldApplyTest, AFloorItemFrameIsClampedToItsAnimation)
{
	FloorItems.ActiveFloorItemCount = 2;
	// Puts the items of slots 3 and 4 on tiles (3, 3) and (4, 4) and lists them at positions 0 and
	// 1, which is also their order in groundItems.
	for (uint8_t slot : { 3, 4 }) {
		FloorItems.ActiveFloorItems[slot - 3] = slot;
		Item &item = FloorItems.FloorItemSlots[slot];
		item = {};
		item.position = { slot, slot };
		// With 13 frames the valid ones are 0 to 12.
		item.animInfo.frameCount = 13;
	}
	FloorItems.FloorItemSlots[3].animInfo.frame = 12;
	std::array<AuthorityInteraction, 4> interactions {};
	// The snapshot is captured as a struct and packed by hand further down, because the frames
	// have to be changed in between to values no capture of this world would give.
	WorldSnapshot snapshot = CaptureWorldSnapshot(interactions);
	snapshot.groundItems[0].frame = 40;
	snapshot.groundItems[1].frame = -3;
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(CompressWorldSnapshot(SerializeWorldSnapshot(snapshot))), {}));
	// Slot 3 is stored as 4, the same slot-plus-one rule as in the monster map.
	EXPECT_EQ(FloorItems.FloorItemMap[3][3], 4);
	EXPECT_EQ(FloorItems.FloorItemSlots[4].animInfo.frame, 0);
	EXPECT_GE(FloorItems.FloorItemSlots[3].animInfo.frame, 0);
	// The limit is at least 1, so frame 0 passes even if the item ends up with no frame count.
	EXPECT_LT(FloorItems.FloorItemSlots[3].animInfo.frame, std::max<int8_t>(FloorItems.FloorItemSlots[3].animInfo.frameCount, 1));
}

/// Counts the screens the store builds, as an open screen rebuilt after a world shows.
struct StoreBuilds final : StoreScreenHandlers {
	// Draws nothing; a non-empty list means that the open screen was built again.
	void Build(StoreScreen screen) override { built.push_back(screen); }
	std::vector<StoreScreen> built;
};

TEST_F(WorldApplyTest, AnOpenStoreListIsRebuiltWhenTheStockOrTheLocalItemsChanged)
{
	StoreBuilds builds;
	StoreScreenHandlers *previous = SetStoreScreenHandlers(&builds);
	const std::vector<uint8_t> first = EncodeWorldSnapshot();
	const int32_t price = VazoItem.ivalue;
	// Changing one price is enough to make the stock of the second world differ; it is put back
	// before the third world is captured.
	VazoItem.ivalue = price + 7;
	const std::vector<uint8_t> otherStock = EncodeWorldSnapshot();
	VazoItem.ivalue = price;
	// Slot 0 is the local player, so the third world has the first one's stock but other local
	// items.
	ASSERT_TRUE(PlaceItemInInventory(PlayerTable[0], test::MakeUsableItem(IDI_HEAL, 0x4242), false));
	const std::vector<uint8_t> otherItems = EncodeWorldSnapshot();
	struct Row {
		const char *name;
		StoreScreen open;
		const std::vector<uint8_t> *world;
		bool rebuilt;
	};
	// Each row is judged against the world applied just before it. The first row rebuilds although
	// nothing differs, as no stock had been seen yet. The fourth row brings another stock but the
	// open menu lists no goods. The fifth has the stock of the fourth, so its rebuild is due to
	// the items alone.
	const Row rows[] {
		{ "a goods list and the first stock seen", StoreScreen::WitchItems, &first, true },
		{ "the same world again", StoreScreen::WitchItems, &first, false },
		{ "another stock", StoreScreen::HealerItems, &otherStock, true },
		{ "another stock under a talk screen", StoreScreen::SmithMenu, &first, false },
		{ "the local items changed under the sell list", StoreScreen::SmithSellList, &otherItems, true },
		{ "the same items again", StoreScreen::SmithSellList, &otherItems, false },
	};
	uint32_t tick = 1;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Store.activeScreen = row.open;
		// Emptied for each row, so that a build from an earlier row is not counted again.
		builds.built.clear();
		ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(*row.world, tick++), {}));
		EXPECT_EQ(!builds.built.empty(), row.rebuilt);
	}
	Store.activeScreen = StoreScreen::None;
	(void)SetStoreScreenHandlers(previous);
}

TEST_F(WorldApplyTest, TheLocalCursorFollowsTheOpenInteractionAndTheHandTheAuthorityGaveIt)
{
	// This local name hides the fixture's member of the same name for the rest of the test.
	ItemServices &items = GetItemServices();
	// Captures the process as it stands at the call, with the given interaction for slot 0.
	// Changes to the held item therefore have to be made before the call if the world is to carry
	// them.
	const auto worldWith = [](AuthorityInteraction interaction) {
		std::array<AuthorityInteraction, 4> interactions {};
		interactions[0] = interaction;
		return CompressWorldSnapshot(SerializeWorldSnapshot(CaptureWorldSnapshot(interactions)));
	};
	items.ChangeCursor(CursorHand);
	OpenPanels = {};
	OpenPanels.SpellBookOpen = true;
	uint32_t tick = 1;
	// The last value marks the interaction as open. Opening it sets the cursor, shows the
	// inventory and closes the spell book.
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(worldWith({ 5, 3, true }), tick++), {}));
	EXPECT_EQ(items.CurrentCursor(), CursorIdentify);
	EXPECT_TRUE(OpenPanels.InventoryOpen) << "an item spell shows the inventory";
	EXPECT_FALSE(OpenPanels.SpellBookOpen);

	// The same interaction in the next world arms nothing again; closed, its cursor goes back to the hand.
	items.ChangeCursor(CursorHand);
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(worldWith({ 5, 3, true }), tick++), {}));
	EXPECT_EQ(items.CurrentCursor(), CursorHand);
	// The identify cursor is put back by hand, so that closing the interaction has something to
	// undo.
	items.ChangeCursor(CursorIdentify);
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(worldWith({ 5, 3, false }), tick++), {}));
	EXPECT_EQ(items.CurrentCursor(), CursorHand);

	// A telekinesis while the hand holds an item waits for the hand to be empty; the cursor shows the item
	// the world put into the hand, and the hand again once a world empties it.
	PlayerTable[0]._pHeldItem = test::MakeUsableItem(IDI_HEAL, 0x77);
	const std::vector<uint8_t> holding = worldWith({ 33, 4, true });
	// Worked out before the hand is cleared, since clearing the item may lose its picture number.
	const int32_t itemCursor = PlayerTable[0]._pHeldItem.curs + CursorFirstItem;
	// The client's hand is empty when the world arrives, so the item cursor can come only from the
	// applied world.
	PlayerTable[0]._pHeldItem.clear();
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(holding, tick++), {}));
	EXPECT_EQ(items.CurrentCursor(), itemCursor);
	PlayerTable[0]._pHeldItem.clear();
	ASSERT_TRUE(ApplyAuthoritativeWorld(StateOf(worldWith({ 33, 4, true }), tick++), {}));
	// The open telekinesis was held back in the world before and sets its cursor now that the hand
	// is empty.
	EXPECT_EQ(items.CurrentCursor(), CursorTelekinesis);
	items.ChangeCursor(CursorHand);
	OpenPanels = {};
}

} // namespace
} // namespace morvellian
