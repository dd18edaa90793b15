#pragma once
// The cooperative Survivors hunt's messages on the host-authoritative channel, without the sockets: each
// message kind's encoder and its bounds-checked parser (a message that breaks any bound parses to nothing
// and is dropped unchanged), and the authority's and the client's rules that decide what a valid message
// may change: one join per hunter, draft requests counted once and never far ahead, checkpoint chunks that
// continue their transfer exactly, broadcasts applied only when newer, the souls sent to a hunter, a
// joiner's start at the host's level, and the storage steps of an admission and a ledger write with the
// texts their failures show.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coop/coop_checkpoint.hpp"
#include "coop/coop_storage.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace morvellian {

struct Player;

inline constexpr uint8_t CoopMessageFamily = 7;
inline constexpr std::size_t CoopMessageMaxSize = 384;
inline constexpr uint32_t CoopMaxCheckpointSize = 1048576;
inline constexpr std::size_t CoopMaxChunkPayload = 320;
inline constexpr std::size_t CoopMaxSoulsSent = 60;
inline constexpr int32_t CoopSoulsRange = 25;
inline constexpr uint32_t CoopMaxRequestLead = 1024;

enum class CoopMessageKind : uint8_t {
	State = 1,
	Join = 2,
	DraftRequest = 3,
	Souls = 4,
	LevelConfirmation = 5,
	CheckpointChunk = 6,
	CheckpointAck = 7,
	PlayerActions = 8,
};

/// The kind of a message that may be handled at all: 2..384 bytes from player 0..3 with the family byte.
[[nodiscard]] std::optional<CoopMessageKind> CoopMessageKindOf(int sender, std::span<const uint8_t> message);

/// Kind 2: the sender's camp bonuses (damage, life, cooldown, pickup range, rerolls, auto melee), its gear
/// identity and its checkpoint's size.
struct CoopJoin {
	std::array<uint8_t, 6> bonuses {};
	CoopSecret identity {};
	uint32_t checkpointSize = 0;
};
[[nodiscard]] std::vector<uint8_t> EncodeCoopJoin(const CoopJoin &join);
[[nodiscard]] std::optional<CoopJoin> ParseCoopJoin(std::span<const uint8_t> message);
/// The bonuses as the hunter's camp bonuses.
[[nodiscard]] SurvivorsGiftBonuses CoopJoinBonuses(const CoopJoin &join);

/// Kind 3. Actions: 0 take, 1 reroll, 2 skip, 3 banish.
struct CoopDraftRequest {
	uint32_t sequence = 0;
	uint32_t draftSerial = 0;
	uint8_t action = 0;
	uint8_t offer = 0;
};
[[nodiscard]] std::vector<uint8_t> EncodeCoopDraftRequest(const CoopDraftRequest &request);
[[nodiscard]] std::optional<CoopDraftRequest> ParseCoopDraftRequest(std::span<const uint8_t> message);
/// A request counts when its sequence is above the last one processed by at most 1024.
[[nodiscard]] bool CoopRequestCounts(uint32_t sequence, uint32_t lastRequest);

/// Kind 5: the level sequence whose level is in place on the client; kind 7: the token of the checkpoint
/// the client stored.
[[nodiscard]] std::vector<uint8_t> EncodeCoopLevelConfirmation(uint32_t levelSequence);
[[nodiscard]] std::optional<uint32_t> ParseCoopLevelConfirmation(std::span<const uint8_t> message);
[[nodiscard]] std::vector<uint8_t> EncodeCoopCheckpointAck(uint64_t token);
[[nodiscard]] std::optional<uint64_t> ParseCoopCheckpointAck(std::span<const uint8_t> message);

/// Kind 6: one piece of a checkpoint transfer.
struct CoopChunk {
	uint8_t player = 0;
	uint64_t token = 0;
	uint32_t total = 0;
	uint32_t offset = 0;
	std::vector<uint8_t> payload;
};
[[nodiscard]] std::vector<uint8_t> EncodeCoopChunk(const CoopChunk &chunk);
[[nodiscard]] std::optional<CoopChunk> ParseCoopChunk(std::span<const uint8_t> message);

/// A checkpoint being received: a chunk at offset 0 starts it, a transfer under way too (the sender starts
/// over when a chunk was lost: datagrams may be); later chunks carry the same total and token and continue
/// exactly where the data ends.
class CoopChunkAssembly {
public:
	/// Whether the chunk was taken.
	bool Append(const CoopChunk &chunk);
	[[nodiscard]] bool IsComplete() const { return total_ != 0 && data_.size() == total_; }
	[[nodiscard]] const std::vector<uint8_t> &Data() const { return data_; }
	[[nodiscard]] uint64_t Token() const { return token_; }
	[[nodiscard]] uint32_t Total() const { return total_; }
	void Reset();

private:
	std::vector<uint8_t> data_;
	uint32_t total_ = 0;
	uint64_t token_ = 0;
};
/// The authority's record of one hunter's join: its header, taken once, then its checkpoint's chunks.
struct CoopJoinState {
	bool headerReceived = false;
	CoopJoin join;
	CoopChunkAssembly checkpoint;
};
enum class CoopJoinStep : uint8_t {
	Ignored, ///< dropped, nothing changed
	Waiting, ///< taken; more chunks are due
	Admit,   ///< the join is complete: admit the hunter
};
/// A join message from the hunter's player (`sender`): only the first valid one is taken; a checkpoint size
/// of 0 admits at once.
[[nodiscard]] CoopJoinStep TakeCoopJoin(CoopJoinState &state, std::span<const uint8_t> message);

