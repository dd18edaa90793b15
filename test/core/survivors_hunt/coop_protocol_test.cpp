// The cooperative hunt's messages without sockets: each kind's bounds, the joins, draft requests, chunks,
// broadcasts and souls the rules take or drop, and a joiner's start at the host's level.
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

// One valid message is the base for the whole test: its bonuses sit at or inside the limits, and
// each refusal below changes a single thing about it.
TEST(CoopProtocolTest, JoinsAreTakenOncePerHunterWithinTheirBounds)
{
	const std::vector<uint8_t> message = EncodeCoopJoin(SampleJoin(0));
	ASSERT_EQ(message.size(), 44u);
	EXPECT_EQ(CoopMessageKindOf(1, message), CoopMessageKind::Join);
	// The sender's id is judged along with the bytes: the very same message has a kind from player
	// 1 but none from 4 or -1.
	EXPECT_FALSE(CoopMessageKindOf(4, message)) << "from a player id above 3";
	EXPECT_FALSE(CoopMessageKindOf(-1, message));

	// This state carries over from one join to the next. The first join, with size 0, fills it, so
	// the one with size 5 is ignored and checkpointSize must still read 0.
	CoopJoinState hunter;
	EXPECT_EQ(TakeCoopJoin(hunter, message), CoopJoinStep::Admit) << "a checkpoint size of 0 admits at once";
	EXPECT_EQ(TakeCoopJoin(hunter, EncodeCoopJoin(SampleJoin(5))), CoopJoinStep::Ignored) << "a second join";
	EXPECT_EQ(hunter.join.checkpointSize, 0u);
	const SurvivorsGiftBonuses bonuses = CoopJoinBonuses(hunter.join);
	EXPECT_EQ(bonuses.damageBonus, 20);
	EXPECT_EQ(bonuses.maxLifeBonus, 50);
	EXPECT_EQ(bonuses.rerollBonus, 5);
	EXPECT_TRUE(bonuses.autoMelee);

	// Each row overwrites one byte of the good message, so a refusal can only come from that byte.
	// The sample carries 20 damage, 50 life and 5 rerolls, so 21, 51 and 6 are the first values
	// past those limits.
	const struct {
		const char *what;
		std::size_t byte;
		uint8_t value;
	} bad[] = {
		{ "damage 21", 2, 21 },
		{ "life 51", 3, 51 },
		{ "cooldown 11", 4, 11 },
		{ "pickup range 11", 5, 11 },
		{ "rerolls 6", 6, 6 },
		{ "auto melee 2", 7, 2 },
		{ "another family", 0, 6 },
		{ "another kind", 1, 3 },
	};
	for (const auto &c : bad) {
		std::vector<uint8_t> changed = message;
		changed[c.byte] = c.value;
		// A new state for each row matters, because one that had already taken a join would ignore
		// the message for that reason alone.
		CoopJoinState fresh;
		EXPECT_EQ(TakeCoopJoin(fresh, changed), CoopJoinStep::Ignored) << c.what;
		// A refused join must not mark the header as received, since chunks are taken only after a
		// header.
		EXPECT_FALSE(fresh.headerReceived) << c.what;
	}
	std::vector<uint8_t> longer = message;
	longer.push_back(0);
	// The length must match exactly: 45 bytes and 43 bytes are both refused, although the first 43
	// or 44 bytes are good.
	EXPECT_FALSE(ParseCoopJoin(longer));
	EXPECT_FALSE(ParseCoopJoin(std::span(message).first(43)));
	// The largest checkpoint size is itself allowed; one byte more is refused at the header,
	// before any chunk is sent.
	EXPECT_TRUE(ParseCoopJoin(EncodeCoopJoin(SampleJoin(CoopMaxCheckpointSize))));
	EXPECT_FALSE(ParseCoopJoin(EncodeCoopJoin(SampleJoin(CoopMaxCheckpointSize + 1))));
}

