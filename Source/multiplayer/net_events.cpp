/*
 * Splits departures into a recording and an acting half. `HandleNetworkEvent` only notes joins and
 * departures in `NetSlots`, `NetGame` and `CurrentGameData`, while a text message goes straight to
 * its hook. `ProcessPlayerDepartures` later clears each noted departure and carries it out or
 * buffers it. The hooks are shared by both halves, so until `SetPlayerDepartureHooks` installs
 * them messages are dropped and departures go unannounced. The seed functions touch none of this
 * state: equal input gives equal seeds.
 */
#include "multiplayer/net_events.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/random.hpp"
#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/departure_services.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/net_command.hpp"
#include "multiplayer/network_services.hpp"
#include "network/network.hpp"

namespace morvellian {

namespace {

PlayerDepartureHooks departureHooks;

/// Removes the departed player from the game and, with `announce`, shows the text of its reason, through
/// the game's hook.
void AnnouncePlayerLeft(uint8_t slot, uint32_t reason, bool announce)
{
	if (departureHooks.playerLeft != nullptr)
		departureHooks.playerLeft(slot, reason, announce);
}

uint32_t Fmix32(uint32_t h)
{
	// Each step can be undone modulo 2^32 (the multipliers are odd), so different inputs never
	// give the same word, and only 0 gives 0.
	h ^= h >> 16;
	h *= 0x85EBCA6B;
	h ^= h >> 13;
	h *= 0xC2B2AE35;
	h ^= h >> 16;
	return h;
}

} // namespace

std::array<uint32_t, 4> GameSeedFromNumber(uint32_t number)
{
	std::array<uint32_t, 4> seed {};
	for (uint32_t &word : seed) {
		// Equals adding 0x9E3779B9 modulo 2^32: number 0 hashes 0x9E3779B9, then 0x3C6EF372. The
		// four hashed values differ, so at most one word is 0 and the generator never gets the
		// all-zero state it could not leave.
		number -= 0x61C88647;
		word = Fmix32(number);
	}
	return seed;
}

std::optional<std::array<uint32_t, 4>> HostGameSeed()
{
	const char *text = std::getenv("SKARVENDEL_HOST_GAME_SEED");
	if (text == nullptr || *text == '\0')
		return std::nullopt;
	// A seed as the game shows it (32 hexadecimal digits, word 0 first) is taken word for word, so that a
	// shown game's levels can be made again; any other text is a decimal number.
	const std::string_view shown(text);
	// Tested before the decimal reading, so 32 characters that are all decimal digits still count
	// as hexadecimal. Eight digits fill a word exactly and cannot overflow it.
	if (shown.size() == 32 && shown.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
		std::array<uint32_t, 4> seed {};
		for (std::size_t i = 0; i < seed.size(); ++i)
			std::from_chars(shown.data() + 8 * i, shown.data() + 8 * (i + 1), seed[i], 16);
		return seed;
	}
	// Reading stops at the first character that is no digit: "12ab" gives 12, and text without a
	// leading number gives 0.
	return GameSeedFromNumber(static_cast<uint32_t>(std::strtoul(text, nullptr, 10)));
}

std::array<uint32_t, 25> LevelSeedsFromGameSeed(const std::array<uint32_t, 4> &gameSeed)
{
	Xoshiro128 generator { gameSeed[0], gameSeed[1], gameSeed[2], gameSeed[3] };
	std::array<uint32_t, 25> seeds {};
	for (uint32_t &seed : seeds)
		seed = NextXoshiro128(generator);
	return seeds;
}

bool IsGameDataCompatible(const GameData &data, bool survivorsMode)
{
	// Only bit 0 counts: a mode byte of 3 passes for Survivors just as 1 does.
	if (((data.modeByte & 1) != 0) != survivorsMode)
		return false;
	if (data.syncMode != 0 && data.syncMode != HostAuthoritativeSyncMode)
		return false;
	return !survivorsMode || data.syncMode == HostAuthoritativeSyncMode;
}

std::expected<GameData, std::string> ReadGameDataEvent(const net::NetEvent &event)
{
	// Checked before the copy, which would otherwise read past the event's data. A longer event
	// passes and its surplus bytes are ignored.
	if (event.data == nullptr || event.dataBytes < sizeof(GameData))
		return std::unexpected("Invalid packet size (<sizeof(GameData)): " + std::to_string(event.data == nullptr ? 0 : event.dataBytes));
	GameData data;
	std::memcpy(&data, event.data, sizeof(data));
	if (data.size != sizeof(GameData))
		return std::unexpected("Invalid size of game data: " + std::to_string(data.size));
	return data;
}

uint32_t LeaveReasonOf(const net::NetEvent &event)
{
	uint32_t reason = 0;
	if (event.data != nullptr && event.dataBytes >= sizeof(reason))
		std::memcpy(&reason, event.data, sizeof(reason));
	return reason;
}

std::string &GameDataEventError()
{
	static std::string error;
	return error;
}

void HandleNetworkEvent(net::NetEvent *event)
{
	if (event == nullptr)
		return;
	switch (event->eventId) {
	case net::NetEventGameCreated: {
		const std::expected<GameData, std::string> data = ReadGameDataEvent(*event);
		// A refused record leaves `CurrentGameData` and the joined flags as they were.
		if (!data) {
			GameDataEventError() = data.error();
			return;
		}
		GameDataEventError().clear();
		CurrentGameData = *data;
		if (event->playerId < NetSlots.size())
			NetSlots[event->playerId].joined = true;
		return;
	}
	case net::NetEventPlayerLeft: {
		const uint32_t reason = LeaveReasonOf(*event);
		if (event->playerId >= NetSlots.size())
			return;
		// The effect waits for `ProcessPlayerDepartures`; a second departure of the slot before
		// then overwrites the reason.
		NetSlotState &slot = NetSlots[event->playerId];
		slot.left = true;
		slot.joined = false;
		slot.leaveReason = reason;
		if (reason == LeaveReasonDefeated)
			NetGame.somebodyWon = true;
		slot.sendLevelData = false;
		if (NetGame.levelDataSender == event->playerId)
			NetGame.levelDataSender = 4;
		return;
	}
	case net::NetEventPlayerMessage: {
		if (event->data == nullptr || departureHooks.playerMessage == nullptr)
			return;
		const auto *text = static_cast<const char *>(event->data);
		// `strnlen` ends at the zero byte or at the data's end, so text without a terminator is
		// not overrun. The view points into the event's data, so a hook that keeps the text must
		// copy it.
		departureHooks.playerMessage(std::string_view(text, strnlen(text, event->dataBytes)));
		return;
	}
	default:
		return;
	}
}

void RegisterNetworkEventHandlers()
{
	// The same three kinds stand in `UnregisterNetworkEventHandlers`; a kind added to one list
	// belongs in the other.
	for (const uint8_t kind : { net::NetEventPlayerLeft, net::NetEventGameCreated, net::NetEventPlayerMessage })
		(void)SNetRegisterEventHandler(kind, HandleNetworkEvent);
}

void UnregisterNetworkEventHandlers()
{
	for (const uint8_t kind : { net::NetEventPlayerLeft, net::NetEventGameCreated, net::NetEventPlayerMessage })
		(void)UnregisterNetEventHandler(kind);
}

void SetPlayerDepartureHooks(PlayerDepartureHooks hooks)
{
	departureHooks = hooks;
}

void ProcessPlayerDepartures()
{
	const std::size_t players = departureHooks.playerCount != nullptr ? departureHooks.playerCount() : NetSlots.size();
	// Both bounds are needed, as the hook's player count is not tied to the size of `NetSlots`.
	for (uint8_t slot = 0; slot < players && slot < NetSlots.size(); ++slot) {
		NetSlotState &state = NetSlots[slot];
		if (!state.left)
			continue;
		const uint32_t reason = state.leaveReason;
		// Cleared first: the departure's effect may record departures of its own.
		state.left = false;
		state.leaveReason = 0;
		// While buffering waits, the departure joins the buffered records instead, and neither the
		// portal nor the announcement is touched here.
		if (MessageBufferingMode() == BufferingState::Waiting) {
			BufferDropPlayerRecord(slot, reason);
			continue;
		}
		NetLevelDeltas().DeltaClosePortal(slot);
		AnnouncePlayerLeft(slot, reason, true);
	}
}

std::string_view PlayerLeftMessage(uint32_t reason)
{
	if (reason == LeaveReasonDefeated)
		return "Player '{:s}' killed Vhorak and left the game!";
	if (reason == LeaveReasonTimeout)
		return "Player '{:s}' dropped due to timeout";
	return "Player '{:s}' just left the game";
}

void DispatchPlayerCommand(uint8_t slot, std::span<const uint8_t> command, std::size_t playerCount, NetCommandSink &sink)
{
	if (slot >= playerCount || command.empty())
		return;
	(void)ApplyNetMessage(slot, command, sink);
}

} // namespace morvellian