/// A checkpoint chunk from the joining hunter's player (`sender`) for its join: taken when it names the
/// sender, the header came first and it continues the transfer; the join is complete once the announced
/// size has arrived.
[[nodiscard]] CoopJoinStep TakeCoopJoinChunk(CoopJoinState &state, int sender, std::span<const uint8_t> message);
/// The chunks of a checkpoint, at most 320 bytes each.
[[nodiscard]] std::vector<CoopChunk> SplitCoopCheckpoint(uint8_t player, uint64_t token, std::span<const uint8_t> checkpoint);

/// Kind 4: the souls near one hunter.
struct CoopSouls {
	uint8_t player = 0;
	uint8_t act = 0;
	uint64_t sectorMapId = 0;
	std::vector<SoulDrop> souls;
};
[[nodiscard]] std::vector<uint8_t> EncodeCoopSouls(const CoopSouls &souls);
[[nodiscard]] std::optional<CoopSouls> ParseCoopSouls(std::span<const uint8_t> message);
/// The drops within 25 tiles (Chebyshev) of the tile, nearest first (stable among equals), at most 60, each
/// value capped at 65535.
[[nodiscard]] std::vector<SoulDrop> SelectCoopSouls(std::span<const SoulDrop> souls, Point tile);

/// Kind 8: the weapon animations the authority's heroes started, as (player, action, parameter): the action
/// is the animation (2 attack, 4 lightning cast, 5 fire cast, 6 magic cast), the parameter its facing.
struct CoopPlayerAction {
	uint8_t player = 0;
	uint8_t action = 0;
	uint8_t parameter = 0;
};
struct CoopPlayerActions {
	uint32_t runTick = 0;
	std::vector<CoopPlayerAction> actions;
};
[[nodiscard]] std::vector<uint8_t> EncodeCoopPlayerActions(const CoopPlayerActions &actions);
/// One to four records, each player at most once, only the four actions and a facing 0..7, nothing after.
[[nodiscard]] std::optional<CoopPlayerActions> ParseCoopPlayerActions(std::span<const uint8_t> message);
/// A client takes an action message whose tick is newer than the last one taken, or more than five
/// seconds older than it (the authority's run started again).
[[nodiscard]] bool IsFreshCoopActionTick(uint32_t tick, uint32_t lastTick, uint32_t tickRate);

/// Kind 1: the run and the four hunters with their builds.
struct CoopStateHunter {
	bool inRun = false;
	bool draftOpen = false;
	bool gearPersistent = false;
	uint16_t level = 1;
	uint32_t soulExperience = 0;
	uint64_t gearToken = 0;
	uint64_t ledgerSequence = 0;
	uint32_t draftCount = 0;
	uint32_t lastRequest = 0;
	uint32_t baseKills = 0;
	uint32_t baseActs = 0;
	uint32_t baseBosses = 0;
	uint32_t baseSeconds = 0;
	std::array<uint8_t, 10> weaponRanks {};
	std::array<uint8_t, 6> passiveRanks {};
	uint16_t banished = 0;
	std::array<uint8_t, 3> offers {};
	uint8_t rerolls = 0;
	uint8_t skips = 0;
	uint8_t banishes = 0;
	uint8_t buildDraftOpen = 0;
};
struct CoopState {
	uint32_t sequence = 0;
	uint32_t runTick = 0;
	uint32_t actTick = 0;
	uint32_t kills = 0;
	uint32_t levelSequence = 0;
	int32_t sectorX = 0;
	int32_t sectorY = 0;
	uint16_t tickRate = 20;
	uint8_t difficulty = 0;
	uint8_t act = 0;
	uint8_t actsCleared = 0;
	uint8_t bossesDefeated = 0;
	int32_t actBoss = -1;
	int32_t soulReaper = -1;
	uint8_t flags = 0; ///< bit 0 travel pending, 1 run over, 2 victory, 3 guardian due, 4 guardian defeated
	std::array<CoopStateHunter, 4> hunters {};
};
inline constexpr std::size_t CoopStateSize = 329;
[[nodiscard]] std::vector<uint8_t> EncodeCoopState(const CoopState &state);
[[nodiscard]] std::optional<CoopState> ParseCoopState(std::span<const uint8_t> message);
/// A client applies a broadcast only when its sequence is newer than the last applied one.
[[nodiscard]] bool IsNewerCoopBroadcast(uint32_t sequence, uint32_t lastApplied);

