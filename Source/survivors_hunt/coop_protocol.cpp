/*
 * Packs the messages of a cooperative hunt into bytes, parses them back with strict range checks
 * and applies them to the run. On the world authority, a joiner's header and checkpoint chunks
 * gather in a per-slot join state; once complete, the checkpoint is stored, the gear identity
 * registered and the hunter started. Draft requests, level confirmations and checkpoint
 * acknowledgements then update that hunter's entry. The numbered state broadcast goes the other
 * way: a client copies it over its own run and travels when the level differs. The remaining code
 * writes the gear ledger, draws tokens and hashes gear.
 */
#include "survivors_hunt/coop_protocol.hpp"

#include <algorithm>
#include <concepts>
#include <cstdlib>

#include "coop/coop_checkpoint.hpp"
#include "crypto/crypto.hpp"
#include "coop/coop_ledger.hpp"
#include "hud/player_messages.hpp"
#include "multiplayer/game_data.hpp"
#include "packing/packed_item.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "stash/buyback.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_storage_services.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "text/ui_flags.hpp"
#include "utils/fnv1a.hpp"

namespace morvellian {

namespace {

constexpr std::size_t JoinSize = 44;
constexpr std::size_t DraftRequestSize = 12;
// These sizes include the two header bytes: 19 bytes stand before a chunk's payload and 13 before
// the soul records. They must follow the fields the encoders write, since the parsers refuse a
// message whose length does not fit.
constexpr std::size_t ChunkHeaderSize = 2 + 1 + 8 + 4 + 4;
constexpr std::size_t SoulsHeaderSize = 2 + 1 + 1 + 1 + 8;
constexpr std::size_t SoulRecordSize = 4;

/// Little-endian numbers appended to a message.
class Writer {
public:
	explicit Writer(CoopMessageKind kind) { bytes_ = { CoopMessageFamily, static_cast<uint8_t>(kind) }; }
	// Writes the low size bytes, lowest first, whatever the machine's own byte order: a uint16_t
	// of 0x1234 becomes 34 12. A negative number keeps its low bits, so reading it back into the
	// same type restores it.
	template <std::integral T>
	void Put(T value, int size = sizeof(T))
	{
		const uint64_t bits = static_cast<uint64_t>(value);
		for (int i = 0; i < size; ++i)
			bytes_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
	}
	void PutBytes(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
	// Gives the buffer away by move, so the writer is spent afterwards.
	std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
	std::vector<uint8_t> bytes_;
};

/// Little-endian numbers read from a message after its two header bytes; every read past the end fails.
class Reader {
public:
	// Needs a message of at least two bytes. With fewer, the unsigned size minus position would
	// wrap to a huge number and the length tests would pass, so the parsers call HasKind first.
	explicit Reader(std::span<const uint8_t> message)
	    : bytes_(message)
	    , at_(2)
	{
	}
	// Takes size bytes, at most 8. On failure neither the position nor value changes.
	bool Get(uint64_t &value, std::size_t size)
	{
		if (bytes_.size() - at_ < size)
			return false;
		value = 0;
		for (std::size_t i = 0; i < size; ++i)
			value |= static_cast<uint64_t>(bytes_[at_ + i]) << (8 * i);
		at_ += size;
		return true;
	}
	// The type of the target decides how many bytes are taken, so a field must have the same width
	// here as in the encoder.
	template <std::integral T>
	bool Get(T &value)
	{
		uint64_t bits = 0;
		if (!Get(bits, sizeof(T)))
			return false;
		value = static_cast<T>(bits);
		return true;
	}
	bool GetBytes(std::span<uint8_t> out)
	{
		if (bytes_.size() - at_ < out.size())
			return false;
		std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), out.size(), out.begin());
		at_ += out.size();
		return true;
	}
	[[nodiscard]] std::size_t Left() const { return bytes_.size() - at_; }

private:
	std::span<const uint8_t> bytes_;
	std::size_t at_;
};

// Joins in progress on the authority, indexed by player slot. An entry stays after admission until
// one of the reset functions clears it, and until then a second header from that slot is ignored.
std::array<CoopJoinState, 4> Joins;

// Expects the slot's build to be selected already, as HandleCoopAuthorityMessage does, because the
// draft calls take no slot.
void HandleDraftRequest(uint32_t slot, const CoopDraftRequest &request)
{
	SurvivorsHunter &hunter = GetSurvivorsRun().hunters[slot];
	if (!CoopRequestCounts(request.sequence, hunter.lastRequest))
		return;
	// Recorded before the checks below, so a request that is then turned down has still used up
	// its number.
	hunter.lastRequest = request.sequence;
	// The serial ties a request to the offers the player saw. With draftCount at 7, a reroll makes
	// it 8, and another request still carrying 7 is dropped instead of acting on changed offers.
	if (!hunter.inRun || !hunter.draftOpen || SnapshotHunterBuild().draftOpen == 0 || request.draftSerial != hunter.draftCount)
		return;
	if (PlayerTable[slot]._pHitPoints <= 0)
		return;
	// Taking or skipping finishes the level-up. A reroll or banish leaves the choice to be made
	// from other offers, so it raises the serial instead.
	switch (request.action) {
	case 0:
		if (TakeDraftOffer(request.offer))
			CompleteLevelUp();
		break;
	case 1:
		if (RerollDraft())
			hunter.draftCount += 1;
		break;
	case 2:
		if (CanSkipDraft()) {
			SkipDraft();
			CompleteLevelUp();
		}
		break;
	case 3:
		if (BanishDraftOffer(request.offer))
			hunter.draftCount += 1;
		break;
	default: break;
	}
}

// Common gate of the parsers. The size test comes first so that bytes 0 and 1 exist when they are
// read.
bool HasKind(std::span<const uint8_t> message, CoopMessageKind kind)
{
	return message.size() >= 2 && message.size() <= CoopMessageMaxSize && message[0] == CoopMessageFamily && message[1] == static_cast<uint8_t>(kind);
}

/// The one number after the header of a message of the kind that holds exactly that number.
template <std::integral T>
std::optional<T> ParseSingleNumber(std::span<const uint8_t> message, CoopMessageKind kind)
{
	// The exact length refuses trailing bytes too: 6 bytes for a uint32_t, 10 for a uint64_t.
	if (!HasKind(message, kind) || message.size() != 2 + sizeof(T))
		return std::nullopt;
	Reader in(message);
	T value {};
	if (!in.Get(value))
		return std::nullopt;
	return value;
}

// A hunter whose identity is not set matches nothing, whatever its array holds.
bool SameIdentity(const SurvivorsHunter &hunter, const CoopSecret &identity)
{
	return hunter.identitySet && std::equal(hunter.gearIdentity.begin(), hunter.gearIdentity.end(), identity.begin());
}

// Checks one hunter of a parsed broadcast against the run totals of the same message. It divides
// by tickRate, so ParseCoopState has to refuse a zero rate before calling it.
bool IsValidHunter(const CoopStateHunter &h, const CoopState &state)
{
	if (h.inRun && h.gearToken == 0)
		return false;
	const uint32_t seconds = state.runTick / state.tickRate;
	// The base values are run totals noted when a hunter joined, so they cannot exceed the present
	// ones. At 20 ticks a second, a runTick of 1250 gives 62 full seconds, and a baseSeconds of 63
	// is refused.
	if (h.baseKills > state.kills || h.baseActs > state.actsCleared || h.baseBosses > state.bossesDefeated || h.baseSeconds > seconds)
		return false;
	if (h.level < 1 || h.level > 1000 || h.soulExperience > 1000000)
		return false;
	int taken = 0;
	// Rank 0 is a weapon not held. Apart from the highest rank of 6, at most six weapons may be
	// held at once.
	for (const uint8_t rank : h.weaponRanks) {
		if (rank > 6)
			return false;
		taken += rank != 0 ? 1 : 0;
	}
	if (taken > 6)
		return false;
	if (std::any_of(h.passiveRanks.begin(), h.passiveRanks.end(), [](uint8_t rank) { return rank > 5; }))
		return false;
	if (std::any_of(h.offers.begin(), h.offers.end(), [](uint8_t offer) { return offer > 19; }))
		return false;
	return h.rerolls <= 13 && h.skips <= 2 && h.banishes <= 2 && h.buildDraftOpen <= 1;
}

} // namespace

