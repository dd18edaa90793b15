/*
 * Runs the co-op hunt's message exchange on one channel, with an authority side and a client side
 * that share a single state record. A paced round drives the sending: the client works on its
 * acknowledgement, level confirmation, draft request or join, while the authority streams ledger
 * copies and closes travels. Incoming messages are sorted by role, and on a client an applied
 * broadcast is what settles a waiting request and confirms ledger progress. Separately, the
 * authority gate compares gear and ground hashes with the last written ones and stores what
 * changed before it lets a decision through. Entering a level must be noted before the gate can
 * restore that level's ground, and ground is written only after that restore.
 */
#include "survivors_hunt/coop_channel.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "coop/coop_ledger.hpp"
#include "engine/path_finding.hpp"
#include "floor/floor_items.hpp"
#include "floor/remote_items.hpp"
#include "levels/level_grids.hpp"
#include "coop/coop_storage.hpp"
#include "hud/player_messages.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "player_actions/melee.hpp"
#include "player_actions/player_tick.hpp"
#include "players/player.hpp"
#include "stash/buyback.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/async_net_services.hpp"
#include "survivors_hunt/coop_protocol.hpp"
#include "survivors_hunt/coop_storage_services.hpp"
#include "survivors_hunt/gameplay_services.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/player_services.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "survivors_hunt/survivors_sectors.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