/// What a joiner starts with on the host's run: the local hunter's experience plus that of every level from
/// 1 to the host's level − 1, and the maximum life of the vigour grants (20 + 15 per act cleared).
[[nodiscard]] uint32_t CoopJoinerSoulExperience(uint32_t hostLevel, uint32_t hostExperience);
[[nodiscard]] uint32_t CoopJoinerMaxLifeGrant(uint32_t actsCleared);
/// Starts a joiner's hunter record on the run: in the run, its base counters at the run's (so that the
/// acts already cleared earn it no victory credit), and its experience from the local hunter.
void StartCoopJoiner(SurvivorsHunter &joiner, const SurvivorsRun &run, const SurvivorsHunter &local);

/// The error texts of the co-op storage steps.
inline constexpr const char *CoopLockUnavailableText = "The shared cooperative save is unavailable or in use. The hunt is paused.";
inline constexpr const char *CoopCheckpointConflictText = "A teammate's cooperative checkpoint conflicts or is invalid.";
inline constexpr const char *CoopLedgerWriteFailedText = "Cooperative gear save failed. The hunt is paused; restart after checking the save folder.";
/// The storage error text: the shared folder's when SKARVENDE_SURVIVORS_SHARED_DIR is set, else the save
/// folder's.
[[nodiscard]] std::string CoopStorageErrorText();

/// The outcome of a storage step of the authority.
struct CoopStorageOutcome {
	bool ok = true;
	bool pauseHunt = false;
	bool dropPlayer = false;
	std::string text;
};
/// The storage side of admitting a joiner: the authority lock (else the hunt pauses and the joiner is
/// dropped), then the joiner's checkpoint merged into the storage (a conflicting or invalid one drops the
/// joiner). An empty checkpoint merges nothing.
[[nodiscard]] CoopStorageOutcome AdmitCoopJoinerStorage(Player &joiner, const CoopSecret &identity, std::span<const uint8_t> checkpoint);
/// Admits the joining hunter of the slot on the authority (nothing when it is in the run already): the
/// storage side first, whose failure shows its text and pauses the hunt where it says so (the caller drops
/// the player when `dropPlayer` is set); then the hunter joins at the host's level (`StartCoopJoiner`), its
/// build starts with its camp bonuses, it gains 20 + 15 maximum life per act cleared, and a draft opens
/// when its experience already covers the next level.
CoopStorageOutcome AdmitCoopHunter(uint32_t slot, const CoopJoinState &join);
/// The authority's handling of a message from another hunter's player that is on its level, in a
/// host-authoritative co-op hunt (anything else is dropped): a join, its checkpoint's chunks (either may
/// admit the hunter; the admission's outcome is returned, so that a failed one can drop the player), and
/// draft requests, counted once each: a take completes the level-up, a reroll or a banish counts a draft
/// decision, a skip (when one is left) completes the level-up; a request for a closed draft or another
/// draft serial only takes its sequence, a dead hunter's nothing more.
CoopStorageOutcome HandleCoopAuthorityMessage(int sender, std::span<const uint8_t> message);
/// The authority's state broadcast of the run: the next broadcast sequence, the counters and flags, and
/// every hunter with its build.
[[nodiscard]] CoopState FillCoopState();
/// A client's handling of a message from the authority (player 0) in a host-authoritative co-op hunt: a
/// state broadcast newer than the last applied one takes over the run's counters, flags and the four
/// hunters with their builds (a build that breaks a bound is refused); `started` follows the local hunter,
/// and a run that is over is recorded. Anything else is dropped unchanged.
void HandleCoopClientMessage(int sender, std::span<const uint8_t> message);
/// Forgets the joins under way (a run starts or ends), or the one of a slot whose player left.
void ResetCoopJoins();
void ResetCoopJoin(uint32_t slot);

/// Writes a hunter's ledger at the revision; a failed write shows its text and pauses the hunt.
[[nodiscard]] CoopStorageOutcome WriteCoopHunterLedger(Player &hunter, const CoopSecret &identity, uint64_t revision);
/// Writes the ledgers of several hunters, and the ground items when present, as one checkpoint; a failed
/// write shows its text and pauses the hunt.
[[nodiscard]] CoopStorageOutcome WriteCoopGearLedger(std::span<const CoopHunterCheckpoint> hunters, const CoopGroundCheckpoint &ground = {});

/// A random non-zero token from the secure random source (0 without one).
[[nodiscard]] uint64_t DrawCoopGearToken();
/// FNV-1a 64 over everything a player can change of its gear: each body, inventory and belt item in its
/// network form, the inventory grid, the inventory count, the gold and the buyback list with its prices.
[[nodiscard]] uint64_t CoopGearHash(const Player &player);
/// FNV-1a 64 of the ground list: each item's network form, then its count.
[[nodiscard]] uint64_t CoopGroundHash(std::span<const Item> items);
/// Registers the gear identity of the slot's hunter on the authority: all zero bytes is session-only gear;
/// another registered hunter's identity is refused; a known identity puts its stored gear on the hunter's
/// player and takes its ledger revision, an unknown one is written to the storage at revision 1. False
/// without the storage lock or when the storage fails. A registered slot only answers whether the identity
/// is its own.
bool RegisterCoopGearIdentity(uint32_t slot, const CoopSecret &identity);

} // namespace morvellian