// Tells which kind a message claims to be; its body is still unchecked. The range test relies on
// State and PlayerActions being the lowest and highest kinds, so one added outside them would be
// refused here.
std::optional<CoopMessageKind> CoopMessageKindOf(int sender, std::span<const uint8_t> message)
{
	if (sender < 0 || sender > 3 || message.size() < 2 || message.size() > CoopMessageMaxSize || message[0] != CoopMessageFamily)
		return std::nullopt;
	if (message[1] < static_cast<uint8_t>(CoopMessageKind::State) || message[1] > static_cast<uint8_t>(CoopMessageKind::PlayerActions))
		return std::nullopt;
	return static_cast<CoopMessageKind>(message[1]);
}

std::vector<uint8_t> EncodeCoopJoin(const CoopJoin &join)
{
	Writer out(CoopMessageKind::Join);
	out.PutBytes(join.bonuses);
	out.PutBytes(join.identity);
	out.Put(join.checkpointSize);
	return out.Take();
}

std::optional<CoopJoin> ParseCoopJoin(std::span<const uint8_t> message)
{
	if (!HasKind(message, CoopMessageKind::Join) || message.size() != JoinSize)
		return std::nullopt;
	Reader in(message);
	CoopJoin join;
	if (!in.GetBytes(join.bonuses) || !in.GetBytes(join.identity) || !in.Get(join.checkpointSize))
		return std::nullopt;
	// Upper limits in the byte order that CoopJoinBonuses reads; swapping two entries in one place
	// would put a bonus under another's limit. A byte over its limit refuses the join rather than
	// being cut down.
	static constexpr std::array<uint8_t, 6> Limits { 20, 50, 10, 10, 5, 1 };
	for (std::size_t i = 0; i < Limits.size(); ++i) {
		if (join.bonuses[i] > Limits[i])
			return std::nullopt;
	}
	if (join.checkpointSize > CoopMaxCheckpointSize)
		return std::nullopt;
	return join;
}

SurvivorsGiftBonuses CoopJoinBonuses(const CoopJoin &join)
{
	SurvivorsGiftBonuses bonuses;
	bonuses.damageBonus = join.bonuses[0];
	bonuses.maxLifeBonus = join.bonuses[1];
	bonuses.cooldownRank = join.bonuses[2];
	bonuses.pickupRadiusBonus = join.bonuses[3];
	bonuses.rerollBonus = join.bonuses[4];
	bonuses.autoMelee = join.bonuses[5] != 0;
	return bonuses;
}

// Accepts the first valid header of a slot. A size of 0 means that no checkpoint follows and the
// joiner can be admitted at once; otherwise the announced size is kept and the chunks must match
// it.
CoopJoinStep TakeCoopJoin(CoopJoinState &state, std::span<const uint8_t> message)
{
	const std::optional<CoopJoin> join = ParseCoopJoin(message);
	if (!join || state.headerReceived)
		return CoopJoinStep::Ignored;
	state.headerReceived = true;
	state.join = *join;
	state.checkpoint.Reset();
	return join->checkpointSize == 0 ? CoopJoinStep::Admit : CoopJoinStep::Waiting;
}

std::vector<uint8_t> EncodeCoopDraftRequest(const CoopDraftRequest &request)
{
	Writer out(CoopMessageKind::DraftRequest);
	out.Put(request.sequence);
	out.Put(request.draftSerial);
	out.Put(request.action);
	out.Put(request.offer);
	return out.Take();
}

std::optional<CoopDraftRequest> ParseCoopDraftRequest(std::span<const uint8_t> message)
{
	if (!HasKind(message, CoopMessageKind::DraftRequest) || message.size() != DraftRequestSize)
		return std::nullopt;
	Reader in(message);
	CoopDraftRequest request;
	if (!in.Get(request.sequence) || !in.Get(request.draftSerial) || !in.Get(request.action) || !in.Get(request.offer))
		return std::nullopt;
	// Numbers start at 1, since 0 could not exceed a stored last request. The offer must be 0 to 2
	// even for the actions that do not use it.
	if (request.sequence == 0 || request.action > 3 || request.offer > 2)
		return std::nullopt;
	return request;
}

