#pragma once
// The load order of the enabled mods: every mod after the enabled mods it requires.
#include <string>
#include <vector>

namespace morvellian {

struct ModOrderEntry {
	std::string name;                   ///< the enabled name, unchanged
	std::vector<std::string> requires_; ///< names of required mods as the manifest gives them
};

/// Every entry's name once per entry, each after the enabled mods it requires. Members of requirement
/// cycles (and mods waiting on them) come last in enabled order; both they and requirements that name no
/// enabled mod are logged. Never fails.
std::vector<std::string> OrderModsByRequirements(const std::vector<ModOrderEntry> &entries);

} // namespace morvellian
