// Feeds arbitrary bytes to the cooperative hunt's channel: every message goes through every message
// parser, and then, as a message from its sender, through the channel's receive path of a small hunt, on
// the authority (a host at level 12 in act 3 with a second player joining in slot 1) or on that joiner's
// client (the first input byte chooses). Each record of the input is a sender byte, a little-endian u16
// length and the message. Whatever a parser takes must be written back by its encoder byte for byte; a
// message that the receiving side refuses (a parser refuses it, or its kind or sender is not one that side
// takes) must leave the hunt unchanged. No input may crash the game or read past its message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "coop/coop_storage.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "network/abstract_net.hpp"
#include "network/network.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "players/player_services.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/coop_protocol.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace {

using namespace morvellian;

/// Player services that load no graphics: the weapon animations run on their frame counts alone.
struct NoGraphicsPlayerServices : PlayerServices {
	void LoadPlayerGraphic(Player &, player_graphic) override { }
};

struct World {
	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
	NoGraphicsPlayerServices noGraphics;
	LocalSlotQuery defaultSlotQuery = nullptr;
};

World &TheWorld()
{
	static std::unique_ptr<World> world = [] {
		auto made = std::make_unique<World>();
		unsetenv(CoopSharedFolderVariable);
		(void)SetPlayerServices(&made->noGraphics);
		made->defaultSlotQuery = SetLocalSlotQuery(nullptr);
		(void)SetLocalSlotQuery(made->defaultSlotQuery);
		// Broadcasts and souls go out through the offline back end.
		InstallNetworkBackEnd(net::abstract_net::MakeNet(NetProvider::Offline));
		InstallSurvivorsRun();
		return made;
	}();
	return *world;
}

[[noreturn]] void Fail() { __builtin_trap(); }

/// A fresh hunt for each input: the storage folder emptied, the four players made again, the run started
/// anew; on the authority the host's hunter is in the run, on a client its local identity is known.
void StartHunt(bool client)
{
	World &world = TheWorld();
	SetSurvivorsMode(false);
	std::error_code ignored;
	for (const auto &entry : std::filesystem::directory_iterator(world.prefPath.Folder(), ignored))
		std::filesystem::remove_all(entry.path(), ignored);
	ClearPlayerMessages();
	MyPlayerId = client ? 1 : 0;
	ResetPlayerTable(MaxPlrs);
	for (int i = 0; i < 4; ++i) {
		Player &player = PlayerTable[i];
		CreatePlayer(player, static_cast<uint8_t>(i % 3));
		std::snprintf(player._pName, sizeof(player._pName), "Hunter %d", i);
		player._pActive = i < 3;
		player._pMaxHPBase = player._pMaxHP = player._pHPBase = player._pHitPoints = 64 * 40;
		player.plrlevel = static_cast<uint8_t>(i == 2 ? CurrentLevel + 1 : CurrentLevel);
		player._pOnSetLevel = OnSetLevel;
		player._pMode = PlayerModeStand;
		player._pAttackFrames = 10;
		player._pCastingFrames = 12;
	}
	SetLocalPlayer(&PlayerTable[MyPlayerId]);
	(void)SetLocalSlotQuery(client ? +[] { return uint8_t { 1 }; } : world.defaultSlotQuery);
	MultiplayerFlag = true;
	AsyncMode.enabled = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	SetSurvivorsMode(true);
	if (IsWorldAuthority() == client)
		Fail();
	if (client) {
		(void)EnsureLocalGearIdentity();
		return;
	}
	SurvivorsRun &run = GetSurvivorsRun();
	run.started = true;
	run.act = 2;
	run.actsCleared = 2;
	run.bossesDefeated = 2;
	run.kills = 120;
	run.runTick = 20 * 500;
	run.hunters[0].inRun = true;
	run.hunters[0].level = 12;
	run.hunters[0].gearToken = 1;
}

/// Everything of the hunt that a message may change, field by field.
class Fingerprint {
public:
	template <typename T>
	void Put(const T &value)
	{
		const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
		bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
	}
	void PutBytes(std::string_view text)
	{
		Put(text.size());
		bytes_.insert(bytes_.end(), text.begin(), text.end());
	}
	bool operator==(const Fingerprint &other) const = default;

private:
	std::vector<uint8_t> bytes_;
};

/// The broadcast sequence is left out: the authority broadcasts after every message it is sent.
Fingerprint TakeFingerprint()
{
	const SurvivorsRun &run = GetSurvivorsRun();
	Fingerprint f;
	for (const auto value : { run.started, run.runOver, run.travelPending, run.coopPaused, run.sectorArrivalPending,
	         run.guardianDefeated, run.guardianDue, run.victory, run.progressSaved })
		f.Put(value);
	for (const auto value :
	    { run.lastAppliedBroadcast, run.levelSequence, run.confirmedSequence, run.runTick, run.actTick, run.tickRate,
	        run.difficulty, run.wave, run.kills, run.bossesDefeated, run.act, run.actsCleared })
		f.Put(value);
	for (const auto value : { run.sectorX, run.sectorY, run.lastStepX, run.lastStepY, run.soulReaper, run.actBoss })
		f.Put(value);
	f.Put(run.souls.size());
	for (const SoulDrop &soul : run.souls) {
		f.Put(soul.x);
		f.Put(soul.y);
		f.Put(soul.value);
	}
	for (uint32_t slot = 0; slot < run.hunters.size(); ++slot) {
		const SurvivorsHunter &h = run.hunters[slot];
		for (const auto value : { h.inRun, h.draftOpen, h.registered, h.identitySet, h.gearPersistent })
			f.Put(value);
		for (const auto value : { h.level, h.soulExperience, h.draftCount, h.lastRequest, h.hunterSequence, h.baseKills,
		         h.baseActs, h.baseBosses, h.baseSeconds })
			f.Put(value);
		for (const auto value :
		    { h.gearToken, h.ledgerSequence, h.registeredGearHash, h.sentCheckpointToken, h.ackedCheckpointToken })
			f.Put(value);
		f.Put(h.gearIdentity);
		for (const auto value : { h.campBonuses.damageBonus, h.campBonuses.cooldownRank, h.campBonuses.pickupRadiusBonus,
		         h.campBonuses.maxLifeBonus, h.campBonuses.rerollBonus })
			f.Put(value);
		f.Put(h.campBonuses.autoMelee);
		f.Put(HunterBuildOf(slot).shared);
	}
	for (uint32_t id = 0; id < 4; ++id) {
		const Player &player = PlayerTable[id];
		for (const auto value : { player._pMaxHP, player._pHitPoints, player._pGold })
			f.Put(value);
		for (const auto value : { player.plrlevel, player._pOverlayGraphic, player._pOverlayDir, player._pOverlayCount })
			f.Put(value);
		f.Put(player._pOverlayActive);
		f.Put(CoopGearHash(player));
	}
	// The texts shown (the list is emptied for each input, so a new text shows as another entry).
	for (const PlayerMessageEntry &entry : PlayerMessages)
		f.PutBytes(entry.text);
	return f;
}