namespace {

/// A stored ledger being sent to a client.
struct OutgoingCheckpoint {
	// Empty data means no copy is in transit for the slot; AuthorityRound loads a new one only
	// then.
	std::vector<uint8_t> data;
	std::size_t offset = 0;
	// The ledger sequence the copy was loaded for, which the client returns in its
	// acknowledgement.
	uint64_t token = 0;
	/// When the last copy went out whole; it is sent again when its acknowledgement is this much overdue.
	uint32_t sentAt = 0;
};

/// How long the authority waits for a client to acknowledge a ledger copy before it sends it again.
constexpr uint32_t CheckpointResendMs = 2000;

// One instance serves both roles, and ResetCoopChannel replaces it whole, so the default values
// here are also the state at the start of a run.
struct ChannelState {
	// The local hero's gear identity.
	CoopSecret localIdentity {};
	bool localIdentityKnown = false;
	// Client: the join and the local ledger sent with it.
	bool joinSent = false;
	bool joinPayloadLoaded = false;
	// Kept after the first load, so a join started again sends the same bytes without reading the
	// storage a second time.
	std::vector<uint8_t> joinPayload;
	std::size_t joinPayloadSent = 0;
	uint32_t joinRetryAt = 0;
	// Client: the ledger copy being received, the last one stored and acknowledged, the authority's
	// confirmed ledger sequence of the local hunter.
	CoopChunkAssembly incoming;
	uint64_t storedCheckpointToken = 0;
	// An acknowledgement is due while this is below storedCheckpointToken.
	uint64_t ackedCheckpointToken = 0;
	uint64_t confirmedLedgerSequence = 0;
	bool sessionOnlyNoticeShown = false;
	// Client: the draft request awaiting its answer.
	uint32_t requestSequence = 0;
	// Sent again unchanged, with its original sequence number, until a broadcast reports that
	// number or a higher one as handled.
	CoopDraftRequest pendingRequest;
	bool requestPending = false;
	uint32_t lastBroadcastAt = 0;
	// Authority: the ledger copies being sent and the act transition last sent reliably.
	std::array<OutgoingCheckpoint, 4> outgoing;
	// Authority: the ground items of the level, restored from the storage and written with the ledgers.
	bool groundRecoveryDue = false;
	bool groundRecovered = false;
	bool groundHashSaved = false;
	uint64_t groundHash = 0;
	// Recovered items that have no tile yet. They still count as ground in GroundList, so a ledger
	// write made meanwhile includes them.
	std::vector<Item> heldItems;
	uint32_t lastReliableState = 0;
	// Authority: the weapon animation counter of each player last seen; client: the run tick of the last
	// action message taken.
	std::array<uint8_t, 4> lastPlayerActions {};
	uint32_t lastActionTick = 0;
	uint32_t resendAt = 0;
};

ChannelState Channel;

/// The channel's pacing clock in milliseconds: the turn time base (the host's game clock when embedded).
uint32_t SurvivorsClockMs()
{
	// The cast keeps the low 32 bits, so the value wraps after about 49.7 days. Deadlines are
	// therefore tested by the sign of a difference and not by comparing two times directly.
	return static_cast<uint32_t>(MultiplayerServices::CurrentTimeMs());
}

bool IsCoopHunt()
{
	return SurvivorsModeActive && IsAsyncNetActive();
}

bool IsClient()
{
	return IsCoopHunt() && !IsWorldAuthority();
}

void Message(const char *text)
{
	AddPlayerMessageTimed(text, UiFlags::ColorWhitegold);
}

/// A storage failure: its text once, and the hunt paused.
void PauseForStorage()
{
	// The pause flag doubles as the "already told" mark: it is read before it is set, so repeated
	// failures in a paused hunt add no more messages.
	SurvivorsRun &run = GetSurvivorsRun();
	if (!run.coopPaused)
		Message(CoopStorageErrorText().c_str());
	run.coopPaused = true;
}

SurvivorsHunter &LocalHunterRecord()
{
	return GetSurvivorsRun().hunters[LocalHunterSlot()];
}

/// The camp bonuses of the join, each within the bounds the authority takes.
CoopJoin LocalJoin()
{
	const SurvivorsGiftBonuses bonuses = GetCampBonuses();
	// Clamping comes before the narrowing to a byte: with a limit of 20, a bonus of 300 becomes 20
	// and one of -5 becomes 0, where a bare cast would wrap them.
	const auto bounded = [](int32_t value, int32_t most) { return static_cast<uint8_t>(std::clamp(value, 0, most)); };
	CoopJoin join;
	join.bonuses = { bounded(bonuses.damageBonus, 20), bounded(bonuses.maxLifeBonus, 50), bounded(bonuses.cooldownRank, 10),
		bounded(bonuses.pickupRadiusBonus, 10), bounded(bonuses.rerollBonus, 5), static_cast<uint8_t>(bonuses.autoMelee ? 1 : 0) };
	join.identity = Channel.localIdentity;
	// Announces how many ledger bytes follow in chunks, so the payload must be loaded before the
	// join is built. With an empty ledger this is 0 and SendChunks sends nothing.
	join.checkpointSize = static_cast<uint32_t>(Channel.joinPayload.size());
	return join;
}

/// Sends up to 12 chunks of the data from `offset` on; the offset moves past what was sent.
void SendChunks(uint8_t player, uint64_t token, std::span<const uint8_t> data, std::size_t &offset)
{
	// The offset advances only after a chunk was accepted for sending, so a refused one is tried
	// again from the same byte in the next round. Data of 30 chunks takes three rounds: 12, 12 and
	// 6.
	for (std::size_t sent = 0; sent < CoopChunksPerRound && offset < data.size(); ++sent) {
		const std::size_t size = std::min(CoopMaxChunkPayload, data.size() - offset);
		const auto part = data.subspan(offset, size);
		const CoopChunk chunk { player, token, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(offset), { part.begin(), part.end() } };
		if (!SendAsyncChannelMessage(CoopChannel, EncodeCoopChunk(chunk)))
			return;
		offset += size;
	}
}

void ClientJoin(uint32_t now)
{
	// Works as a small state machine across rounds: identity, stored ledger, join command, then
	// the ledger's chunks. Each step returns on failure and leaves its flags so that the next
	// round resumes there.
	SurvivorsRun &run = GetSurvivorsRun();
	if (!EnsureLocalGearIdentity()) {
		PauseForStorage();
		return;
	}
	// A join sent whole and never answered by a broadcast is started again a second after it was taken.
	if (Channel.joinSent && Channel.joinPayloadSent == Channel.joinPayload.size() && run.lastAppliedBroadcast == 0
	    && static_cast<int32_t>(now - Channel.joinRetryAt) >= 0) {
		// Clearing both marks makes the block below submit the join anew and send the ledger from
		// its first byte.
		Channel.joinSent = false;
		Channel.joinPayloadSent = 0;
	}
	if (!Channel.joinSent) {
		if (!Channel.joinPayloadLoaded) {
			const std::optional<std::vector<uint8_t>> stored = LoadCoopCheckpoint(Channel.localIdentity);
			// A missing result is a failed read and pauses the hunt. An empty ledger is a valid
			// result, and the join goes out with size 0.
			if (!stored) {
				PauseForStorage();
				return;
			}
			Channel.joinPayload = *stored;
			Channel.joinPayloadLoaded = true;
		}
		Channel.joinSent = SubmitAsyncCommand(CoopChannel, EncodeCoopJoin(LocalJoin()));
		if (!Channel.joinSent)
			return;
		Channel.joinPayloadSent = 0;
		Channel.joinRetryAt = now + 1000;
	}
	// Token 0 marks a ledger sent up with a join. Copies from the authority carry a ledger
	// sequence instead, and TakeClientChunk refuses to store a copy with token 0.
	SendChunks(static_cast<uint8_t>(LocalHunterSlot()), 0, Channel.joinPayload, Channel.joinPayloadSent);
}

void ClientRound(uint32_t now)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	// The token is marked as acknowledged only when the command was accepted; otherwise the next
	// round submits it again.
	if (Channel.ackedCheckpointToken < Channel.storedCheckpointToken && SubmitAsyncCommand(CoopChannel, EncodeCoopCheckpointAck(Channel.storedCheckpointToken)))
		Channel.ackedCheckpointToken = Channel.storedCheckpointToken;
	// A level in place waits for the authority to end the travel.
	if (run.travelPending && run.levelSequence == run.confirmedSequence) {
		(void)SendAsyncChannelMessage(CoopChannel, EncodeCoopLevelConfirmation(run.levelSequence));
		return;
	}
	// An unanswered request goes out again each round and holds back the join step below.
	if (Channel.requestPending) {
		(void)SendAsyncChannelMessage(CoopChannel, EncodeCoopDraftRequest(Channel.pendingRequest));
		return;
	}
	if (!LocalHunterRecord().inRun)
		ClientJoin(now);
}

