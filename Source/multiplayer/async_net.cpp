/*
 * Drives a host-authoritative game in which slot 0 runs the world and the other slots send it
 * inputs and show the worlds it returns. Each tick AsyncNetBeforeTick refreshes the peers, sends
 * what is due and, on slot 0, applies queued commands; AuthorityWorldStep then records positions
 * and broadcasts the world at intervals, while a client runs PredictLocalPlayer. Packets come in
 * through AsyncNetHandlePacket, and local actions go out through the routing and queueing
 * functions into the engine. These paths share one engine, one session and one table of game
 * callbacks, so the callbacks belong in place before AsyncNetStart, which already reads the clock
 * through them.
 */
#include "multiplayer/async_net.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "engine/lifecycle.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/authority_rules.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "utils/endian.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

AsyncNetWorld world;
AsyncNetEngine engine;
AsyncNetSession session;
// Indexed directly by the kind byte, so 256 entries cover every possible value without a bounds
// check. Starting or stopping the mode leaves the handlers registered.
std::array<AsyncMessageHandler, 256> messageHandlers;
// Kept outside the session, so AsyncNetStart does not clear it and the log gets one such line per
// run of the program.
bool refusedPacketLogged = false;

constexpr std::array<uint8_t, 4> ProtocolMagic { 'A', 'N', 'E', 'T' };
// The inventory locations of a player's items: 0..6 the body, 7..46 the inventory entries, 47..54 the belt.
constexpr int FirstInventoryLocation = 7;
constexpr int EndOfBeltLocations = 55;

uint32_t Now()
{
	// Callers compare times by unsigned subtraction, which survives the 32-bit wrap: from
	// 0xFFFFFFF0 to 0x10 is still 32 ms.
	return world.now != nullptr ? world.now() : static_cast<uint32_t>(MultiplayerServices::CurrentTimeMs());
}

bool PlayerActive(int slot)
{
	return world.playerActive != nullptr && world.playerActive(slot);
}

bool HirelingHeld(int slot)
{
	return world.hirelingHeld != nullptr && world.hirelingHeld(slot);
}

bool ChangingLevel(int slot)
{
	return world.changingLevel != nullptr && world.changingLevel(slot);
}

AsyncTile PlayerTile(int slot)
{
	return world.playerTile != nullptr ? world.playerTile(slot) : AsyncTile {};
}

bool SurvivorsGateAllows()
{
	return world.survivorsGate == nullptr || world.survivorsGate();
}

bool IsLocalAuthority()
{
	return IsAsyncNetActive() && LocalPlayerSlot() == 0;
}

const AsyncSendFn &Sender()
{
	// Static because a reference is returned. The lambda captures nothing; the state it needs is
	// read by SendAsyncPayload at each call.
	static const AsyncSendFn send = [](uint8_t destination, std::span<const uint8_t> bytes) { SendAsyncPayload(destination, bytes); };
	return send;
}

void SendHeartbeat()
{
	// Goes straight to the engine instead of through SendAsyncMessage, so an authority held by the
	// Survivors gate still sends heartbeats.
	const std::array<uint8_t, 1> payload { AsyncHeartbeatPayload };
	(void)engine.SendUnreliableMessage(AsyncHeartbeatKind, payload, Sender());
}

/// Forgets everything the mode knew of a slot that is no longer active.
void ForgetSlot(int slot)
{
	// The next player in this slot gets a fresh silence allowance and no open interaction. The
	// interaction counter returns to 0 too, so its first interaction is number 1.
	session.activeSeen[slot] = false;
	session.heardFrom[slot] = false;
	session.firstSeenTaken[slot] = false;
	session.firstSeen[slot] = 0;
	session.rewindDepth[slot] = 0;
	session.interactions[slot] = {};
	session.inventoryApplied[slot] = false;
	session.inventoryHash[slot] = 0;
	session.playerBlend[slot] = {};
}

