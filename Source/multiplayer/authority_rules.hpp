#pragma once
// The authority's rules for what a player's input may do, as far as they stand apart from the world: the
// commands accepted on the general path, the interaction kind a command bound to an interaction needs, the
// points a stat command may take, how a gold pile is split or merged when a player moves part of it, the
// world key that ties an interaction to the level it was opened on, and whom a packet is sent to.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvellian {

/// True when the authority passes the command id on to the dispatcher (54 only in Survivors games).
[[nodiscard]] bool IsCommandAllowedForAuthority(uint8_t id, bool survivors);

/// The interaction kind a command needs when it travels behind an interaction prefix; none for commands
/// that are not interaction-bound.
[[nodiscard]] std::optional<uint8_t> RequiredInteractionKind(uint8_t id);
/// Commands dropped when they arrive without an interaction prefix.
[[nodiscard]] bool NeedsInteractionPrefix(uint8_t id);

/// The points a stat command (ids 3..6, 3 bytes) of another player takes; none when the record has another
/// length, asks for 0 points or more than the player has, or the player's points are negative.
[[nodiscard]] std::optional<int32_t> RequestedStatPoints(std::span<const uint8_t> command, int32_t statPoints);

/// The farthest a target in reach with line of sight may be, in tiles (the larger of the x and y differences).
inline constexpr int32_t AuthorityReach = 12;
/// The farthest tile a plain pickup may be.
inline constexpr int32_t PlainPickupReach = 2;

/// The outcome of moving part of a gold pile that is not in the hand: the values the source pile and the
/// hand hold afterwards (a hand of 0 is empty).
struct GoldMove {
	int32_t source = 0;
	int32_t hand = 0;
};
/// A command value of 0 or above the pile limit is refused. A source holding more than the value needs an
/// empty hand, which takes the difference; a source holding less needs a hand pile of at least the
/// difference, which moves into the source. `hand` is the value of the gold pile in the hand, 0 for an
/// empty hand, none when the hand holds something else.
[[nodiscard]] std::optional<GoldMove> PlanGoldMove(int32_t source, int32_t commandValue, std::optional<int32_t> hand, int32_t pileLimit);

/// The key of a level: ((set level ? 0x100 : 0) | set-level number sign-extended and shifted left by 16 |
/// dungeon level) XOR (entered epoch * 0x9E3779B9), all modulo 2^32.
[[nodiscard]] uint32_t WorldKey(bool onSetLevel, int8_t setLevelNumber, uint8_t dungeonLevel, uint32_t enteredEpoch);

/// The player slots a packet to `destination` goes to: for 255 every other active slot, leaving out slots
/// held by a hireling while the mode is on; otherwise the destination when it is another valid slot.
[[nodiscard]] std::vector<uint8_t> AsyncSendTargets(uint8_t destination, uint8_t localSlot, const std::array<bool, 4> &active,
    const std::array<bool, 4> &hireling, bool modeOn);

} // namespace morvellian