TEST(CoopProtocolTest, JoinCheckpointChunksContinueTheirTransferExactly)
{
	// The 700 bytes split as 320 + 320 + 60. The pattern makes the three chunks begin with 0, 192
	// and 128, so chunks put together in the wrong order would fail the final comparison of the
	// data.
	std::vector<uint8_t> checkpoint(700);
	for (std::size_t i = 0; i < checkpoint.size(); ++i)
		checkpoint[i] = static_cast<uint8_t>(i * 7);
	// The first argument is the player the chunks belong to and must match the sender passed to
	// TakeCoopJoinChunk. The second is the token that all chunks of one transfer share.
	const std::vector<CoopChunk> chunks = SplitCoopCheckpoint(2, 0, checkpoint);
	ASSERT_EQ(chunks.size(), 3u);
	EXPECT_EQ(chunks[2].payload.size(), 60u);

	CoopJoinState hunter;
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[0])), CoopJoinStep::Ignored) << "no join header yet";
	// A size above 0 makes the join wait: admission comes only from the chunk that completes the
	// 700 bytes.
	ASSERT_EQ(TakeCoopJoin(hunter, EncodeCoopJoin(SampleJoin(700))), CoopJoinStep::Waiting);
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 1, EncodeCoopChunk(chunks[0])), CoopJoinStep::Ignored) << "another sender";
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[1])), CoopJoinStep::Ignored) << "not at offset 0";
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[0])), CoopJoinStep::Waiting);
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[2])), CoopJoinStep::Ignored) << "an offset that skips ahead";
	// At offset 320 of 700 there are 380 bytes left, so 321 would still fit the total. The refusal
	// therefore comes from the limit of 320 payload bytes per chunk.
	CoopChunk oversized = chunks[1];
	oversized.payload.push_back(0);
	const std::vector<uint8_t> tooLong = EncodeCoopChunk(oversized);
	EXPECT_EQ(tooLong.size(), 19u + 321u);
	EXPECT_FALSE(ParseCoopChunk(tooLong)) << "321 payload bytes";
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, tooLong), CoopJoinStep::Ignored);
	CoopChunk otherToken = chunks[1];
	otherToken.token = 9;
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(otherToken)), CoopJoinStep::Ignored);
	// None of the ignored chunks above may disturb the transfer: it still holds 320 bytes and
	// takes the chunk at offset 320.
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[1])), CoopJoinStep::Waiting) << "the transfer continues";
	// The last chunk is lost on the way; the joiner starts its join over, and its first chunk starts the
	// transfer anew.
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[0])), CoopJoinStep::Waiting) << "a transfer started over";
	// Starting over discards the old progress. Before the restart 640 bytes were held and this
	// chunk would have fitted; now only 320 are held, so offset 640 skips ahead.
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[2])), CoopJoinStep::Ignored) << "not where the new data ends";
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[1])), CoopJoinStep::Waiting);
	// 320 + 320 + 60 reaches the 700 bytes the join announced, so this chunk admits the hunter.
	EXPECT_EQ(TakeCoopJoinChunk(hunter, 2, EncodeCoopChunk(chunks[2])), CoopJoinStep::Admit);
	EXPECT_EQ(hunter.checkpoint.Data(), checkpoint);

	// A client's copy of its ledger: one with a chunk lost stays incomplete until the authority sends the copy
	// again or a newer one, which then arrives whole.
	CoopChunkAssembly copy;
	const std::vector<CoopChunk> first = SplitCoopCheckpoint(1, 5, checkpoint);
	// The newer copy has another length and content, 400 bytes in chunks of 320 and 80, so
	// leftovers of the unfinished copy would show in the data.
	std::vector<uint8_t> newer(400, 0x33);
	const std::vector<CoopChunk> second = SplitCoopCheckpoint(1, 6, newer);
	EXPECT_TRUE(copy.Append(first[0]));
	EXPECT_FALSE(copy.Append(first[2])) << "the middle chunk was lost";
	// The first chunk of token 6 starts at offset 0 and replaces the unfinished token 5; no Reset
	// is needed in between.
	for (const CoopChunk &chunk : second)
		EXPECT_TRUE(copy.Append(chunk));
	ASSERT_TRUE(copy.IsComplete());
	EXPECT_EQ(copy.Token(), 6u);
	EXPECT_EQ(copy.Data(), newer);
	copy.Reset();
	EXPECT_TRUE(copy.Append(first[0]));
	// The loop sends first[0] a second time. A chunk at offset 0 starts the copy again even under
	// the same token, so its 320 bytes are not counted twice.
	for (const CoopChunk &chunk : first)
		EXPECT_TRUE(copy.Append(chunk)) << "the same copy sent again from its start";
	EXPECT_TRUE(copy.IsComplete());
	EXPECT_EQ(copy.Data(), checkpoint);

	// The last chunk holds 60 bytes: at offset 640 it ends exactly at 700, but at 650 it would end
	// at 710.
	CoopChunk pastEnd = chunks[2];
	pastEnd.offset = 650;
	EXPECT_FALSE(ParseCoopChunk(EncodeCoopChunk(pastEnd))) << "more than the total minus the offset";
	CoopChunk empty = chunks[2];
	empty.payload.clear();
	EXPECT_FALSE(ParseCoopChunk(EncodeCoopChunk(empty)));
	CoopChunk noTotal = chunks[0];
	noTotal.total = 0;
	EXPECT_FALSE(ParseCoopChunk(EncodeCoopChunk(noTotal)));
}