void DispatchMessage(uint8_t sender, uint8_t kind, std::span<const uint8_t> payload)
{
	// A heartbeat has done its work by arriving: AsyncNetHandlePacket marks the sender as heard
	// from once the engine accepts the packet.
	if (kind == AsyncHeartbeatKind)
		return;
	// Calling an empty std::function throws, so a kind without a handler is dropped here.
	if (messageHandlers[kind])
		messageHandlers[kind](sender, payload);
}

} // namespace

void SetAsyncNetWorld(AsyncNetWorld installed)
{
	world = installed;
}

AsyncNetEngine &AsyncEngine()
{
	return engine;
}

AsyncNetSession &AsyncSession()
{
	return session;
}

void SendAsyncPayload(uint8_t destination, std::span<const uint8_t> bytes)
{
	const uint8_t local = LocalPlayerSlot();
	std::array<bool, 4> active {};
	std::array<bool, 4> hireling {};
	// Read anew for each send, so the choice of targets follows players who joined or left since
	// the last one.
	for (int slot = 0; slot < 4; ++slot) {
		active[slot] = PlayerActive(slot);
		hireling[slot] = HirelingHeld(slot);
	}
	for (const uint8_t target : AsyncSendTargets(destination, local, active, hireling, AsyncMode.enabled))
		(void)SNetSendMessage(target, bytes.data(), bytes.size());
}

void AsyncNetStart()
{
	const uint8_t local = LocalPlayerSlot();
	// The second argument mixes two seed words, so machines holding the same game data arrive at
	// the same tag without exchanging it.
	engine.Reset(local, CurrentGameData.gameSeed[0] ^ CurrentGameData.gameSeed[2]);
	AsyncMode.enabled = MultiplayerFlag && CurrentGameData.syncMode == HostAuthoritativeSyncMode;
	session = {};
	// Starts the client's silence clock now. Left at 0, a clock already past 30 seconds would
	// report the authority lost on the first tick.
	session.lastWorldTime = Now();
	// Comes after the mode flag is set, because SendAsyncPayload passes that flag to the choice of
	// targets.
	if (AsyncMode.enabled)
		SendHeartbeat();
}

void AsyncNetStop()
{
	if (world.releaseCoopLock != nullptr)
		world.releaseCoopLock();
	AsyncMode.enabled = false;
	AsyncMode.applyingWorld = false;
	// The other session fields keep their last values until AsyncNetStart replaces the whole
	// session.
	session.history.clear();
}

void AsyncNetBeforeTick()
{
	if (!IsAsyncNetActive())
		return;
	const uint32_t now = Now();
	const bool authority = LocalPlayerSlot() == 0;
	for (int slot = 0; slot < 4; ++slot) {
		const bool active = PlayerActive(slot);
		// Called for inactive slots as well, so that the engine learns of a departure. A
		// hireling's slot is active but does not count as a connected peer.
		engine.SetPeerConnected(static_cast<uint8_t>(slot), active && !HirelingHeld(slot));
		if (!active) {
			// The recorded positions include the departed player's. ForgetSlot clears activeSeen
			// next, so the history is emptied once per departure and not on every tick the slot
			// stays vacant.
			if (session.activeSeen[slot])
				session.history.clear();
			ForgetSlot(slot);
			continue;
		}
		session.activeSeen[slot] = true;
		if (slot == LocalPlayerSlot() || HirelingHeld(slot))
			continue;
		// A separate flag marks the time as taken, since 0 is a valid clock value.
		if (!session.firstSeenTaken[slot]) {
			session.firstSeenTaken[slot] = true;
			session.firstSeen[slot] = now;
		}
		const uint32_t limit = ChangingLevel(slot) ? AsyncSilentLevelChangeMs : AsyncSilentPeerMs;
		// Applies just to a slot from which no packet has been accepted yet; the first accepted
		// one ends the check until the slot is forgotten. First seen at 2000 and silent, a player
		// is dropped once the clock passes 7000, or 32000 while changing level.
		if (authority && !session.heardFrom[slot] && now - session.firstSeen[slot] > limit)
			(void)SNetDropPlayer(static_cast<uint8_t>(slot), LeaveReasonTimeout);
	}
	if (now - session.lastHeartbeat >= AsyncHeartbeatMs) {
		SendHeartbeat();
		session.lastHeartbeat = now;
	}
	// Placed before the client's early return because both sides have queued traffic to send.
	engine.SendPending(now, Sender());
	if (!authority) {
		// The first world and a level change may take longer, so the limit is then 30 seconds
		// instead of 10.
		const bool patient = session.worldsApplied == 0 || ChangingLevel(LocalPlayerSlot());
		const uint32_t limit = patient ? AsyncFirstWorldTimeoutMs : AsyncAuthorityTimeoutMs;
		// The latch makes the callback fire once per session, although the condition stays true on
		// later ticks.
		if (now - session.lastWorldTime > limit && !session.authorityLost) {
			session.authorityLost = true;
			if (world.authorityLost != nullptr)
				world.authorityLost(AuthorityLostText);
		}
		return;
	}
	// Players are brought onto the authority's level before commands are applied, so the commands
	// act on that level. A moved player's interaction belonged to the level it left and is
	// discarded. Slot 0 is skipped as the authority itself.
	if (world.moveToAuthorityLevel != nullptr) {
		for (int slot = 1; slot < 4; ++slot) {
			if (PlayerActive(slot) && world.moveToAuthorityLevel(slot))
				session.interactions[slot] = {};
		}
	}
	if (SurvivorsGateAllows() && world.applyCommand != nullptr)
		engine.ApplyQueuedCommands([](uint8_t slot, const async::Command &command, uint32_t tick) { world.applyCommand(slot, command, tick); });
}

