// A Survivors game's inputs behind their sector context: the client wraps each one with its hunter's gear
// token, travel epoch, window and target; the authority carries out only those it can re-base to its
// own window, for the sender that names its own token.
#include <gtest/gtest.h>
#include "floor_pickup_fixture.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "game/authority_commands.hpp"
#include "game/survivors_inputs.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_services.hpp"
#include "players/player_inventory.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/endian.hpp"

namespace morvellian {
namespace {

/// The run's answers: the hunters' gear tokens, the travels so far and the window's id.
struct SectorRun final : SurvivorsServices {
	bool IsSurvivorsTravelPending() override { return travelPending; }
	// A slot outside 0 to 3 has the token 0, the same answer as a hunter who has none yet. The
	// authority refuses an input with that identity, and a client without a token wraps nothing.
	uint64_t GetCoopIdentityValue(int slot) override { return slot >= 0 && slot < 4 ? tokens[static_cast<std::size_t>(slot)] : 0; }
	uint32_t GetSurvivorsLevelSequence() override { return level; }
	uint32_t GetSurvivorsConfirmedSequence() override { return confirmed; }
	int64_t GetSurvivorsSectorMapId() override { return mapId; }
	// Slot 0 is the authority's hero and slot 1 the remote sender, so 22 is the identity that the
	// tests' accepted inputs carry.
	std::array<uint64_t, 4> tokens { 11, 22, 0, 0 };
	// The newest travel of the run. A client goes by `confirmed` instead, so the two differ while
	// it has yet to put the next level in place.
	uint32_t level = 2;
	uint32_t confirmed = 2;
	int64_t mapId = 0;
	bool travelPending = false;
};

struct PickupRecorder final : ActionWorldServices {
	// Notes the slot only and leaves the item on the floor, so a test sees which item was chosen
	// without the effects of a real pickup.
	void PickUpFloorItem(Player &, int floorItem, bool, bool) override { pickups.push_back(floorItem); }
	std::vector<int> pickups;
};

class SurvivorsInputsTest : public ::testing::Test {
protected:
	SurvivorsInputsTest()
	    : arena(0, 5, 3)
	{
		// The sender of every command in these tests. It shares the hero's level and tile.
		Player &remote = PlayerTable[1];
		CreatePlayer(remote, 0);
		std::strcpy(remote._pName, "Remote");
		remote._pActive = true;
		remote.plrlevel = arena.Hero().plrlevel;
		remote.position.tile = arena.Hero().position.tile;
		previousRun_ = SetSurvivorsServices(&run);
		previousWorld_ = SetActionWorldServices(&recorder);
		CurrentGameData.modeByte = 1;
		SurvivorsModeActive = true;
		SurvivorsSectorMapActive = true;
		FloorItems.ActiveFloorItemCount = 0;
		AsyncSession() = {};
	}
	~SurvivorsInputsTest() override
	{
		// The run's flags, window and network state are globals, so they are cleared here. The
		// services go back as well, because `run` and `recorder` end with this fixture.
		SurvivorsModeActive = SurvivorsSectorMapActive = false;
		SurvivorsSectorOriginX = SurvivorsSectorOriginY = 0;
		CurrentGameData = GameData {};
		FloorItems.ActiveFloorItemCount = 0;
		AsyncSession() = {};
		AsyncMode = {};
		AsyncEngine().Reset(0, 0);
		(void)SetActionWorldServices(previousWorld_);
		(void)SetSurvivorsServices(previousRun_);
	}

	/// The window is at (x, 0) with the id.
	void WindowAt(int64_t x, int64_t id)
	{
		// Origin and id change together, since the authority compares both: a context with the
		// right id but another origin is refused.
		SurvivorsSectorOriginX = x;
		SurvivorsSectorOriginY = 0;
		run.mapId = id;
	}

	static Point From() { return { PlayerTable[1].position.tile.x, PlayerTable[1].position.tile.y }; }

	/// A floor item of seed 0x1234567 in slot 6 at the tile, and a pickup record of player 1 naming the
	/// item at `recordTile` (where the sender sees it).
	static std::vector<uint8_t> PickupOf(Point tile, Point recordTile)
	{
		// The two tiles differ when the sender saw the item in another window than the
		// authority's.
		return test::FloorPickupRecord(tile, recordTile, CmdRequestGetItem);
	}

	static SectorContext ContextOf(uint64_t identity, uint32_t epoch, SectorFrame frame, uint64_t target = 0)
	{
		// A target of 0 names no monster.
		return { .enteredEpoch = epoch, .identity = identity, .frame = frame, .target = target };
	}