TEST(CoopProtocolTest, DraftRequestsCountOnceAndNeverFarAhead)
{
	// The fields in order are the sequence, the draft serial, a value that may not be 4, and the
	// offer, where 2 is taken and 3 is not.
	const CoopDraftRequest request { 7, 3, 0, 2 };
	const std::vector<uint8_t> message = EncodeCoopDraftRequest(request);
	ASSERT_EQ(message.size(), 12u);
	const std::optional<CoopDraftRequest> parsed = ParseCoopDraftRequest(message);
	ASSERT_TRUE(parsed);
	EXPECT_EQ(parsed->sequence, 7u);
	EXPECT_EQ(parsed->draftSerial, 3u);
	EXPECT_EQ(parsed->offer, 2u);
	// Sequence 0 is refused because the authority's last counted sequence starts at 0, so the
	// first real request is 1.
	for (const CoopDraftRequest &bad : { CoopDraftRequest { 0, 3, 0, 0 }, CoopDraftRequest { 1, 3, 4, 0 }, CoopDraftRequest { 1, 3, 0, 3 } })
		EXPECT_FALSE(ParseCoopDraftRequest(EncodeCoopDraftRequest(bad)));

	// The authority keeps the last counted sequence; a repeat applies once.
	uint32_t last = 0;
	int applied = 0;
	// Traced through: 1 counts, the second 1 does not, 2 counts, the second 2 does not, and the
	// late 1 is older than 2.
	for (const uint32_t sequence : { 1u, 1u, 2u, 2u, 1u }) {
		if (CoopRequestCounts(sequence, last)) {
			// CoopRequestCounts only answers; the caller must store the sequence itself, or the
			// repeat would apply again.
			last = sequence;
			++applied;
		}
	}
	EXPECT_EQ(applied, 2);
	// A request may be at most 1024 ahead of the last one: 1026 - 2 = 1024 counts, while 1027 - 2
	// and 1025 - 0 are both 1025.
	EXPECT_TRUE(CoopRequestCounts(1026, 2));
	EXPECT_FALSE(CoopRequestCounts(1027, 2)) << "1025 ahead";
	EXPECT_FALSE(CoopRequestCounts(1025, 0));
	// The same distance of 1024 must also count at the very top of the 32-bit range.
	EXPECT_TRUE(CoopRequestCounts(UINT32_MAX, UINT32_MAX - 1024));
}