std::vector<uint8_t> EncodeCoopLevelConfirmation(uint32_t levelSequence)
{
	Writer out(CoopMessageKind::LevelConfirmation);
	out.Put(levelSequence);
	return out.Take();
}

std::optional<uint32_t> ParseCoopLevelConfirmation(std::span<const uint8_t> message)
{
	return ParseSingleNumber<uint32_t>(message, CoopMessageKind::LevelConfirmation);
}

std::vector<uint8_t> EncodeCoopCheckpointAck(uint64_t token)
{
	Writer out(CoopMessageKind::CheckpointAck);
	out.Put(token);
	return out.Take();
}

std::optional<uint64_t> ParseCoopCheckpointAck(std::span<const uint8_t> message)
{
	return ParseSingleNumber<uint64_t>(message, CoopMessageKind::CheckpointAck);
}

// A request counts when it is newer than the last one by at most CoopMaxRequestLead. After 10, a
// repeated 10 or a late 9 is dropped and 11 passes. The first test keeps the unsigned subtraction
// from wrapping; the second stops one far-off number from becoming lastRequest and shutting out
// the ordinary ones after it.
bool CoopRequestCounts(uint32_t sequence, uint32_t lastRequest)
{
	return sequence > lastRequest && sequence - lastRequest <= CoopMaxRequestLead;
}

std::vector<uint8_t> EncodeCoopChunk(const CoopChunk &chunk)
{
	Writer out(CoopMessageKind::CheckpointChunk);
	out.Put(chunk.player);
	out.Put(chunk.token);
	out.Put(chunk.total);
	out.Put(chunk.offset);
	out.PutBytes(chunk.payload);
	return out.Take();
}

std::optional<CoopChunk> ParseCoopChunk(std::span<const uint8_t> message)
{
	if (!HasKind(message, CoopMessageKind::CheckpointChunk) || message.size() < ChunkHeaderSize + 1)
		return std::nullopt;
	Reader in(message);
	CoopChunk chunk;
	if (!in.Get(chunk.player) || !in.Get(chunk.token) || !in.Get(chunk.total) || !in.Get(chunk.offset))
		return std::nullopt;
	const std::size_t size = in.Left();
	// The offset is compared with the total before the subtraction, which could wrap otherwise.
	// With a total of 1000 and an offset of 900, at most 100 bytes fit and 101 are refused.
	if (size == 0 || size > CoopMaxChunkPayload || chunk.total == 0 || chunk.total > CoopMaxCheckpointSize || chunk.offset > chunk.total
	    || size > chunk.total - chunk.offset)
		return std::nullopt;
	chunk.payload.resize(size);
	if (!in.GetBytes(chunk.payload))
		return std::nullopt;
	return chunk;
}

// Builds the checkpoint strictly in order. Offset 0 starts over and discards what was gathered; a
// later chunk must carry the same total and token and begin exactly where the data ends. With 900
// bytes held, offset 900 continues, while a repeated or skipped piece returns false and leaves the
// data as it was.
bool CoopChunkAssembly::Append(const CoopChunk &chunk)
{
	if (chunk.offset == 0) {
		data_.clear();
		total_ = chunk.total;
		token_ = chunk.token;
	}
	// The total is 0 until a first chunk has come, so a later piece cannot open an assembly.
	if (total_ == 0 || chunk.total != total_ || chunk.token != token_ || chunk.offset != data_.size())
		return false;
	if (chunk.payload.empty() || chunk.payload.size() > total_ - data_.size())
		return false;
	data_.insert(data_.end(), chunk.payload.begin(), chunk.payload.end());
	return true;
}

void CoopChunkAssembly::Reset()
{
	data_.clear();
	total_ = 0;
	token_ = 0;
}

// A chunk counts after a header that announced a checkpoint, if it names its own sender and
// carries the announced total. Ignored does not end the join: the right chunk can still follow.
CoopJoinStep TakeCoopJoinChunk(CoopJoinState &state, int sender, std::span<const uint8_t> message)
{
	const std::optional<CoopChunk> chunk = ParseCoopChunk(message);
	if (!chunk || chunk->player != sender || !state.headerReceived || state.join.checkpointSize == 0 || chunk->total != state.join.checkpointSize)
		return CoopJoinStep::Ignored;
	if (!state.checkpoint.Append(*chunk))
		return CoopJoinStep::Ignored;
	return state.checkpoint.IsComplete() ? CoopJoinStep::Admit : CoopJoinStep::Waiting;
}

// Cuts the checkpoint in the order that Append needs, with the same total and token throughout. If
// the payload limit is P, a checkpoint of 2P + 10 bytes gives offsets 0, P and 2P, the last with
// 10 bytes. An empty checkpoint gives no chunks, in line with a join header of size 0.
std::vector<CoopChunk> SplitCoopCheckpoint(uint8_t player, uint64_t token, std::span<const uint8_t> checkpoint)
{
	std::vector<CoopChunk> chunks;
	for (std::size_t offset = 0; offset < checkpoint.size(); offset += CoopMaxChunkPayload) {
		const std::size_t size = std::min(CoopMaxChunkPayload, checkpoint.size() - offset);
		const auto part = checkpoint.subspan(offset, size);
		chunks.push_back({ player, token, static_cast<uint32_t>(checkpoint.size()), static_cast<uint32_t>(offset), { part.begin(), part.end() } });
	}
	return chunks;
}

std::vector<uint8_t> EncodeCoopSouls(const CoopSouls &souls)
{
	Writer out(CoopMessageKind::Souls);
	out.Put(souls.player);
	out.Put(souls.act);
	// The count must equal the number of records written below, so both use the same limit. Souls
	// beyond it are left out from the end of the list.
	out.Put(static_cast<uint8_t>(std::min(souls.souls.size(), CoopMaxSoulsSent)));
	out.Put(souls.sectorMapId);
	for (std::size_t i = 0; i < std::min(souls.souls.size(), CoopMaxSoulsSent); ++i) {
		const SoulDrop &soul = souls.souls[i];
		out.Put(static_cast<uint8_t>(soul.x));
		out.Put(static_cast<uint8_t>(soul.y));
		out.Put(static_cast<uint16_t>(std::clamp(soul.value, 0, 65535)));
	}
	return out.Take();
}