void AuthorityWorldStep()
{
	if (!IsLocalAuthority())
		return;
	const uint32_t key = CurrentWorldKey();
	for (int slot = 0; slot < 4; ++slot) {
		AsyncInteraction &interaction = session.interactions[slot];
		if (!interaction.active)
			continue;
		// Without a life callback this reads as dead, which closes the interaction.
		const int32_t life = world.playerLife != nullptr ? world.playerLife(slot) : 0;
		// Just the active flag is cleared. The counter stays, so the next interaction gets a new
		// number and the two can be told apart.
		if (interaction.worldKey != key || life < 1)
			interaction.active = false;
	}
	// Recorded before the gate and interval checks below, so the history gains an entry on every
	// step, including those that broadcast nothing.
	AsyncPositionRecord record;
	record.tick = engine.Tick();
	for (int slot = 0; slot < 4; ++slot)
		record.players[slot] = PlayerTile(slot);
	if (world.monsterTile != nullptr) {
		for (int monster = 0; monster < static_cast<int>(record.monsters.size()); ++monster)
			record.monsters[monster] = world.monsterTile(monster);
	}
	session.history.push_back(record);
	// The oldest record is at the front: pushing a 17th removes the first.
	// IsMonsterInRangeAtCommandTime relies on this order when it walks from the back.
	while (session.history.size() > AsyncHistoryDepth)
		session.history.pop_front();
	const uint32_t now = Now();
	// broadcastYet lets the first world out at once, whatever the clock says. After a broadcast at
	// 1000, a step at 1050 sends nothing and one at 1100 sends again.
	if (!SurvivorsGateAllows() || (session.broadcastYet && now - session.lastBroadcast < AsyncBroadcastMs))
		return;
	// Stamped before encoding, so an empty snapshot also waits out the interval before the next
	// attempt.
	session.lastBroadcast = now;
	session.broadcastYet = true;
	if (world.encodeWorld == nullptr)
		return;
	const std::vector<uint8_t> state = world.encodeWorld();
	if (!state.empty())
		engine.SendStates(state, Sender());
}

void PredictLocalPlayer()
{
	if (!IsAsyncNetActive() || IsWorldAuthority())
		return;
	if (world.predictLocalPlayer != nullptr)
		world.predictLocalPlayer();
	++session.predictedTicks;
}