void AuthorityRound(uint32_t now)
{
	SurvivorsRun &run = GetSurvivorsRun();
	for (uint32_t slot = 0; slot < run.hunters.size(); ++slot) {
		SurvivorsHunter &hunter = run.hunters[slot];
		// Only remote hunters who are present and have stored gear get copies; a session-only
		// hunter has no ledger to send.
		if (slot == LocalHunterSlot() || !hunter.inRun || !hunter.gearPersistent || !hunter.identitySet || !IsSurvivorsHunterHere(slot))
			continue;
		OutgoingCheckpoint &out = Channel.outgoing[slot];
		// A newer ledger goes out; so does the last one again when the client has not acknowledged it in
		// time (a chunk of it may have been lost: the client then takes the copy from its start).
		const bool overdue = hunter.sentCheckpointToken != 0 && hunter.ackedCheckpointToken < hunter.sentCheckpointToken
		    && static_cast<int32_t>(now - out.sentAt) >= static_cast<int32_t>(CheckpointResendMs);
		// A copy in transit is finished with its own data and token even if the ledger moves on.
		// If the ledger goes from 7 to 9 while copy 7 is being sent, copy 7 completes, the next
		// round loads 9, and 8 is never sent.
		if (out.data.empty() && (hunter.ledgerSequence != hunter.sentCheckpointToken || overdue)) {
			const std::optional<std::vector<uint8_t>> stored = LoadCoopCheckpoint(hunter.gearIdentity);
			if (stored && !stored->empty())
				out = { *stored, 0, hunter.ledgerSequence, out.sentAt };
		}
		if (out.data.empty())
			continue;
		SendChunks(static_cast<uint8_t>(slot), out.token, out.data, out.offset);
		// The copy counts as sent only when its last chunk was accepted. A partly sent one keeps
		// its offset and continues in the next round.
		if (out.offset == out.data.size()) {
			hunter.sentCheckpointToken = out.token;
			out = {};
			// Must follow the reset above, which clears the time as well; the wait for the
			// acknowledgement is measured from here.
			out.sentAt = now;
		}
	}
	if (run.travelPending && run.levelSequence == run.confirmedSequence) {
		// Starts as true, so a travel with no active remote hunters ends in the first round after
		// the authority's own level is in place.
		bool confirmed = true;
		for (uint32_t slot = 0; slot < run.hunters.size(); ++slot) {
			if (slot != LocalHunterSlot() && run.hunters[slot].inRun && slot < PlayerTable.size() && PlayerTable[slot]._pActive)
				confirmed = confirmed && run.hunters[slot].hunterSequence == run.levelSequence;
		}
		if (confirmed)
			run.travelPending = false;
	}
	// A finished run or a pending travel is broadcast again every round, so a client that missed
	// one datagram gets the state from a later one.
	if (run.started && (run.runOver || run.travelPending))
		BroadcastSurvivorsState();
}