std::optional<CoopSouls> ParseCoopSouls(std::span<const uint8_t> message)
{
	if (!HasKind(message, CoopMessageKind::Souls) || message.size() < SoulsHeaderSize)
		return std::nullopt;
	Reader in(message);
	CoopSouls souls;
	uint8_t count = 0;
	if (!in.Get(souls.player) || !in.Get(souls.act) || !in.Get(count) || !in.Get(souls.sectorMapId))
		return std::nullopt;
	// The length has to fit the count exactly: 3 souls need 12 bytes after the header.
	if (count > CoopMaxSoulsSent || in.Left() != count * SoulRecordSize)
		return std::nullopt;
	for (uint8_t i = 0; i < count; ++i) {
		uint8_t x = 0;
		uint8_t y = 0;
		uint16_t value = 0;
		// One record out of range refuses the whole list, so a caller gets no partial result.
		if (!in.Get(x) || !in.Get(y) || !in.Get(value) || x > 111 || y > 111 || value == 0)
			return std::nullopt;
		souls.souls.push_back({ x, y, value });
	}
	return souls;
}

// Distance is the larger of the two axis differences, which makes the range a square around the
// tile: 3 across and 7 down counts as 7. When there are too many souls, the nearest are kept.
std::vector<SoulDrop> SelectCoopSouls(std::span<const SoulDrop> souls, Point tile)
{
	struct Near {
		int32_t distance;
		SoulDrop soul;
	};
	std::vector<Near> near;
	for (const SoulDrop &soul : souls) {
		const int32_t distance = std::max(std::abs(soul.x - tile.x), std::abs(soul.y - tile.y));
		if (distance <= CoopSoulsRange)
			near.push_back({ distance, { soul.x, soul.y, std::clamp(soul.value, 0, 65535) } });
	}
	// A stable sort keeps souls at equal distance in their input order, so the same input gives
	// the same selection.
	std::stable_sort(near.begin(), near.end(), [](const Near &a, const Near &b) { return a.distance < b.distance; });
	std::vector<SoulDrop> chosen;
	for (std::size_t i = 0; i < std::min(near.size(), CoopMaxSoulsSent); ++i)
		chosen.push_back(near[i].soul);
	return chosen;
}

std::vector<uint8_t> EncodeCoopPlayerActions(const CoopPlayerActions &actions)
{
	Writer out(CoopMessageKind::PlayerActions);
	out.Put(actions.runTick);
	out.Put(static_cast<uint8_t>(actions.actions.size()));
	for (const CoopPlayerAction &action : actions.actions) {
		out.Put(action.player);
		out.Put(action.action);
		out.Put(action.parameter);
	}
	return out.Take();
}

std::optional<CoopPlayerActions> ParseCoopPlayerActions(std::span<const uint8_t> message)
{
	if (!HasKind(message, CoopMessageKind::PlayerActions))
		return std::nullopt;
	Reader in(message);
	CoopPlayerActions actions;
	uint8_t count = 0;
	if (!in.Get(actions.runTick) || !in.Get(count) || count < 1 || count > 4 || in.Left() != count * std::size_t { 3 })
		return std::nullopt;
	std::array<bool, 4> listed {};
	for (uint8_t i = 0; i < count; ++i) {
		CoopPlayerAction action;
		if (!in.Get(action.player) || !in.Get(action.action) || !in.Get(action.parameter))
			return std::nullopt;
		const bool knownAction = action.action == 2 || action.action == 4 || action.action == 5 || action.action == 6;
		// The test against 3 has to come before the lookup, which it keeps inside the four
		// entries. A player listed twice refuses the whole message.
		if (action.player > 3 || listed[action.player] || !knownAction || action.parameter > 7)
			return std::nullopt;
		listed[action.player] = true;
		actions.actions.push_back(action);
	}
	return actions;
}

// A tick is fresh when it is newer, or when it lies more than five seconds behind, so a clock that
// started over is not ignored until it catches up. At 20 ticks a second and a last tick of 1000,
// 1001 is fresh, 950 is stale and 899 is fresh again.
bool IsFreshCoopActionTick(uint32_t tick, uint32_t lastTick, uint32_t tickRate)
{
	return tick > lastTick || lastTick - tick > 5 * tickRate;
}

// Field order and widths must mirror ParseCoopState, which also demands the exact length
// CoopStateSize. A new field needs a change in all three.
std::vector<uint8_t> EncodeCoopState(const CoopState &state)
{
	Writer out(CoopMessageKind::State);
	out.Put(state.sequence);
	out.Put(state.runTick);
	out.Put(state.actTick);
	out.Put(state.kills);
	out.Put(state.levelSequence);
	out.Put(state.sectorX);
	out.Put(state.sectorY);
	out.Put(state.tickRate);
	out.Put(state.difficulty);
	out.Put(state.act);
	out.Put(state.actsCleared);
	out.Put(state.bossesDefeated);
	// Shifted by one so that -1 fits an unsigned number: -1 travels as 0 and 199 as 200. The
	// parser shifts back.
	out.Put(static_cast<uint16_t>(state.actBoss + 1));
	out.Put(static_cast<uint16_t>(state.soulReaper + 1));
	out.Put(state.flags);
	for (const CoopStateHunter &h : state.hunters) {
		out.Put(static_cast<uint8_t>((h.inRun ? 1 : 0) | (h.draftOpen ? 2 : 0) | (h.gearPersistent ? 4 : 0)));
		out.Put(h.level);
		out.Put(h.soulExperience);
		out.Put(h.gearToken);
		out.Put(h.ledgerSequence);
		out.Put(h.draftCount);
		out.Put(h.lastRequest);
		out.Put(h.baseKills);
		out.Put(h.baseActs);
		out.Put(h.baseBosses);
		out.Put(h.baseSeconds);
		out.PutBytes(h.weaponRanks);
		out.PutBytes(h.passiveRanks);
		out.Put(h.banished);
		out.PutBytes(h.offers);
		out.Put(h.rerolls);
		out.Put(h.skips);
		out.Put(h.banishes);
		out.Put(h.buildDraftOpen);
	}
	return out.Take();
}

