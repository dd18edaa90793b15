/*
 * Turns the local player's hire, dismiss and order calls into requests for the world authority and
 * shows its answers as player messages. The request functions fill in a HirelingRequest and meet
 * in SubmitHirelingRequest, which checks the kind of game, stamps a serial and queues the bytes;
 * answers return through OnHirelingEventCommand. The serial counter is shared by the requests
 * until it is reset, and TableServices offers the same functions behind the services interface.
 */
#include "companions/hireling_requests.hpp"

#include <algorithm>

#include "companions/async_net_services.hpp"
#include "companions/hireling_services.hpp"
#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

uint32_t requestSerial = 0;

void ShowHirelingMessage(std::string_view text)
{
	if (!text.empty())
		GetGameplayServices().AddPlayerMessageTimed(text, TextFlagColorWhitegold);
}

uint8_t ClampToByte(int32_t value)
{
	// Pinning keeps a bad coordinate bad: 300 is sent as 255, which the authority refuses for a
	// move, whereas a bare cast would wrap it to 44, a valid column.
	return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

HirelingSupport HirelingSupportState()
{
	if (!MultiplayerFlag)
		return HirelingSupport::SinglePlayer;
	// Tested before the network kind, so a Survivors run is reported as such even while the
	// asynchronous protocol is active.
	if (IsSurvivorsMode())
		return HirelingSupport::Survivors;
	if (IsAsyncNetActive())
		return HirelingSupport::HostAuthoritative;
	return HirelingSupport::Lockstep;
}

uint32_t RequestHireling(uint8_t hirelingClass)
{
	HirelingRequest request;
	request.kind = HirelingRequestKind::Hire;
	request.hirelingClass = hirelingClass;
	return SubmitHirelingRequest(request);
}

uint32_t RequestHirelingDismiss(uint8_t playerIndex)
{
	HirelingRequest request;
	request.kind = HirelingRequestKind::Dismiss;
	request.playerIndex = playerIndex;
	return SubmitHirelingRequest(request);
}

uint32_t RequestHirelingOrder(uint8_t playerIndex, uint8_t order, int32_t target, Point tile)
{
	HirelingRequest request;
	request.kind = HirelingRequestKind::Order;
	request.playerIndex = playerIndex;
	request.order = order;
	request.target = target;
	request.x = ClampToByte(tile.x);
	request.y = ClampToByte(tile.y);
	return SubmitHirelingRequest(request);
}

uint32_t SubmitHirelingRequest(HirelingRequest request)
{
	const HirelingSupport support = HirelingSupportState();
	if (support == HirelingSupport::SinglePlayer)
		return 0;
	if (support != HirelingSupport::HostAuthoritative) {
		PresentHirelingEvent(UnavailableHirelingReply(MyPlayerId));
		return 0;
	}
	// The serial advances before queueing, so a request that fails to queue still uses up its
	// number.
	requestSerial = NextHirelingSerial(requestSerial);
	request.serial = requestSerial;
	if (!SubmitAsyncInput(WriteHirelingRequest(request))) {
		ShowHirelingMessage(InputBacklogFullText);
		return 0;
	}
	return request.serial;
}

bool RefuseHirelingsIfUnsupported()
{
	const HirelingSupport support = HirelingSupportState();
	if (support == HirelingSupport::SinglePlayer || support == HirelingSupport::HostAuthoritative)
		return false;
	PresentHirelingEvent(UnavailableHirelingReply(MyPlayerId));
	return true;
}

void OnHirelingEventCommand(uint8_t sender, std::span<const uint8_t> payload)
{
	// The authority shows its own player's events directly from PostHirelingEvent, so it takes
	// none from here.
	if (sender != 0 || IsWorldAuthority())
		return;
	const std::optional<HirelingEvent> event = ParseHirelingEvent(payload);
	if (event && event->player == MyPlayerId)
		PresentHirelingEvent(*event);
}

void PresentHirelingEvent(const HirelingEvent &event)
{
	ShowHirelingMessage(HirelingEventText(event, HirelingSupportState()));
}

void ResetHirelingSerial()
{
	requestSerial = 0;
}

namespace {

class TableServices final : public HirelingServices {
public:
	std::vector<HirelingEntry> Hirelings() override
	{
		std::vector<HirelingEntry> list;
		for (const HirelingSlot &record : GetHirelingSlots())
			list.push_back({ static_cast<int32_t>(record.id), record.owner, record.playerIndex, record.hirelingClass });
		return list;
	}
	bool HirelingOrderRequest(int record, CompanionOrderKind kind, int monster, Point tile) override
	{
		// Tested before the narrowing cast, which would turn 257 into seat 1.
		if (record < 1 || record > 3)
			return false;
		return RequestHirelingOrder(static_cast<uint8_t>(record), static_cast<uint8_t>(kind), monster, tile) != 0;
	}
	bool RequestHire(uint8_t heroClass) override
	{
		return RequestHireling(heroClass) != 0;
	}
	bool RequestDismiss(int32_t id) override
	{
		// The qualified name is needed, since plain Hirelings() would find this class's own list
		// method.
		const HirelingSlot *record = morvellian::Hirelings().FindById(static_cast<uint32_t>(id));
		// An unknown id is sent as HirelingBenched, which leaves the answer to the authority.
		return RequestHirelingDismiss(record != nullptr ? record->playerIndex : HirelingBenched) != 0;
	}
	bool RequestHireScreen() override
	{
		return RefuseHirelingsIfUnsupported();
	}
};

} // namespace

HirelingServices &TableHirelingServices()
{
	static TableServices services;
	return services;
}

} // namespace morvellian
