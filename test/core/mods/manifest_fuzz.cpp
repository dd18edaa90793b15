// Feeds arbitrary bytes to the manifest parser, the id normaliser and the load order built from the result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "mods/load_order.hpp"
#include "mods/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = [] {
		SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
		return true;
	}();
	(void)quiet;
	const std::string_view text(reinterpret_cast<const char *>(data), size);
	const morvellian::ModManifest manifest = morvellian::ParseModManifestText(text);
	(void)morvellian::NormalizeModId(text);
	std::vector<morvellian::ModOrderEntry> entries;
	// Every required name becomes an enabled mod that requires them all (cycles and duplicates alike);
	// the count is capped so that one input stays quick.
	for (const std::string &name : manifest.requires_) {
		if (entries.size() == 64)
			break;
		entries.push_back({ name, manifest.requires_ });
	}
	(void)morvellian::OrderModsByRequirements(entries);
	return 0;
}