std::optional<CoopState> ParseCoopState(std::span<const uint8_t> message)
{
	if (!HasKind(message, CoopMessageKind::State) || message.size() != CoopStateSize)
		return std::nullopt;
	Reader in(message);
	CoopState s;
	uint16_t actBoss = 0;
	uint16_t soulReaper = 0;
	if (!in.Get(s.sequence) || !in.Get(s.runTick) || !in.Get(s.actTick) || !in.Get(s.kills) || !in.Get(s.levelSequence) || !in.Get(s.sectorX)
	    || !in.Get(s.sectorY) || !in.Get(s.tickRate) || !in.Get(s.difficulty) || !in.Get(s.act) || !in.Get(s.actsCleared) || !in.Get(s.bossesDefeated)
	    || !in.Get(actBoss) || !in.Get(soulReaper) || !in.Get(s.flags))
		return std::nullopt;
	s.actBoss = static_cast<int32_t>(actBoss) - 1;
	s.soulReaper = static_cast<int32_t>(soulReaper) - 1;
	for (CoopStateHunter &h : s.hunters) {
		uint8_t flags = 0;
		if (!in.Get(flags) || !in.Get(h.level) || !in.Get(h.soulExperience) || !in.Get(h.gearToken) || !in.Get(h.ledgerSequence) || !in.Get(h.draftCount)
		    || !in.Get(h.lastRequest) || !in.Get(h.baseKills) || !in.Get(h.baseActs) || !in.Get(h.baseBosses) || !in.Get(h.baseSeconds)
		    || !in.GetBytes(h.weaponRanks) || !in.GetBytes(h.passiveRanks) || !in.Get(h.banished)
		    || !in.GetBytes(h.offers) || !in.Get(h.rerolls) || !in.Get(h.skips) || !in.Get(h.banishes) || !in.Get(h.buildDraftOpen))
			return std::nullopt;
		if (flags > 7)
			return std::nullopt;
		h.inRun = (flags & 1) != 0;
		h.draftOpen = (flags & 2) != 0;
		h.gearPersistent = (flags & 4) != 0;
	}
	// Run time is capped at one day, which is 1,728,000 ticks at 20 a second. The rate is tested
	// here, ahead of the hunter checks that divide by it. The two shifted numbers need no lower
	// limit, as undoing the shift cannot give less than -1.
	if (in.Left() != 0 || s.sequence == 0 || s.tickRate < 1 || s.tickRate > 120 || s.runTick > uint64_t { s.tickRate } * 86400 || s.runTick < s.actTick
	    || s.kills > 1000000 || s.difficulty > 2 || s.act > 4 || s.actsCleared > 5 || s.bossesDefeated > 5 || s.actBoss > 199 || s.soulReaper > 199
	    || s.flags > 31 || s.sectorX < -32767 || s.sectorX > 32767 || s.sectorY < -32767 || s.sectorY > 32767)
		return std::nullopt;
	for (const CoopStateHunter &h : s.hunters) {
		if (!IsValidHunter(h, s))
			return std::nullopt;
	}
	return s;
}

// Strictly greater, so a repeated broadcast or one overtaken by a newer one is not applied.
bool IsNewerCoopBroadcast(uint32_t sequence, uint32_t lastApplied)
{
	return sequence > lastApplied;
}

// Adds the needs of the levels below the host's to the host's own progress: for a host at level 3
// with 40, SoulLevelNeed(1) + SoulLevelNeed(2) + 40. The sum runs in 64 bits and is capped, as a
// wrapped total could leave the joiner with almost nothing.
uint32_t CoopJoinerSoulExperience(uint32_t hostLevel, uint32_t hostExperience)
{
	uint64_t experience = hostExperience;
	for (uint32_t level = 1; level < hostLevel; ++level)
		experience += SoulLevelNeed(level);
	return static_cast<uint32_t>(std::min<uint64_t>(experience, UINT32_MAX));
}

// With 3 acts cleared the grant is 15 * 3 + 20 = 65; with none it is still 20.
uint32_t CoopJoinerMaxLifeGrant(uint32_t actsCleared)
{
	return 15 * actsCleared + 20;
}

// Notes the run's totals at the moment of joining, so that what came before can be told apart from
// what follows. Needs a nonzero tickRate.
void StartCoopJoiner(SurvivorsHunter &joiner, const SurvivorsRun &run, const SurvivorsHunter &local)
{
	joiner.inRun = true;
	joiner.baseKills = run.kills;
	joiner.baseActs = run.actsCleared;
	joiner.baseBosses = run.bossesDefeated;
	joiner.baseSeconds = run.runTick / run.tickRate;
	joiner.soulExperience = CoopJoinerSoulExperience(local.level, local.soulExperience);
}

std::string CoopStorageErrorText()
{
	const char *shared = std::getenv(CoopSharedFolderVariable);
	// A variable that is set but empty counts as not set.
	if (shared != nullptr && shared[0] != '\0')
		return "Shared cooperative storage is unavailable or in use. Check the shared folder and host lease.";
	return "Cooperative gear could not be loaded or saved. Check the save folder and restart.";
}

CoopStorageOutcome AdmitCoopJoinerStorage(Player &joiner, const CoopSecret &identity, std::span<const uint8_t> checkpoint)
{
	// The lock is taken before the checkpoint is stored; without it the method stops here.
	if (!AcquireCoopAuthorityLock())
		return { false, true, true, CoopLockUnavailableText };
	if (!checkpoint.empty()) {
		const IncomingLedgerResult merged = StoreCoopCheckpoint(joiner, identity, checkpoint, 0);
		if (merged == IncomingLedgerResult::Conflict || merged == IncomingLedgerResult::Refused)
			return { false, false, true, CoopCheckpointConflictText };
	}
	return {};
}