bool AsyncNetHandlePacket(uint8_t sender, std::span<const uint8_t> bytes)
{
	// The length is tested first because std::equal reads four bytes from the packet whatever its
	// size.
	if (bytes.size() < ProtocolMagic.size() || !std::equal(ProtocolMagic.begin(), ProtocolMagic.end(), bytes.begin()))
		return false;
	if (!IsAsyncNetActive())
		return true;
	const AsyncApplyStateFn apply = [](const async::State &state, std::span<const async::Command> pending) {
		// Only an applied world renews lastWorldTime. Heartbeats and refused worlds do not, so a
		// client receiving nothing else still runs into the authority time-out.
		if (world.applyWorld == nullptr || !world.applyWorld(state, pending))
			return;
		session.lastWorldTime = Now();
		session.lastWorldTick = state.sequence;
		++session.worldsApplied;
	};
	if (engine.HandlePacket(sender, bytes, Sender(), apply, DispatchMessage)) {
		// heardFrom has four entries; an accepted packet with a higher sender number is handled
		// but not marked.
		if (sender < 4)
			session.heardFrom[sender] = true;
	} else if (!refusedPacketLogged) {
		// A damaged or foreign packet changes nothing; the first one is reported.
		refusedPacketLogged = true;
		LogInfo("Refused protocol packet from player {} ({} bytes)", sender, bytes.size());
	}
	return true;
}

void SetAsyncMessageHandler(uint8_t kind, AsyncMessageHandler handler)
{
	// Replaces an earlier handler of the same kind; passing an empty function removes it.
	messageHandlers[kind] = std::move(handler);
}

bool SendAsyncMessage(uint8_t kind, std::span<const uint8_t> bytes)
{
	if (!IsAsyncNetActive() || (IsWorldAuthority() && !SurvivorsGateAllows()))
		return false;
	return engine.SendUnreliableMessage(kind, bytes, Sender());
}

bool SubmitAsyncCommand(uint8_t kind, std::span<const uint8_t> bytes)
{
	if (!IsAsyncNetActive() || (IsWorldAuthority() && !SurvivorsGateAllows()))
		return false;
	if (!engine.QueueReliableMessage(kind, bytes))
		return false;
	// Sends now instead of waiting for the next AsyncNetBeforeTick.
	engine.SendPending(Now(), Sender());
	return true;
}

void ShowAsyncNetMessage(std::string_view message)
{
	if (world.showMessage != nullptr)
		world.showMessage(message);
}

bool SubmitInputToAuthority(std::span<const uint8_t> input)
{
	const uint8_t local = LocalPlayerSlot();
	// Cleared before the input is queued, so it stays cleared even when the engine then refuses
	// the input.
	if (local >= 1 && local <= 3 && IsInventoryAffectingInput(input))
		session.inventoryApplied[local] = false;
	// The lowest bit of modeByte selects Survivors: 5 & 1 is 1, 4 & 1 is 0. Without a wrapped
	// input nothing is queued, and the caller has to handle the refusal.
	if ((CurrentGameData.modeByte & 1) != 0) {
		const std::optional<std::vector<uint8_t>> wrapped = world.wrapSurvivorsInput != nullptr ? world.wrapSurvivorsInput(input) : std::nullopt;
		if (!wrapped || !engine.QueueCommand(*wrapped))
			return false;
	} else if (!engine.QueueCommand(input)) {
		return false;
	}
	engine.SendPending(Now(), Sender());
	return true;
}

