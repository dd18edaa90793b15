/*
 * Shifts base item ids between the classic and expansion numberings, one range at a time.
 */
#include "packing/item_id_remap.hpp"

namespace morvellian {

int16_t ClassicToExpansionItemId(int16_t id)
{
	if (id == 5)
		return 166;
	// Highest threshold first: 84 raised to 88 too early would pass the 88 test as well.
	int e = id;
	if (e >= 156)
		e += 5;
	if (e >= 88)
		e += 1;
	if (e >= 83)
		e += 4;
	return static_cast<int16_t>(e);
}

int16_t ExpansionToClassicItemId(int16_t id)
{
	if (id == 166)
		return 5;
	if ((id >= 83 && id <= 86) || id == 92 || id > 160)
		return -1;
	int c = id;
	if (id > 92)
		c -= 1;
	if (c >= 87)
		c -= 4;
	return static_cast<int16_t>(c);
}

} // namespace morvellian