/// The client's side of a broadcast just applied: its request answered, its ledger confirmation and the
/// session-only notice.
void TakeBroadcastAnswers()
{
	const SurvivorsHunter &local = LocalHunterRecord();
	Channel.lastBroadcastAt = SurvivorsClockMs();
	// Taking the maximum keeps the confirmed sequence from falling when NoteLedgerConfirmation has
	// already raised it further.
	Channel.confirmedLedgerSequence = std::max(Channel.confirmedLedgerSequence, local.ledgerSequence);
	if (local.inRun && !local.gearPersistent && !Channel.sessionOnlyNoticeShown) {
		Channel.sessionOnlyNoticeShown = true;
		Message(CoopSessionOnlyText);
	}
	// Keeps new requests above the numbers already handled. After a channel reset the counter is
	// 0; if the authority last handled request 6, the next one becomes 7, where 1 would be taken
	// as answered at once by the test below.
	Channel.requestSequence = std::max(Channel.requestSequence, local.lastRequest);
	if (Channel.requestPending && Channel.pendingRequest.sequence <= local.lastRequest)
		Channel.requestPending = false;
}

void TakeClientChunk(std::span<const uint8_t> bytes)
{
	const std::optional<CoopChunk> chunk = ParseCoopChunk(bytes);
	Player *hero = LocalPlayer();
	// The tests run left to right, so a chunk reaches the assembly only when it is valid, meant
	// for this hunter and the local identity is known. An incomplete copy returns here and waits
	// for more chunks.
	if (!chunk || chunk->player != LocalHunterSlot() || !Channel.localIdentityKnown || hero == nullptr || !Channel.incoming.Append(*chunk)
	    || !Channel.incoming.IsComplete())
		return;
	const IncomingLedgerResult stored = chunk->token != 0 ? StoreCoopCheckpoint(*hero, Channel.localIdentity, Channel.incoming.Data(), 0)
	                                                      : IncomingLedgerResult::Refused;
	// A copy the storage already holds counts as stored too, since its ledger is on disk either
	// way.
	if (stored == IncomingLedgerResult::Installed || stored == IncomingLedgerResult::AlreadyPresent)
		Channel.storedCheckpointToken = Channel.incoming.Token();
	else
		Message(CoopCheckpointNotSavedText);
	// Done after success and failure alike, so the next copy is assembled from an empty start.
	Channel.incoming.Reset();
}

void TakeClientSouls(std::span<const uint8_t> bytes)
{
	const std::optional<CoopSouls> souls = ParseCoopSouls(bytes);
	SurvivorsRun &run = GetSurvivorsRun();
	// A souls message is a plain datagram and can arrive after the level has changed, so one for
	// another act or sector map is dropped. Its coordinates would belong to the wrong map.
	if (!souls || souls->player != LocalHunterSlot() || souls->act != run.act || souls->sectorMapId != static_cast<uint64_t>(GetSurvivorsSectors().mapId))
		return;
	run.souls = souls->souls;
}

bool IsDungeonLevel()
{
	return CurrentLevelType != DTYPE_TOWN;
}

void PlaceHeldItemsNearHost()
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	const Point host { hero->position.tile.x, hero->position.tile.y };
	// Stops at the ground item limit or when no free tile is found. What remains stays held, and a
	// later gate tries again.
	while (!Channel.heldItems.empty() && FloorItems.ActiveFloorItemCount < MaxFloorItems) {
		const std::optional<Point> tile = FindTileByCrawl([](Point candidate) { return IsTileFreeForItem(candidate); }, host, 1, 50);
		if (!tile)
			return;
		(void)PlaceItemOnGround(Channel.heldItems.back(), *tile);
		Channel.heldItems.pop_back();
	}
}

/// Every live ground item, every item held back and every put item still waiting for a tile, empty ones
/// left out: an item that left a hero's gear is written somewhere before the next checkpoint.
std::vector<Item> GroundList()
{
	// Joins the three places an item can be while off a hero's gear, so moving from the queue to a
	// tile does not take it out of the stored ground.
	std::vector<Item> items;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		if (!ActiveFloorItem(i).isEmpty())
			items.push_back(ActiveFloorItem(i));
	}
	for (const Item &item : Channel.heldItems) {
		if (!item.isEmpty())
			items.push_back(item);
	}
	CollectPendingPutItems(items);
	return items;
}