TEST(CoopProtocolTest, BroadcastsRoundTripAndOutOfBoundsOnesAreDropped)
{
	// The state must be valid as a whole, since each bad row below starts from a copy of it and
	// breaks one rule.
	CoopState state;
	state.sequence = 12;
	// 12000 ticks are 600 seconds at 20 ticks a second. The act's tick may not pass the run's.
	state.runTick = 20 * 600;
	state.actTick = 20 * 100;
	state.kills = 345;
	state.levelSequence = 3;
	state.sectorX = -2;
	state.sectorY = 5;
	state.act = 2;
	state.actsCleared = 2;
	state.bossesDefeated = 2;
	state.actBoss = 199;
	state.soulReaper = -1;
	state.flags = 0x09;
	// Several values sit right at their limits: weapon rank 6, passive rank 5, offer 19, 13
	// rerolls and 2 skips. The matching rows below go one past each.
	state.hunters[0] = { .inRun = true, .draftOpen = true, .gearPersistent = true, .level = 12, .soulExperience = 40, .gearToken = 0x1122334455667788, .ledgerSequence = 4, .draftCount = 11, .lastRequest = 9, .weaponRanks = { 6, 5, 0, 0, 1, 0, 0, 0, 0, 2 }, .passiveRanks = { 5, 0, 0, 0, 0, 1 }, .banished = 0x8001, .offers = { 19, 0, 16 }, .rerolls = 13, .skips = 2, .banishes = 2, .buildDraftOpen = 1 };
	// A hunter who joined late carries base values taken from the run, which must not exceed the
	// run's own: 300 of 345 kills here, and 346 in the bad row.
	state.hunters[1] = { .inRun = true, .level = 1, .gearToken = 5, .baseKills = 300, .baseActs = 2, .baseBosses = 2, .baseSeconds = 500 };
	const std::vector<uint8_t> message = EncodeCoopState(state);
	ASSERT_EQ(message.size(), CoopStateSize);
	const std::optional<CoopState> parsed = ParseCoopState(message);
	ASSERT_TRUE(parsed);
	// Encoding the parsed state again compares the whole record at once, without listing each
	// field.
	EXPECT_EQ(EncodeCoopState(*parsed), message);
	EXPECT_EQ(parsed->actBoss, 199);
	EXPECT_EQ(parsed->soulReaper, -1);
	EXPECT_EQ(parsed->hunters[0].banished, 0x8001);

	// Changes are made on the struct and then encoded. The row with weapon rank 7 leaves only five
	// weapons, so the rank is what fails; the row with seven weapons uses rank 1 throughout, so
	// the number is. The level rows use a slot the sample never filled, which shows that unused
	// slots are checked too.
	const struct {
		const char *what;
		void (*change)(CoopState &);
	} bad[] = {
		{ "sequence 0", [](CoopState &s) { s.sequence = 0; } },
		{ "tick rate 0", [](CoopState &s) { s.tickRate = 0; } },
		{ "tick rate 121", [](CoopState &s) { s.tickRate = 121; } },
		{ "run tick below the act tick", [](CoopState &s) { s.actTick = s.runTick + 1; } },
		{ "run tick above a day", [](CoopState &s) { s.runTick = 20 * 86400 + 1; } },
		{ "kills above a million", [](CoopState &s) { s.kills = 1000001; } },
		{ "difficulty 3", [](CoopState &s) { s.difficulty = 3; } },
		{ "act 5", [](CoopState &s) { s.act = 5; } },
		{ "six acts cleared", [](CoopState &s) { s.actsCleared = 6; } },
		{ "guardian 200", [](CoopState &s) { s.actBoss = 200; } },
		{ "flags 32", [](CoopState &s) { s.flags = 32; } },
		{ "sector -32768", [](CoopState &s) { s.sectorX = -32768; } },
		{ "a hunter in the run without a gear token", [](CoopState &s) { s.hunters[2] = { .inRun = true }; } },
		{ "base kills above the run's", [](CoopState &s) { s.hunters[1].baseKills = 346; } },
		{ "level 0", [](CoopState &s) { s.hunters[3].level = 0; } },
		{ "level 1001", [](CoopState &s) { s.hunters[3].level = 1001; } },
		{ "experience above a million", [](CoopState &s) { s.hunters[0].soulExperience = 1000001; } },
		{ "weapon rank 7", [](CoopState &s) { s.hunters[0].weaponRanks[3] = 7; } },
		{ "seven weapons", [](CoopState &s) { s.hunters[0].weaponRanks = { 1, 1, 1, 1, 1, 1, 1, 0, 0, 0 }; } },
		{ "passive rank 6", [](CoopState &s) { s.hunters[0].passiveRanks[1] = 6; } },
		{ "offer 20", [](CoopState &s) { s.hunters[0].offers[1] = 20; } },
		{ "14 rerolls", [](CoopState &s) { s.hunters[0].rerolls = 14; } },
		{ "3 skips", [](CoopState &s) { s.hunters[0].skips = 3; } },
		{ "draft-open byte 2", [](CoopState &s) { s.hunters[0].buildDraftOpen = 2; } },
	};
	for (const auto &c : bad) {
		CoopState changed = state;
		c.change(changed);
		EXPECT_FALSE(ParseCoopState(EncodeCoopState(changed))) << c.what;
	}
	std::vector<uint8_t> flags = message;
	// The struct holds these flags as separate bools, so a bad value can only be written into the
	// bytes. The index 41 depends on the size of everything stored before the first hunter.
	flags[41] = 8; // the first hunter's flags byte
	EXPECT_FALSE(ParseCoopState(flags)) << "hunter flags 8";
	std::vector<uint8_t> longer = message;
	longer.push_back(0);
	EXPECT_FALSE(ParseCoopState(longer)) << "a byte after the record";

	EXPECT_TRUE(IsNewerCoopBroadcast(13, 12));
	EXPECT_FALSE(IsNewerCoopBroadcast(12, 12)) << "the same broadcast again";
	EXPECT_FALSE(IsNewerCoopBroadcast(11, 12)) << "an older broadcast changes nothing";
}

