/*
 * Decides what a player's input may do from its arguments and fixed tables alone; no state is kept
 * between calls. Command ids are looked up in id ranges and in a table pairing interaction-bound
 * commands with their kind, and the prefix rule is derived from that second table. The planners
 * for stat points and gold compute the whole result or refuse with an empty optional, so a caller
 * has nothing to undo.
 */
#include "multiplayer/authority_rules.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace morvellian {

namespace {

constexpr uint8_t SurvivorsOnlyCommand = 54;
constexpr uint8_t FirstStatCommand = 3;
constexpr uint8_t LastStatCommand = 6;

/// Ids accepted on the general path, as ranges.
constexpr std::array<std::pair<uint8_t, uint8_t>, 10> AllowedCommands { {
	{ 0, 1 },
	{ 3, 6 },
	{ 9, 9 },
	{ 11, 26 },
	{ 35, 38 },
	{ 43, 48 },
	{ 52, 52 },
	{ 60, 60 },
	{ 62, 62 },
	{ 67, 68 },
} };

/// Interaction-bound commands and the kind each needs.
constexpr std::array<std::pair<uint8_t, uint8_t>, 7> InteractionCommands { {
	{ 14, 28 },
	{ 21, 32 },
	{ 22, 33 },
	{ 23, 33 },
	{ 35, 33 },
	{ 36, 33 },
	{ 60, 34 },
} };

/// Commands that are plain pickups without the prefix; the others bound to an interaction are dropped.
constexpr std::array<uint8_t, 2> PlainWithoutPrefix { 35, 36 };

} // namespace

bool IsCommandAllowedForAuthority(uint8_t id, bool survivors)
{
	// Id 54 lies outside the table's ranges, so this test alone decides it.
	if (id == SurvivorsOnlyCommand)
		return survivors;
	return std::any_of(AllowedCommands.begin(), AllowedCommands.end(), [id](const auto &range) { return id >= range.first && id <= range.second; });
}

std::optional<uint8_t> RequiredInteractionKind(uint8_t id)
{
	for (const auto &[command, kind] : InteractionCommands) {
		if (command == id)
			return kind;
	}
	return std::nullopt;
}

bool NeedsInteractionPrefix(uint8_t id)
{
	// Ids 35 and 36 have a required kind but may also arrive bare, so they are taken out here.
	return RequiredInteractionKind(id).has_value() && std::find(PlainWithoutPrefix.begin(), PlainWithoutPrefix.end(), id) == PlainWithoutPrefix.end();
}

std::optional<int32_t> RequestedStatPoints(std::span<const uint8_t> command, int32_t statPoints)
{
	if (command.size() != 3 || command[0] < FirstStatCommand || command[0] > LastStatCommand || statPoints < 0)
		return std::nullopt;
	// The count is little-endian: bytes 0x2C 0x01 ask for 300 points.
	const int32_t points = command[1] | (command[2] << 8);
	if (points == 0 || points > statPoints)
		return std::nullopt;
	return points;
}

std::optional<GoldMove> PlanGoldMove(int32_t source, int32_t commandValue, std::optional<int32_t> hand, int32_t pileLimit)
{
	if (commandValue <= 0 || commandValue > pileLimit || !hand)
		return std::nullopt;
	if (source == commandValue)
		return GoldMove { source, *hand };
	// A split: source 100 with value 60 leaves 60 and puts 40 in the empty hand.
	if (source > commandValue) {
		if (*hand != 0)
			return std::nullopt;
		return GoldMove { commandValue, source - commandValue };
	}
	// A merge: source 60 with value 100 lacks 40, so a hand of 50 keeps 10.
	const int32_t missing = commandValue - source;
	if (*hand < missing)
		return std::nullopt;
	return GoldMove { commandValue, *hand - missing };
}

uint32_t WorldKey(bool onSetLevel, int8_t setLevelNumber, uint8_t dungeonLevel, uint32_t enteredEpoch)
{
	const uint32_t place = (onSetLevel ? 0x100U : 0U) | (static_cast<uint32_t>(static_cast<int32_t>(setLevelNumber)) << 16) | dungeonLevel;
	return place ^ (enteredEpoch * 0x9E3779B9U);
}

std::vector<uint8_t> AsyncSendTargets(uint8_t destination, uint8_t localSlot, const std::array<bool, 4> &active,
    const std::array<bool, 4> &hireling, bool modeOn)
{
	std::vector<uint8_t> targets;
	if (destination != 255) {
		// Activity and hirelings matter only for 255; a direct destination is checked just for
		// range and against the local slot.
		if (destination < 4 && destination != localSlot)
			targets.push_back(destination);
		return targets;
	}
	for (uint8_t slot = 0; slot < 4; ++slot) {
		if (slot != localSlot && active[slot] && !(modeOn && hireling[slot]))
			targets.push_back(slot);
	}
	return targets;
}

} // namespace morvellian
