#pragma once
// What the companions need of the hireling system of multiplayer games: the list of hirelings, the
// order requests and the tavern's hire and dismiss requests. The base class is the least form (no
// hireling, every request refused); without installed services those of the hireling table serve
// (`TableHirelingServices`).
#include <cstdint>
#include <vector>

#include "players/companion_party.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct HirelingEntry {
	int32_t id = 0;
	int32_t owner = 0;    ///< the owning player's index
	int32_t record = 255; ///< the player record that plays the hireling, 255 none
	uint8_t heroClass = 0;
};

class HirelingServices {
public:
	virtual ~HirelingServices() = default;
	virtual std::vector<HirelingEntry> Hirelings() { return {}; }
	/// Asks the hireling system to give the order to the hireling in the player record; false when refused.
	virtual bool HirelingOrderRequest(int record, CompanionOrderKind kind, int monster, Point tile)
	{
		(void)record, (void)kind, (void)monster, (void)tile;
		return false;
	}
	/// The tavern's hire and dismiss requests; false when refused.
	virtual bool RequestHire(uint8_t heroClass)
	{
		(void)heroClass;
		return false;
	}
	virtual bool RequestDismiss(int32_t id)
	{
		(void)id;
		return false;
	}
	/// The request sent on choosing the tavern's hire entry; false when the system takes none now (the
	/// hire screen then opens at once).
	virtual bool RequestHireScreen() { return false; }
};

HirelingServices &GetHirelingServices();
/// Installs the services (null: those of the hireling table); returns the previous installed ones.
HirelingServices *SetHirelingServices(HirelingServices *services);

} // namespace morvellian
