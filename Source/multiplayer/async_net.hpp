#pragma once
// The game side of host-authoritative games: starting and stopping the mode, the per-tick driver (peer
// connections, heartbeats, time-outs, the authority's commands), the entry for received protocol packets,
// the authority's world step (position history and world broadcast), the side channel of messages, and
// the authority's interaction records. The protocol is `AsyncNetEngine`'s; what the mode reads of and does
// to the world goes through `AsyncNetWorld`, which the game installs.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "items/item.hpp"
#include "multiplayer/authority_engine.hpp"

namespace morvellian {

/// A tile of the world.
struct AsyncTile {
	int32_t x = 0;
	int32_t y = 0;
	bool operator==(const AsyncTile &) const = default;
};

/// What the mode reads of the world and does to it; installed by the game. An unset entry reads as an
/// inactive slot, a tile of 0, 0 and a world key of 0, and does nothing.
struct AsyncNetWorld {
	bool (*playerActive)(int slot) = nullptr;
	/// The slot is held by an authority-side hireling.
	bool (*hirelingHeld)(int slot) = nullptr;
	bool (*changingLevel)(int slot) = nullptr;
	AsyncTile (*playerTile)(int slot) = nullptr;
	int32_t (*playerLife)(int slot) = nullptr;
	AsyncTile (*monsterTile)(int slot) = nullptr;
	/// `CurrentWorldKey`: the key of the local player's level.
	uint32_t (*worldKey)() = nullptr;
	/// Authority: moves another active player that is not on the authority's level onto it, next to its
	/// player; true when it moved.
	bool (*moveToAuthorityLevel)(int slot) = nullptr;
	/// Authority: the encoded world snapshot to broadcast (empty: nothing is sent).
	std::vector<uint8_t> (*encodeWorld)() = nullptr;
	/// Client: applies a complete world state the authority sent; false when it was refused.
	bool (*applyWorld)(const async::State &state, std::span<const async::Command> pending) = nullptr;
	/// Authority: carries out one player's command.
	void (*applyCommand)(uint8_t slot, const async::Command &command, uint32_t effectiveTick) = nullptr;
	/// Client: one tick of the local player's own logic in place of the world tick.
	void (*predictLocalPlayer)() = nullptr;
	/// Whether the Survivors mode lets the authority run the world now (unset: yes).
	bool (*survivorsGate)() = nullptr;
	/// Client: the authority went silent; the game ends with the message shown.
	void (*authorityLost)(std::string_view message) = nullptr;
	/// Releases the co-op authority lock.
	void (*releaseCoopLock)() = nullptr;
	/// Shows a message in the player message list.
	void (*showMessage)(std::string_view message) = nullptr;
	/// A Survivors game's input behind the local player's sector context; none (unset: always) while it
	/// cannot be sent.
	std::optional<std::vector<uint8_t>> (*wrapSurvivorsInput)(std::span<const uint8_t> input) = nullptr;
	/// The clock in milliseconds (unset: the multiplayer services' time base).
	uint32_t (*now)() = nullptr;
};
void SetAsyncNetWorld(AsyncNetWorld world);

/// The per-slot record of an interaction the authority opened, with the world key at opening.
struct AsyncInteraction {
	uint8_t kind = 0;
	uint32_t counter = 0;
	bool active = false;
	uint32_t worldKey = 0;
};

/// One record of the authority's position history.
struct AsyncPositionRecord {
	uint32_t tick = 0;
	std::array<AsyncTile, 4> players {};
	std::array<AsyncTile, 200> monsters {};
};

/// Where an actor was drawn (screen pixels) before and after the last world update a client applied, and
/// when; the drawing slides it from the one to the other.
struct AsyncBlend {
	int32_t beforeX = 0;
	int32_t beforeY = 0;
	int32_t afterX = 0;
	int32_t afterY = 0;
	uint32_t time = 0;
	bool valid = false;
	bool operator==(const AsyncBlend &) const = default;
};
/// A drawing offset in screen pixels.
struct AsyncPixels {
	int32_t x = 0;
	int32_t y = 0;
	bool operator==(const AsyncPixels &) const = default;
};

inline constexpr std::size_t AsyncHistoryDepth = 16;
inline constexpr uint32_t AsyncBlendMs = 100;
inline constexpr uint8_t AsyncHeartbeatKind = 255;
inline constexpr uint8_t AsyncHeartbeatPayload = 7;
inline constexpr uint32_t AsyncHeartbeatMs = 250;
inline constexpr uint32_t AsyncBroadcastMs = 100;
inline constexpr uint32_t AsyncSilentPeerMs = 5000;
inline constexpr uint32_t AsyncSilentLevelChangeMs = 30000;
inline constexpr uint32_t AsyncAuthorityTimeoutMs = 10000;
inline constexpr uint32_t AsyncFirstWorldTimeoutMs = 30000;
inline constexpr std::string_view AuthorityLostText = "Connection to the authority was lost.";
inline constexpr std::string_view InputBacklogFullText = "Network input backlog is full; awaiting authority acknowledgement.";
inline constexpr std::string_view SectorMapMismatchText = "This hunt requires matching procedural-world settings on every player.";

/// The mode's bookkeeping between `AsyncNetStart` and `AsyncNetStop`.
struct AsyncNetSession {
	std::array<bool, 4> heardFrom {};
	std::array<bool, 4> activeSeen {};
	std::array<bool, 4> firstSeenTaken {};
	std::array<uint32_t, 4> firstSeen {};
	std::array<AsyncInteraction, 4> interactions {};
	std::array<uint32_t, 4> rewindDepth {};
	std::deque<AsyncPositionRecord> history;
	uint32_t lastWorldTime = 0;
	uint64_t worldsApplied = 0;
	uint32_t lastBroadcast = 0;
	bool broadcastYet = false;
	uint32_t lastHeartbeat = 0;
	uint64_t predictedTicks = 0;
	int pendingTownerTalk = -1;
	bool authorityLost = false;
	/// The authority's own put-downs queued as its inputs: the command's sequence and the item that left
	/// its hero's hand with it.
	std::deque<std::pair<uint32_t, Item>> ownPutItems;
	// The client's bookkeeping of applied worlds.
	uint32_t lastWorldTick = 0;
	std::array<bool, 4> inventoryApplied {};
	std::array<uint32_t, 4> inventoryHash {};
	/// The co-op gear token of each slot when its inventory was last applied.
	std::array<uint64_t, 4> gearToken {};
	uint32_t stockHash = 0;
	uint32_t seenInteractionCounter = 0;
	bool localWasDead = false;
	std::array<AsyncBlend, 4> playerBlend {};
	std::array<AsyncBlend, 200> monsterBlend {};
};

AsyncNetEngine &AsyncEngine();
AsyncNetSession &AsyncSession();

/// Starts the mode for the running game: the engine for the local slot and the game's tag, the mode
/// enabled for a multiplayer game of synchronisation byte 167, and a first heartbeat.
void AsyncNetStart();
/// Releases the co-op authority lock and switches the mode off.
void AsyncNetStop();
/// Once per tick before the game logic; nothing while the mode is off.
void AsyncNetBeforeTick();
/// After the tick's world logic, on the authority of the active mode: interactions, history, broadcast.
void AuthorityWorldStep();
/// The client's tick in place of the world tick.
void PredictLocalPlayer();
/// True for every protocol packet ("ANET" first), whether or not the mode is on; false for the rest.
bool AsyncNetHandlePacket(uint8_t sender, std::span<const uint8_t> bytes);

/// Shows a line of the mode in the player messages (through the installed world; nothing without one).
void ShowAsyncNetMessage(std::string_view message);

/// Sends a protocol packet to the player slot (255: every other active one not held by a hireling).
void SendAsyncPayload(uint8_t destination, std::span<const uint8_t> bytes);

using AsyncMessageHandler = std::function<void(uint8_t sender, std::span<const uint8_t> bytes)>;
/// Stores the handler for messages of the kind (255 is the heartbeat and never reaches a handler).
void SetAsyncMessageHandler(uint8_t kind, AsyncMessageHandler handler);
/// An unreliable side message, or a reliable one (queued, sent now); false when the mode is off, or on an
/// authority the Survivors mode holds.
bool SendAsyncMessage(uint8_t kind, std::span<const uint8_t> bytes);
bool SubmitAsyncCommand(uint8_t kind, std::span<const uint8_t> bytes);

/// Queues the local player's input for the authority and sends what is due; false when the backlog is
/// full or the input does not fit. An inventory input of a client lets the next world rewrite its items.
/// In a Survivors game the input travels behind its sector context; false while there is none.
bool SubmitInputToAuthority(std::span<const uint8_t> input);

/// A client's route of a command record of the local player to the authority: false when the mode is
/// off or a world is being applied (the caller decides then); true otherwise, sent or dropped. An
/// interaction-bound command travels behind its open interaction's counter, a command the authority does
/// not take is not sent, and a walk is also carried out at once for the prediction.
bool RouteCommandToAuthority(std::span<const uint8_t> command);
/// The authority's own route of a command record of its local player: a command of the input path is
/// queued as the authority's own input and carried out when the engine applies it, in order with the
/// clients' inputs and through the same checks; true then (also for an interaction-bound command dropped
/// without its open interaction). False, and the caller carries it out at once, off the authority of the
/// active mode, while a command is carried out, for a command no player sends as an input (a report of
/// the authority's world or a change of its hero's state) and when the engine does not take it.
bool QueueOwnCommandOnAuthority(std::span<const uint8_t> command);
/// A Survivors hunter's equip of the inventory entry (index and seed) sent to the authority as an input,
/// the authority's own included; a full backlog is shown. True whenever the mode is active in a Survivors
/// game (the caller equips nothing itself), false otherwise.
bool QueueSurvivorsEquipInput(uint32_t entry, uint32_t seed);

/// A client's use of the item at an inventory or belt location (7..54), sent to the authority as an input
/// (a refusal is not reported); true when it went that way. False (the caller uses the item itself) with
/// the mode off, on the authority, while a command is carried out, for another location or an empty one,
/// and for the items used where they are: scrolls, runes, the map, notes and gold.
bool QueueUseItemInput(int location, const Item &item);
/// How a client's change of its own items went to the authority as one input.
enum class AuthorityInputRoute : uint8_t {
	/// Not a client of the active mode (or a command is carried out): the caller makes the change alone.
	NotRouted,
	/// Queued: the caller makes the change on its own copy too, announcing none of its steps.
	Sent,
	/// The backlog is full (shown): the caller makes no change.
	Refused,
};
/// A client's sort of its inventory, which the authority lays out alike on its copy of the hero.
AuthorityInputRoute QueueInventorySortInput();
/// A client's split of the gold pile at an inventory location (7..46): the amount into the empty hand.
AuthorityInputRoute QueueGoldSplitInput(int location, int32_t amount);

/// A client's identify (5), repair (26) or recharge (27) of the item at a body or inventory location, sent
/// to the authority behind the counter of the open interaction of that kind; true (nothing to do locally)
/// whenever this is the local player of a client of the active mode outside a command, sent or not: only
/// while the interaction is open and the location below 7 + the inventory count does it go out.
bool QueueSpellItemInput(int player, uint8_t kind, int location, int inventoryCount, uint32_t seed);

/// Authority: opens an interaction of the kind for the player (counter + 1, never 0).
void OpenAuthorityInteraction(int player, uint8_t kind);
/// Whether the monster is within `range` tiles of the player, now or, on the authority while the player's
/// command is carried out with a rewind depth, at the newest recorded tick at or before the command's
/// (never further back than the 4-tick window).
[[nodiscard]] bool IsMonsterInRangeAtCommandTime(int player, int monster, int32_t range, AsyncTile playerTile, AsyncTile monsterTile);

/// The mode's clock in milliseconds (the installed world's, else the multiplayer services' time base).
[[nodiscard]] uint32_t AsyncNetTimeMs();
/// The slide of an actor drawn at `oldPosition` before a world update and at `newPosition` after it, as
/// recorded at `now`: it starts from the previous record's end while that record is valid (the noted old
/// position otherwise, the new one right after a sector change, so that nothing slides across the screen).
[[nodiscard]] AsyncBlend NextBlend(const AsyncBlend &previous, AsyncPixels oldPosition, AsyncPixels newPosition, bool sectorChanged, uint32_t now);
/// The drawing offset of a recorded slide at `now`: ((before - after) x (100 - e)) / 100 per axis, e the
/// milliseconds since it was recorded (at most 100); 0, 0 for an invalid record.
[[nodiscard]] AsyncPixels BlendOffset(const AsyncBlend &blend, uint32_t now);
/// The offsets a client of the active mode draws a player or a monster with, so that it slides to where
/// a world put it; 0, 0 elsewhere, for the local player and for slots outside the tables.
[[nodiscard]] AsyncPixels GetPlayerSmoothingOffset(int player);
[[nodiscard]] AsyncPixels GetMonsterSmoothingOffset(int monster);

/// The key of the local player's level (0 without the world installed).
[[nodiscard]] uint32_t CurrentWorldKey();

/// What the camp screen and the co-op status read of the mode.
[[nodiscard]] AsyncNetStatus GetAsyncNetStatus();

[[nodiscard]] bool IsAwaitingFirstWorld();
[[nodiscard]] bool HasPendingReliableMessages();
[[nodiscard]] bool RunsWorldSimulation();
/// Authority of the active mode: forgets the world states sent and not yet acknowledged, so that the
/// next world step sends every client the world as it is now (the world changed under them, as when a
/// Survivors window shift moves everything on the level).
void ResetAuthoritativeBaseline();
/// Empties the position history, the rewind depths and the slides of players and monsters.
void ResetAsyncNetHistory();

} // namespace morvellian