namespace {

enum class CommandRoute : uint8_t {
	/// The mode is off or a world is being applied: the caller decides.
	NotRouted,
	/// Queued for the authority, or dropped as the input path drops it.
	Taken,
	/// Nothing was sent: an empty command, one made while a command is carried out, or one the authority
	/// takes from no player.
	NoInput,
	/// The engine did not take it: the backlog is full or a Survivors game has no sector context yet.
	Refused,
};

/// The route of a command record of the local player to the authority (the local slot's input on the
/// authority itself).
CommandRoute RouteCommand(std::span<const uint8_t> command)
{
	if (!IsAsyncNetActive() || AsyncMode.applyingWorld)
		return CommandRoute::NotRouted;
	if (command.empty() || AsyncMode.applyingCommand)
		return CommandRoute::NoInput;
	const uint8_t id = command[0];
	const uint8_t local = LocalPlayerSlot();
	// The mask keeps the index inside the four entries; slots 0 to 3 are unchanged by it.
	const AsyncInteraction &interaction = session.interactions[local & 3];
	const std::optional<uint8_t> bound = RequiredInteractionKind(id);
	// A pickup is interaction-bound while the open interaction is the one of its targeting cursor.
	const bool pickup = id == CmdRequestGetItem || id == CmdRequestAutoGetItem;
	// A pickup without a matching open interaction skips this branch and continues as an ordinary
	// command through the check below.
	if (bound && (!pickup || (interaction.active && interaction.kind == *bound))) {
		// Dropped, yet reported as taken, so that the caller does not carry it out on its own.
		if (!interaction.active)
			return CommandRoute::Taken;
		// The layout is one prefix byte, the counter as four little-endian bytes, then the
		// unchanged command. Counter 258 is written as 2, 1, 0, 0, and a 3-byte command becomes 8
		// bytes.
		std::vector<uint8_t> prefixed { InputInteractionPrefix, 0, 0, 0, 0 };
		WriteLE32(prefixed.data() + 1, interaction.counter);
		prefixed.insert(prefixed.end(), command.begin(), command.end());
		return SubmitInputToAuthority(prefixed) ? CommandRoute::Taken : CommandRoute::Refused;
	}
	if (!IsCommandAllowedForAuthority(id, (CurrentGameData.modeByte & 1) != 0))
		return CommandRoute::NoInput;
	if (!SubmitInputToAuthority(command))
		return CommandRoute::Refused;
	// Noted after the submission succeeded, so a refused talk leaves the earlier value. The two
	// bytes are little-endian: 5 and 1 give 261.
	if (id == CmdTalkToTowner && command.size() == 5)
		session.pendingTownerTalk = command[3] | (command[4] << 8);
	// Slot 0 is excluded because its queued walk is carried out when the engine applies it; doing
	// it here too would run it twice.
	if (id == CmdWalk && command.size() == 3 && local != 0)
		ApplyLocalCommand({ CmdWalk, false, command[1], command[2], { 0, 0, 0, 0 } });
	return CommandRoute::Taken;
}

} // namespace

bool RouteCommandToAuthority(std::span<const uint8_t> command)
{
	switch (RouteCommand(command)) {
	case CommandRoute::NotRouted: return false;
	// Still returns true: the player sees the message and the caller must not act alone, or its
	// copy would drift from the authority's.
	case CommandRoute::Refused:
		if (world.showMessage != nullptr)
			world.showMessage(InputBacklogFullText);
		return true;
	default: return true;
	}
}

bool QueueOwnCommandOnAuthority(std::span<const uint8_t> command)
{
	if (!IsLocalAuthority())
		return false;
	// A command the engine does not take is carried out at once: nothing else would ever carry out the
	// authority's own action, and no world comes to put its hero right again.
	return RouteCommand(command) == CommandRoute::Taken;
}

bool QueueSurvivorsEquipInput(uint32_t entry, uint32_t seed)
{
	if (!IsAsyncNetActive() || (CurrentGameData.modeByte & 1) == 0)
		return false;
	if (!SubmitInputToAuthority(EncodeSurvivorsEquipInput(entry, seed)) && world.showMessage != nullptr)
		world.showMessage(InputBacklogFullText);
	return true;
}

bool QueueUseItemInput(int location, const Item &item)
{
	if (!IsAsyncNetActive() || IsWorldAuthority() || AsyncMode.applyingCommand || location < FirstInventoryLocation
	    || location >= EndOfBeltLocations || item.isEmpty() || item.type == ItemType::Gold)
		return false;
	switch (item.miscId) {
	case item_misc_id::Scroll:
	case item_misc_id::ScrollT:
	case item_misc_id::MapOfDoom:
	case item_misc_id::Note:
		return false;
	default:
		// Depends on the rune identifiers being contiguous in the enumeration; a value inserted
		// between these two would count as a rune.
		if (item.miscId >= item_misc_id::RuneOfFire && item.miscId <= item_misc_id::RuneOfStone)
			return false;
		break;
	}
	(void)SubmitInputToAuthority(EncodeUseItemInput({ static_cast<uint32_t>(location), item.seed }));
	return true;
}