// Turns a completed join into a hunter in the run. Storage and identity come first, so a refusal
// leaves the slot out of the run. A slot that is already in the run returns the default outcome
// and is not started again.
CoopStorageOutcome AdmitCoopHunter(uint32_t slot, const CoopJoinState &join)
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (slot >= run.hunters.size() || slot >= PlayerTable.size() || run.hunters[slot].inRun)
		return {};
	Player &player = PlayerTable[slot];
	CoopStorageOutcome outcome = AdmitCoopJoinerStorage(player, join.join.identity, join.checkpoint.Data());
	if (!outcome.ok) {
		// A pause already in force is kept; this failure can add one but not lift it.
		run.coopPaused = run.coopPaused || outcome.pauseHunt;
		AddPlayerMessageTimed(outcome.text, UiFlags::ColorWhitegold);
		return outcome;
	}
	// Another hunter's identity, or one the storage cannot register, drops the joiner.
	if (!RegisterCoopGearIdentity(slot, join.join.identity))
		return { false, false, true, {} };
	SurvivorsHunter &hunter = run.hunters[slot];
	StartCoopJoiner(hunter, run, run.hunters[LocalHunterSlot()]);
	hunter.campBonuses = CoopJoinBonuses(join.join);
	// The grant and the draft below take no slot and work on the selected build, so the joiner's
	// is selected for them and the local one put back at the end.
	SelectHunterBuild(slot);
	// The slot goes into the seed, so joiners in different slots of one game get different seeds.
	BeginHunterBuild(player, hunter.campBonuses, (slot + 0x53555256U) ^ CurrentGameData.gameSeed[0]);
	GrantHunterMaxLife(CoopJoinerMaxLifeGrant(run.actsCleared));
	// The experience taken over from the host may already be enough for a level. The draft then
	// opens right here, and draftCount rises so that requests can refer to it.
	if (!hunter.draftOpen && hunter.soulExperience >= SoulLevelNeed(hunter.level)) {
		hunter.draftOpen = true;
		hunter.draftCount += 1;
		DrawDraftOffers();
	}
	SelectHunterBuild(LocalHunterSlot());
	return outcome;
}

CoopStorageOutcome HandleCoopAuthorityMessage(int sender, std::span<const uint8_t> message)
{
	const std::optional<CoopMessageKind> kind = CoopMessageKindOf(sender, message);
	if (!kind || !SurvivorsModeActive || !IsAsyncNetActive() || !IsWorldAuthority())
		return {};
	const uint32_t slot = static_cast<uint32_t>(sender);
	if (slot == LocalHunterSlot() || slot >= PlayerTable.size() || !IsSurvivorsHunterHere(slot))
		return {};
	CoopStorageOutcome outcome;
	// Selected for the whole switch because the draft calls depend on it. A case must break rather
	// than return, so that the local build is selected again below.
	SelectHunterBuild(slot);
	SurvivorsHunter &hunter = GetSurvivorsRun().hunters[slot];
	switch (*kind) {
	case CoopMessageKind::LevelConfirmation:
		// A late confirmation of an earlier level is ignored; it says nothing about whether the
		// hunter has reached the present one.
		if (const std::optional<uint32_t> sequence = ParseCoopLevelConfirmation(message); sequence && *sequence == GetSurvivorsRun().levelSequence)
			hunter.hunterSequence = *sequence;
		break;
	case CoopMessageKind::CheckpointAck:
		// A token beyond the last one sent is ignored, and max keeps a late acknowledgement from
		// moving the mark back: after 9, a 7 leaves 9.
		if (const std::optional<uint64_t> token = ParseCoopCheckpointAck(message); token && *token <= hunter.sentCheckpointToken)
			hunter.ackedCheckpointToken = std::max(hunter.ackedCheckpointToken, *token);
		break;
	case CoopMessageKind::Join:
		if (TakeCoopJoin(Joins[slot], message) == CoopJoinStep::Admit)
			outcome = AdmitCoopHunter(slot, Joins[slot]);
		break;
	case CoopMessageKind::CheckpointChunk:
		// Once the hunter is in the run, further chunks are skipped, so one with offset 0 cannot
		// restart the finished assembly.
		if (!GetSurvivorsRun().hunters[slot].inRun && TakeCoopJoinChunk(Joins[slot], sender, message) == CoopJoinStep::Admit)
			outcome = AdmitCoopHunter(slot, Joins[slot]);
		break;
	case CoopMessageKind::DraftRequest:
		if (const std::optional<CoopDraftRequest> request = ParseCoopDraftRequest(message))
			HandleDraftRequest(slot, *request);
		break;
	default: break;
	}
	SelectHunterBuild(LocalHunterSlot());
	return outcome;
}

// Changes the run while filling the broadcast: a call uses up a sequence number, and a hunter in
// the run without a gear token gets one, since the parser refuses such a hunter with token 0. Call
// it to send a broadcast, not just to look at the state.
CoopState FillCoopState()
{
	SurvivorsRun &run = GetSurvivorsRun();
	CoopState state;
	state.sequence = ++run.broadcastSequence;
	state.runTick = run.runTick;
	state.actTick = run.actTick;
	state.kills = run.kills;
	state.levelSequence = run.levelSequence;
	state.sectorX = run.sectorX;
	state.sectorY = run.sectorY;
	state.tickRate = static_cast<uint16_t>(run.tickRate);
	state.difficulty = static_cast<uint8_t>(run.difficulty);
	state.act = static_cast<uint8_t>(run.act);
	state.actsCleared = static_cast<uint8_t>(run.actsCleared);
	state.bossesDefeated = static_cast<uint8_t>(run.bossesDefeated);
	state.actBoss = run.actBoss;
	state.soulReaper = run.soulReaper;
	// Five bits, 31 when all are set, which is the parser's limit. HandleCoopClientMessage tests
	// the same values.
	state.flags = static_cast<uint8_t>((run.travelPending ? 1 : 0) | (run.runOver ? 2 : 0) | (run.victory ? 4 : 0) | (run.guardianDue ? 8 : 0)
	    | (run.guardianDefeated ? 16 : 0));
	for (uint32_t slot = 0; slot < state.hunters.size(); ++slot) {
		const SurvivorsHunter &hunter = run.hunters[slot];
		const HunterBuildSnapshot &build = HunterBuildOf(slot).shared;
		CoopStateHunter &h = state.hunters[slot];
		if (run.hunters[slot].inRun && run.hunters[slot].gearToken == 0)
			run.hunters[slot].gearToken = DrawCoopGearToken();
		h.gearToken = run.hunters[slot].gearToken;
		h.gearPersistent = hunter.gearPersistent;
		h.ledgerSequence = hunter.ledgerSequence;
		h.inRun = hunter.inRun;
		h.draftOpen = hunter.draftOpen;
		// Capped because the parser refuses a level above 1000, and the whole broadcast with it.
		h.level = static_cast<uint16_t>(std::min<uint32_t>(hunter.level, 1000));
		h.soulExperience = hunter.soulExperience;
		h.draftCount = hunter.draftCount;
		h.lastRequest = hunter.lastRequest;
		h.baseKills = hunter.baseKills;
		h.baseActs = hunter.baseActs;
		h.baseBosses = hunter.baseBosses;
		h.baseSeconds = hunter.baseSeconds;
		for (std::size_t i = 0; i < h.weaponRanks.size(); ++i)
			h.weaponRanks[i] = static_cast<uint8_t>(build.weaponRanks[i]);
		for (std::size_t i = 0; i < h.passiveRanks.size(); ++i)
			h.passiveRanks[i] = static_cast<uint8_t>(build.passiveRanks[i]);
		// One bit per entry: with entries 0 and 3 banished, the field is 1 + 8 = 9.
		for (std::size_t i = 0; i < build.banished.size(); ++i)
			h.banished = static_cast<uint16_t>(h.banished | (build.banished[i] != 0 ? 1U << i : 0U));
		for (std::size_t i = 0; i < h.offers.size(); ++i)
			h.offers[i] = static_cast<uint8_t>(build.offers[i]);
		h.rerolls = static_cast<uint8_t>(build.rerolls);
		h.skips = static_cast<uint8_t>(build.skips);
		h.banishes = static_cast<uint8_t>(build.banishes);
		h.buildDraftOpen = build.draftOpen;
	}
	return state;
}