TEST(CoopProtocolTest, SoulsSentAreTheSixtyNearestInRange)
{
	// The loop lays 61 drops in rows of 25, to the left for even i and to the right for odd i.
	// Distance grows with i % 25, so i = 24 and i = 49 both lie 24 tiles away. Values start at 1
	// because a value of 0 is not valid in a message.
	std::vector<SoulDrop> souls;
	for (int i = 0; i < 61; ++i)
		souls.push_back({ 50 + (i % 25) * ((i & 1) != 0 ? 1 : -1), 50 + i / 25, i + 1 });
	souls.push_back({ 76, 50, 7 }); // 26 tiles away
	// This drop is 10 tiles away and makes 62 in range with the 61 above. Its value is too large
	// for the two bytes a message has for it.
	souls.push_back({ 60, 60, 70000 });
	const std::vector<SoulDrop> chosen = SelectCoopSouls(souls, { 50, 50 });
	ASSERT_EQ(chosen.size(), 60u);
	EXPECT_EQ(chosen.front().x, 50);
	EXPECT_EQ(chosen.front().y, 50);
	int farthest = 0;
	for (const SoulDrop &soul : chosen) {
		EXPECT_NE(soul.x, 76);
		// Distance is the larger of the two axis differences, so a diagonal step counts as one
		// tile.
		farthest = std::max(farthest, std::max(std::abs(soul.x - 50), std::abs(soul.y - 50)));
	}
	EXPECT_EQ(farthest, 23) << "of the 62 drops in range the two farthest (24 tiles) stay behind";
	// The value is cut to 65535 when the drops are chosen, before anything is encoded.
	std::vector<SoulDrop> capped = SelectCoopSouls(std::vector<SoulDrop> { { 60, 60, 70000 } }, { 50, 50 });
	ASSERT_EQ(capped.size(), 1u);
	EXPECT_EQ(capped[0].value, 65535);

	const CoopSouls message { 1, 2, 0xABCDEF, chosen };
	const std::vector<uint8_t> bytes = EncodeCoopSouls(message);
	EXPECT_EQ(bytes.size(), 13u + 60u * 4u);
	const std::optional<CoopSouls> parsed = ParseCoopSouls(bytes);
	ASSERT_TRUE(parsed);
	EXPECT_EQ(parsed->souls.size(), 60u);
	EXPECT_EQ(parsed->sectorMapId, 0xABCDEFu);
	std::vector<uint8_t> zero = EncodeCoopSouls({ 1, 2, 0, { { 3, 4, 1 } } });
	// The records start at byte 13 with x and y in one byte each, so bytes 15 and 16 hold the
	// first soul's value.
	zero[15] = 0;
	zero[16] = 0;
	EXPECT_FALSE(ParseCoopSouls(zero)) << "a value of 0";
	std::vector<uint8_t> outside = EncodeCoopSouls({ 1, 2, 0, { { 112, 4, 1 } } });
	EXPECT_FALSE(ParseCoopSouls(outside)) << "x 112";
	std::vector<uint8_t> extra = EncodeCoopSouls({ 1, 2, 0, { { 3, 4, 1 } } });
	extra.push_back(0);
	EXPECT_FALSE(ParseCoopSouls(extra)) << "a byte after the records";
}

TEST(CoopProtocolTest, AJoinerStartsAtTheHostsLevelWithoutVictoryCredit)
{
	SurvivorsRun run;
	run.act = 2;
	run.actsCleared = 2;
	run.bossesDefeated = 2;
	run.kills = 400;
	run.runTick = 20 * 700;
	SurvivorsHunter host;
	host.inRun = true;
	host.level = 12;
	host.soulExperience = 30;
	SurvivorsHunter joiner;
	StartCoopJoiner(joiner, run, host);
	// The host at level 12 has already paid the needs of levels 1 to 11, and its 30 experience
	// counts toward the next level. The joiner gets both parts as one sum.
	uint32_t levels = 0;
	for (uint32_t level = 1; level <= 11; ++level)
		levels += SoulLevelNeed(level);
	EXPECT_TRUE(joiner.inRun);
	EXPECT_EQ(joiner.soulExperience, levels + 30) << "enough experience for the levels 1 to 11";
	EXPECT_EQ(CoopJoinerMaxLifeGrant(run.actsCleared), 50u) << "20 + 2 x 15";
	// The base values are copied from the run at the moment of joining; 20 x 700 ticks become 700
	// seconds.
	EXPECT_EQ(joiner.baseKills, 400u);
	EXPECT_EQ(joiner.baseActs, 2u) << "the acts cleared before the join earn no victory credit";
	EXPECT_EQ(joiner.baseBosses, 2u);
	EXPECT_EQ(joiner.baseSeconds, 700u);
	// At level 1 there are no earlier levels to add up, so the result is the host's own 5.
	EXPECT_EQ(CoopJoinerSoulExperience(1, 5), 5u);
}