/// The player is active and on the level the local hero is on.
bool IsOnLocalLevel(const Player &player)
{
	const Player *local = LocalPlayer();
	// Both the level number and the set-level flag must match; an equal number alone is not
	// enough.
	return player._pActive && local != nullptr && player.plrlevel == local->plrlevel && player._pOnSetLevel == local->_pOnSetLevel;
}

} // namespace

void NoteCoopLevelEntered()
{
	if (!IsCoopHunt() || !IsWorldAuthority())
		return;
	// The items waiting for a tile and those held back lay on the level left and are in its stored ground,
	// which comes back once on this level: kept here as well they would be laid twice.
	ClearQueuedItemDrops();
	Channel.heldItems.clear();
	Channel.groundRecoveryDue = true;
	// Blocks ground writes in CoopAuthorityGate until the stored list is loaded. Without this, the
	// still empty lists of the new level could be written over the items waiting in the storage.
	Channel.groundRecovered = false;
}

bool RecoverCoopGroundItems()
{
	if (LocalPlayer() == nullptr || !IsDungeonLevel())
		return false;
	if (Channel.groundRecoveryDue) {
		std::vector<Item> stored;
		// A failed read leaves the recovery due and the held items untouched, so a later call can
		// load them again.
		if (LoadCoopGroundItems(stored) == CoopLoadResult::Failed)
			return false;
		Channel.heldItems = std::move(stored);
		Channel.groundRecoveryDue = false;
		Channel.groundRecovered = true;
		// The remembered hash belongs to an earlier ground list, so the next gate writes the
		// ground once whatever its hash is.
		Channel.groundHashSaved = false;
		if (!Channel.heldItems.empty())
			Message(CoopGroundRecoveredText);
	}
	// Runs on every call and not just after a load, to place items that found no room earlier.
	PlaceHeldItemsNearHost();
	return true;
}

bool SurvivorsPlayerMayAct(int player)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	if (!SurvivorsModeActive)
		return true;
	// Tested before the co-op condition, so a pending travel also stops clients and hunts played
	// alone.
	if (run.travelPending)
		return false;
	if (!IsCoopHunt() || !IsWorldAuthority())
		return true;
	if (player < 0 || player >= static_cast<int>(run.hunters.size()))
		return false;
	const SurvivorsHunter &hunter = run.hunters[static_cast<std::size_t>(player)];
	// Stricter than IsHunterSyncAllowed by the stored-gear condition: a registered session-only
	// hunter may sync but may not act here.
	return hunter.registered && hunter.gearPersistent && !run.coopPaused;
}

bool IsHunterSyncAllowed(int player)
{
	if (!IsCoopHunt() || !IsWorldAuthority())
		return true;
	const SurvivorsRun &run = GetSurvivorsRun();
	if (player < 0 || player >= static_cast<int>(run.hunters.size()))
		return false;
	return run.hunters[static_cast<std::size_t>(player)].registered && !run.coopPaused;
}

uint64_t GetHunterGearToken(uint32_t slot)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	return slot < run.hunters.size() ? run.hunters[slot].gearToken : 0;
}

uint64_t GetHunterLedgerSequence(uint32_t slot)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	// Unlike the gear token above, the sequence is withheld until the hunter is registered.
	return slot < run.hunters.size() && run.hunters[slot].registered ? run.hunters[slot].ledgerSequence : 0;
}

void NoteLedgerConfirmation(uint64_t sequence)
{
	Channel.confirmedLedgerSequence = std::max(Channel.confirmedLedgerSequence, sequence);
}

bool IsSurvivorsRequestPending()
{
	return IsClient() && Channel.requestPending;
}