template <typename Parsed>
void ExpectWrittenBack(std::span<const uint8_t> message, const std::optional<Parsed> &parsed,
    std::vector<uint8_t> (*encode)(const Parsed &))
{
	if (parsed && !std::ranges::equal(encode(*parsed), message))
		Fail();
}

/// Runs every parser over the message; returns whether the parser of its own kind takes it.
bool ParseEveryKind(std::span<const uint8_t> message)
{
	const std::optional<CoopJoin> join = ParseCoopJoin(message);
	const std::optional<CoopDraftRequest> request = ParseCoopDraftRequest(message);
	const std::optional<uint32_t> confirmation = ParseCoopLevelConfirmation(message);
	const std::optional<uint64_t> ack = ParseCoopCheckpointAck(message);
	const std::optional<CoopChunk> chunk = ParseCoopChunk(message);
	const std::optional<CoopSouls> souls = ParseCoopSouls(message);
	const std::optional<CoopPlayerActions> actions = ParseCoopPlayerActions(message);
	const std::optional<CoopState> state = ParseCoopState(message);
	ExpectWrittenBack(message, join, EncodeCoopJoin);
	ExpectWrittenBack(message, request, EncodeCoopDraftRequest);
	if (confirmation && !std::ranges::equal(EncodeCoopLevelConfirmation(*confirmation), message))
		Fail();
	if (ack && !std::ranges::equal(EncodeCoopCheckpointAck(*ack), message))
		Fail();
	ExpectWrittenBack(message, chunk, EncodeCoopChunk);
	ExpectWrittenBack(message, souls, EncodeCoopSouls);
	ExpectWrittenBack(message, actions, EncodeCoopPlayerActions);
	ExpectWrittenBack(message, state, EncodeCoopState);
	const int taken = (join ? 1 : 0) + (request ? 1 : 0) + (confirmation ? 1 : 0) + (ack ? 1 : 0) + (chunk ? 1 : 0) + (souls ? 1 : 0) + (actions ? 1 : 0) + (state ? 1 : 0);
	const std::optional<CoopMessageKind> kind = CoopMessageKindOf(0, message);
	if (taken > 1 || (taken == 1 && !kind))
		Fail();
	if (chunk) {
		// A chunk at offset 0 starts a transfer that never holds more than its total.
		CoopChunkAssembly assembly;
		if (assembly.Append(*chunk) != (chunk->offset == 0) || assembly.Data().size() > assembly.Total())
			Fail();
	}
	return taken == 1;
}

/// Whether the side would take the message at all: its kind, its sender and its parser.
bool IsTaken(bool client, uint8_t sender, std::span<const uint8_t> message, bool parsed)
{
	const std::optional<CoopMessageKind> kind = CoopMessageKindOf(sender, message);
	if (!kind || !parsed)
		return false;
	if (client) {
		return sender == 0 && (*kind == CoopMessageKind::State || *kind == CoopMessageKind::Souls || *kind == CoopMessageKind::CheckpointChunk || *kind == CoopMessageKind::PlayerActions);
	}
	return sender == 1 && (*kind == CoopMessageKind::Join || *kind == CoopMessageKind::DraftRequest || *kind == CoopMessageKind::LevelConfirmation || *kind == CoopMessageKind::CheckpointChunk || *kind == CoopMessageKind::CheckpointAck);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	const bool client = (data[0] & 1) != 0;
	StartHunt(client);
	std::span<const uint8_t> rest(data + 1, size - 1);
	while (rest.size() >= 3) {
		const uint8_t sender = rest[0];
		const std::size_t length = std::min<std::size_t>(rest[1] | (rest[2] << 8), rest.size() - 3);
		const std::span<const uint8_t> message = rest.subspan(3, length);
		rest = rest.subspan(3 + length);
		const bool parsed = ParseEveryKind(message);
		const Fingerprint before = TakeFingerprint();
		HandleCoopChannelMessage(sender, message);
		if (!IsTaken(client, sender, message, parsed) && TakeFingerprint() != before)
			Fail();
		const std::vector<SoulDrop> &souls = GetSurvivorsRun().souls;
		if (souls.size() > CoopMaxSoulsSent)
			Fail();
		for (const SoulDrop &soul : souls) {
			if (soul.x < 0 || soul.x > 111 || soul.y < 0 || soul.y > 111 || soul.value < 1 || soul.value > 65535)
				Fail();
		}
	}
	return 0;
}
