#pragma once
// The hireling messages of a host-authoritative game: a player's request (hire a class, dismiss a
// hireling, give it an order), which travels as the player's input to the authority, and the authority's
// event (a reply to a request, or a notice about a hireling that was displaced, came back or moved), which
// travels as an asynchronous command to the player. Both have fixed 15-byte little-endian forms. Also the
// texts a player reads for an event.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "players/hireling_table.hpp"

namespace morvellian {

inline constexpr std::size_t HirelingMessageSize = 15;
inline constexpr uint8_t HirelingRequestTag = 0xF6;
inline constexpr uint8_t HirelingEventTag = 0x01;
/// The asynchronous command kind that carries events.
inline constexpr uint8_t HirelingEventCommandKind = 6;

enum class HirelingRequestKind : uint8_t {
	Hire = 1,
	Dismiss = 2,
	Order = 3,
};

struct HirelingRequest {
	HirelingRequestKind kind = HirelingRequestKind::Hire;
	uint32_t serial = 0;
	uint8_t hirelingClass = 0;
	uint8_t playerIndex = HirelingBenched; ///< the addressed hireling's seat (255 for a hire)
	uint8_t order = 0;                     ///< a `CompanionOrderKind`
	int32_t target = -1;
	uint8_t x = 0;
	uint8_t y = 0;
	bool operator==(const HirelingRequest &) const = default;
};

enum class HirelingEventKind : uint8_t {
	Reply = 1,
	Notice = 2,
};

enum class HirelingNoticeKind : uint8_t {
	Displaced = 1,
	Returned = 2,
	Moved = 3,
};

struct HirelingEvent {
	uint8_t player = 0; ///< the recipient
	HirelingEventKind kind = HirelingEventKind::Reply;
	uint8_t subKind = 0; ///< reply: the request kind (0 unreadable); notice: a `HirelingNoticeKind`
	uint8_t result = 0;  ///< reply: a `HirelingResult`
	uint32_t serial = 0;
	uint32_t hirelingId = 0;
	uint8_t playerIndex = HirelingBenched;
	uint8_t hirelingClass = 0;
	bool operator==(const HirelingEvent &) const = default;
};

[[nodiscard]] std::array<uint8_t, HirelingMessageSize> WriteHirelingRequest(const HirelingRequest &request);
/// Exactly 15 bytes, tag 0xF6, kind 1..3 and order at most 6; the rest is the authority's to check.
[[nodiscard]] std::optional<HirelingRequest> ParseHirelingRequest(std::span<const uint8_t> bytes);
[[nodiscard]] std::array<uint8_t, HirelingMessageSize> WriteHirelingEvent(const HirelingEvent &event);
/// Exactly 15 bytes, tag 0x01, kind 1 or 2, result at most 14, player below 4, seat 0..3 or 255.
[[nodiscard]] std::optional<HirelingEvent> ParseHirelingEvent(std::span<const uint8_t> bytes);

/// The serial after `serial`: it counts up, and 0 never serves (the value after 0xFFFFFFFF is 1).
[[nodiscard]] constexpr uint32_t NextHirelingSerial(uint32_t serial)
{
	return serial == UINT32_MAX ? 1 : serial + 1;
}

/// Where hirelings can be had.
enum class HirelingSupport : uint8_t {
	SinglePlayer = 0,
	HostAuthoritative = 1,
	Lockstep = 2,
	Survivors = 3,
};

/// The player's text of a result; `support` decides the text of "unavailable".
[[nodiscard]] std::string HirelingResultMessage(uint8_t code, HirelingSupport support);
/// The reply a room without hirelings gives the local player at once.
[[nodiscard]] HirelingEvent UnavailableHirelingReply(uint8_t player);
/// What the player reads of the event; empty when nothing is shown.
[[nodiscard]] std::string HirelingEventText(const HirelingEvent &event, HirelingSupport support);

} // namespace morvellian