int32_t GetCoopGearStatus()
{
	// The slot bound is tested before LocalHunterRecord indexes the hunters.
	if (!IsCoopHunt() || LocalPlayerSlot() > 3)
		return 0;
	const SurvivorsRun &run = GetSurvivorsRun();
	const SurvivorsHunter &local = LocalHunterRecord();
	// The authority's own hunter counts as session-only only once it is registered as such.
	if (!local.inRun || run.coopPaused || (IsWorldAuthority() && !local.registered))
		return 1;
	if (!local.gearPersistent)
		return 3;
	if (IsWorldAuthority()) {
		const Player *hero = LocalPlayer();
		// Compares the gear as it is now, so a change made since the last gate shows as 1 until
		// that gear is written.
		return hero != nullptr && CoopGearHash(*hero) == local.registeredGearHash ? 4 : 1;
	}
	const bool recent = SurvivorsClockMs() - Channel.lastBroadcastAt < 2000;
	// The test for zero keeps the two initial values, which are equal, from passing as a confirmed
	// copy.
	const bool safe = Channel.confirmedLedgerSequence != 0 && Channel.confirmedLedgerSequence == Channel.storedCheckpointToken;
	return recent && !HasPendingReliableMessages() && safe ? 2 : 1;
}

void ProcessCoopChannel()
{
	if (!IsCoopHunt())
		return;
	// Installed before the pacing test below, so messages are handled even in ticks that send
	// nothing.
	SetAsyncChannelHandler(CoopChannel, HandleCoopChannelMessage);
	const uint32_t now = SurvivorsClockMs();
	// The signed difference stays right across the clock's wrap. Setting resendAt to the current
	// time, as QueueDraftRequest does, makes the next call run a round at once.
	if (static_cast<int32_t>(now - Channel.resendAt) < 0)
		return;
	Channel.resendAt = now + CoopChannelRoundMs;
	if (IsWorldAuthority())
		AuthorityRound(now);
	else
		ClientRound(now);
}

void HandleCoopChannelMessage(uint8_t sender, std::span<const uint8_t> bytes)
{
	const std::optional<CoopMessageKind> kind = CoopMessageKindOf(sender, bytes);
	if (!kind || !IsCoopHunt())
		return;
	if (IsWorldAuthority()) {
		if (sender == LocalHunterSlot())
			return;
		const CoopStorageOutcome outcome = HandleCoopAuthorityMessage(sender, bytes);
		// The drop comes before the broadcast below, which is sent whether or not the message was
		// accepted.
		if (outcome.dropPlayer)
			(void)SNetDropPlayer(sender, LeaveReasonTimeout);
		BroadcastSurvivorsState();
		return;
	}
	// Clients take messages of this channel from slot 0 alone.
	if (sender != 0)
		return;
	switch (*kind) {
	case CoopMessageKind::State: {
		const uint32_t before = GetSurvivorsRun().lastAppliedBroadcast;
		HandleCoopClientMessage(sender, bytes);
		// The sequence changes only when the state was applied, so a rejected broadcast neither
		// settles the waiting request nor refreshes the time of the last broadcast.
		if (GetSurvivorsRun().lastAppliedBroadcast != before)
			TakeBroadcastAnswers();
		break;
	}
	case CoopMessageKind::Souls: TakeClientSouls(bytes); break;
	case CoopMessageKind::CheckpointChunk: TakeClientChunk(bytes); break;
	case CoopMessageKind::PlayerActions: TakeCoopPlayerActions(bytes); break;
	default: break;
	}
}

void BroadcastSurvivorsState()
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (!IsCoopHunt() || !IsWorldAuthority() || !run.started)
		return;
	const std::vector<uint8_t> state = EncodeCoopState(FillCoopState());
	// Travels get even codes and run ends odd ones: act 1 gives 4 and 5, act 2 gives 6 and 7. The
	// codes therefore do not collide, and 0 is left to mean an ordinary state.
	const uint32_t transition = run.runOver ? 2 * run.act + 3 : run.travelPending ? 2 * run.act + 2
	                                                                              : 0;
	bool sent = false;
	// The code is remembered only when the reliable command was accepted. A refused one falls back
	// to a datagram below, and the next broadcast tries the reliable way again.
	if (transition != 0 && transition != Channel.lastReliableState && SubmitAsyncCommand(CoopChannel, state)) {
		Channel.lastReliableState = transition;
		sent = true;
	}
	if (!sent)
		(void)SendAsyncChannelMessage(CoopChannel, state);
	for (uint32_t slot = 0; slot < run.hunters.size(); ++slot) {
		const Player *player = GetSurvivorsHunterPlayer(slot);
		if (slot == LocalHunterSlot() || !run.hunters[slot].inRun || player == nullptr || !IsSurvivorsHunterHere(slot))
			continue;
		CoopSouls souls;
		souls.player = static_cast<uint8_t>(slot);
		souls.act = static_cast<uint8_t>(run.act);
		// The act and map stamps let the client recognise souls from a level it has left, and the
		// player field tells it which list is its own.
		souls.sectorMapId = static_cast<uint64_t>(GetSurvivorsSectors().mapId);
		souls.souls = SelectCoopSouls(run.souls, { player->position.tile.x, player->position.tile.y });
		(void)SendAsyncChannelMessage(CoopChannel, EncodeCoopSouls(souls));
	}
}

