#include "player_actions/action_world.hpp"

#include "levels/level_grids.hpp"
#include "missiles/town_portals.hpp"
#include "towners/towners.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<ActionWorldServices> slot;

} // namespace

ActionWorldServices &GetActionWorldServices()
{
	return slot.Get();
}

ActionWorldServices *SetActionWorldServices(ActionWorldServices *services)
{
	return slot.Set(services);
}

void ActionWorldServices::TalkToTownerIfNear(Player &player, int towner)
{
	if (towner >= 0)
		morvellian::TalkToTownerIfNear(player, static_cast<std::size_t>(towner));
}

bool ActionWorldServices::IsPortalTile(Point tile)
{
	return IsPortalAt(CurrentLevel, tile);
}

std::optional<ActionWorldServices::PortalTarget> ActionWorldServices::PortalDestination(int portal)
{
	if (portal < 0 || portal >= MaxPortals || !Portals[static_cast<std::size_t>(portal)].open)
		return std::nullopt;
	const Portal &record = Portals[static_cast<std::size_t>(portal)];
	return PortalTarget { static_cast<uint8_t>(record.level), record.setLevel };
}

void ActionWorldServices::SetCurrentPortal(int portal)
{
	SetPortalIndex(static_cast<uint16_t>(portal));
}

} // namespace morvellian
