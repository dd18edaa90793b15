// Writes the seed inputs of the co-op channel fuzz target, built with the channel's own encoders: one
// valid message of every kind to the side that takes it, a join with its checkpoint's chunks followed by
// draft requests, a confirmation and an acknowledgement to the authority, a join whose checkpoint is the
// joiner's stored ledger (written by the co-op storage for the hero the target makes in slot 1), and a
// broadcast that admits the client's hunter followed by its souls, a ledger copy and the host's actions to
// the client.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "coop/coop_checkpoint.hpp"
#include "coop/coop_ledger.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_protocol.hpp"

namespace {

using namespace morvellian;

/// One input: the side (0 the authority, 1 the client), then each message with its sender and length.
class Input {
public:
	explicit Input(uint8_t side) { bytes_.push_back(side); }
	Input &Add(uint8_t sender, const std::vector<uint8_t> &message)
	{
		bytes_.push_back(sender);
		bytes_.push_back(static_cast<uint8_t>(message.size()));
		bytes_.push_back(static_cast<uint8_t>(message.size() >> 8));
		bytes_.insert(bytes_.end(), message.begin(), message.end());
		return *this;
	}
	void Write(const std::filesystem::path &file) const
	{
		std::ofstream out(file, std::ios::binary);
		out.write(reinterpret_cast<const char *>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
	}

private:
	std::vector<uint8_t> bytes_;
};

CoopJoin Join(uint32_t checkpointSize)
{
	CoopJoin join;
	join.bonuses = { 20, 50, 10, 10, 5, 1 };
	for (std::size_t i = 0; i < join.identity.size(); ++i)
		join.identity[i] = static_cast<uint8_t>(i + 1);
	join.checkpointSize = checkpointSize;
	return join;
}

/// The state of a host at level 12 in act 3 with the joiner of slot 1 in the run, its draft open.
CoopState State(uint32_t sequence)
{
	CoopState state;
	state.sequence = sequence;
	state.runTick = 20 * 500;
	state.actTick = 20 * 20;
	state.kills = 120;
	state.levelSequence = 0;
	state.act = 2;
	state.actsCleared = 2;
	state.bossesDefeated = 2;
	state.actBoss = 17;
	state.flags = 0x08;
	state.hunters[0] = { .inRun = true,
		.gearPersistent = true,
		.level = 12,
		.soulExperience = 40,
		.gearToken = 1,
		.ledgerSequence = 2,
		.weaponRanks = { 2, 0, 0, 1, 0, 0, 0, 0, 0, 0 },
		.passiveRanks = { 1, 0, 0, 0, 0, 0 } };
	state.hunters[1] = { .inRun = true,
		.draftOpen = true,
		.gearPersistent = true,
		.level = 1,
		.soulExperience = 600,
		.gearToken = 7,
		.ledgerSequence = 1,
		.draftCount = 1,
		.baseKills = 120,
		.baseActs = 2,
		.baseBosses = 2,
		.baseSeconds = 500,
		.weaponRanks = { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
		.offers = { 3, 11, 16 },
		.rerolls = 3,
		.skips = 2,
		.banishes = 2,
		.buildDraftOpen = 1 };
	return state;
}

/// The stored ledger of the hero the fuzz target makes in slot 1, under the join's identity.
std::vector<uint8_t> JoinerLedger()
{
	const test::ScratchPrefPath prefPath;
	const test::SampleItemWorld items;
	Player &hero = PlayerTable[1];
	CreatePlayer(hero, 1);
	std::snprintf(hero._pName, sizeof(hero._pName), "Hunter 1");
	hero._pGold = 25;
	// The storage writes only in a multiplayer Survivors game.
	SurvivorsModeActive = true;
	MultiplayerFlag = true;
	const CoopSecret identity = Join(0).identity;
	if (!CommitCoopLedger(hero, identity, 1))
		return {};
	return ReadCoopLedgerFile(identity).value_or(std::vector<uint8_t> {});
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	const std::filesystem::path dir = argv[1];
	std::filesystem::create_directories(dir);

	// The authority's side: each kind it takes from the joiner of slot 1.
	Input(0).Add(1, EncodeCoopJoin(Join(0))).Write(dir / "authority-join");
	Input(0).Add(1, EncodeCoopDraftRequest({ 1, 1, 0, 0 })).Write(dir / "authority-draft-request");
	Input(0).Add(1, EncodeCoopLevelConfirmation(0)).Write(dir / "authority-level-confirmation");
	Input(0).Add(1, EncodeCoopCheckpointAck(1)).Write(dir / "authority-checkpoint-ack");
	std::vector<uint8_t> checkpoint(700);
	for (std::size_t i = 0; i < checkpoint.size(); ++i)
		checkpoint[i] = static_cast<uint8_t>(i * 7);
	Input withCheckpoint(0);
	withCheckpoint.Add(1, EncodeCoopJoin(Join(static_cast<uint32_t>(checkpoint.size()))));
	for (const CoopChunk &chunk : SplitCoopCheckpoint(1, 0, checkpoint))
		withCheckpoint.Add(1, EncodeCoopChunk(chunk));
	withCheckpoint.Write(dir / "authority-join-checkpoint");
	const std::vector<uint8_t> ledger = JoinerLedger();
	if (ledger.empty() || ledger.size() > CoopMaxCheckpointSize)
		return 1;
	Input withLedger(0);
	withLedger.Add(1, EncodeCoopJoin(Join(static_cast<uint32_t>(ledger.size()))));
	for (const CoopChunk &chunk : SplitCoopCheckpoint(1, 0, ledger))
		withLedger.Add(1, EncodeCoopChunk(chunk));
	withLedger.Add(1, EncodeCoopDraftRequest({ 1, 1, 0, 1 })).Write(dir / "authority-join-ledger");
	// Joined, the hunter's draft requests: a reroll, a banish, a take, a skip; then its confirmation.
	Input(0)
	    .Add(1, EncodeCoopJoin(Join(0)))
	    .Add(1, EncodeCoopDraftRequest({ 1, 1, 1, 0 }))
	    .Add(1, EncodeCoopDraftRequest({ 2, 2, 3, 1 }))
	    .Add(1, EncodeCoopDraftRequest({ 3, 3, 0, 2 }))
	    .Add(1, EncodeCoopDraftRequest({ 4, 3, 2, 0 }))
	    .Add(1, EncodeCoopLevelConfirmation(0))
	    .Add(1, EncodeCoopCheckpointAck(0))
	    .Write(dir / "authority-joined-drafts");

	// The client's side: each kind it takes from the authority, player 0.
	Input(1).Add(0, EncodeCoopState(State(1))).Write(dir / "client-state");
	Input(1).Add(0, EncodeCoopSouls({ 1, 2, 0, { { 40, 41, 3 }, { 0, 111, 65535 } } })).Write(dir / "client-souls");
	Input(1).Add(0, EncodeCoopPlayerActions({ 40, { { 0, 5, 3 }, { 2, 4, 1 } } })).Write(dir / "client-player-actions");
	Input(1)
	    .Add(0, EncodeCoopChunk({ 1, 3, 20, 0, std::vector<uint8_t>(20, 0x5A) }))
	    .Write(dir / "client-checkpoint-chunk");
	Input client(1);
	client.Add(0, EncodeCoopState(State(1))).Add(0, EncodeCoopSouls({ 1, 2, 0, { { 40, 41, 3 } } }));
	for (const CoopChunk &chunk : SplitCoopCheckpoint(1, 2, checkpoint))
		client.Add(0, EncodeCoopChunk(chunk));
	CoopState later = State(2);
	later.levelSequence = 1;
	later.flags = 0x01;
	later.hunters[1].draftOpen = false;
	later.hunters[1].buildDraftOpen = 0;
	later.hunters[1].lastRequest = 1;
	client.Add(0, EncodeCoopPlayerActions({ 41, { { 0, 2, 7 } } })).Add(0, EncodeCoopState(later));
	later.sequence = 3;
	later.flags = 0x06;
	client.Add(0, EncodeCoopState(later)).Write(dir / "client-hunt");
	return 0;
}