namespace {

AuthorityInputRoute SubmitClientItemInput(std::span<const uint8_t> input)
{
	if (!IsAsyncNetActive() || IsWorldAuthority() || AsyncMode.applyingCommand)
		return AuthorityInputRoute::NotRouted;
	if (SubmitInputToAuthority(input))
		return AuthorityInputRoute::Sent;
	if (world.showMessage != nullptr)
		world.showMessage(InputBacklogFullText);
	return AuthorityInputRoute::Refused;
}

} // namespace

AuthorityInputRoute QueueInventorySortInput()
{
	const uint8_t input[] { InputSortInventory };
	return SubmitClientItemInput(input);
}

AuthorityInputRoute QueueGoldSplitInput(int location, int32_t amount)
{
	// Tested while still signed: cast to uint32_t, an amount of -1 would become 4294967295.
	if (location < FirstInventoryLocation || amount <= 0)
		return AuthorityInputRoute::NotRouted;
	return SubmitClientItemInput(EncodeGoldSplitInput({ static_cast<uint32_t>(location), static_cast<uint32_t>(amount) }));
}

bool QueueSpellItemInput(int player, uint8_t kind, int location, int inventoryCount, uint32_t seed)
{
	if (!IsAsyncNetActive() || IsWorldAuthority() || AsyncMode.applyingCommand || player != LocalPlayerSlot())
		return false;
	const AsyncInteraction &interaction = session.interactions[static_cast<std::size_t>(player) & 3];
	// The body takes the first 7 locations, so with 3 inventory entries the valid ones are 0 to 9.
	if (interaction.active && interaction.kind == kind && location >= 0 && location < inventoryCount + FirstInventoryLocation)
		(void)SubmitInputToAuthority(EncodeSpellItemInput({ interaction.counter, kind, static_cast<uint32_t>(location), seed }));
	return true;
}

void OpenAuthorityInteraction(int player, uint8_t kind)
{
	if (!IsLocalAuthority() || player < 0 || player >= 4)
		return;
	AsyncInteraction &interaction = session.interactions[player];
	// Wraps from UINT32_MAX to 1, because 0 is the counter of a record that was never opened.
	interaction.counter = interaction.counter == UINT32_MAX ? 1 : interaction.counter + 1;
	interaction.kind = kind;
	interaction.active = true;
	// AuthorityWorldStep compares this key with the current one and closes the interaction when
	// the level has changed.
	interaction.worldKey = CurrentWorldKey();
}

bool IsMonsterInRangeAtCommandTime(int player, int monster, int32_t range, AsyncTile playerTile, AsyncTile monsterTile)
{
	// Distance is the larger of the two axis differences: (10, 10) and (13, 12) are 3 apart, so a
	// range of 3 includes them.
	const auto within = [range](AsyncTile a, AsyncTile b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)) <= range; };
	// Current positions are tried first, so rewinding can turn a miss into a hit but never the
	// reverse.
	if (within(playerTile, monsterTile))
		return true;
	if (!IsLocalAuthority() || player < 0 || player >= 4 || monster < 0 || monster >= static_cast<int>(AsyncPositionRecord {}.monsters.size()))
		return false;
	const uint32_t depth = session.rewindDepth[player];
	if (depth == 0)
		return false;
	const uint32_t tick = engine.Tick();
	// The minimum stops the subtraction from wrapping below zero: tick 3 with depth 5 gives target
	// 0.
	const uint32_t target = tick - std::min(depth, tick);
	const uint32_t floor = tick <= 4 ? 0 : tick - 4;
	// Runs from newest to oldest, so the first record at or before the target is the closest and
	// alone decides. At tick 100 with depth 2 the target is 98 and the floor 96. With depth 6 the
	// target 94 lies below the floor, so the search ends with false.
	for (auto record = session.history.rbegin(); record != session.history.rend(); ++record) {
		if (record->tick < floor)
			return false;
		if (record->tick > target)
			continue;
		return within(record->players[player], record->monsters[monster]);
	}
	return false;
}

