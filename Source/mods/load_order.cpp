/*
 * Orders mods by repeated passes over the enabled list. Each pass places the mods whose enabled
 * requirements are already placed, and the passes stop when one places nothing; the rest is then
 * appended as it stands. The lookup sets hold views into the entries' own strings, so the entries
 * must stay unchanged during the call.
 */
#include "mods/load_order.hpp"

#include <string_view>
#include <unordered_set>

#include "utils/log.hpp"

namespace morvellian {

std::vector<std::string> OrderModsByRequirements(const std::vector<ModOrderEntry> &entries)
{
	std::vector<std::string> order;
	order.reserve(entries.size());
	std::unordered_set<std::string_view> enabled;
	for (const ModOrderEntry &entry : entries)
		enabled.insert(entry.name);
	std::unordered_set<std::string_view> placed;
	std::vector<bool> isPlaced(entries.size(), false);

	bool progress = true;
	while (progress) {
		progress = false;
		for (std::size_t i = 0; i < entries.size(); ++i) {
			if (isPlaced[i])
				continue;
			bool waits = false;
			for (const std::string &requirement : entries[i].requires_) {
				// A requirement that is not enabled never holds a mod back. For A (requires B), B,
				// C the first pass places B and C, the second A.
				if (!placed.contains(requirement) && enabled.contains(requirement)) {
					waits = true;
					break;
				}
			}
			if (waits)
				continue;
			order.push_back(entries[i].name);
			placed.insert(entries[i].name);
			isPlaced[i] = true;
			progress = true;
		}
	}

	for (std::size_t i = 0; i < entries.size(); ++i) {
		if (isPlaced[i])
			continue;
		LogError("Mod '{}' has an unsatisfiable required-mod dependency (cycle); loading anyway.", entries[i].name);
		order.push_back(entries[i].name);
	}

	for (const ModOrderEntry &entry : entries) {
		for (const std::string &requirement : entry.requires_) {
			if (!enabled.contains(requirement))
				LogError("Mod '{}' requires '{}', which is not enabled.", entry.name, requirement);
		}
	}
	return order;
}

} // namespace morvellian