void ForgetReliableCoopTransition()
{
	Channel.lastReliableState = 0;
}

void SendHunterActions()
{
	if (!IsCoopHunt() || !IsWorldAuthority())
		return;
	CoopPlayerActions message;
	message.runTick = GetSurvivorsRun().runTick;
	for (std::size_t id = 0; id < Channel.lastPlayerActions.size() && id < PlayerTable.size(); ++id) {
		const Player &player = PlayerTable[id];
		// Any difference counts as a new animation, not just a rise, so the 8-bit counter may wrap
		// from 255 to 0.
		if (player._pOverlayCount == Channel.lastPlayerActions[id])
			continue;
		// Noted even when the overlay is no longer active, so an animation that has already ended
		// is not announced in a later call.
		Channel.lastPlayerActions[id] = player._pOverlayCount;
		if (player._pActive && player._pOverlayActive)
			message.actions.push_back({ static_cast<uint8_t>(id), player._pOverlayGraphic, static_cast<uint8_t>(player._pOverlayDir & 7) });
	}
	if (!message.actions.empty())
		(void)SendAsyncChannelMessage(CoopChannel, EncodeCoopPlayerActions(message));
}

void TakeCoopPlayerActions(std::span<const uint8_t> bytes)
{
	const std::optional<CoopPlayerActions> message = ParseCoopPlayerActions(bytes);
	const SurvivorsRun &run = GetSurvivorsRun();
	if (!message || !IsFreshCoopActionTick(message->runTick, Channel.lastActionTick, run.tickRate))
		return;
	// Set before the actions are applied and even if none of them fits the local level; the next
	// message is judged against this tick.
	Channel.lastActionTick = message->runTick;
	for (const CoopPlayerAction &action : message->actions) {
		// The index bound is tested first, because the second test reads the player table at that
		// index.
		if (action.player >= PlayerTable.size() || !IsOnLocalLevel(PlayerTable[action.player]))
			continue;
		ApplyRemotePlayerAction(PlayerTable[action.player], static_cast<player_graphic>(action.action), static_cast<Direction>(action.parameter));
	}
}

void AdvanceRemoteHunterOverlays()
{
	if (!IsClient())
		return;
	const Player *local = LocalPlayer();
	for (Player &player : PlayerTable) {
		if (&player != local && IsOnLocalLevel(player))
			AdvancePlayerOverlay(player);
	}
}

bool QueueDraftRequest(uint8_t action, uint8_t offer)
{
	// One request at a time is allowed, so the single pending record is never overwritten before
	// it is answered.
	if (!IsClient() || Channel.requestPending || offer > 2 || action > 3)
		return false;
	Channel.requestSequence += 1;
	Channel.pendingRequest = { Channel.requestSequence, LocalHunterRecord().draftCount, action, offer };
	Channel.requestPending = true;
	// Makes the round due now, so the call below sends without waiting out the 250 ms. The true
	// result means the request is queued; if the send fails, later rounds repeat it.
	Channel.resendAt = SurvivorsClockMs();
	ProcessCoopChannel();
	return true;
}

bool EnsureLocalGearIdentity()
{
	Player *hero = LocalPlayer();
	if (hero == nullptr)
		return false;
	const bool client = !IsWorldAuthority();
	// The authority must hold the storage lock before its identity is read or registered; a client
	// skips this step.
	if (!client && !AcquireCoopAuthorityLock())
		return false;
	// Read once and kept until the channel is reset, while the authority's registration below is
	// repeated on every call.
	if (!Channel.localIdentityKnown) {
		const std::optional<CoopSecret> identity = ReadCoopIdentity(*hero);
		if (!identity)
			return false;
		Channel.localIdentity = *identity;
		Channel.localIdentityKnown = true;
	}
	return client || RegisterCoopGearIdentity(LocalHunterSlot(), Channel.localIdentity);
}