// Applies a broadcast from player 0 on a client. Whatever compares the new state with the old one
// has to be worked out before the run's fields are overwritten.
void HandleCoopClientMessage(int sender, std::span<const uint8_t> message)
{
	const std::optional<CoopMessageKind> kind = CoopMessageKindOf(sender, message);
	if (!kind || sender != 0 || !SurvivorsModeActive || !IsAsyncNetActive() || IsWorldAuthority() || *kind != CoopMessageKind::State)
		return;
	const std::optional<CoopState> state = ParseCoopState(message);
	SurvivorsRun &run = GetSurvivorsRun();
	if (!state || !IsNewerCoopBroadcast(state->sequence, run.lastAppliedBroadcast))
		return;
	run.lastAppliedBroadcast = state->sequence;
	// A broadcast from before the level the client already has in place changes nothing more.
	if (state->levelSequence < run.confirmedSequence)
		return;
	Player *hero = LocalPlayer();
	const uint8_t actLevel = HuntActDungeonLevel(state->act);
	// False without a local player, which is what permits the uses of hero further down. A new
	// levelSequence counts as a change even within one act, where the dungeon level number stays
	// the same.
	const bool levelChange = hero != nullptr && (hero->plrlevel != actLevel || state->levelSequence != run.confirmedSequence);
	const bool sameAct = state->act == run.act;
	// Going from sector 4 to sector 5 gives a step of 1. In a new act the old sector is no
	// starting point, so the last step is left alone.
	if (levelChange && sameAct) {
		run.lastStepX = state->sectorX - run.sectorX;
		run.lastStepY = state->sectorY - run.sectorY;
	}
	run.levelSequence = state->levelSequence;
	run.sectorX = state->sectorX;
	run.sectorY = state->sectorY;
	run.runTick = state->runTick;
	run.actTick = state->actTick;
	run.kills = state->kills;
	run.tickRate = state->tickRate;
	run.difficulty = state->difficulty;
	run.act = state->act;
	run.actsCleared = state->actsCleared;
	run.bossesDefeated = state->bossesDefeated;
	run.actBoss = state->actBoss;
	run.soulReaper = state->soulReaper;
	// The wave follows from the act's time as on the authority.
	run.wave = HuntWave(run.actTick, run.tickRate, run.act);
	// Bit 1, the authority's pending travel, is not copied: the client keeps its own
	// travelPending, which is settled at the end of this method.
	run.runOver = (state->flags & 2) != 0;
	run.victory = (state->flags & 4) != 0;
	run.guardianDue = (state->flags & 8) != 0;
	run.guardianDefeated = (state->flags & 16) != 0;
	for (uint32_t slot = 0; slot < state->hunters.size(); ++slot) {
		const CoopStateHunter &h = state->hunters[slot];
		SurvivorsHunter &hunter = run.hunters[slot];
		hunter.inRun = h.inRun;
		hunter.draftOpen = h.draftOpen;
		hunter.gearToken = h.gearToken;
		hunter.gearPersistent = h.gearPersistent;
		hunter.ledgerSequence = h.ledgerSequence;
		hunter.level = h.level;
		hunter.soulExperience = h.soulExperience;
		hunter.draftCount = h.draftCount;
		hunter.lastRequest = h.lastRequest;
		hunter.baseKills = h.baseKills;
		hunter.baseActs = h.baseActs;
		hunter.baseBosses = h.baseBosses;
		hunter.baseSeconds = h.baseSeconds;
		// Starts from the present build, so fields that the broadcast does not carry keep their
		// values.
		HunterBuildSnapshot build = HunterBuildOf(slot).shared;
		for (std::size_t i = 0; i < h.weaponRanks.size(); ++i)
			build.weaponRanks[i] = h.weaponRanks[i];
		for (std::size_t i = 0; i < h.passiveRanks.size(); ++i)
			build.passiveRanks[i] = h.passiveRanks[i];
		for (std::size_t i = 0; i < build.banished.size(); ++i)
			build.banished[i] = (h.banished >> i) & 1U;
		for (std::size_t i = 0; i < h.offers.size(); ++i)
			build.offers[i] = h.offers[i];
		build.rerolls = h.rerolls;
		build.skips = h.skips;
		build.banishes = h.banishes;
		build.draftOpen = h.buildDraftOpen;
		ApplyHunterBuild(slot, build);
	}
	run.started = run.hunters[LocalHunterSlot()].inRun;
	// While travelPending is set, more broadcasts for the same level may arrive, and they must not
	// start the travel again. No travel begins once the run is over.
	if (levelChange && !run.travelPending) {
		// The client goes to the act's level itself; it confirms the level once it is in place.
		if (!run.runOver) {
			run.sectorArrivalPending = sameAct;
			run.travelPending = true;
			// The sectors of an act share one dungeon level number, so the mark left by the
			// previous sector is removed before the level starts.
			if (actLevel < NumLevels)
				hero->_pVisitedLevels[actLevel] = false;
			ClearPlayerWalkPathAndAction(*hero);
			StartNewLvl(*hero, LevelChangeEvent::NextLevel, actLevel);
		}
	} else if (!levelChange && (state->flags & 1) == 0) {
		// Reached when the client is on the right level and the authority reports no travel of its
		// own.
		run.travelPending = false;
	}
	if (run.runOver)
		SaveSurvivorsProgress();
}