uint32_t AsyncNetTimeMs()
{
	return Now();
}

AsyncBlend NextBlend(const AsyncBlend &previous, AsyncPixels oldPosition, AsyncPixels newPosition, bool sectorChanged, uint32_t now)
{
	AsyncBlend blend;
	if (sectorChanged) {
		// Equal start and end make the offset 0 on both axes.
		blend.beforeX = newPosition.x;
		blend.beforeY = newPosition.y;
	} else if (previous.valid) {
		blend.beforeX = previous.afterX;
		blend.beforeY = previous.afterY;
	} else {
		blend.beforeX = oldPosition.x;
		blend.beforeY = oldPosition.y;
	}
	blend.afterX = newPosition.x;
	blend.afterY = newPosition.y;
	blend.time = now;
	blend.valid = true;
	return blend;
}

AsyncPixels BlendOffset(const AsyncBlend &blend, uint32_t now)
{
	if (!blend.valid)
		return {};
	// Capped at the blend time, so the remaining share reaches 0 and never turns negative.
	const auto elapsed = static_cast<int64_t>(std::min(now - blend.time, AsyncBlendMs));
	const int64_t left = static_cast<int64_t>(AsyncBlendMs) - elapsed;
	const auto axis = [left](int32_t before, int32_t after) {
		// Widened to 64 bits so that neither the difference nor the product overflows. From 40 to
		// 56 after 25 ms, -16 * 75 / 100 is -12, so the actor is drawn at 44; after 100 ms the
		// offset is 0.
		return static_cast<int32_t>((static_cast<int64_t>(before) - after) * left / static_cast<int64_t>(AsyncBlendMs));
	};
	return { axis(blend.beforeX, blend.afterX), axis(blend.beforeY, blend.afterY) };
}

AsyncPixels GetPlayerSmoothingOffset(int player)
{
	// The local player gets no slide from this table; PredictLocalPlayer advances it each tick.
	if (!IsAsyncNetActive() || IsWorldAuthority() || player < 0 || player >= static_cast<int>(session.playerBlend.size()) || player == LocalPlayerSlot())
		return {};
	return BlendOffset(session.playerBlend[static_cast<std::size_t>(player)], Now());
}

AsyncPixels GetMonsterSmoothingOffset(int monster)
{
	if (!IsAsyncNetActive() || IsWorldAuthority() || monster < 0 || monster >= static_cast<int>(session.monsterBlend.size()))
		return {};
	return BlendOffset(session.monsterBlend[static_cast<std::size_t>(monster)], Now());
}

uint32_t CurrentWorldKey()
{
	return world.worldKey != nullptr ? world.worldKey() : 0;
}

AsyncNetStatus GetAsyncNetStatus()
{
	return DescribeAsyncNet(engine, IsAsyncNetActive(), session.lastWorldTick, session.worldsApplied);
}

bool IsAwaitingFirstWorld()
{
	// Worlds that were refused do not count, so this stays true until one has really been applied.
	return IsAsyncNetActive() && !IsWorldAuthority() && session.worldsApplied == 0;
}

bool HasPendingReliableMessages()
{
	return IsAsyncNetActive() && engine.QueuedMessageCount() != 0;
}

bool RunsWorldSimulation()
{
	// True whenever the mode is off. In the mode, it takes the world authority with the Survivors
	// gate open.
	return !(IsAsyncNetActive() && (!IsWorldAuthority() || !SurvivorsGateAllows()));
}

void ResetAuthoritativeBaseline()
{
	if (!IsLocalAuthority())
		return;
	engine.ForgetSentStates();
	// Lifts the 100 ms wait, so the next AuthorityWorldStep with an open gate broadcasts
	// immediately.
	session.broadcastYet = false;
}

void ResetAsyncNetHistory()
{
	if (!IsAsyncNetActive())
		return;
	// Clears what refers to earlier positions. The emptied slides are invalid and give offset 0
	// until the next one is recorded; open interactions are left alone.
	session.history.clear();
	session.rewindDepth = {};
	session.playerBlend = {};
	session.monsterBlend = {};
}

} // namespace morvellian