bool CoopAuthorityGate()
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (!IsCoopHunt() || !IsWorldAuthority())
		return true;
	// Nothing in this function lifts the pause, so the gate stays shut until the flag is cleared
	// elsewhere.
	if (run.coopPaused)
		return false;
	if (!EnsureLocalGearIdentity()) {
		PauseForStorage();
		return false;
	}
	if (Channel.groundRecoveryDue && IsDungeonLevel() && !RecoverCoopGroundItems()) {
		run.coopPaused = true;
		Message(CoopGroundRecoveryFailedText);
		return false;
	}
	std::vector<CoopHunterCheckpoint> entries;
	// Slots with their new hashes are kept aside here and applied to the hunters only after the
	// write has succeeded.
	std::vector<std::pair<uint32_t, uint64_t>> changed;
	for (uint32_t slot = 0; slot < run.hunters.size() && slot < PlayerTable.size(); ++slot) {
		if (slot != LocalHunterSlot() && !PlayerTable[slot]._pActive)
			continue;
		SurvivorsHunter &hunter = run.hunters[slot];
		Player *player = GetSurvivorsHunterPlayer(slot);
		// An active player whose join is not finished holds back every decision, but the hunt is
		// not marked as paused, so the gate can open as soon as the hunter is registered.
		if (!hunter.registered || player == nullptr)
			return false;
		if (!hunter.gearPersistent)
			continue;
		if (!hunter.identitySet)
			return false;
		const uint64_t hash = CoopGearHash(*player);
		if (hash == hunter.registeredGearHash)
			continue;
		// At the highest value the next sequence would wrap to 0 and look older than every copy
		// already sent.
		if (hunter.ledgerSequence == UINT64_MAX) {
			run.coopPaused = true;
			Message(CoopLedgerFullText);
			return false;
		}
		// The write uses the next sequence while the hunter's record keeps the old one: at 4, the
		// entry is written as 5 and the record becomes 5 only at the end.
		entries.push_back({ player, hunter.gearIdentity, hunter.ledgerSequence + 1 });
		changed.emplace_back(slot, hash);
	}
	std::vector<Item> ground;
	uint64_t groundHash = 0;
	bool groundChanged = false;
	// Ground is left alone during a travel and before the level's stored items are loaded, when
	// the lists do not yet describe this level.
	if (Channel.groundRecovered && !run.travelPending) {
		PlaceQueuedItemDrops();
		PlaceHeldItemsNearHost();
		ground = GroundList();
		groundHash = CoopGroundHash(ground);
		groundChanged = !Channel.groundHashSaved || groundHash != Channel.groundHash;
	}
	// Gear and ground go into the same write, so an item just dropped is recorded as ground
	// together with the gear it left. With nothing changed, the storage is not touched.
	if ((!entries.empty() || groundChanged) && !WriteCoopGearLedger(entries, { ground, groundChanged }).ok)
		return false;
	if (groundChanged) {
		Channel.groundHash = groundHash;
		Channel.groundHashSaved = true;
	}
	for (const auto &[slot, hash] : changed) {
		// Reached only after a successful write; on failure the old hash stays and the next gate
		// finds the same change again. The raised sequence is what makes AuthorityRound send the
		// client a new copy.
		run.hunters[slot].ledgerSequence += 1;
		run.hunters[slot].registeredGearHash = hash;
	}
	return true;
}

void ResetRemoteHunter(uint32_t slot)
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (slot >= run.hunters.size() || slot == LocalHunterSlot())
		return;
	// The reset below works on the selected build, so the slot is selected first and the local
	// hunter's build is selected again at the end. Leaving that out would point later build
	// changes at the departed hunter.
	SelectHunterBuild(slot);
	ResetHunterBuild();
	run.hunters[slot] = SurvivorsHunter {};
	// Drops a half-sent ledger copy, so a player who takes the slot next does not receive the rest
	// of it.
	Channel.outgoing[slot] = {};
	(void)SetBuybackList(static_cast<int>(slot), {}, {});
	ResetCoopJoin(slot);
	SelectHunterBuild(LocalHunterSlot());
}

void ResetCoopChannel()
{
	// Also forgets the local identity, the waiting request and the ground marks. Ground is neither
	// restored nor written again until NoteCoopLevelEntered makes a recovery due.
	Channel = {};
}

} // namespace morvellian
