/*
 * Builds and checks the byte form of player inputs and adapts a command issued in an older sector
 * frame to the current one. BuildSectorContextPrefix puts the sender's epoch, identity, frame and
 * target in front of a command, and SectorTargetOf computes a target in the form
 * RebaseSectorCommand tests. RebaseSectorCommand strips the prefix and returns the command,
 * shifted and re-aimed where needed, or nothing. The item and gold inputs are fixed-size records
 * made of a tag byte and little-endian words.
 */
#include "multiplayer/authority_inputs.hpp"

#include <algorithm>
#include <array>

#include "utils/endian.hpp"

namespace morvellian {

namespace {

// Ids whose bytes 1 and 2 are a tile that moves with the frame. The pickup ids 37 and 38 are
// listed too, so their tile is already shifted when RebaseSectorCommand looks up the item.
constexpr std::array<uint8_t, 14> PositionCommands { 1, 9, 11, 12, 13, 14, 22, 24, 35, 36, 37, 38, 54, 68 };
constexpr std::array<uint8_t, 4> MonsterTargetCommands { 15, 17, 19, 23 };
constexpr std::array<uint8_t, 15> InventoryCommands { 9, 12, 19, 20, 35, 36, 37, 38, 43, 44, 45, 46, 47, 48, 68 };
constexpr uint8_t PickupCommand = 37;
constexpr uint8_t PickupToHandCommand = 38;
constexpr int MaxMonsterSlot = 199;
constexpr int MaxFloorSlot = 126;
constexpr int64_t MaxTile = 111;
// Bit 32 tells a target with seed 0 from no target: seed 7 becomes 0x100000007, while a plain 0
// means nothing was named.
constexpr uint64_t TargetNamed = uint64_t { 1 } << 32;

template <std::size_t N>
bool In(const std::array<uint8_t, N> &set, uint8_t id)
{
	return std::find(set.begin(), set.end(), id) != set.end();
}

bool IsPickup(uint8_t id)
{
	return id == PickupCommand || id == PickupToHandCommand;
}

// Starts at the highest byte so that the first one ends up in bits 0 to 7; the caller must provide
// 8 readable bytes.
uint64_t Read64(const uint8_t *p)
{
	uint64_t value = 0;
	for (int i = 7; i >= 0; --i)
		value = (value << 8) | p[i];
	return value;
}

void Append(std::vector<uint8_t> &out, uint64_t value, int bytes)
{
	for (int i = 0; i < bytes; ++i)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint16_t Read16(std::span<const uint8_t> bytes, std::size_t at)
{
	return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

/// The ordinary command behind an interaction prefix: its offset in the input.
std::size_t CommandOffset(std::span<const uint8_t> input)
{
	// The offset may lie past the end of a truncated input, so callers test or clamp it before
	// use.
	return !input.empty() && input[0] == InputInteractionPrefix ? InteractionPrefixSize : 0;
}

} // namespace

std::vector<uint8_t> BuildSectorContextPrefix(std::span<const uint8_t> input, const SectorContext &context)
{
	std::vector<uint8_t> out;
	out.reserve(SectorContextSize + input.size());
	out.push_back(InputSectorContext);
	Append(out, context.enteredEpoch, 4);
	Append(out, context.identity, 8);
	Append(out, context.frame.generation, 8);
	Append(out, static_cast<uint64_t>(context.frame.x), 8);
	Append(out, static_cast<uint64_t>(context.frame.y), 8);
	Append(out, context.target, 8);
	out.insert(out.end(), input.begin(), input.end());
	return out;
}

std::optional<SectorContext> ReadSectorContext(std::span<const uint8_t> bytes)
{
	if (bytes.size() < SectorContextSize || bytes[0] != InputSectorContext)
		return std::nullopt;
	SectorContext context;
	// Reads 8 bytes although the epoch has 4; the mask drops the upper half, which is the start of
	// the identity at byte 5.
	context.enteredEpoch = static_cast<uint32_t>(Read64(bytes.data() + 1) & 0xFFFFFFFFU);
	context.identity = Read64(bytes.data() + 5);
	context.frame.generation = Read64(bytes.data() + 13);
	context.frame.x = static_cast<int64_t>(Read64(bytes.data() + 21));
	context.frame.y = static_cast<int64_t>(Read64(bytes.data() + 29));
	context.target = Read64(bytes.data() + 37);
	return context;
}

// A command that is too short, out of range or aimed at something the lookup does not find yields
// 0, which RebaseSectorCommand refuses for monster and pickup commands once the frame generation
// has changed.
uint64_t SectorTargetOf(std::span<const uint8_t> input, const SectorWorldLookup &world)
{
	const std::span<const uint8_t> command = input.subspan(std::min(CommandOffset(input), input.size()));
	if (command.empty())
		return 0;
	const uint8_t id = command[0];
	if (In(MonsterTargetCommands, id) && command.size() >= 3) {
		const int slot = Read16(command, 1);
		if (slot <= MaxMonsterSlot) {
			if (const std::optional<uint32_t> seed = world.liveMonsterSeed(slot))
				return TargetNamed | *seed;
		}
	}
	if (IsPickup(id) && command.size() >= 5) {
		const int slot = Read16(command, 3);
		if (slot <= MaxFloorSlot) {
			if (const std::optional<uint32_t> seed = world.floorItemSeed(slot))
				return TargetNamed | *seed;
		}
	}
	return 0;
}

std::optional<std::vector<uint8_t>> RebaseSectorCommand(std::span<const uint8_t> bytes, uint32_t enteredEpoch, uint64_t senderIdentity,
    const SectorFrame &current, const SectorWorldLookup &world)
{
	if (bytes.size() <= SectorContextSize)
		return std::nullopt;
	const std::optional<SectorContext> context = ReadSectorContext(bytes);
	// A frame newer than the current one is refused, and identity 0 never matches, even when the
	// sender's is also 0.
	if (!context || context->enteredEpoch != enteredEpoch || context->identity == 0 || context->identity != senderIdentity
	    || current.generation < context->frame.generation)
		return std::nullopt;
	std::vector<uint8_t> inner(bytes.begin() + SectorContextSize, bytes.end());
	// Within one generation the origin must agree exactly, and the command is returned unchanged
	// without a look at its target.
	if (current.generation == context->frame.generation) {
		if (context->frame.x != current.x || context->frame.y != current.y)
			return std::nullopt;
		return inner;
	}
	const std::size_t at = CommandOffset(inner);
	if (at >= inner.size())
		return std::nullopt;
	const std::span<uint8_t> command = std::span<uint8_t>(inner).subspan(at);
	const uint8_t id = command[0];
	const bool named = (context->target >> 32) == 1;
	const auto targetSeed = static_cast<uint32_t>(context->target);
	if (In(PositionCommands, id)) {
		if (command.size() < 3)
			return std::nullopt;
		// No tile survives a shift beyond the map; offsets that far apart are refused before they can overflow.
		int64_t dx = 0;
		int64_t dy = 0;
		if (__builtin_sub_overflow(context->frame.x, current.x, &dx) || __builtin_sub_overflow(context->frame.y, current.y, &dy) || dx < -MaxTile
		    || dx > MaxTile || dy < -MaxTile || dy > MaxTile)
			return std::nullopt;
		// Frame origin plus tile stays constant: with old x 100, current x 90 and tile 20, dx is
		// 10 and the new tile 30. Tile 105 would become 115, beyond 111, and the command is
		// refused.
		const int64_t x = command[1] + dx;
		const int64_t y = command[2] + dy;
		if (x < 0 || x > MaxTile || y < 0 || y > MaxTile)
			return std::nullopt;
		command[1] = static_cast<uint8_t>(x);
		command[2] = static_cast<uint8_t>(y);
	}
	if (In(MonsterTargetCommands, id)) {
		if (command.size() < 3 || !named)
			return std::nullopt;
		const int slot = Read16(command, 1);
		if (slot > MaxMonsterSlot)
			return std::nullopt;
		// The slot may hold another monster by now, so its seed must still equal the one named by
		// the sender.
		const std::optional<uint32_t> seed = world.liveMonsterSeed(slot);
		if (!seed || *seed != targetSeed)
			return std::nullopt;
	}
	if (IsPickup(id)) {
		if (command.size() < 5 || !named)
			return std::nullopt;
		// Asks for the item by seed and shifted tile, since its slot may differ by now; the
		// position block above therefore has to run first.
		const std::optional<int> slot = world.floorItemAt(targetSeed, command[1], command[2]);
		if (!slot || *slot < 0 || *slot > MaxFloorSlot)
			return std::nullopt;
		// A slot of at most 126 fits the low byte, so the high byte is 0.
		command[3] = static_cast<uint8_t>(*slot);
		command[4] = 0;
	}
	return inner;
}

std::vector<uint8_t> EncodeUseItemInput(const UseItemInput &input)
{
	std::vector<uint8_t> bytes(UseItemInputSize);
	bytes[0] = InputUseItem;
	WriteLE32(bytes.data() + 1, input.location);
	WriteLE32(bytes.data() + 5, input.seed);
	return bytes;
}

std::vector<uint8_t> EncodeSurvivorsEquipInput(uint32_t entry, uint32_t seed)
{
	std::vector<uint8_t> bytes(SurvivorsEquipInputSize);
	bytes[0] = InputSurvivorsEquip;
	WriteLE32(bytes.data() + 1, entry);
	WriteLE32(bytes.data() + 5, seed);
	return bytes;
}

// The length must match exactly, so a cut or extended record is refused before any word is read;
// the values themselves are passed on as received.
std::optional<UseItemInput> DecodeUseItemInput(std::span<const uint8_t> bytes)
{
	if (bytes.size() != UseItemInputSize || bytes[0] != InputUseItem)
		return std::nullopt;
	return UseItemInput { ReadLE32(bytes.data() + 1), ReadLE32(bytes.data() + 5) };
}

std::vector<uint8_t> EncodeSpellItemInput(const SpellItemInput &input)
{
	std::vector<uint8_t> bytes(SpellItemInputSize);
	bytes[0] = InputSpellItemAction;
	WriteLE32(bytes.data() + 1, input.counter);
	WriteLE32(bytes.data() + 5, input.kind);
	WriteLE32(bytes.data() + 9, input.location);
	WriteLE32(bytes.data() + 13, input.seed);
	return bytes;
}

std::optional<SpellItemInput> DecodeSpellItemInput(std::span<const uint8_t> bytes)
{
	if (bytes.size() != SpellItemInputSize || bytes[0] != InputSpellItemAction)
		return std::nullopt;
	return SpellItemInput { ReadLE32(bytes.data() + 1), ReadLE32(bytes.data() + 5), ReadLE32(bytes.data() + 9), ReadLE32(bytes.data() + 13) };
}

std::vector<uint8_t> EncodeGoldSplitInput(const GoldSplitInput &input)
{
	std::vector<uint8_t> bytes(GoldSplitInputSize);
	bytes[0] = InputGoldSplit;
	WriteLE32(bytes.data() + 1, input.location);
	WriteLE32(bytes.data() + 5, input.amount);
	return bytes;
}

std::optional<GoldSplitInput> DecodeGoldSplitInput(std::span<const uint8_t> bytes)
{
	if (bytes.size() != GoldSplitInputSize || bytes[0] != InputGoldSplit)
		return std::nullopt;
	return GoldSplitInput { ReadLE32(bytes.data() + 1), ReadLE32(bytes.data() + 5) };
}

bool IsInventoryAffectingInput(std::span<const uint8_t> bytes)
{
	// One context layer is removed; a second one behind it reaches the switch and gives false.
	if (!bytes.empty() && bytes[0] == InputSectorContext) {
		if (bytes.size() <= SectorContextSize)
			return false;
		bytes = bytes.subspan(SectorContextSize);
	}
	if (bytes.empty())
		return false;
	switch (bytes[0]) {
	case InputUseItem:
	case InputBuyStoreItem:
	case InputSpellItemAction:
	case InputSurvivorsEquip:
	case InputHirelingCommand:
	case InputExchange:
	case InputSortInventory:
	case InputGoldSplit:
		return true;
	case InputInteractionPrefix:
		// The length test comes first, as a bare prefix has no command id to read.
		return bytes.size() > InteractionPrefixSize && In(InventoryCommands, bytes[InteractionPrefixSize]);
	case InputSectorContext:
		return false;
	default:
		return In(InventoryCommands, bytes[0]);
	}
}

} // namespace morvellian
