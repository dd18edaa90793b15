#pragma once
// The inputs players send the authority in host-authoritative games: ordinary game commands, the input
// codes 240..249 that exist only on this path, and the 45-byte sector context Survivors games put in front
// of each input. An input issued in an older sector frame is re-based on the authority to the current one
// (tiles shifted, monster and floor-item targets found again by identity) or dropped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvellian {

enum AuthorityInputCode : uint8_t {
	InputUseItem = 240,
	InputBuyStoreItem = 241,
	InputSpellItemAction = 242,
	InputInteractionPrefix = 243,
	InputSurvivorsEquip = 244,
	InputSectorContext = 245,
	InputHirelingCommand = 246,
	InputExchange = 247,
	InputSortInventory = 248,
	InputGoldSplit = 249,
};

inline constexpr std::size_t SectorContextSize = 45;
inline constexpr std::size_t InteractionPrefixSize = 5;
inline constexpr std::size_t UseItemInputSize = 9;
inline constexpr std::size_t SpellItemInputSize = 17;
inline constexpr std::size_t SurvivorsEquipInputSize = 9;
inline constexpr std::size_t GoldSplitInputSize = 9;

/// The use of the item at an inventory (7..46) or belt (47..54) location, named by its seed.
struct UseItemInput {
	uint32_t location = 0;
	uint32_t seed = 0;
	bool operator==(const UseItemInput &) const = default;
};
/// An identify (5), repair (26) or recharge (27) of the item at a body or inventory location, bound to the
/// open interaction of that kind by its counter.
struct SpellItemInput {
	uint32_t counter = 0;
	uint32_t kind = 0;
	uint32_t location = 0;
	uint32_t seed = 0;
	bool operator==(const SpellItemInput &) const = default;
};
[[nodiscard]] std::vector<uint8_t> EncodeUseItemInput(const UseItemInput &input);
/// None unless the bytes are exactly one use input.
[[nodiscard]] std::optional<UseItemInput> DecodeUseItemInput(std::span<const uint8_t> bytes);
/// A Survivors hunter's equip of the inventory entry of that index, named by its seed.
[[nodiscard]] std::vector<uint8_t> EncodeSurvivorsEquipInput(uint32_t entry, uint32_t seed);
[[nodiscard]] std::vector<uint8_t> EncodeSpellItemInput(const SpellItemInput &input);
/// None unless the bytes are exactly one spell-item input.
[[nodiscard]] std::optional<SpellItemInput> DecodeSpellItemInput(std::span<const uint8_t> bytes);

/// Coins taken off the gold pile at an inventory location (7..46) into the empty hand.
struct GoldSplitInput {
	uint32_t location = 0;
	uint32_t amount = 0;
	bool operator==(const GoldSplitInput &) const = default;
};
[[nodiscard]] std::vector<uint8_t> EncodeGoldSplitInput(const GoldSplitInput &input);
/// None unless the bytes are exactly one gold split input.
[[nodiscard]] std::optional<GoldSplitInput> DecodeGoldSplitInput(std::span<const uint8_t> bytes);

/// The sector frame an input was issued in, or the authority's current one.
struct SectorFrame {
	uint64_t generation = 0;
	int64_t x = 0;
	int64_t y = 0;
};

/// The fields of a sector context.
struct SectorContext {
	uint32_t enteredEpoch = 0;
	/// The sender's co-op identity; never 0.
	uint64_t identity = 0;
	SectorFrame frame;
	/// Low half the target's identity, high half 1 when a target is named.
	uint64_t target = 0;
};

/// What re-basing needs to know of the authority's world.
struct SectorWorldLookup {
	/// The first random seed of the live monster in the slot; none for a removed monster or a slot outside
	/// the table.
	std::function<std::optional<uint32_t>(int slot)> liveMonsterSeed;
	/// The slot of the active floor item with this seed on this tile; none when there is none.
	std::function<std::optional<int>(uint32_t seed, int x, int y)> floorItemAt;
	/// The seed of the active floor item in the slot; none when the slot holds no active item.
	std::function<std::optional<uint32_t>(int slot)> floorItemSeed;
};

/// The context followed by the input.
[[nodiscard]] std::vector<uint8_t> BuildSectorContextPrefix(std::span<const uint8_t> input, const SectorContext &context);
/// The fields of a context at the start of the bytes; none when they are shorter than a context or do
/// not start with its code.
[[nodiscard]] std::optional<SectorContext> ReadSectorContext(std::span<const uint8_t> bytes);

/// The target a context names for the input: the first seed of the live monster a monster-target command
/// aims at, or the seed of the floor item a pickup names, with the high half 1; 0 for any other input.
[[nodiscard]] uint64_t SectorTargetOf(std::span<const uint8_t> input, const SectorWorldLookup &world);

/// The inner input of a context, re-based from the sender's sector frame to the authority's; none when the
/// context is not the authority's epoch, names another identity (or none), comes from a newer or a diverging
/// frame, or the input cannot be re-based.
[[nodiscard]] std::optional<std::vector<uint8_t>> RebaseSectorCommand(std::span<const uint8_t> bytes, uint32_t enteredEpoch,
    uint64_t senderIdentity, const SectorFrame &current, const SectorWorldLookup &world);

/// True when executing the input changes the sender's inventory, hand or gold.
[[nodiscard]] bool IsInventoryAffectingInput(std::span<const uint8_t> bytes);

} // namespace morvellian