TEST(CoopProtocolTest, ConfirmationsAndAcknowledgementsHoldExactlyTheirNumber)
{
	// Two bytes of family and kind come first, then the number: 2 + 4 = 6 bytes here and 2 + 8 =
	// 10 for the acknowledgement.
	const std::vector<uint8_t> confirmation = EncodeCoopLevelConfirmation(7);
	ASSERT_EQ(confirmation.size(), 6u);
	EXPECT_EQ(ParseCoopLevelConfirmation(confirmation), 7u);
	const std::vector<uint8_t> ack = EncodeCoopCheckpointAck(0x1122334455667788ULL);
	ASSERT_EQ(ack.size(), 10u);
	EXPECT_EQ(ParseCoopCheckpointAck(ack), 0x1122334455667788ULL);
	std::vector<uint8_t> longer = confirmation;
	longer.push_back(0);
	EXPECT_FALSE(ParseCoopLevelConfirmation(longer));
	EXPECT_FALSE(ParseCoopCheckpointAck(confirmation)) << "another kind";
	EXPECT_FALSE(ParseCoopCheckpointAck({ ack.begin(), ack.end() - 1 }));
}

TEST(CoopProtocolTest, PlayerActionMessagesListEachPlayerOnceWithAKnownActionAndFacing)
{
	const CoopPlayerActions sent { 77, { { 0, 2, 7 }, { 3, 6, 0 } } };
	const std::vector<uint8_t> message = EncodeCoopPlayerActions(sent);
	// Seven bytes come before the records, and each record takes three: player, action and facing.
	ASSERT_EQ(message.size(), 2u + 4 + 1 + 2 * 3);
	const std::optional<CoopPlayerActions> parsed = ParseCoopPlayerActions(message);
	ASSERT_TRUE(parsed);
	EXPECT_EQ(parsed->runTick, 77u);
	ASSERT_EQ(parsed->actions.size(), 2u);
	EXPECT_EQ(parsed->actions[1].player, 3);
	EXPECT_EQ(parsed->actions[1].action, 6);

	struct Case {
		const char *name;
		std::vector<CoopPlayerAction> actions;
		int extraBytes;
	};
	// Player ids end at 3, so five records would have to name some player twice in any case.
	const Case bad[] = {
		{ "no record", {}, 0 },
		{ "five records", { { 0, 2, 0 }, { 1, 2, 0 }, { 2, 2, 0 }, { 3, 2, 0 }, { 0, 4, 0 } }, 0 },
		{ "a player twice", { { 1, 2, 0 }, { 1, 4, 0 } }, 0 },
		{ "player 4", { { 4, 2, 0 } }, 0 },
		{ "action 3", { { 0, 3, 0 } }, 0 },
		{ "action 7", { { 0, 7, 0 } }, 0 },
		{ "facing 8", { { 0, 5, 8 } }, 0 },
		{ "a byte after the records", { { 0, 5, 1 } }, 1 },
		{ "a record cut short", { { 0, 5, 1 } }, -1 },
	};
	for (const Case &c : bad) {
		// The byte is added or removed after encoding. One record makes 7 + 3 = 10 bytes, so 11
		// and 9 no longer agree with the records the message announces.
		std::vector<uint8_t> bytes = EncodeCoopPlayerActions({ 5, c.actions });
		if (c.extraBytes > 0)
			bytes.push_back(0);
		else if (c.extraBytes < 0)
			bytes.pop_back();
		EXPECT_FALSE(ParseCoopPlayerActions(bytes)) << c.name;
	}

	// Newer ticks count; an older one only when it lies more than five seconds back (a new run).
	EXPECT_TRUE(IsFreshCoopActionTick(11, 10, 20));
	// At 20 ticks a second five seconds are 100 ticks: tick 0 after 100 still passes for a late
	// message, while after 101 it is taken as a new run.
	EXPECT_FALSE(IsFreshCoopActionTick(10, 10, 20)) << "the same tick";
	EXPECT_FALSE(IsFreshCoopActionTick(0, 100, 20)) << "exactly five seconds back";
	EXPECT_TRUE(IsFreshCoopActionTick(0, 101, 20));
}

} // namespace
} // namespace morvellian