	static void Apply(std::vector<uint8_t> payload)
	{
		async::Command command;
		command.sequence = 1;
		command.payload = std::move(payload);
		AuthorityApplyPlayerCommand(1, command, AsyncEngine().Tick());
	}

	// Declared first, so the hero exists before the constructor body copies its level and tile to
	// the remote player.
	test::Arena arena;
	SectorRun run;
	PickupRecorder recorder;
	SurvivorsServices *previousRun_ = nullptr;
	ActionWorldServices *previousWorld_ = nullptr;
};

TEST_F(SurvivorsInputsTest, TheAuthorityTakesOnlyTheSendersOwnContextOfItsEpochAndWindow)
{
	Player &remote = PlayerTable[1];
	// Costs the remote player one stat point when carried out, so a drop from 3 to 2 tells that
	// the input was taken.
	const std::vector<uint8_t> strength { CmdAddStrength, 1, 0 };
	const SectorFrame window { .generation = 3, .x = 32, .y = 0 };
	WindowAt(32, 3);
	struct Row {
		const char *name;
		std::vector<uint8_t> bytes;
		bool travelPending;
		bool taken;
	};
	// Each refused context differs from the accepted last row in one thing only: identity, epoch,
	// origin, window id or the pending travel. A refusal can therefore be put down to that one
	// check.
	const Row rows[] = {
		{ "a plain input", strength, false, false },
		{ "identity 0", BuildSectorContextPrefix(strength, ContextOf(0, 2, window)), false, false },
		{ "the authority's own token", BuildSectorContextPrefix(strength, ContextOf(11, 2, window)), false, false },
		{ "the travel epoch before", BuildSectorContextPrefix(strength, ContextOf(22, 1, window)), false, false },
		{ "this window's id at another origin", BuildSectorContextPrefix(strength, ContextOf(22, 2, { .generation = 3, .x = 64, .y = 0 })), false, false },
		{ "a newer window", BuildSectorContextPrefix(strength, ContextOf(22, 2, { .generation = 4, .x = 32, .y = 0 })), false, false },
		{ "while the party travels", BuildSectorContextPrefix(strength, ContextOf(22, 2, window)), true, false },
		{ "the sender's own context", BuildSectorContextPrefix(strength, ContextOf(22, 2, window)), false, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// Set anew for each row, so that an input wrongly taken does not upset the rows after it.
		remote._pStatPts = 3;
		run.travelPending = row.travelPending;
		Apply(row.bytes);
		EXPECT_EQ(remote._pStatPts, row.taken ? 2 : 3);
	}
	run.travelPending = false;
	// Only the first byte matters here. The context is the one just accepted with the strength
	// input, so the refusal comes from the kind of input.
	std::vector<uint8_t> hire(15, 0);
	hire[0] = InputHirelingCommand;
	EXPECT_TRUE(UnwrapAuthorityInput(1, BuildSectorContextPrefix(strength, ContextOf(22, 2, window))));
	EXPECT_FALSE(UnwrapAuthorityInput(1, BuildSectorContextPrefix(hire, ContextOf(22, 2, window)))) << "a hunt has no hirelings";
}

TEST_F(SurvivorsInputsTest, APickupIssuedBeforeAShiftNamesTheItemOnTheShiftedTile)
{
	// The client saw the item 32 tiles further east, in the window before the authority's shift.
	WindowAt(32, 1);
	const Point tile = From();
	// An older window than the authority's is accepted and re-based, unlike the newer one refused
	// in the test above.
	const SectorFrame before { .generation = 0, .x = 0, .y = 0 };
	// The origin moved from 0 to 32, so 32 is taken off the record's x: tile.x + 32 becomes
	// tile.x, where the item lies.
	Apply(BuildSectorContextPrefix(PickupOf(tile, { tile.x + 32, tile.y }), ContextOf(22, 2, before)));
	EXPECT_EQ(recorder.pickups, std::vector<int> { 6 }) << "the floor item of the record's seed on the shifted tile";
	// The same shift takes this record to tile.x - 32, where no such item lies, so the count stays
	// at 1.
	Apply(BuildSectorContextPrefix(PickupOf(tile, tile), ContextOf(22, 2, before)));
	EXPECT_EQ(recorder.pickups.size(), 1u) << "seen on the item's tile of the new window: the shift puts it 32 tiles west";
}

TEST_F(SurvivorsInputsTest, AClientWrapsEachInputWithItsTokenEpochWindowAndTarget)
{
	// These settings turn the process from the authority into the client in slot 1. The wrapping
	// is a client's work, so the assertion below stops the test if they do not suffice.
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	SetLocalPlayer(&PlayerTable[1]);
	AsyncMode.enabled = true;
	MultiplayerFlag = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	ASSERT_FALSE(IsWorldAuthority());
	// A client's epoch is the travel whose level it has in place, not the run's newest one.
	run.level = 3;
	EXPECT_EQ(GetEnteredTravelEpoch(), 2u);
	// A negative origin checks that the sign survives being written into the prefix and read back.
	WindowAt(-64, 5);
	Monsters[7].finished = false;
	Monsters[7].dropSeed = 0xBEEF;
	const std::vector<uint8_t> attack { CmdAttackMonster, 7, 0 };

	// Without a token the result is empty rather than a context with identity 0, which the
	// authority would refuse anyway.
	run.tokens[1] = 0;
	EXPECT_FALSE(WrapSurvivorsInput(attack)) << "no gear token yet";
	run.tokens[1] = 22;
	const std::optional<std::vector<uint8_t>> wrapped = WrapSurvivorsInput(attack);
	ASSERT_TRUE(wrapped);
	const std::optional<SectorContext> context = ReadSectorContext(*wrapped);
	ASSERT_TRUE(context);
	EXPECT_EQ(context->identity, 22u);
	EXPECT_EQ(context->enteredEpoch, 2u);
	EXPECT_EQ(context->frame.generation, 5u);
	EXPECT_EQ(context->frame.x, -64);
	// The target is 0x10000BEEF: the seed in the low 32 bits and a marker bit above them. The
	// marker keeps a monster whose seed is 0 apart from the target 0, which names none.
	EXPECT_EQ(context->target, (uint64_t { 1 } << 32) | 0xBEEF) << "the attacked monster's first seed";
	// Behind the prefix the input's own bytes follow unchanged.
	EXPECT_EQ(std::vector<uint8_t>(wrapped->begin() + SectorContextSize, wrapped->end()), attack);
	// The input is still wrapped when its monster is gone; only the target falls to 0.
	Monsters[7].finished = true;
	EXPECT_EQ(ReadSectorContext(*WrapSurvivorsInput(attack))->target, 0u) << "a removed monster is not named";

	// Makes the process the authority again. The run's newest travel is still 3 and the confirmed
	// one 2, so the last check shows that the role decides which is used.
	MultiplayerFlag = false;
	SetLocalPlayer(&PlayerTable[0]);
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
	ASSERT_TRUE(IsWorldAuthority());
	EXPECT_EQ(GetEnteredTravelEpoch(), 3u) << "the authority has entered the run's newest travel";
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

TEST_F(SurvivorsInputsTest, AHuntersEquipOfAnInventoryEntryIsCarriedOutBehindItsContext)
{
	test::SizedItemServices items;
	// `items` is local to this test, so the previous services are put back before it ends.
	ItemServices *previousItems = SetItemServices(&items);
	Player &remote = PlayerTable[1];
	const SectorFrame window { .generation = 3, .x = 32, .y = 0 };
	WindowAt(32, 3);
	// Nine bytes: the kind, then the entry at 1 and the seed at 5, both 32 bits with the low byte
	// first.
	const auto equip = [&](uint32_t entry, uint32_t seed) {
		std::vector<uint8_t> input(9);
		input[0] = InputSurvivorsEquip;
		WriteLE32(input.data() + 1, entry);
		WriteLE32(input.data() + 5, seed);
		return BuildSectorContextPrefix(input, ContextOf(22, 2, window));
	};
	struct Row {
		const char *name;
		// Added to the index of the last inventory entry. With the cap alone that index is 0, so a
		// shift of 1 names entry 1, which does not exist.
		uint32_t entryShift;
		uint32_t seed;
		bool equipped;
	};
	// Entry and seed both have to fit: the first row has only the entry right, the second only the
	// seed.
	const Row rows[] = {
		{ "another seed", 0, 0x99, false },
		{ "an entry past the inventory", 1, 0x77, false },
		{ "the cap of that seed", 0, 0x77, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// Each row starts with a bare head and one cap in the inventory, whatever the row before
		// it did.
		test::ClearBelongings(remote);
		remote._pEquipment[static_cast<int>(BodySlot::Head)].clear();
		Item cap;
		SetItemBaseAttributes(cap, test::HeroItem::Cap);
		cap.seed = 0x77;
		ASSERT_TRUE(PlaceItemInInventory(remote, cap, false));
		Apply(equip(static_cast<uint32_t>(remote._pNumInv - 1) + row.entryShift, row.seed));
		EXPECT_EQ(!remote._pEquipment[static_cast<int>(BodySlot::Head)].isEmpty(), row.equipped);
		// Equipping moves the cap, so the inventory is left empty; a refusal leaves it there.
		EXPECT_EQ(remote._pNumInv, row.equipped ? 0 : 1);
	}
	(void)SetItemServices(previousItems);
}

} // namespace
} // namespace morvellian
