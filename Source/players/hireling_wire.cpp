/*
 * Turns hireling requests and events into fixed byte arrays and back, and words the outcome for
 * the player. Each writer and its parser share one set of byte offsets, so a change to one must be
 * made to the other. The parsers reject a bad length, tag or kind before a field is used, while
 * the text functions accept any code and fall back to a general wording.
 */
#include "players/hireling_wire.hpp"

#include <fmt/format.h>

namespace morvellian {

namespace {

void PutU32(uint8_t *out, uint32_t value)
{
	// Shifting instead of copying memory gives the same bytes on any machine: 0x01020304 is stored
	// as 04 03 02 01.
	for (int i = 0; i < 4; ++i)
		out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t *in)
{
	uint32_t value = 0;
	for (int i = 0; i < 4; ++i)
		value |= static_cast<uint32_t>(in[i]) << (8 * i);
	return value;
}

std::string_view ClassName(uint8_t hirelingClass)
{
	switch (hirelingClass) {
	case 0:
		return "Warrior";
	case 1:
		return "Rogue";
	case 2:
		return "Sorcerer";
	default:
		return "Hireling";
	}
}

} // namespace

std::array<uint8_t, HirelingMessageSize> WriteHirelingRequest(const HirelingRequest &request)
{
	std::array<uint8_t, HirelingMessageSize> out {};
	out[0] = HirelingRequestTag;
	out[1] = static_cast<uint8_t>(request.kind);
	out[2] = request.hirelingClass;
	out[3] = request.playerIndex;
	out[4] = request.order;
	out[5] = request.x;
	out[6] = request.y;
	// Seven single bytes come first, then the serial in 7..10 and the target in 11..14, which
	// fills the 15 bytes exactly. A target of -1 travels as four 0xFF bytes and the parser's cast
	// turns it back into -1.
	PutU32(&out[7], request.serial);
	PutU32(&out[11], static_cast<uint32_t>(request.target));
	return out;
}

std::optional<HirelingRequest> ParseHirelingRequest(std::span<const uint8_t> bytes)
{
	// The length is tested first, so the indexing after it stays within the span. The kind range
	// makes sure that the cast below gives a named request kind.
	if (bytes.size() != HirelingMessageSize || bytes[0] != HirelingRequestTag || bytes[1] < 1 || bytes[1] > 3 || bytes[4] > HirelingHighestOrder)
		return std::nullopt;
	HirelingRequest request;
	request.kind = static_cast<HirelingRequestKind>(bytes[1]);
	request.hirelingClass = bytes[2];
	request.playerIndex = bytes[3];
	request.order = bytes[4];
	request.x = bytes[5];
	request.y = bytes[6];
	request.serial = GetU32(&bytes[7]);
	request.target = static_cast<int32_t>(GetU32(&bytes[11]));
	return request;
}

std::array<uint8_t, HirelingMessageSize> WriteHirelingEvent(const HirelingEvent &event)
{
	std::array<uint8_t, HirelingMessageSize> out {};
	out[0] = HirelingEventTag;
	out[1] = event.player;
	out[2] = static_cast<uint8_t>(event.kind);
	out[3] = event.subKind;
	out[4] = event.result;
	// The serial takes bytes 5..8 and the hireling id 9..12, so seat and class end the message at
	// 13 and 14.
	PutU32(&out[5], event.serial);
	PutU32(&out[9], event.hirelingId);
	out[13] = event.playerIndex;
	out[14] = event.hirelingClass;
	return out;
}

std::optional<HirelingEvent> ParseHirelingEvent(std::span<const uint8_t> bytes)
{
	// The sub-kind and the class pass unchecked. An unknown sub-kind gives an empty text where it
	// is consulted, and an unknown class is called "Hireling".
	if (bytes.size() != HirelingMessageSize || bytes[0] != HirelingEventTag || bytes[2] < 1 || bytes[2] > 2 || bytes[4] > HirelingHighestResult || bytes[1] >= 4
	    || (bytes[13] > 3 && bytes[13] != HirelingBenched))
		return std::nullopt;
	HirelingEvent event;
	event.player = bytes[1];
	event.kind = static_cast<HirelingEventKind>(bytes[2]);
	event.subKind = bytes[3];
	event.result = bytes[4];
	event.serial = GetU32(&bytes[5]);
	event.hirelingId = GetU32(&bytes[9]);
	event.playerIndex = bytes[13];
	event.hirelingClass = bytes[14];
	return event;
}

std::string HirelingResultMessage(uint8_t code, HirelingSupport support)
{
	// The cast is valid for any byte because the enum has a fixed underlying type. Codes without a
	// sentence of their own reach the default, so 11 ends in "(bad-order)." and 200 in
	// "(unknown).".
	switch (static_cast<HirelingResult>(code)) {
	case HirelingResult::Unavailable:
		if (support == HirelingSupport::Lockstep)
			return "Hirelings need a host-authoritative room. This game uses the older lockstep protocol.";
		if (support == HirelingSupport::Survivors)
			return "Hirelings are not available in Survivors co-op yet.";
		return "Hirelings are not available here.";
	case HirelingResult::NotOwner:
		return "That hireling answers only to the player who hired it.";
	case HirelingResult::NotEnoughGold:
		return "You cannot afford that hireling.";
	case HirelingResult::OwnerLimit:
		return "You already lead as many hirelings as you can.";
	case HirelingResult::RoomFull:
	case HirelingResult::NoFreeSlot:
		return "There is no room in the party for another hireling.";
	case HirelingResult::NotAtTavern:
		return "Hirelings are hired from Redez at the tavern.";
	case HirelingResult::OwnerDead:
		return "The dead cannot hire anyone.";
	case HirelingResult::AlreadyHired:
		return "You already have a hireling of that class.";
	default:
		return fmt::format("The hireling request was refused ({}).", HirelingResultKey(code));
	}
}

HirelingEvent UnavailableHirelingReply(uint8_t player)
{
	// The serial and the hireling id keep their default 0 and the seat its 255, since this reply
	// names no particular request or hireling.
	HirelingEvent reply;
	reply.player = player;
	reply.kind = HirelingEventKind::Reply;
	reply.subKind = static_cast<uint8_t>(HirelingRequestKind::Hire);
	reply.result = static_cast<uint8_t>(HirelingResult::Unavailable);
	return reply;
}

std::string HirelingEventText(const HirelingEvent &event, HirelingSupport support)
{
	const std::string_view name = ClassName(event.hirelingClass);
	// Notices are split off first because the two sub-kind sets overlap: 1 means Hire in a reply
	// but Displaced in a notice. A Moved notice gives an empty text.
	if (event.kind == HirelingEventKind::Notice) {
		if (event.subKind == static_cast<uint8_t>(HirelingNoticeKind::Displaced))
			return fmt::format("A player joined in your {}'s place. It waits at the tavern until a slot frees.", name);
		if (event.subKind == static_cast<uint8_t>(HirelingNoticeKind::Returned))
			return fmt::format("Your {} is back from the tavern.", name);
		return {};
	}
	// Refusals are worded before the sub-kind is looked at, so a refused order still gets a text,
	// while an accepted order gives an empty one.
	if (event.result != static_cast<uint8_t>(HirelingResult::Accepted))
		return HirelingResultMessage(event.result, support);
	if (event.subKind == static_cast<uint8_t>(HirelingRequestKind::Hire))
		return fmt::format("The {} joins your party.", name);
	if (event.subKind == static_cast<uint8_t>(HirelingRequestKind::Dismiss))
		return fmt::format("The {} goes back to the tavern.", name);
	return {};
}

} // namespace morvellian