void ResetCoopJoins()
{
	Joins = {};
}

// Drops a partly received checkpoint and lets the slot send a join header again. A slot out of
// range is ignored.
void ResetCoopJoin(uint32_t slot)
{
	if (slot < Joins.size())
		Joins[slot] = {};
}

CoopStorageOutcome WriteCoopHunterLedger(Player &hunter, const CoopSecret &identity, uint64_t revision)
{
	const CoopHunterCheckpoint entry { &hunter, identity, revision };
	// The span refers to the local entry, which lives just as long as this call.
	return WriteCoopGearLedger({ &entry, 1 });
}

// A failed commit pauses the hunt here, whichever caller asked for it. A later success does not
// lift the pause.
CoopStorageOutcome WriteCoopGearLedger(std::span<const CoopHunterCheckpoint> hunters, const CoopGroundCheckpoint &ground)
{
	if (!CommitCoopCheckpoint(hunters, ground)) {
		GetSurvivorsRun().coopPaused = true;
		AddPlayerMessageTimed(CoopLedgerWriteFailedText, UiFlags::ColorWhitegold);
		return { false, true, false, CoopLedgerWriteFailedText };
	}
	return {};
}

// Zero is reserved for having no token, hence the repeat after a zero draw. If the crypto library
// is not ready, the loop ends and zero is returned.
uint64_t DrawCoopGearToken()
{
	uint64_t token = 0;
	while (token == 0 && CryptoReady()) {
		std::array<uint8_t, 8> bytes {};
		RandomBytes(bytes);
		for (const uint8_t byte : bytes)
			token = (token << 8) | byte;
	}
	return token;
}

namespace {

/// Continues the hash with each item's network form.
uint64_t MixItems(std::span<const Item> items, uint64_t hash)
{
	for (const Item &item : items) {
		// Zeroed first because the hash covers the whole record, including bytes that packing may
		// leave unwritten.
		PackedItem packed {};
		PackItemRecord(item, packed);
		hash = Fnv1a64(std::string_view(reinterpret_cast<const char *>(&packed), sizeof(packed)), hash);
	}
	return hash;
}

} // namespace

// The items are chained, so their order matters as well as their content. An empty list gives
// Fnv1a64Start * Fnv1a64Prime.
uint64_t CoopGroundHash(std::span<const Item> items)
{
	return (items.size() ^ MixItems(items, Fnv1a64Start)) * Fnv1a64Prime;
}

// Chains the gear, the gold and the buyback list into one number. The order is part of the result:
// changing it or adding a field gives unchanged gear a different hash from one taken earlier, such
// as registeredGearHash.
uint64_t CoopGearHash(const Player &player)
{
	uint64_t hash = Fnv1a64Start;
	const auto mix = [&hash](const void *data, std::size_t size) { hash = Fnv1a64(std::string_view(static_cast<const char *>(data), size), hash); };
	const auto mixItems = [&hash](std::span<const Item> items) { hash = MixItems(items, hash); };
	mixItems(player._pEquipment);
	mixItems(player._pInventory);
	mixItems(player._pBelt);
	mix(player._pInvGrid, sizeof(player._pInvGrid));
	mix(&player._pNumInv, sizeof(player._pNumInv));
	mix(&player._pGold, sizeof(player._pGold));
	// The camp shop's buyback list: its count, its items and their prices.
	const int index = PlayerIndexOf(player);
	const std::span<const Item> buyback = GetBuybackItems(index);
	// Widened to 64 bits, so the bytes hashed do not depend on the width of size_t.
	const uint64_t count = buyback.size();
	mix(&count, sizeof(count));
	mixItems(buyback);
	for (const int32_t price : GetBuybackPrices(index))
		mix(&price, sizeof(price));
	return hash;
}

// Ties a slot to a gear identity and loads or creates its ledger. For a registered slot it changes
// nothing and answers whether the identity still agrees. When loading or adding fails it returns
// before the hunter's fields are set, so the slot stays unregistered.
bool RegisterCoopGearIdentity(uint32_t slot, const CoopSecret &identity)
{
	SurvivorsRun &run = GetSurvivorsRun();
	Player *player = GetSurvivorsHunterPlayer(slot);
	if (slot >= run.hunters.size() || player == nullptr || !AcquireCoopAuthorityLock())
		return false;
	// An identity made up of zero bytes means gear for this session: no ledger is loaded or added,
	// and the search for a duplicate is skipped, so several hunters may use it.
	const bool sessionOnly = std::all_of(identity.begin(), identity.end(), [](uint8_t byte) { return byte == 0; });
	for (uint32_t other = 0; other < run.hunters.size() && !sessionOnly; ++other) {
		if (other != slot && run.hunters[other].registered && SameIdentity(run.hunters[other], identity))
			return false;
	}
	SurvivorsHunter &hunter = run.hunters[slot];
	if (hunter.registered)
		return sessionOnly ? !hunter.gearPersistent : SameIdentity(hunter, identity);
	uint64_t sequence = 0;
	if (!sessionOnly) {
		switch (LoadCoopLedger(*player, identity, sequence)) {
		case CoopLoadResult::Loaded: break;
		// An identity the storage does not know yet is added, and its ledger sequence starts at 1.
		case CoopLoadResult::Absent:
			if (!AddCoopIdentity(*player, identity, 1))
				return false;
			sequence = 1;
			break;
		case CoopLoadResult::Failed: return false;
		}
		std::copy(identity.begin(), identity.end(), hunter.gearIdentity.begin());
		hunter.identitySet = true;
	}
	hunter.gearPersistent = !sessionOnly;
	hunter.ledgerSequence = sequence;
	// Taken after the ledger has been loaded, so the hash describes the gear the hunter starts
	// with.
	hunter.registeredGearHash = CoopGearHash(*player);
	hunter.gearToken = DrawCoopGearToken();
	hunter.registered = true;
	if (sessionOnly && slot != LocalHunterSlot())
		AddPlayerMessageTimed("A teammate's cooperative gear is session-only and will not persist.", UiFlags::ColorWhitegold);
	return true;
}

} // namespace morvellian
